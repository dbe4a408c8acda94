#include "ui/SetupNvr.h"

#include "discovery/DeviceRecord.h"
#include "flow/ApplyChecks.h"
#include "flow/RecordExport.h"
#include "flow/SearchWarnings.h"
#include "support/HMLocalization.h"
#include "support/LanguageChoice.h"
#include "support/UtilMethod.h"
#include "ui/About.h"
#include "ui/AppIcon.h"
#include "ui/CustomTextFieldFormatter.h"
#include "ui/DeviceListModel.h"
#include "ui/RecorderFilterModel.h"
#include "ui/ModalPresenter.h"
#include "ui/ReConfirmPassword.h"
#include "ui/Setup_MessageView.h"
#include "ui/UserLanguage.h"
#include "ui/confirmPassword.h"
#include "ui_SetupNvr.h"

#include <QAccessible>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QAction>
#include <QSaveFile>
#include <QGuiApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSettings>
#include <QMenu>
#include <QProgressBar>
#include <QUrl>

#include <cstring>

namespace {
constexpr int kIdleStep = scoutrel::ApplyFlow::kIdle;
}

SetupNvr::SetupNvr(scoutrel::ModalPresenter *presenter, scoutrel::Timing timing, QWidget *parent)
    : QMainWindow(parent),
      m_ui(std::make_unique<Ui::SetupNvr>()),
      m_presenter(presenter),
      m_terminate([] { QCoreApplication::quit(); }),
      searchFlow(timing),
      httpConfig(this, timing),
      tevoroConfig(this, timing),
      tevoroConfig15(this, timing),
      m_client(tevoroConfig),
      m_client15(tevoroConfig15),
      applyFlow(std::make_unique<scoutrel::ApplyFlow>(*this, m_client, m_client15, timing))
{
    if (!m_presenter) {
        m_ownPresenter = std::make_unique<scoutrel::WidgetModalPresenter>();
        m_presenter = m_ownPresenter.get();
    }
    m_ui->setupUi(this);
    tableView = m_ui->tableView;
    cbSelectDHCP = m_ui->cbSelectDHCP;
    edIP1 = m_ui->edIP1; edIP2 = m_ui->edIP2; edIP3 = m_ui->edIP3; edIP4 = m_ui->edIP4;
    edMask1 = m_ui->edMask1; edMask2 = m_ui->edMask2; edMask3 = m_ui->edMask3;
    edMask4 = m_ui->edMask4;
    edGateway1 = m_ui->edGateway1; edGateway2 = m_ui->edGateway2;
    edGateway3 = m_ui->edGateway3; edGateway4 = m_ui->edGateway4;
    lbIpNote = m_ui->lbIpNote;
    lbWarning = m_ui->lbWarning;
    lbApplying = m_ui->lbApplying;
    pbApply = m_ui->pbApply;
    lbApplyResult = m_ui->lbApplyResult;
    pbApply->setRange(0, timing.countdownTicks);
    pbApply->hide();
    lbIP = m_ui->lbIP; lbMask = m_ui->lbMask; lbGateway = m_ui->lbGateway;
    lbReceiveDHCP = m_ui->lbReceiveDHCP; lbLAN = m_ui->lbLAN; lbtitle = m_ui->lbtitle;
    lbFresh = m_ui->lbFresh;
    lbConfiguration = m_ui->lbConfiguration;
    lbAbout = m_ui->lbAbout;
    lbApply = m_ui->lbApply;
    lbExit = m_ui->lbExit;
    contentBox = m_ui->contentBox;

    setWindowIcon(scoutrel::AppIcon::icon());
    edFilter = m_ui->edFilter;
    m_model = new scoutrel::DeviceListModel(this);
    m_proxy = new scoutrel::RecorderFilterModel(this);
    m_proxy->setSourceModel(m_model);
    tableView->setModel(m_proxy);
    // The list keeps the search's order until the user sorts it by a header.
    tableView->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    tableView->setSortingEnabled(true);
    connect(edFilter, &QLineEdit::textChanged, m_proxy,
            &scoutrel::RecorderFilterModel::setFilterText);
    setUpListActions();
    QHeaderView *header = tableView->horizontalHeader();
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this, [this](const QPoint &at) {
        columnMenu()->popup(tableView->horizontalHeader()->mapToGlobal(at));
    });
    setupMessageView = new Setup_MessageView(contentBox);
    contentBox->layout()->addWidget(setupMessageView);

    // Lines that only ever show warnings are red from the start.
    for (QLabel *line : {lbIpNote, lbWarning}) {
        QPalette red = line->palette();
        red.setColor(QPalette::WindowText, Qt::red);
        line->setPalette(red);
    }
    QFont heading = lbtitle->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.4);
    lbtitle->setFont(heading);
    QFont lan = lbLAN->font();
    lan.setBold(true);
    lbLAN->setFont(lan);

    connect(&searchFlow, &scoutrel::SearchFlow::passStarted, this, &SetupNvr::onPassStarted);
    connect(&searchFlow, &scoutrel::SearchFlow::found, this, &SetupNvr::onSearchFound);
    connect(&searchFlow, &scoutrel::SearchFlow::noDeviceFound, this, &SetupNvr::onSearchGivenUp);
    connect(&searchFlow, &scoutrel::SearchFlow::failed, this, &SetupNvr::onSearchFailed);

    connect(lbFresh, &QPushButton::clicked, this, &SetupNvr::btRefresh);
    connect(lbConfiguration, &QPushButton::clicked, this, &SetupNvr::btConfiguration);
    connect(lbAbout, &QPushButton::clicked, this, &SetupNvr::btAbout);
    connect(lbApply, &QPushButton::clicked, this, &SetupNvr::btApply);
    connect(lbExit, &QPushButton::clicked, this, &SetupNvr::btExit);
    connect(cbSelectDHCP, &QComboBox::activated, this, &SetupNvr::selectDHCP);
    const QList<QLineEdit *> fields = addressFields();
    for (int i = 0; i < fields.size(); ++i) {
        QLineEdit *field = fields[i];
        connect(field, &QLineEdit::editingFinished, this,
                i < 4 ? &SetupNvr::chIP : i < 8 ? &SetupNvr::chNetmask : &SetupNvr::chGateway);
        connect(field, &QLineEdit::textEdited, this, &SetupNvr::controlTextDidChange);
    }
    connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SetupNvr::onSelectionChanged);
    // Tab leaves the list for the controls instead of walking its cells; so does Ctrl+Tab,
    // the key that leaves a widget which keeps Tab for itself.
    tableView->setTabKeyNavigation(false);
    tableView->installEventFilter(this);
    // Enter applies from the address fields only: in the list it would restart a recorder's
    // network for one key press.
    for (QLineEdit *field : fields) {
        connect(field, &QLineEdit::returnPressed, this, [this] {
            if (lbApply->isEnabled())
                btApply();
        });
    }
}

SetupNvr::~SetupNvr()
{
    // The flow closes the clients; nothing may report into a half-destroyed window.
    applyFlow.reset();
    tevoroConfig.close();
    tevoroConfig15.close();
}

QList<QLineEdit *> SetupNvr::addressFields() const
{
    return {edIP1, edIP2, edIP3, edIP4, edMask1, edMask2, edMask3, edMask4,
            edGateway1, edGateway2, edGateway3, edGateway4};
}

const QList<TKelvaroReply> &SetupNvr::deviceList() const
{
    return m_model->records();
}

bool SetupNvr::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tableView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & Qt::ControlModifier)) {
            const bool back = key->key() == Qt::Key_Backtab ||
                              (key->modifiers() & Qt::ShiftModifier);
            focusNextPrevChild(!back);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void SetupNvr::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_loaded) {
        m_loaded = true;
        windowDidLoad();
    }
}

void SetupNvr::windowDidLoad()
{
    contentBox->hide();
    m_formatter = new CustomTextFieldFormatter(this);
    m_formatter->setMaximumLength(3);
    for (QLineEdit *field : addressFields())
        field->setValidator(m_formatter);
    localization = HMLocalization::sharedInstance();
    scoutrel::selectLanguage(scoutrel::userLanguage());
    clearAllMessage();
    setLanguageText();
    layOutForFont();
    restoreWindowState();
    // From now on a change of the name column's width is the user's, and it stays.
    connect(tableView->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int) {
                if (logical == scoutrel::DeviceListModel::kName && !m_fittingName)
                    m_nameColumnSized = true;
            });
    performReadyToSearch();
}

void SetupNvr::layOutForFont()
{
    // Sizes from the font, so the window reads the same at any scale.
    const QFontMetrics metrics(font());
    const int octetWidth = metrics.horizontalAdvance(QStringLiteral("0000")) + 16;
    for (QLineEdit *field : addressFields()) {
        field->setMinimumWidth(octetWidth);
        field->setMaximumWidth(octetWidth * 4 / 3);
    }
    QHeaderView *header = tableView->horizontalHeader();
    // Each column as wide as what it shows; the name column grows with the names found, and
    // the last one takes what room is left.
    const int addressWidth = metrics.horizontalAdvance(QStringLiteral("255.255.255.255")) + 24;
    const QString widest[scoutrel::DeviceListModel::kColumns] = {
        QStringLiteral("Recorder name"),     QStringLiteral("255.255.255.255"),
        QStringLiteral("255.255.255.255"),   QStringLiteral("255.255.255.255"),
        QStringLiteral("00:00:00:00:00:00"), QStringLiteral("XRV-0000"),
        QStringLiteral("1.5"),               QStringLiteral("Fixed"),
        QStringLiteral("65535"),             QStringLiteral("enp0s31f6")};
    for (int column = 0; column < scoutrel::DeviceListModel::kColumns; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        const QString caption = m_model->headerData(column, Qt::Horizontal).toString();
        header->resizeSection(column, qMax(metrics.horizontalAdvance(widest[column]),
                                           metrics.horizontalAdvance(caption) + 16) +
                                          24);
    }
    header->setStretchLastSection(true);
    tableView->verticalHeader()->hide();
    tableView->verticalHeader()->setDefaultSectionSize(metrics.height() + 8);
    // The list scrolls sideways when the window is narrow; it never pushes over the panel.
    tableView->setMinimumWidth(addressWidth * 2);
    resize(size().expandedTo(sizeHint()));
}

void SetupNvr::setLanguageText()
{
    const auto text = [this](const char *key) {
        return localization->localizedStringForKey(QLatin1String(key));
    };
    setWindowTitle(text("Window Title"));
    lbIP->setText(text("IP Address :"));
    lbMask->setText(text("Netmask :"));
    lbGateway->setText(text("Gateway :"));
    lbReceiveDHCP->setText(text("Receive DHCP :"));
    lbLAN->setText(text("LAN"));
    lbtitle->setText(text("Network Video Recorder"));
    lbFresh->setText(text("Refresh"));
    lbConfiguration->setText(text("Configuration"));
    lbAbout->setText(text("About"));
    lbApply->setText(text("Apply"));
    lbExit->setText(text("Exit"));
    edFilter->setPlaceholderText(text("Filter placeholder"));
    const char *actionKeys[] = {"Copy row", "Copy cell", "Export CSV", "Export JSON"};
    for (int i = 0; i < m_listActions.size(); ++i)
        m_listActions[i]->setText(text(actionKeys[i]) +
                                  (i >= 2 ? QStringLiteral("...") : QString()));
    edFilter->setAccessibleName(text("Filter placeholder"));
    tableView->setAccessibleName(text("Recorder list"));
    cbSelectDHCP->setAccessibleName(lbReceiveDHCP->text());
    pbApply->setAccessibleName(text("Apply progress"));
    lbIpNote->setAccessibleName(text("Address note"));
    lbWarning->setAccessibleName(text("Apply note"));
    lbApplyResult->setAccessibleName(text("Apply note"));
    // Screen readers name each octet by its row's caption; the caption sits before the row only.
    const QList<QLineEdit *> fields = addressFields();
    const QLabel *captions[3] = {lbIP, lbMask, lbGateway};
    for (int i = 0; i < fields.size(); ++i)
        fields[i]->setAccessibleName(QStringLiteral("%1 %2").arg(captions[i / 4]->text()).arg(i % 4 + 1));
    const int index = cbSelectDHCP->currentIndex();
    cbSelectDHCP->clear();
    cbSelectDHCP->addItem(text("Combo DHCP"));      // item 0: the address comes from DHCP
    cbSelectDHCP->addItem(text("Combo Fixed IP"));  // item 1: a fixed address
    cbSelectDHCP->setCurrentIndex(index < 0 ? 0 : index);
    m_model->headerDataChanged(Qt::Horizontal, 0, scoutrel::DeviceListModel::kColumns - 1);
}

void SetupNvr::clearAllMessage()
{
    lbIpNote->setText(QString());
    lbWarning->setText(QString());
}

// Search

void SetupNvr::performReadyToSearch()
{
    disableButton();
    setupMessageView->showMessage(localization->localizedStringForKey(QString()));
    contentBox->show();
    applyFlow->setSubStep(kIdleStep);
    m_isSearching = true;
    m_model->setSearching(true);
    tableView->clearSelection();
    tableView->selectionModel()->clearCurrentIndex();
    m_selrow = 0;
    searchFlow.performReadyToSearch();
}

void SetupNvr::performStartSearch()
{
    searchFlow.performStartSearch();
}

void SetupNvr::onPassStarted()
{
    m_isSearching = true;
    m_model->setSearching(true);
    m_model->setRecords({});
}

void SetupNvr::onSearchFound(const QList<TKelvaroReply> &records)
{
    m_model->setRecords(records, [this](const TKelvaroReply &record) {
        return searchFlow.originOf(record);
    });
    fitNameColumn();
    m_isSearching = false;
    m_model->setSearching(false);
    enableButton();
    endSearchDisplay();
    m_didRefresh = true;
    reportWhereTheRecorderIs();
    if (!getSelcetedNvr())
        clearLanPanel();
    showSearchWarnings();
}

void SetupNvr::onSearchGivenUp()
{
    endSearchWithNothing();
    showNoDeviceFoundMessageBox();
    enableButton();
}

void SetupNvr::onSearchFailed(const SocketError &error)
{
    // Not "No device found": nothing was searched, and the reason (no network, or which
    // interface failed and why) is what the user can act on.
    endSearchWithNothing();
    showAlertText(localization->localizedStringForKey(QStringLiteral("Search failed"))
                      .arg(error.description));
    enableButton();
}

void SetupNvr::endSearchWithNothing()
{
    m_model->setRecords({});
    m_isSearching = false;
    m_model->setSearching(false);
    // The busy panel goes before the alert: the search is over when it says so.
    endSearchDisplay();
    clearLanPanel();
    reportWhereTheRecorderIs();
}

void SetupNvr::endSearchDisplay()
{
    setupMessageView->hideMessage();
    contentBox->hide();
}

void SetupNvr::showAlert(const QString &messageKey)
{
    showAlertText(localization->localizedStringForKey(messageKey));
}

void SetupNvr::showAlertText(const QString &text)
{
    lbWarning->setText(QString());
    if (cbSelectDHCP->currentIndex() != 0)
        enableLANEditable();
    else
        disableLANEditable();
    m_presenter->showWarning(this, text,
                             localization->localizedStringForKey(QStringLiteral("Button Close")));
}

void SetupNvr::showSearchWarnings()
{
    const QStringList warnings = scoutrel::searchWarnings(searchFlow.lastPassReport(),
                                                          searchFlow.searchDevice().timing());
    if (!warnings.isEmpty())
        showAlertText(warnings.join(QStringLiteral("\n\n")));
}

void SetupNvr::showNoDeviceFoundMessageBox()
{
    showAlert(QStringLiteral("No device found"));
}

void SetupNvr::showNetworkErrorMessageBox()
{
    showAlert(QStringLiteral("Check network Failed"));
}

// The list and the LAN panel

int SetupNvr::numberOfRowsInTableView() const
{
    return m_proxy->rowCount();
}

std::optional<TKelvaroReply> SetupNvr::getSelcetedNvr() const
{
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    const int row = m_proxy->mapToSource(rows.first()).row();
    if (row < 0 || row >= deviceList().size())
        return std::nullopt;
    return deviceList().at(row);
}

void SetupNvr::setUpListActions()
{
    // The list's own menu and keys: copy what is selected, save the list for other tools.
    const auto add = [this](const char *name, const QKeySequence &keys, auto slot) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        connect(action, &QAction::triggered, this, slot);
        tableView->addAction(action);
        m_listActions << action;
        return action;
    };
    add("actionCopyRow", QKeySequence::Copy, &SetupNvr::copyRow);
    add("actionCopyCell", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &SetupNvr::copyCell);
    add("actionExportCsv", QKeySequence(Qt::CTRL | Qt::Key_E), [this] { exportList(false); });
    add("actionExportJson", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        [this] { exportList(true); });
    tableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(tableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        QMenu menu(this);
        menu.addActions(m_listActions);
        menu.exec(tableView->viewport()->mapToGlobal(at));
    });
}

QStringList SetupNvr::shownRowTexts(int row) const
{
    QStringList cells;
    const QHeaderView *header = tableView->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            cells << m_proxy->index(row, logical).data().toString();
    }
    return cells;
}

void SetupNvr::copyRow()
{
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // Tab between the cells, as spreadsheets take a pasted row.
    QGuiApplication::clipboard()->setText(shownRowTexts(rows.first().row()).join(u'\t'));
}

void SetupNvr::copyCell()
{
    const QModelIndex current = tableView->currentIndex();
    if (!current.isValid())
        return;
    QGuiApplication::clipboard()->setText(current.data().toString());
}

QList<TKelvaroReply> SetupNvr::shownRecords() const
{
    QList<TKelvaroReply> records;
    for (int row = 0; row < m_proxy->rowCount(); ++row)
        records << deviceList().at(m_proxy->mapToSource(m_proxy->index(row, 0)).row());
    return records;
}

void SetupNvr::exportList(bool json)
{
    const auto text = [this](const char *key) {
        return localization->localizedStringForKey(QLatin1String(key));
    };
    const QString path = m_presenter->askSaveFile(
        this, text(json ? "Export JSON" : "Export CSV"),
        json ? QStringLiteral("recorders.json") : QStringLiteral("recorders.csv"),
        json ? QStringLiteral("JSON (*.json)") : QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    // The list as shown: filtered and sorted, with the keys of scoutrel-cli search --json.
    const QList<TKelvaroReply> records = shownRecords();
    const scoutrel::OriginLookup originOf = [this](const TKelvaroReply &record) {
        return searchFlow.originOf(record);
    };
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(json ? scoutrel::recordsToJson(records, originOf)
                                         : scoutrel::recordsToCsv(records, originOf)) >= 0 &&
                         file.commit();
    if (!written)
        m_presenter->showWarning(this, text("Export failed").arg(path, file.errorString()),
                                 text("Button Close"));
}

QMenu *SetupNvr::columnMenu()
{
    if (m_columnMenu)
        return m_columnMenu;
    m_columnMenu = new QMenu(this);
    QHeaderView *header = tableView->horizontalHeader();
    for (int column = 0; column < scoutrel::DeviceListModel::kColumns; ++column) {
        QAction *action = m_columnMenu->addAction(
            m_model->headerData(column, Qt::Horizontal).toString());
        action->setObjectName(QStringLiteral("actionColumn%1").arg(column));
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        action->setEnabled(column != scoutrel::DeviceListModel::kName);  // a row needs its name
        connect(action, &QAction::toggled, this, [header, column](bool shown) {
            header->setSectionHidden(column, !shown);
        });
    }
    connect(m_columnMenu, &QMenu::aboutToShow, this, [this] {
        for (int column = 0; column < scoutrel::DeviceListModel::kColumns; ++column)
            m_columnMenu->actions().at(column)->setChecked(
                !tableView->horizontalHeader()->isSectionHidden(column));
    });
    return m_columnMenu;
}

QString SetupNvr::defaultWindowStateFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Scoutrel/window-state.conf");
}

void SetupNvr::restoreWindowState()
{
    if (m_windowStateFile.isEmpty() || !QFileInfo::exists(m_windowStateFile))
        return;
    QSettings state(m_windowStateFile, QSettings::IniFormat);
    const QByteArray header = state.value(QStringLiteral("list/header")).toByteArray();
    if (!header.isEmpty())
        tableView->horizontalHeader()->restoreState(header);
    // A state from a build with fewer columns must not hide the name.
    tableView->horizontalHeader()->setSectionHidden(scoutrel::DeviceListModel::kName, false);
    const QByteArray geometry = state.value(QStringLiteral("window/geometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    m_restoredState = true;
}

void SetupNvr::saveWindowState()
{
    if (m_windowStateFile.isEmpty())
        return;
    // Only what the user chose for the window; the protocol settings file is never written.
    QDir().mkpath(QFileInfo(m_windowStateFile).absolutePath());
    QSettings state(m_windowStateFile, QSettings::IniFormat);
    state.setValue(QStringLiteral("list/header"), tableView->horizontalHeader()->saveState());
    state.setValue(QStringLiteral("window/geometry"), saveGeometry());
    state.sync();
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
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    // Recorded always; the panel follows only while idle, so a selection made during an
    // apply does not refill it.
    m_selrow = rows.isEmpty() ? -1 : rows.first().row();
    if (!lanPanelFollowsSelection())
        return;
    if (rows.isEmpty())
        clearLanPanel();
    else
        QMetaObject::invokeMethod(this, &SetupNvr::getSelcetedNvr2, Qt::QueuedConnection);
}

void SetupNvr::clearLanPanel()
{
    // With no recorder selected the panel shows none, rather than one that Apply would not use.
    for (QLineEdit *field : addressFields())
        field->setText(QString());
    lbIpNote->setText(QString());
}

void SetupNvr::getSelcetedNvr2()
{
    const std::optional<TKelvaroReply> record = getSelcetedNvr();
    if (!record)
        return;
    if (record->dhcp == 0) {
        cbSelectDHCP->setCurrentIndex(1);
        enableLANEditable();
    } else if (record->dhcp == 1) {
        cbSelectDHCP->setCurrentIndex(0);
        disableLANEditable();
    }
    const quint8 *rows[3] = {record->ip, record->netmask, record->gateway};
    const QList<QLineEdit *> fields = addressFields();
    for (int i = 0; i < fields.size(); ++i)
        fields[i]->setText(QString::number(rows[i / 4][i % 4]));
}

// Buttons

void SetupNvr::btRefresh()
{
    lbApplyResult->setText(QString());
    for (QLineEdit *field : addressFields())
        field->setText(QString());
    lbWarning->setText(QString());
    performReadyToSearch();
}

void SetupNvr::btConfiguration()
{
    m_selectedNvr = getSelcetedNvr();
    if (!m_didRefresh || !m_selectedNvr)
        return;
    const QString url = QStringLiteral("http://%1:%2")
                            .arg(UtilMethod::ipToString(m_selectedNvr->ip))
                            .arg(UtilMethod::bytesToInt(m_selectedNvr->httpPort));
    if (!QDesktopServices::openUrl(QUrl(url))) {
        // The address is shown so it can be copied into a browser by hand.
        m_presenter->showWarning(
            this, localization->localizedStringForKey(QStringLiteral("No browser")).arg(url),
            localization->localizedStringForKey(QStringLiteral("Button Close")));
    }
}

void SetupNvr::btAbout()
{
    About about(this);
    m_presenter->runModal(&about);
}

void SetupNvr::btExit()
{
    close();
}

void SetupNvr::closeEvent(QCloseEvent *event)
{
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        windowWillClose();
}

void SetupNvr::windowWillClose()
{
    if (m_closing)
        return;
    m_closing = true;
    saveWindowState();
    if (m_terminate)
        m_terminate();
}

void SetupNvr::btApply()
{
    scoutrel::LanFields fields;
    fields.dhcpIndex = cbSelectDHCP->currentIndex();
    const QList<QLineEdit *> edits = addressFields();
    for (int i = 0; i < edits.size(); ++i)
        fields.texts[size_t(i)] = edits[i]->text();
    const std::optional<TKelvaroReply> selected = getSelcetedNvr();
    if (!selected && m_didRefresh) {
        setNote(lbIpNote, localization->localizedStringForKey(QStringLiteral("Select a recorder")));
        return;
    }
    if (selected && !(fields.dhcpIndex == 0 && selected->dhcp == 1))
        m_selectedNvr = selected;
    if (selected && scoutrel::sameAsRecorder(*selected, fields) &&
        !m_presenter->askQuestion(
            this, localization->localizedStringForKey(QStringLiteral("Same settings")),
            localization->localizedStringForKey(QStringLiteral("Button Apply anyway")),
            localization->localizedStringForKey(QStringLiteral("Button Cancel"))))
        return;
    if (selected && !confirmWarnings(*selected, fields))
        return;
    lbApplyResult->setText(QString());
    const std::optional<scoutrel::ReplyOrigin> origin =
        selected ? searchFlow.originOf(*selected) : std::nullopt;
    if (applyFlow->btApply(selected, m_didRefresh, fields, origin) ==
        scoutrel::ApplyFlow::ApplyStart::Started)
        showApplyStarted(*selected, fields);
}

void SetupNvr::fitNameColumn()
{
    // Wide enough for the longest name found, within reason; a width the user chose stays.
    if (m_restoredState || m_nameColumnSized)
        return;
    const QFontMetrics metrics(tableView->font());
    int widest = metrics.horizontalAdvance(m_model->headerData(0, Qt::Horizontal).toString()) + 16;
    for (const TKelvaroReply &record : m_model->records())
        widest = qMax(widest, metrics.horizontalAdvance(scoutrel::textField(record.nvrName)));
    const int limit = metrics.horizontalAdvance(QString(32, u'M'));
    m_fittingName = true;
    tableView->horizontalHeader()->resizeSection(scoutrel::DeviceListModel::kName,
                                                 qMin(widest, limit) + 24);
    m_fittingName = false;
}

void SetupNvr::showApplyStarted(const TKelvaroReply &record, const scoutrel::LanFields &fields)
{
    m_changing = record;
    QString name = scoutrel::textField(record.nvrName);
    if (name.isEmpty())
        name = UtilMethod::macToString(record.mac);
    QString target = localization->localizedStringForKey(QStringLiteral("Combo DHCP"));
    if (fields.dhcpIndex != 0) {
        if (const auto settings = scoutrel::fixedAddressSettings(record, fields.texts))
            target = UtilMethod::ipToString(settings->ip);
    }
    lbApplying->setText(localization->localizedStringForKey(QStringLiteral("Changing recorder"))
                            .arg(name, UtilMethod::ipToString(record.ip), target));
    pbApply->setValue(0);
    pbApply->show();
}

void SetupNvr::endApplyDisplay()
{
    lbApplying->setText(QString());
    pbApply->hide();
}

void SetupNvr::reportWhereTheRecorderIs()
{
    if (!m_reportAfterSearch || !m_changing)
        return;
    m_reportAfterSearch = false;
    QString name = scoutrel::textField(m_changing->nvrName);
    if (name.isEmpty())
        name = UtilMethod::macToString(m_changing->mac);
    // After a settings request that got no answer, what the search finds is the only word on
    // whether the recorder took them.
    const bool unanswered = applyFlow->settingsUnanswered();
    const QList<TKelvaroReply> &listed = m_model->records();
    for (int row = 0; row < listed.size(); ++row) {
        if (std::memcmp(listed[row].mac, m_changing->mac, 6) != 0)
            continue;
        // The recorder just changed is the one the user works on: select it again (and show
        // it, should the filter hide it).
        QModelIndex shown = m_proxy->mapFromSource(m_model->index(row, 0));
        if (!shown.isValid()) {
            edFilter->clear();
            shown = m_proxy->mapFromSource(m_model->index(row, 0));
        }
        // Not QTableView::selectRow: it takes the cell at the viewport's far edge, which is past
        // the last column in a right-to-left list, and then selects nothing.
        tableView->selectionModel()->setCurrentIndex(
            shown, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        tableView->scrollTo(shown);
        const std::optional<TKelvaroReply> &sent = applyFlow->newNvr();
        const bool took = !sent || scoutrel::settingsTook(*sent, listed[row]);
        const QString key = took ? (unanswered ? QStringLiteral("Unanswered now at")
                                               : QStringLiteral("Now at"))
                                 : (unanswered ? QStringLiteral("Unanswered did not take")
                                               : QStringLiteral("Settings did not take"));
        setNote(lbApplyResult, localization->localizedStringForKey(key).arg(
                                   name, UtilMethod::ipToString(listed[row].ip)));
        return;
    }
    setNote(lbApplyResult,
            localization
                ->localizedStringForKey(unanswered ? QStringLiteral("Unanswered not found")
                                                   : QStringLiteral("Not found after apply"))
                .arg(name));
}

bool SetupNvr::confirmWarnings(const TKelvaroReply &selected, const scoutrel::LanFields &fields)
{
    if (fields.dhcpIndex == 0)
        return true;
    const std::optional<TKelvaroReply> settings =
        scoutrel::fixedAddressSettings(selected, fields.texts);
    if (!settings)
        return true;  // the apply names the row that fails
    const QStringList warnings =
        scoutrel::applyWarnings(selected, *settings, deviceList(), scoutrel::hostAddressEntries());
    if (warnings.isEmpty())
        return true;
    return m_presenter->askQuestion(
        this,
        warnings.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") +
            localization->localizedStringForKey(QStringLiteral("Apply anyway")),
        localization->localizedStringForKey(QStringLiteral("Button Apply anyway")),
        localization->localizedStringForKey(QStringLiteral("Button Cancel")));
}

void SetupNvr::selectDHCP()
{
    if (cbSelectDHCP->currentIndex() != 0)
        enableLANEditable();
    else
        disableLANEditable();
}

void SetupNvr::chIP() { lbIpNote->setText(QString()); }
void SetupNvr::chNetmask() { lbIpNote->setText(QString()); }
void SetupNvr::chGateway() { lbIpNote->setText(QString()); }
void SetupNvr::controlTextDidChange() { lbIpNote->setText(QString()); }

void SetupNvr::disableButton()
{
    for (QWidget *control : std::initializer_list<QWidget *>{lbAbout, lbFresh, lbConfiguration,
                                                            lbApply, cbSelectDHCP})
        control->setEnabled(false);
}

void SetupNvr::enableButton()
{
    for (QWidget *control : std::initializer_list<QWidget *>{lbAbout, lbFresh, lbConfiguration,
                                                            lbApply, cbSelectDHCP})
        control->setEnabled(true);
}

void SetupNvr::disableLANEditable()
{
    for (QLineEdit *field : addressFields())
        field->setEnabled(false);
}

void SetupNvr::enableLANEditable()
{
    for (QLineEdit *field : addressFields())
        field->setEnabled(true);
}

// The apply's front

void SetupNvr::showAddressError(const QString &key, const QString &text)
{
    (void)key;
    setNote(lbIpNote, text);
}

void SetupNvr::setNote(QLabel *line, const QString &text)
{
    line->setText(text);
    line->setAccessibleDescription(text);
    if (!text.isEmpty())
        announce(line);
}

void SetupNvr::announce(QWidget *line)
{
    // Screen readers say a changed note line at once, as they would an alert.
    QAccessibleEvent event(line, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void SetupNvr::clearAddressError()
{
    lbIpNote->setText(QString());
}

void SetupNvr::showCountdown(const QString &text)
{
    setNote(lbWarning, text);
    pbApply->setValue(pbApply->maximum() - applyFlow->timerCounter());
}

void SetupNvr::clearWarning()
{
    lbWarning->setText(QString());
    endApplyDisplay();
}

void SetupNvr::askFirstCredentials()
{
    confirmPassword dialog(this);
    dialog.setDelegate(this);
    nameTheRecorder(dialog);
    m_presenter->runModal(&dialog);
}

void SetupNvr::askCredentialsAgain()
{
    ReConfirmPassword dialog(this);
    dialog.setDelegate(this);
    nameTheRecorder(dialog);
    m_presenter->runModal(&dialog);
}

void SetupNvr::showNetworkError()
{
    showNetworkErrorMessageBox();
}

void SetupNvr::showSettingsRefused()
{
    showAlert(QStringLiteral("Settings refused"));
}

void SetupNvr::showAnswerNotTaken(const QString &reason)
{
    showAlertText(reason);
}

void SetupNvr::showNothingSent()
{
    showAlert(QStringLiteral("Settings not sent"));
}

void SetupNvr::showSettingsUnanswered()
{
    // Not showAlert: the apply goes on, so the fields stay off and the countdown line stays.
    m_presenter->showWarning(
        this, localization->localizedStringForKey(QStringLiteral("Settings unanswered")),
        localization->localizedStringForKey(QStringLiteral("Button Close")));
}

void SetupNvr::searchAgain()
{
    m_reportAfterSearch = true;
    performReadyToSearch();
}

void SetupNvr::onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                                 const SocketError &error)
{
    applyFlow->onTevoroConfigEnd(config, opCode, retCode, error);
}

void SetupNvr::nameTheRecorder(confirmPassword &dialog)
{
    if (const std::optional<TKelvaroReply> &record = applyFlow->selectedNvr())
        dialog.setRecorder(scoutrel::textField(record->nvrName), UtilMethod::ipToString(record->ip),
                           UtilMethod::macToString(record->mac));
    dialog.setUserName(m_typedUserName);
}

void SetupNvr::passInformation(const QString &userName, const QString &password)
{
    m_typedUserName = userName;
    applyFlow->passInformation(userName, password);
}

void SetupNvr::onCancelClicked()
{
    applyFlow->onCancelClicked();
}
