#pragma once

#include "config/TevoroConfig.h"
#include "config/TevoroConfig15.h"
#include "discovery/TKelvaroReply.h"
#include "flow/ApplyFlow.h"
#include "flow/ApplyFlowFront.h"
#include "flow/ConfigClient.h"
#include "flow/SearchFlow.h"
#include "http/HttpConfig.h"
#include "platform/Timing.h"
#include "ui/ConfirmPasswordDelegate.h"

#include <QList>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

class CustomTextFieldFormatter;
class HMLocalization;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class Setup_MessageView;
class confirmPassword;
class QAction;
class QMenu;
class QProgressBar;
namespace Ui { class SetupNvr; }
namespace scoutrel {
class DeviceListModel;
class RecorderFilterModel;
class ModalPresenter;
}

// The main window: it searches at start (with up to five silent retries), lists the
// recorders found, shows the selected one's LAN settings, and applies new ones through the
// shared apply flow. Closing it, or Exit, ends the application. Main thread only.
//
// Conditions: searching (buttons and combo off, busy panel shown), idle (buttons on; the LAN
// panel follows the selection), applying (buttons off until the apply ends).
class SetupNvr : public QMainWindow,
                 public scoutrel::ApplyFlowFront,
                 public TevoroConfigDelegate,
                 public HttpConfigDelegate,
                 public ConfirmPasswordDelegate {
    Q_OBJECT

public:
    // `presenter` runs every alert and dialog (not owned; none: the real one). `timing`
    // scales the network and countdown limits, for tests.
    explicit SetupNvr(scoutrel::ModalPresenter *presenter = nullptr,
                      scoutrel::Timing timing = {}, QWidget *parent = nullptr);
    ~SetupNvr() override;

    // Where the list's columns, their order, widths and sorting, and the window's size are kept
    // between starts; "" keeps nothing. By default in the user's config folder.
    static QString defaultWindowStateFile();
    void setWindowStateFile(const QString &path) { m_windowStateFile = path; }
    // The header's menu that shows or hides each column.
    QMenu *columnMenu();
    // The list's menu and keys: Ctrl+C copies the selected row (its shown cells, tab apart),
    // Ctrl+Shift+C the current cell, Ctrl+E and Ctrl+Shift+E save the list as shown as CSV or
    // JSON.
    const QList<QAction *> &listActions() const { return m_listActions; }
    void copyRow();
    void copyCell();
    void exportList(bool json);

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
    // The HTTP configuration client the window keeps, with the window as its delegate; no
    // screen issues its commands yet.
    HttpConfig &httpClient() { return httpConfig; }

    // Outlets.
    QTableView *tableView = nullptr;
    QComboBox *cbSelectDHCP = nullptr;
    QLineEdit *edIP1 = nullptr, *edIP2 = nullptr, *edIP3 = nullptr, *edIP4 = nullptr;
    QLineEdit *edMask1 = nullptr, *edMask2 = nullptr, *edMask3 = nullptr, *edMask4 = nullptr;
    QLineEdit *edGateway1 = nullptr, *edGateway2 = nullptr, *edGateway3 = nullptr,
              *edGateway4 = nullptr;
    QLabel *lbIpNote = nullptr;
    QLabel *lbWarning = nullptr;
    QLabel *lbApplying = nullptr;     // which recorder the apply changes
    QProgressBar *pbApply = nullptr;  // the countdown as a bar
    QLabel *lbApplyResult = nullptr;  // where the search after the apply found the recorder
    QLabel *lbIP = nullptr, *lbMask = nullptr, *lbGateway = nullptr, *lbReceiveDHCP = nullptr,
           *lbLAN = nullptr, *lbtitle = nullptr;
    QPushButton *lbFresh = nullptr;
    QPushButton *lbConfiguration = nullptr;
    QPushButton *lbAbout = nullptr;
    QPushButton *lbApply = nullptr;
    QPushButton *lbExit = nullptr;
    QFrame *contentBox = nullptr;
    QLineEdit *edFilter = nullptr;  // narrows the list by name, address, MAC or model
    Setup_MessageView *setupMessageView = nullptr;

protected:
    // Has screen readers say `line` now (an accessibility alert).
    virtual void announce(QWidget *line);
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void windowDidLoad();
    void windowWillClose();
    void onPassStarted();
    void onSearchFound(const QList<TKelvaroReply> &records);
    void onSearchGivenUp();
    void onSearchFailed(const SocketError &error);
    void onSelectionChanged();
    void clearLanPanel();
    void fitNameColumn();
    void setUpListActions();
    QStringList shownRowTexts(int row) const;
    QList<TKelvaroReply> shownRecords() const;
    void restoreWindowState();
    void saveWindowState();
    // Shows `text` on one of the note lines and has screen readers say it.
    void setNote(QLabel *line, const QString &text);
    void showApplyStarted(const TKelvaroReply &record, const scoutrel::LanFields &fields);
    void endApplyDisplay();
    void reportWhereTheRecorderIs();
    // Asks before a fixed address that would clash or take the recorder off this computer's
    // networks; true to go on.
    bool confirmWarnings(const TKelvaroReply &selected, const scoutrel::LanFields &fields);
    // The credential dialog names the recorder and offers the user name typed last.
    void nameTheRecorder(confirmPassword &dialog);
    bool lanPanelFollowsSelection() const;
    void endSearchDisplay();
    void showAlert(const QString &messageKey);
    void showAlertText(const QString &text);
    void endSearchWithNothing();
    // After a search: a pass cut short by its bounds, or replies lost, said in one alert.
    void showSearchWarnings();
    QList<QLineEdit *> addressFields() const;
    void layOutForFont();

    std::unique_ptr<Ui::SetupNvr> m_ui;
    scoutrel::ModalPresenter *m_presenter;
    std::unique_ptr<scoutrel::ModalPresenter> m_ownPresenter;
    std::function<void()> m_terminate;

    scoutrel::SearchFlow searchFlow;
    HttpConfig httpConfig;
    TevoroConfig tevoroConfig;
    TevoroConfig15 tevoroConfig15;
    scoutrel::ConfigClientFor<TevoroConfig> m_client;
    scoutrel::ConfigClientFor<TevoroConfig15> m_client15;
    std::unique_ptr<scoutrel::ApplyFlow> applyFlow;

    HMLocalization *localization = nullptr;
    scoutrel::DeviceListModel *m_model = nullptr;
    scoutrel::RecorderFilterModel *m_proxy = nullptr;
    QMenu *m_columnMenu = nullptr;
    QList<QAction *> m_listActions;
    QString m_windowStateFile = defaultWindowStateFile();
    bool m_restoredState = false;
    bool m_nameColumnSized = false;  // the user set the name column's width
    bool m_fittingName = false;
    CustomTextFieldFormatter *m_formatter = nullptr;
    std::optional<TKelvaroReply> m_selectedNvr;
    std::optional<TKelvaroReply> m_changing;  // the recorder of the apply under way or just over
    bool m_reportAfterSearch = false;          // the next search ends an apply
    QString m_typedUserName;  // of the last credential dialog, offered again in the next
    bool m_didRefresh = false;
    bool m_isSearching = false;
    bool m_loaded = false;
    bool m_closing = false;
    int m_selrow = -1;
};
