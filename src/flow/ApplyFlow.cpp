/*
 * Carries one change of a recorder's LAN settings through a chain of exchanges. btApply checks the
 * input and starts the countdown, performCheckUser sends a credential check, and onTevoroConfigEnd
 * reads the completion by m_subStep to repeat it, ask the front, fail, or go on to startToApply
 * and performSetBasicInformation. Alongside, countdownMsg counts down to a new search or ends the
 * apply with nothing sent. m_subStep and m_exchangeInFlight link the two paths, so both are set
 * before a request goes out.
 */
#include "flow/ApplyFlow.h"

#include "config/ProtocolSettings.h"
#include "discovery/Protocol.h"
#include "flow/CheckVerdict.h"
#include "flow/ClientChoice.h"
#include "platform/Log.h"
#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"

namespace scoutrel {

namespace {

Credentials protocolDefaults()
{
    const ProtocolSettings &settings = ProtocolSettings::shared();
    return {settings.defaultUserName(), settings.defaultPassword()};
}

QString tr(const QString &key)
{
    return HMLocalization::sharedInstance()->localizedStringForKey(key);
}

} // namespace

ApplyFlow::ApplyFlow(ApplyFlowFront &front, ConfigClient &tevoroConfig,
                     ConfigClient &tevoroConfig15, Timing timing,
                     std::optional<Credentials> defaults)
    : m_front(front), m_tevoroConfig(tevoroConfig), m_tevoroConfig15(tevoroConfig15),
      m_timing(timing), m_defaults(defaults ? *defaults : protocolDefaults()),
      m_countdown(timing.countdownTickMs, [this] { countdownMsg(); })
{}

ApplyFlow::~ApplyFlow()
{
    // A client must not report to a flow that is gone.
    m_countdown.stop();
    closeClients();
    wipe(m_passWord);
}

ApplyFlow::ApplyStart ApplyFlow::btApply(const std::optional<TKelvaroReply> &selected,
                                         bool didRefresh, const LanFields &fields,
                                         const std::optional<ReplyOrigin> &origin)
{
    m_front.clearAddressError();
    if (!selected)
        return ApplyStart::NoSelection;
    if (fields.dhcpIndex == 0 && selected->dhcp == 1)
        return ApplyStart::AlreadyDhcp;
    // Stored before the refresh test, so even a NotRefreshed return changes the selected record;
    // the two returns above leave it as it was.
    m_selectedNvr = selected;
    m_selectedOrigin = origin;
    if (!didRefresh)
        return ApplyStart::NotRefreshed;
    m_fields = fields;
    if (fields.dhcpIndex != 0) {
        if (const std::optional<QString> key = firstAddressError(fields.texts)) {
            m_front.showAddressError(*key, tr(*key));
            return ApplyStart::InvalidAddress;
        }
    }
    m_front.disableButton();
    m_front.disableLANEditable();
    m_settingsUnanswered = false;
    m_checkUnanswered = false;
    startWaitCountdown();
    performReadyToCheckUser(m_defaults.userName, m_defaults.password);
    return ApplyStart::Started;
}

void ApplyFlow::performReadyToCheckUser(const QString &userName, const QString &password)
{
    qCDebug(lcFlow) << "apply: checking the default credentials";
    m_subStep = kDefaultCheck;
    // Each outcome without a verdict uses up one repeat: the first five find 5, 4, 3, 2 and 1
    // left, the sixth finds 0 and fails the check.
    m_retryTime = kCheckRepeats;
    m_unexpectedResult.reset();
    performCheckUser(userName, password);
}

ConfigClient &ApplyFlow::clientForSelected()
{
    return chooseClient(*m_selectedNvr, m_tevoroConfig, m_tevoroConfig15);
}

void ApplyFlow::performCheckUser(const QString &userName, const QString &password)
{
    if (!m_selectedNvr)
        return;
    ConfigClient &client = clientForSelected();
    // The client gets a pointer into m_selectedNvr, not a copy, so the member has to go on holding
    // a record until the exchange ends.
    client.open(&*m_selectedNvr, m_selectedOrigin);
    // Makes countdownMsg hold at the last stretch instead of ending the apply while this check is
    // still out.
    m_exchangeInFlight = true;
    m_front.credentialCheckStarted();
    client.verifyUser(userName, password);
}

void ApplyFlow::onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                                  const SocketError &error)
{
    (void)config;
    (void)opCode; // the outcome is read by step, not by request
    closeClients();
    if (m_subStep == kDefaultCheck || m_subStep == kDialogCheck)
        m_front.credentialCheckEnded(); // a repeat starts it again at once

    const CheckVerdict verdict = checkVerdict(retCode, error);
    if (verdict == CheckVerdict::Conflicting && m_subStep != kIdle) {
        // Someone answers in the recorder's name: repeating the request would only repeat it.
        failWithAnswerNotTaken(conflictingAnswersText());
        return;
    }
    if (verdict == CheckVerdict::NetworkError) {
        failWithNetworkError();
        return;
    }
    // Kept across repeats: if the second attempt brings an odd code and the other five bring
    // silence, failCheck still reports that code.
    if (const std::optional<int> unexpected = scoutrel::unexpectedResult(retCode))
        m_unexpectedResult = unexpected;
    switch (m_subStep) {
    case kDefaultCheck:
        if (verdict == CheckVerdict::Accepted) {
            m_userName = m_defaults.userName;
            m_passWord = m_defaults.password;
            startToApply();
        } else if (verdict == CheckVerdict::Refused) {
            // Set before the front is asked, because its dialog may answer before returning and
            // recheckInformation ignores an answer in any other step.
            m_subStep = kDialogCheck;
            openConfirmPassword();
        } else if (m_retryTime > 0) {
            // Repeats go straight to performCheckUser; performReadyToCheckUser would refill
            // m_retryTime and forget the unexpected code.
            performCheckUser(m_defaults.userName, m_defaults.password);
            --m_retryTime;
        } else {
            failCheck();
        }
        break;
    case kDialogCheck:
        if (verdict == CheckVerdict::Accepted) {
            startToApply();
        } else if (verdict == CheckVerdict::Refused) {
            // Each refusal of typed credentials renews the whole wait, while the first question,
            // in openConfirmPassword, keeps the count already running.
            startWaitCountdown();
            // The dialog opens over the countdown as it now stands, not the last tick's line.
            m_front.showCountdown(countdownText(m_timerCounter));
            Countdown::Pause pause(m_countdown);
            m_front.askCredentialsAgain();
        } else if (m_retryTime > 0) {
            performReadyToConfirmUser2();
            --m_retryTime;
        } else {
            failCheck();
        }
        break;
    case kSettingsSent:
        // The raw code is read here because the verdict puts silence and odd codes together as
        // NoVerdict, and after a settings request they part: silence lets the countdown run on, an
        // odd code ends the apply.
        if (retCode == kResultAccepted)
            m_front.settingsAccepted();
        else if (retCode == kResultRefused)
            failWithSettingsRefused();
        else if (retCode == kResultNoReply)
            waitForUnansweredSettings();
        else
            failWithAnswerNotTaken(unexpectedResultText(retCode));
        break;
    default:
        // Idle: a late outcome after the countdown has ended.
        break;
    }
}

void ApplyFlow::openConfirmPassword()
{
    qCDebug(lcFlow) << "apply: the default credentials were refused; asking for others";
    Countdown::Pause pause(m_countdown);
    m_front.askFirstCredentials();
}

void ApplyFlow::passInformation(const QString &userName, const QString &password)
{
    m_userName = userName;
    m_passWord = password;
    recheckInformation();
}

// Only an answer given in the dialog step starts a check; one that arrives after the countdown has
// set kIdle sends nothing.
void ApplyFlow::recheckInformation()
{
    if (m_subStep == kDialogCheck)
        performReadyToConfirmUser();
}

// A fresh answer gets the full number of attempts, and a code left from the previous credentials
// must not be reported against it.
void ApplyFlow::performReadyToConfirmUser()
{
    m_retryTime = kCheckRepeats;
    m_unexpectedResult.reset();
    performReadyToConfirmUser2();
}

void ApplyFlow::performReadyToConfirmUser2()
{
    // Every check names the default user; the typed user name goes only into the settings
    // request.
    performCheckUser(m_defaults.userName, m_passWord);
}

void ApplyFlow::onCancelClicked()
{
    // A closed exchange reports no completion, so a check still out cannot carry the apply on
    // after the cancel.
    closeClients();
    wipe(m_passWord);
    m_front.clearAddressError();
    m_front.clearWarning();
    m_countdown.stop();
    m_front.enableButton();
    if (m_fields.dhcpIndex == 1)
        m_front.enableLANEditable();
}

void ApplyFlow::startToApply()
{
    qCDebug(lcFlow) << "credentials accepted: sending the new settings";
    // Starts as the unchanged record and is replaced in both branches that go on to send.
    m_newNvr = m_selectedNvr;
    if (m_fields.dhcpIndex != 0) {
        const std::optional<TKelvaroReply> settings = getNewInternetInfo();
        if (!settings) {
            // The front shows why; with nothing sent there is nothing to wait for.
            m_subStep = kIdle;
            stopAndRestoreFields();
            m_front.enableButton();
            return;
        }
        m_newNvr = settings;
        // countdownMsg reads this type at the end to decide whether the new record becomes the
        // selected one.
        m_performType = m_selectedNvr->dhcp == 1 ? kDhcpToFixed : kFixedToFixed;
    } else {
        m_performType = kFixedToDhcp;
        m_newNvr = dhcpSettings(*m_selectedNvr);
    }
    // Must come before the request: the completion is read by this step, and only in this step may
    // the countdown enter its last stretch.
    m_subStep = kSettingsSent;
    performSetBasicInformation();
}

std::optional<TKelvaroReply> ApplyFlow::getNewInternetInfo()
{
    // Index 1 builds a fixed address; any other value yields nothing, and startToApply then ends
    // without sending.
    if (m_fields.dhcpIndex == 1)
        return getNetworkInfo();
    return std::nullopt;
}

std::optional<TKelvaroReply> ApplyFlow::getNetworkInfo()
{
    if (!m_selectedNvr)
        return std::nullopt;
    if (const std::optional<QString> key = firstAddressError(m_fields.texts)) {
        m_front.showAddressError(*key, tr(*key));
        return std::nullopt;
    }
    return fixedAddressSettings(*m_selectedNvr, m_fields.texts);
}

void ApplyFlow::performSetBasicInformation()
{
    if (!m_selectedNvr || !m_newNvr)
        return;
    // Chosen by the selected record, not the new one, since the recorder being addressed still
    // runs under its old settings.
    ConfigClient &client = clientForSelected();
    client.open(&*m_selectedNvr, m_selectedOrigin);
    m_exchangeInFlight = true;
    client.setBaseNetworkWithUser(m_userName, m_passWord, &*m_newNvr);
}

void ApplyFlow::startWaitCountdown()
{
    m_countdown.start();
    m_timerCounter = m_timing.countdownTicks;
}

QString ApplyFlow::unexpectedResultText(int retCode)
{
    // The number is the point of the text: a table entry without its place still gets it.
    const QString text = tr(QStringLiteral("Unexpected result"));
    // With code 7, a table text "Result %1" becomes "Result 7", and a plain "Result" becomes
    // "Result (7)".
    if (!text.contains(QLatin1String("%1")))
        return text + QStringLiteral(" (") + QString::number(retCode) + QLatin1Char(')');
    return text.arg(retCode);
}

QString ApplyFlow::conflictingAnswersText()
{
    return tr(QStringLiteral("Conflicting answers"));
}

QString ApplyFlow::countdownText(int secondsLeft)
{
    return tr(QStringLiteral("Please wait while setting.  remaining ")) +
           QString::number(secondsLeft) + tr(QStringLiteral(" seconds"));
}

int ApplyFlow::lastStretch() const
{
    // Clamped so the stretch cannot exceed the whole count: 30 ticks of stretch in a countdown of
    // 10 gives 10, and a negative value gives 0.
    return qBound(0, m_timing.countdownLastStretchTicks, m_timing.countdownTicks);
}

void ApplyFlow::countdownMsg()
{
    // With a stretch of 20 the count still goes from 21 to 20, but the next tick would give 19 and
    // is stopped here until the settings are sent. A held tick leaves m_timerCounter alone, so the
    // wait for the restart keeps its full length.
    if (m_subStep != kSettingsSent && m_timerCounter - 1 < lastStretch()) {
        if (m_exchangeInFlight)
            return; // a check is under way: hold until the settings are sent
        endWithNothingSent();
        return;
    }
    --m_timerCounter;
    m_front.showCountdown(countdownText(m_timerCounter));
    if (m_timerCounter > 0)
        return;
    m_front.clearWarning();
    m_front.enableButton();
    m_subStep = kIdle;
    m_countdown.stop();
    wipe(m_passWord);
    // A fixed address is known in advance, so the new record can stand for the recorder; after a
    // change to DHCP the old record stays selected.
    if (m_performType == kDhcpToFixed || m_performType == kFixedToFixed)
        m_selectedNvr = m_newNvr;
    qCDebug(lcFlow) << "apply: the countdown is over; searching again";
    m_front.searchAgain();
}

// Closes both clients, which spares working out which one the version byte had selected.
void ApplyFlow::closeClients()
{
    m_exchangeInFlight = false;
    m_tevoroConfig.close();
    m_tevoroConfig15.close();
}

void ApplyFlow::endWithNothingSent()
{
    closeClients();
    // Idle before the alert, so a credential dialog still open cannot start a check with a late
    // answer.
    m_subStep = kIdle;
    stopAndRestoreFields();
    {
        Countdown::Pause pause(m_countdown);
        m_front.showNothingSent();
    }
    // Switched on only after the alert returns, which keeps Apply off while it is showing.
    m_front.enableButton();
}

// Leaves the buttons to the callers, which switch them on once their alert, if they show one, has
// returned.
void ApplyFlow::stopAndRestoreFields()
{
    // Every failure ends here: the apply is over, and its password no longer needed.
    wipe(m_passWord);
    m_countdown.stop();
    m_front.clearWarning();
    if (m_fields.dhcpIndex != 0)
        m_front.enableLANEditable();
    else
        m_front.disableLANEditable();
}

void ApplyFlow::failWithNetworkError()
{
    stopAndRestoreFields();
    {
        // The countdown is already stopped, and the end of the pause does not revive it, because
        // resume() ignores an inactive countdown.
        Countdown::Pause pause(m_countdown);
        m_front.showNetworkError();
    }
    m_front.enableButton();
}

void ApplyFlow::waitForUnansweredSettings()
{
    // The request went out but nothing whole came back: the recorder may well have taken the
    // settings and be restarting, so "Check network Failed" would be untrue. The countdown
    // runs on as after an accepted request, and the search at its end shows where it is.
    m_settingsUnanswered = true;
    // Unlike the failures, this leaves m_subStep at kSettingsSent and the buttons off, so the
    // count can run through its last stretch to the search.
    Countdown::Pause pause(m_countdown);
    m_front.showSettingsUnanswered();
}

void ApplyFlow::failCheck()
{
    if (m_unexpectedResult) {
        failWithAnswerNotTaken(unexpectedResultText(*m_unexpectedResult));
        return;
    }
    // Set before the alert so that the front can read checkUnanswered() while showing it.
    m_checkUnanswered = true;
    failWithNetworkError();
}

void ApplyFlow::failWithAnswerNotTaken(const QString &reason)
{
    stopAndRestoreFields();
    {
        Countdown::Pause pause(m_countdown);
        m_front.showAnswerNotTaken(reason);
    }
    m_front.enableButton();
}

void ApplyFlow::failWithSettingsRefused()
{
    // The recorder kept its settings: waiting out the countdown and searching again would
    // pass the refusal off as a change under way.
    stopAndRestoreFields();
    {
        Countdown::Pause pause(m_countdown);
        m_front.showSettingsRefused();
    }
    m_front.enableButton();
}

} // namespace scoutrel
