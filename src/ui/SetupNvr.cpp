/*
 * Runs the main window from its first show to its close: it builds and wires the parts, searches,
 * fills the LAN panel from the selected recorder and saves its state at the end. The parts report
 * by signals and callbacks, and the window passes results on between them. Searches started here
 * go through performReadyToSearch(), which switches the buttons off; one of three end handlers
 * switches them on again. m_isSearching and the step of applyFlow together decide whether a new
 * selection may refill the LAN panel. The texts and the saved state are loaded at the first show,
 * not in the constructor, and that must happen before any search.
 */
#include "ui/SetupNvr.h"

#include "flow/SearchWarnings.h"
#include "platform/Log.h"
#include "support/HMLocalization.h"
#include "support/LanguageChoice.h"
#include "support/UtilMethod.h"
#include "ui/About.h"
#include "ui/AddressSearch.h"
#include "ui/AppIcon.h"
#include "ui/ApplyReport.h"
#include "ui/BatchApply.h"
#include "ui/CustomTextFieldFormatter.h"
#include "ui/DefaultAccountCheck.h"
#include "ui/FreeAddressOffer.h"
#include "ui/LanPanel.h"
#include "ui/LiveSite.h"
#include "ui/ModalPresenter.h"
#include "ui/PasswordChange.h"
#include "ui/ReConfirmPassword.h"
#include "ui/RecorderList.h"
#include "ui/RecorderViews.h"
#include "ui/UserLanguage.h"
#include "ui/ViewServices.h"
#include "ui/WindowKeys.h"
#include "ui/WindowState.h"
#include "ui/confirmPassword.h"
#include "ui_SetupNvr.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QLineEdit>

#include <cstring>

namespace {

constexpr int kIdleStep = scoutrel::ApplyFlow::kIdle;

} // namespace

// Members are built in the order the class declares them, which matters here: the two clients come
// before the wrappers made from them, and applyFlow, which takes the window and both wrappers,
// comes after those. Moving the declarations would hand it objects not yet built.
SetupNvr::SetupNvr(scoutrel::ModalPresenter *presenter, scoutrel::Timing timing, QWidget *parent)
    : QMainWindow(parent), m_ui(std::make_unique<Ui::SetupNvr>()), m_presenter(presenter),
      m_terminate([] { QCoreApplication::quit(); }), searchFlow(timing), tevoroConfig(this, timing),
      tevoroConfig15(this, timing), m_client(tevoroConfig), m_client15(tevoroConfig15),
      applyFlow(std::make_unique<scoutrel::ApplyFlow>(*this, m_client, m_client15, timing))
{
    // m_presenter is the pointer in use; m_ownPresenter only owns the default one. This is settled
    // first because the parts made below are given *m_presenter.
    if (!m_presenter) {
        m_ownPresenter = std::make_unique<scoutrel::WidgetModalPresenter>();
        m_presenter = m_ownPresenter.get();
    }
    // Creates the widgets that m_ui points to, so everything that takes one of them has to come
    // after it.
    m_ui->setupUi(this);
    m_list = m_ui->recorderList;
    m_lan = m_ui->lanBox;
    m_list->setPresenter(m_presenter);
    m_report = std::make_unique<scoutrel::ApplyReport>(this, *m_presenter, *m_lan, *m_list);
    m_views = std::make_unique<scoutrel::RecorderViews>(this, *m_ui->recorderViews, *m_list,
                                                        *m_presenter, timing);
    m_addressSearch = std::make_unique<scoutrel::AddressSearch>(
        this, *m_presenter, searchFlow, *m_ui->lbFresh, [this] { performReadyToSearch(); });
    m_offer = std::make_unique<scoutrel::FreeAddressOffer>(*m_lan);
    m_site = new scoutrel::LiveSite(this, searchFlow, *m_list, *m_presenter, timing.liveIntervalMs);
    m_site->setMayRun([this] { return mayKeepSearching(); });
    m_lan->setCountdownTicks(timing.countdownTicks);
    setUpBatch(timing);
    setWindowIcon(scoutrel::AppIcon::icon());
    QFont heading = m_ui->lbtitle->font();
    heading.setBold(true);
    // Scales the form's own font instead of setting a fixed size: 10 points become 14.
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    m_ui->lbtitle->setFont(heading);
    // Comes last, since it connects to m_site and m_views and asks m_addressSearch for its button.
    connectControls();
}

SetupNvr::~SetupNvr()
{
    m_batchApply.reset();
    // It works on the list and the pages of the window, so it goes while those widgets still
    // exist. Its connections to the report and forget buttons end with it.
    m_views.reset();
    // The parts go with the base class, after this: what they report on the way (a focused
    // field ends its editing) must not reach a window that is no longer one.
    m_lan->disconnect(this);
    m_list->disconnect(this);
    m_ui->lbReport->disconnect(this);
    // The flow closes the clients; nothing may report into a half-destroyed window.
    applyFlow.reset();
    tevoroConfig.close();
    tevoroConfig15.close();
}

void SetupNvr::connectControls()
{
    // A full search ends in found, noDeviceFound or failed. Each of their handlers has to clear
    // m_isSearching and call enableButton(), or the window would stay locked in its searching
    // state.
    connect(&searchFlow, &scoutrel::SearchFlow::passStarted, this, &SetupNvr::onPassStarted);
    connect(&searchFlow, &scoutrel::SearchFlow::found, this, &SetupNvr::onSearchFound);
    connect(&searchFlow, &scoutrel::SearchFlow::noDeviceFound, this, &SetupNvr::onSearchGivenUp);
    connect(&searchFlow, &scoutrel::SearchFlow::failed, this, &SetupNvr::onSearchFailed);

    connect(m_ui->lbFresh, &QPushButton::clicked, this, &SetupNvr::btRefresh);
    connect(m_ui->lbConfiguration, &QPushButton::clicked, this, &SetupNvr::btConfiguration);
    connect(m_ui->lbAbout, &QPushButton::clicked, this, &SetupNvr::btAbout);
    connect(m_ui->lbApply, &QPushButton::clicked, this, &SetupNvr::btApply);
    connect(m_ui->lbExit, &QPushButton::clicked, this, &SetupNvr::btExit);
    connect(m_ui->lbReport, &QPushButton::clicked, m_views.get(),
            &scoutrel::RecorderViews::saveReport);
    connect(m_ui->lbForget, &QPushButton::clicked, m_views.get(),
            &scoutrel::RecorderViews::forgetPasswords);
    // Page 0 is the LAN panel, so activating a row there moves on to page 1. With another page
    // open, that page stays, and only the focus moves to it.
    connect(m_list, &scoutrel::RecorderList::rowActivated, this, [this] {
        if (m_ui->recorderViews->currentIndex() == 0)
            m_views->showView(1);
        m_ui->recorderViews->currentWidget()->setFocus();
    });

    connect(m_list, &scoutrel::RecorderList::selectionChanged, this, &SetupNvr::onSelectionChanged);
    connect(m_site, &scoutrel::LiveSite::listChanged, this, &SetupNvr::onLivePass);
    connect(m_ui->cbKeepSearching, &QCheckBox::toggled, m_site,
            &scoutrel::LiveSite::setKeepSearching);
    connect(m_ui->cbShowKnown, &QCheckBox::toggled, m_site, &scoutrel::LiveSite::setShowKnown);
    for (QCheckBox *box : {m_ui->cbKeepSearching, m_ui->cbShowKnown}) {
        // Uses clicked, not toggled: toggled also fires when windowDidLoad() sets the boxes from
        // the saved state, and the live columns are to be shown only when the user turns a box on.
        connect(box, &QCheckBox::clicked, m_site, [this](bool on) {
            if (on)
                m_site->showLiveColumns();
        });
    }
    connect(m_lan, &scoutrel::LanPanel::dhcpChoiceActivated, this, &SetupNvr::selectDHCP);
    connect(m_lan, &scoutrel::LanPanel::ipEditingFinished, this, &SetupNvr::chIP);
    connect(m_lan, &scoutrel::LanPanel::netmaskEditingFinished, this, &SetupNvr::chNetmask);
    connect(m_lan, &scoutrel::LanPanel::gatewayEditingFinished, this, &SetupNvr::chGateway);
    connect(m_lan, &scoutrel::LanPanel::addressTextEdited, this, &SetupNvr::controlTextDidChange);
    // Enter applies from the address fields only: in the list it would restart a recorder's
    // network for one key press.
    connect(m_lan, &scoutrel::LanPanel::applyRequested, this, [this] {
        if (m_ui->lbApply->isEnabled())
            btApply();
    });
    connect(m_lan, &scoutrel::LanPanel::noteShown, this, &SetupNvr::announce);

    // Tab goes from the list through the panel to the buttons, across the parts.
    QList<QWidget *> chain{findChild<QWidget *>(QStringLiteral("cbSelectDHCP"))};
    for (QLineEdit *field : m_lan->addressFields())
        chain << field;
    chain << m_lan->findChild<QWidget *>(QStringLiteral("lbUseProposal"));
    chain << m_ui->lbApply << m_ui->lbFresh << m_addressSearch->button() << m_ui->cbKeepSearching
          << m_ui->cbShowKnown << m_ui->lbConfiguration << m_ui->lbReport << m_ui->lbForget
          << findChild<QWidget *>(QStringLiteral("lbCheckDefaults")) << m_ui->lbAbout
          << m_ui->lbExit;
    // The callback calls btRefresh() directly, not through a click, so it has to test the button
    // itself. Otherwise it could start a second search during a search or an apply.
    m_keys = new scoutrel::WindowKeys(this, *m_list, chain, m_ui->lbExit, [this] {
        if (m_ui->lbFresh->isEnabled())
            btRefresh();
    });
}

QString SetupNvr::text(const char *key) const
{
    // localization is null until windowDidLoad() sets it, so this may be called only after the
    // window has first been shown.
    return localization->localizedStringForKey(QLatin1String(key));
}

HttpConfig &SetupNvr::httpClient()
{
    return m_views->services().run().client();
}

const QList<TKelvaroReply> &SetupNvr::deviceList() const
{
    return m_list->records();
}

void SetupNvr::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // A window gets a show event each time it is shown again, but loading, and the search that
    // follows it, must happen once.
    if (!m_loaded) {
        m_loaded = true;
        windowDidLoad();
    }
}

void SetupNvr::windowDidLoad()
{
    m_list->hideBusy();
    m_formatter = new CustomTextFieldFormatter(this);
    m_formatter->setMaximumLength(3);
    m_lan->setFieldValidator(m_formatter);
    localization = HMLocalization::sharedInstance();
    // The language has to be chosen before setLanguageText() below fetches any text.
    scoutrel::selectLanguage(scoutrel::userLanguage());
    clearAllMessage();
    setLanguageText();
    // Sizes from the font, so the window reads the same at any scale.
    m_lan->layOutForFont();
    m_list->layOutForFont();
    // Grows the window where the texts and font need it and never shrinks it: 800 by 600 with a
    // hint of 900 by 500 becomes 900 by 600.
    resize(size().expandedTo(sizeHint()));
    const scoutrel::WindowState state(m_windowStateFile);
    // Restored after the sizes worked out from the font, so that what the user left last time wins
    // over them.
    state.restore(*this, *m_list);
    // Set before the switches: setChecked() emits toggled at once when the state changes, and that
    // reaches setShowKnown() in m_site.
    m_site->setKnownFile(m_knownFile);
    const scoutrel::WindowState::Switches switches = state.restoreSwitches();
    m_ui->cbKeepSearching->setChecked(switches.keepSearching);
    m_ui->cbShowKnown->setChecked(switches.showKnown);
    performReadyToSearch();
}

void SetupNvr::setLanguageText()
{
    setWindowTitle(text("Window Title"));
    m_ui->lbtitle->setText(text("Network Video Recorder"));
    m_ui->lbFresh->setText(text("Refresh"));
    m_ui->lbConfiguration->setText(text("Configuration"));
    m_ui->lbAbout->setText(text("About"));
    m_ui->lbApply->setText(text("Apply"));
    m_ui->lbExit->setText(text("Exit"));
    m_ui->lbReport->setText(text("Save report"));
    m_ui->lbForget->setText(text("Forget passwords"));
    m_ui->lbForget->setToolTip(text("Forget passwords tip"));
    m_ui->cbKeepSearching->setText(text("Keep searching"));
    m_ui->cbKeepSearching->setToolTip(text("Keep searching tip"));
    m_ui->cbShowKnown->setText(text("Show known"));
    m_ui->cbShowKnown->setToolTip(text("Show known tip"));
    m_lan->setLanguageText();
    m_addressSearch->setLanguageText();
    m_list->setLanguageText();
    m_site->setLanguageText();
    m_views->setLanguageText();
    batchLanguageText();
}

void SetupNvr::clearAllMessage()
{
    m_lan->clearAddressNote();
    m_lan->clearWarning();
}

// Search

void SetupNvr::performReadyToSearch()
{
    qCDebug(scoutrel::lcUi) << "window: searching";
    // Also has m_keys remember its state, which enableButton() restores at the end of the search.
    disableButton();
    m_list->showBusy(localization->localizedStringForKey(QString()));
    // An apply that ends in a search leaves its step behind. Back at idle, a selection can fill
    // the LAN panel again as soon as the search is over.
    applyFlow->setSubStep(kIdleStep);
    // Set before clearSelection(), so that a selection change it causes finds a search under way
    // and leaves the LAN panel alone.
    m_isSearching = true;
    m_list->setSearching(true);
    m_list->clearSelection();
    m_selrow = 0;
    // Called before the search itself: a pass of "Keep searching" uses the same searchFlow and has
    // to give way first.
    m_site->searchStarting();
    searchFlow.performReadyToSearch();
}

void SetupNvr::performStartSearch()
{
    searchFlow.performStartSearch();
}

void SetupNvr::onPassStarted()
{
    if (searchFlow.isSinglePass())
        return; // a pass of "Keep searching" leaves the list as it is
    m_isSearching = true;
    m_list->setSearching(true);
    // Emptied at the start, so that recorders from the search before do not stand there as if this
    // one had found them.
    m_list->setRecords({});
}

void SetupNvr::onSearchFound(const QList<TKelvaroReply> &records)
{
    qCDebug(scoutrel::lcUi) << "window: the search found" << records.size() << "recorder(s)";
    // The window does not fill the list here itself: m_site gets the records, with a way to ask
    // how each one was reached.
    m_site->searchEnded(
        records, [this](const TKelvaroReply &record) { return searchFlow.originOf(record); });
    // Cleared after the records are handed over but before m_report is told. After an apply the
    // changed recorder is selected again, and that selection must be able to fill the LAN panel.
    m_isSearching = false;
    m_list->setSearching(false);
    enableButton();
    endSearchDisplay();
    m_didRefresh = true;
    m_report->searchEnded(*applyFlow);
    m_batchApply->searchEnded(records);
    // Asked only after m_report has had its chance to select a recorder; if none is selected now,
    // the fields would show one that Apply does not act on.
    if (!getSelcetedNvr())
        clearLanPanel();
    m_views->searchFound(records);
    showSearchWarnings();
    m_keys->restore();
}

void SetupNvr::onSearchGivenUp()
{
    endSearchWithNothing(true);
    // The alert comes up with the buttons still off, unlike in onSearchFound(), where they are on
    // before any warning is shown.
    showNoDeviceFoundMessageBox();
    enableButton();
    m_keys->restore();
}

void SetupNvr::onSearchFailed(const SocketError &error)
{
    // Not "No device found": nothing was searched, and the reason (no network, or which
    // interface failed and why) is what the user can act on.
    endSearchWithNothing(false);
    showAlertText(text("Search failed").arg(error.description));
    enableButton();
}

void SetupNvr::endSearchWithNothing(bool heard)
{
    m_isSearching = false;
    m_list->setSearching(false);
    // No records either way, but the flag keeps two cases apart: with true the network was
    // searched and nobody answered; with false the search failed, so the silence says nothing
    // about which recorders are there.
    m_site->searchEnded({}, {}, heard);
    // The busy panel goes before the alert: the search is over when it says so.
    endSearchDisplay();
    clearLanPanel();
    m_report->searchEnded(*applyFlow);
    m_batchApply->searchEnded({});
}

void SetupNvr::endSearchDisplay()
{
    m_list->hideBusy();
}

void SetupNvr::showAlert(const QString &messageKey)
{
    showAlertText(localization->localizedStringForKey(messageKey));
}

void SetupNvr::showAlertText(const QString &message)
{
    // Meant for alerts that end something: the warning line goes, and the fields become editable
    // again if the choice is a fixed address. Index 0 is DHCP, where they stay off.
    m_lan->clearWarning();
    if (m_lan->dhcpIndex() != 0)
        enableLANEditable();
    else
        disableLANEditable();
    m_presenter->showWarning(this, message, text("Button Close"));
}

void SetupNvr::showSearchWarnings()
{
    const QStringList warnings =
        scoutrel::searchWarnings(searchFlow.lastPassReport(), searchFlow.searchDevice().timing());
    if (!warnings.isEmpty())
        showAlertText(warnings.join(QStringLiteral("\n\n")));
}

void SetupNvr::showNoDeviceFoundMessageBox()
{
    showAlertText(scoutrel::noRecorderAnsweredText());
}

void SetupNvr::showNetworkErrorMessageBox()
{
    showAlert(QStringLiteral("Check network Failed"));
}

// The list and the LAN panel

int SetupNvr::numberOfRowsInTableView() const
{
    return m_list->shownRowCount();
}

std::optional<TKelvaroReply> SetupNvr::getSelcetedNvr() const
{
    // A recorder missing now, or only known, is listed, but not there to act on.
    std::optional<TKelvaroReply> record = m_list->selectedRecord();
    if (record && m_site->isAbsent(*record))
        return std::nullopt;
    return record;
}

bool SetupNvr::lanPanelFollowsSelection() const
{
    // No search and no apply under way. An apply that was cancelled or failed is over even
    // though its step stays: its countdown has stopped, and the panel must show the record
    // that Apply will act on.
    if (m_isSearching)
        return false;
    return applyFlow->subStep() == kIdleStep || !applyFlow->isCountingDown();
}

void SetupNvr::onSelectionChanged()
{
    // Recorded always; the panel follows only while idle, so a selection made during an
    // apply does not refill it.
    m_selrow = m_list->selectedRow();
    // Takes the plain selection, not getSelcetedNvr(), so that a recorder listed but absent now is
    // acknowledged too. The views below are given none in that case.
    if (const std::optional<TKelvaroReply> selected = m_list->selectedRecord())
        m_site->acknowledge(*selected);
    batchSelectionChanged();
    // The last apply's result is about the recorder it changed; the search that ends the
    // apply selects that recorder again before it says where it is.
    m_lan->clearApplyResult();
    m_views->setRecorder(getSelcetedNvr());
    if (!lanPanelFollowsSelection())
        return;
    if (m_selrow < 0 || !getSelcetedNvr())
        clearLanPanel();
    else
        QMetaObject::invokeMethod(this, &SetupNvr::getSelcetedNvr2, Qt::QueuedConnection);
}

void SetupNvr::clearLanPanel()
{
    // With no recorder selected the panel shows none, rather than one that Apply would not use.
    m_lan->clearFields();
    m_lan->clearAddressNote();
    // An offer belongs to one recorder, so it goes along with that recorder's addresses.
    m_offer->clear();
    m_lan->setNeutral(true);
}

void SetupNvr::getSelcetedNvr2()
{
    const std::optional<TKelvaroReply> record = getSelcetedNvr();
    if (!record)
        return;
    m_lan->setNeutral(false);
    // disableButton() and enableButton() switch lbFresh and the DHCP choice together, so the
    // button's state tells whether the choice may be on now.
    m_lan->setDhcpChoiceEnabled(m_ui->lbFresh->isEnabled());
    // The record and the choice count in opposite ways: dhcp 0 is index 1 with the fields
    // editable, dhcp 1 is index 0 with them off. Another value leaves both as they were.
    if (record->dhcp == 0) {
        m_lan->setDhcpIndex(1);
        enableLANEditable();
    } else if (record->dhcp == 1) {
        m_lan->setDhcpIndex(0);
        disableLANEditable();
    }
    m_lan->showAddresses(*record);
    m_offer->offer(*record, searchFlow.originOf(*record), m_list->marksOf(*record),
                   m_list->records());
    // Kept once the panel is filled, so record and fields belong together and hold nothing the
    // user has typed since.
    m_panelRecord = *record;
    m_panelFields = m_lan->fields();
}

// Buttons

void SetupNvr::btRefresh()
{
    m_lan->clearApplyResult();
    m_lan->clearFields();
    m_lan->clearWarning();
    // Done here and not in performReadyToSearch(), because m_addressSearch and searchAgain() also
    // start their searches there and need what they have just set.
    m_addressSearch->forget();
    performReadyToSearch();
}

void SetupNvr::btConfiguration()
{
    m_selectedNvr = getSelcetedNvr();
    // m_didRefresh turns true with the first search that finds recorders and stays so; before
    // that, or with none selected, the button does nothing.
    if (m_didRefresh && m_selectedNvr)
        m_views->openWebPage(*m_selectedNvr);
}

void SetupNvr::btAbout()
{
    About about(this);
    m_presenter->runModal(&about);
}

void SetupNvr::btExit()
{
    // Goes through closeEvent() like the window's own close button, so the views can still refuse
    // and the state is saved in the same way.
    close();
}

void SetupNvr::closeEvent(QCloseEvent *event)
{
    // Once closing has begun the views are not asked again, as ending the application may send the
    // window another close event.
    if (!m_closing && !m_views->mayClose()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        windowWillClose();
}

void SetupNvr::windowWillClose()
{
    if (m_closing)
        return;
    // Set before anything else is done, so that a close event caused by m_terminate() below finds
    // it and does not save or terminate twice.
    m_closing = true;
    m_views->forgetPasswords();
    const scoutrel::WindowState state(m_windowStateFile);
    state.save(*this, *m_list);
    state.saveSwitches({m_site->keepSearching(), m_site->showKnown()});
    m_site->writeSeen();
    // Comes last, when all is written. An empty function is allowed and leaves the application
    // running; calling it would throw.
    if (m_terminate)
        m_terminate();
}
