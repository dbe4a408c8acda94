#pragma once

#include "config/TevoroConfig.h"
#include "discovery/TKelvaroReply.h"
#include "flow/ApplyFlowFront.h"
#include "flow/ConfigClient.h"
#include "flow/Countdown.h"
#include "flow/NewSettings.h"
#include "platform/Timing.h"

#include <QString>

#include <optional>

namespace scoutrel {

// The apply of new LAN settings to one recorder, without widgets: the window (SetupNvr) and
// scoutrel-cli both run it through an ApplyFlowFront. It checks the address fields, starts the
// countdown, proves the credentials (the default ones first, then what the front's dialog
// hands back), sends the settings with the client that the recorder's version byte selects,
// and searches again when the countdown ends. Driven by the clients' one completion,
// onTevoroConfigEnd; main thread only.
//
// The countdown's last stretch (Timing::countdownLastStretchTicks) is the wait for the
// recorder's restart, so it never begins before the settings are sent: while a credential
// check is still under way the countdown holds above it, and should nothing be under way the
// apply ends saying that nothing was sent. An apply never ends with a search as if the
// settings had gone out when they did not.
//
// State, as the window names it: subStep 0 checking the default credentials, 2 checking
// credentials from a dialog, 4 idle, 5 settings sent; retry_time the further attempts of the
// current check (5 at its start); performType 1 fixed to DHCP, 2 DHCP to fixed, 3 fixed to
// fixed.
class ApplyFlow : public TevoroConfigDelegate {
public:
    enum SubStep : int { kDefaultCheck = 0, kDialogCheck = 2, kIdle = 4, kSettingsSent = 5 };
    enum PerformType : int { kNoChange = 0, kFixedToDhcp = 1, kDhcpToFixed = 2, kFixedToFixed = 3 };

    // What btApply did.
    enum class ApplyStart {
        NoSelection,    // no recorder selected: nothing happened
        AlreadyDhcp,    // DHCP chosen for a recorder that already uses it: nothing happened
        NotRefreshed,   // no search has found a recorder yet: nothing happened
        InvalidAddress, // a row failed its rule: the front shows why
        Started,
    };

    // The clients and the front are not owned and outlive the flow. `defaults` are the
    // credentials every apply tries first; by default those of the protocol settings.
    ApplyFlow(ApplyFlowFront &front, ConfigClient &tevoroConfig, ConfigClient &tevoroConfig15,
              Timing timing = {}, std::optional<Credentials> defaults = std::nullopt);
    ~ApplyFlow() override;

    // Apply: `selected` is a copy of the selected row's record (getSelcetedNvr), `fields` the
    // LAN panel. The fields are taken once here; the window keeps them disabled until the
    // apply ends, so the later re-check reads the same values. `origin` is where the search
    // heard the recorder (SearchFlow::originOf); every exchange of the apply goes there.
    ApplyStart btApply(const std::optional<TKelvaroReply> &selected, bool didRefresh,
                       const LanFields &fields,
                       const std::optional<ReplyOrigin> &origin = std::nullopt);

    // The client completion: the state machine. Closes both clients first.
    void onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                           const SocketError &error) override;

    // A dialog's answers (ConfirmPasswordDelegate of the window forwards here).
    void passInformation(const QString &userName, const QString &password);
    void onCancelClicked();

    // The steps, under the window's names.
    void performReadyToCheckUser(const QString &userName, const QString &password);
    void performCheckUser(const QString &userName, const QString &password);
    void openConfirmPassword();
    void recheckInformation();
    void performReadyToConfirmUser();
    void performReadyToConfirmUser2();
    void startToApply();
    std::optional<TKelvaroReply> getNewInternetInfo();
    std::optional<TKelvaroReply> getNetworkInfo();
    void performSetBasicInformation();
    void startWaitCountdown();
    void countdownMsg();

    // The countdown line for `secondsLeft`, from the text table.
    static QString countdownText(int secondsLeft);
    // Why an answer was not taken: a result code other than 0 and 2, or answers that disagree.
    static QString unexpectedResultText(int retCode);
    static QString conflictingAnswersText();

    int subStep() const { return m_subStep; }
    void setSubStep(int subStep) { m_subStep = subStep; } // the window: 4 at every search
    int retry_time() const { return m_retryTime; }
    int performType() const { return m_performType; }
    int timerCounter() const { return m_timerCounter; }
    bool isCountingDown() const { return m_countdown.isActive(); }
    const std::optional<TKelvaroReply> &selectedNvr() const { return m_selectedNvr; }
    const std::optional<ReplyOrigin> &selectedOrigin() const { return m_selectedOrigin; }
    void setSelectedNvr(const std::optional<TKelvaroReply> &record) { m_selectedNvr = record; }
    const std::optional<TKelvaroReply> &newNvr() const { return m_newNvr; }
    // The last settings request got no whole answer (ApplyFlowFront::showSettingsUnanswered).
    bool settingsUnanswered() const { return m_settingsUnanswered; }
    // The apply failed because no attempt of its credential check got an answer (the network
    // error it shows then); a front tells more when the recorder was reached by unicast
    // (flow/LocalNetwork.h, unicastUnansweredText).
    bool checkUnanswered() const { return m_checkUnanswered; }
    const QString &userName() const { return m_userName; }
    // The password of the apply under way; wiped when the apply ends.
    const QString &passWord() const { return m_passWord; }
    const Credentials &defaultCredentials() const { return m_defaults; }

private:
    ConfigClient &clientForSelected();
    void failWithNetworkError();
    // A check that ran out of attempts: the last unexpected result code, if one came.
    void failCheck();
    void failWithAnswerNotTaken(const QString &reason);
    void failWithSettingsRefused();
    void waitForUnansweredSettings();
    void endWithNothingSent();
    void stopAndRestoreFields();
    void closeClients();
    int lastStretch() const;

    ApplyFlowFront &m_front;
    ConfigClient &m_tevoroConfig;
    ConfigClient &m_tevoroConfig15;
    Timing m_timing;
    Credentials m_defaults;
    Countdown m_countdown;

    int m_subStep = kIdle;
    int m_retryTime = 0;
    int m_performType = kNoChange;
    int m_timerCounter = 0;
    bool m_exchangeInFlight = false; // a request sent, its completion not yet in
    bool m_settingsUnanswered = false;
    bool m_checkUnanswered = false;
    std::optional<int> m_unexpectedResult; // of the current check's attempts, the last one
    std::optional<TKelvaroReply> m_selectedNvr;
    std::optional<ReplyOrigin> m_selectedOrigin;
    std::optional<TKelvaroReply> m_newNvr;
    LanFields m_fields;
    QString m_userName;
    QString m_passWord;
};

} // namespace scoutrel
