#pragma once

#include "config/TevoroConfig.h"
#include "config/TevoroConfig15.h"
#include "discovery/TKelvaroReply.h"
#include "flow/ApplyFlow.h"
#include "flow/ApplyFlowFront.h"
#include "flow/ConfigClient.h"
#include "flow/KnownRecorders.h"
#include "flow/NewSettings.h"
#include "flow/SearchFlow.h"
#include "http/HttpConfig.h"
#include "platform/Timing.h"
#include "ui/ConfirmPasswordDelegate.h"
#include "ui/WindowState.h"

#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class CustomTextFieldFormatter;
class HMLocalization;
class QStackedWidget;
namespace Ui {
class SetupNvr;
}
namespace scoutrel {
class AddressSearch;
class ApplyReport;
class BatchApply;
class BatchPanel;
class DefaultAccountCheck;
class PasswordChange;
class FreeAddressOffer;
class LanPanel;
class LiveSite;
class ModalPresenter;
class RecorderList;
class RecorderViews;
class WindowKeys;
} // namespace scoutrel

// The main window: it searches at start (with up to five silent retries), lists the
// recorders found, shows the selected one's LAN settings, and applies new ones through the
// shared apply flow. Closing it, or Exit, ends the application. Main thread only.
//
// Conditions: searching (buttons and combo off, busy panel shown), idle (buttons on; the LAN
// panel follows the selection), applying (buttons off until the apply ends).
//
// The window holds the operations and wires its parts: the list (RecorderList: its model,
// filter, columns, copy, export and kept state), the views of the selected recorder (each a
// page of "recorderViews", the LAN panel, LanPanel, first), and what it says around an apply
// (ApplyReport). Its controls are reached by their object names (edIP1, lbApply, tableView).
class SetupNvr : public QMainWindow,
                 public scoutrel::ApplyFlowFront,
                 public TevoroConfigDelegate,
                 public ConfirmPasswordDelegate {
    Q_OBJECT

public:
    // `presenter` runs every alert and dialog (not owned; none: the real one). `timing`
    // scales the network and countdown limits, for tests.
    explicit SetupNvr(scoutrel::ModalPresenter *presenter = nullptr, scoutrel::Timing timing = {},
                      QWidget *parent = nullptr);
    ~SetupNvr() override;

    // Where the list's columns, their order, widths and sorting, and the window's size are kept
    // between starts; "" keeps nothing. By default in the user's config folder.
    static QString defaultWindowStateFile() { return scoutrel::WindowState::defaultFile(); }
    void setWindowStateFile(const QString &path) { m_windowStateFile = path; }
    // The known recorders file (recorders.json, shared with scoutrel-cli); "" keeps none.
    // Read when the window opens.
    void setKnownRecordersFile(const QString &path) { m_knownFile = path; }

    // What ends the application; QCoreApplication::quit by default.
    void setTerminator(std::function<void()> terminate) { m_terminate = std::move(terminate); }

    // Search.
    void performReadyToSearch();
    void performStartSearch();
    void showNoDeviceFoundMessageBox();
    void showNetworkErrorMessageBox();

    // The list and the LAN panel.
    int numberOfRowsInTableView() const;
    std::optional<TKelvaroReply> getSelcetedNvr() const;
    void getSelcetedNvr2();

    // Buttons and controls.
    void btRefresh();
    void btConfiguration();
    void btAbout();
    void btExit();
    void btApply();
    void selectDHCP();
    void chIP();
    void chNetmask();
    void chGateway();
    void controlTextDidChange();

    void disableButton() override;
    void enableButton() override;
    void disableLANEditable() override;
    void enableLANEditable() override;
    void clearAllMessage();
    void setLanguageText();

    // The apply's front.
    void showAddressError(const QString &key, const QString &text) override;
    void clearAddressError() override;
    void showCountdown(const QString &text) override;
    void clearWarning() override;
    void credentialCheckStarted() override;
    void credentialCheckEnded() override;
    void askFirstCredentials() override;
    void askCredentialsAgain() override;
    void showNetworkError() override;
    void showSettingsRefused() override;
    void showAnswerNotTaken(const QString &reason) override;
    void showNothingSent() override;
    void showSettingsUnanswered() override;
    void searchAgain() override;

    // Both configuration clients report here.
    void onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                           const SocketError &error) override;
    // The credential dialogs report here.
    void passInformation(const QString &userName, const QString &password) override;
    void onCancelClicked() override;

    // State, for the window's own tests.
    int search_retry() const { return searchFlow.retriesLeft(); }
    bool didRefresh() const { return m_didRefresh; }
    bool isSearching() const { return m_isSearching; }
    int selrow() const { return m_selrow; }
    const QList<TKelvaroReply> &deviceList() const;
    const std::optional<TKelvaroReply> &selectedNvr() const { return m_selectedNvr; }
    scoutrel::SearchFlow &searchEngine() { return searchFlow; }
    scoutrel::ApplyFlow &applyEngine() { return *applyFlow; }
    // The window's one HTTP configuration client, through which every view's commands go.
    HttpConfig &httpClient();
    scoutrel::RecorderViews &views() { return *m_views; }
    scoutrel::LiveSite &liveSite() { return *m_site; }
    scoutrel::BatchApply &batchApply() { return *m_batchApply; }

protected:
    // Has screen readers say `line` now (an accessibility alert).
    virtual void announce(QWidget *line);
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void windowDidLoad();
    void windowWillClose();
    void connectControls();
    void onPassStarted();
    void onSearchFound(const QList<TKelvaroReply> &records);
    void onSearchGivenUp();
    void onSearchFailed(const SocketError &error);
    void onSelectionChanged();
    void clearLanPanel();
    bool lanPanelFollowsSelection() const;
    void endSearchDisplay();
    void showAlert(const QString &messageKey);
    void showAlertText(const QString &text);
    // `heard`: the search ended normally (nobody answered), rather than failed.
    void endSearchWithNothing(bool heard);
    // A pass of "Keep searching" changed the list.
    void onLivePass();
    // Whether a pass of "Keep searching" may start now.
    bool mayKeepSearching() const;
    // After a search: a pass cut short by its bounds, or replies lost, said in one alert.
    void showSearchWarnings();
    QString text(const char *key) const;
    // Several recorders at once (SetupNvrBatch.cpp): the page beside the LAN panel, and the
    // selection it hands addresses to.
    void setUpBatch(scoutrel::Timing timing);
    void batchSelectionChanged();
    void batchLanguageText();

    std::unique_ptr<Ui::SetupNvr> m_ui;
    scoutrel::RecorderList *m_list = nullptr;
    scoutrel::LanPanel *m_lan = nullptr;
    std::unique_ptr<scoutrel::ApplyReport> m_report;
    scoutrel::ModalPresenter *m_presenter;
    std::unique_ptr<scoutrel::ModalPresenter> m_ownPresenter;
    std::function<void()> m_terminate;

    scoutrel::SearchFlow searchFlow;
    TevoroConfig tevoroConfig;
    TevoroConfig15 tevoroConfig15;
    scoutrel::ConfigClientFor<TevoroConfig> m_client;
    scoutrel::ConfigClientFor<TevoroConfig15> m_client15;
    std::unique_ptr<scoutrel::ApplyFlow> applyFlow;
    std::unique_ptr<scoutrel::RecorderViews> m_views;
    QStackedWidget *m_lanPage = nullptr;
    scoutrel::BatchPanel *m_batch = nullptr;
    std::unique_ptr<scoutrel::BatchApply> m_batchApply;
    scoutrel::DefaultAccountCheck *m_defaults = nullptr;
    scoutrel::PasswordChange *m_passwords = nullptr;
    std::unique_ptr<scoutrel::AddressSearch> m_addressSearch;
    std::unique_ptr<scoutrel::FreeAddressOffer> m_offer;
    scoutrel::WindowKeys *m_keys = nullptr;
    scoutrel::LiveSite *m_site = nullptr;

    HMLocalization *localization = nullptr;
    QString m_windowStateFile = defaultWindowStateFile();
    QString m_knownFile = scoutrel::KnownRecorders::defaultFilePath();
    CustomTextFieldFormatter *m_formatter = nullptr;
    std::optional<TKelvaroReply> m_selectedNvr;
    // What the LAN panel was last filled with, and its fields then.
    std::optional<TKelvaroReply> m_panelRecord;
    scoutrel::LanFields m_panelFields;
    bool m_didRefresh = false;
    bool m_isSearching = false;
    bool m_loaded = false;
    bool m_closing = false;
    int m_selrow = -1;
};
