#include "ui/RecorderList.h"

#include "discovery/DeviceRecord.h"
#include "support/HMLocalization.h"
#include "ui/DeviceListModel.h"
#include "ui/ModalPresenter.h"
#include "ui/RecorderFilterModel.h"
#include "ui/Setup_MessageView.h"
#include "ui_RecorderList.h"

#include <QAbstractProxyModel>
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMenu>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace scoutrel {

RecorderList::RecorderList(QWidget *parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::RecorderList>())
{
    m_ui->setupUi(this);
    m_model = new DeviceListModel(this);
    m_proxy = new RecorderFilterModel(this);
    m_proxy->setSourceModel(m_model);
    QTableView *table = m_ui->tableView;
    table->setModel(m_proxy);
    // The list keeps the search's order until the user sorts it by a header.
    QHeaderView *header = table->horizontalHeader();
    header->setSortIndicator(-1, Qt::AscendingOrder);
    table->setSortingEnabled(true);
    connect(m_ui->edFilter, &QLineEdit::textChanged, m_proxy, &RecorderFilterModel::setFilterText);
    setUpListActions();
    m_ui->tableView->horizontalHeader()->setSectionHidden(DeviceListModel::kDefaultAccount, true);
    header->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(header, &QHeaderView::customContextMenuRequested, this,
            [this, header](const QPoint &at) { columnMenu()->popup(header->mapToGlobal(at)); });
    // A change of the name column's width that is not ours is the user's, and it stays.
    connect(header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (logical == DeviceListModel::kName && !m_sizingColumns)
            m_nameColumnSized = true;
    });
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RecorderList::selectionChanged);
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &RecorderList::updateStatusLine);
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, &RecorderList::updateStatusLine);
    connect(m_proxy, &QAbstractItemModel::rowsRemoved, this, &RecorderList::updateStatusLine);
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &RecorderList::updateStatusLine);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &RecorderList::updateStatusLine);
    // A double click on a cell the user can write in (the note) edits it; elsewhere it opens
    // the row's views.
    connect(table, &QAbstractItemView::doubleClicked, this, [this, table](const QModelIndex &at) {
        if (at.flags() & Qt::ItemIsEditable)
            table->edit(at);
        else
            emit rowActivated();
    });
    m_ui->edFilter->installEventFilter(this);
    // Tab leaves the list for the controls instead of walking its cells; so does Ctrl+Tab,
    // the key that leaves a widget which keeps Tab for itself.
    table->setTabKeyNavigation(false);
    table->installEventFilter(this);

    m_messageView = new Setup_MessageView(m_ui->contentBox);
    m_messageView->setObjectName(QStringLiteral("setupMessageView"));
    m_ui->contentBox->layout()->addWidget(m_messageView);
    m_ui->contentBox->hide();
}

RecorderList::~RecorderList() = default;

void RecorderList::insertRowModel(QAbstractProxyModel *rows)
{
    m_rows = rows;
    rows->setSourceModel(m_model);
    m_proxy->setSourceModel(rows);
}

void RecorderList::setFilterTextColumns(const QList<int> &columns)
{
    m_proxy->setTextColumns(columns);
}

QModelIndex RecorderList::filterSourceIndex(int row) const
{
    const QModelIndex index = m_model->index(row, 0);
    return m_rows ? m_rows->mapFromSource(index) : index;
}

bool RecorderList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_ui->edFilter && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        // Down from the filter goes to the list's first row, as in a search field.
        if (m_proxy->rowCount() > 0) {
            if (!m_ui->tableView->selectionModel()->hasSelection())
                m_ui->tableView->selectionModel()->setCurrentIndex(
                    m_proxy->index(0, 0),
                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            focusList();
        }
        return true;
    }
    if (watched == m_ui->tableView && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && selectedRow() >= 0) {
            emit rowActivated();
            return true;
        }
        if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
            (key->modifiers() & Qt::ControlModifier)) {
            const bool back =
                key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
            focusNextPrevChild(!back);
            return true;
        }
        // Ctrl+Home and Ctrl+End select the first and the last row, as they did before rows
        // could be selected together (Ctrl alone would move only the current row).
        if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) &&
            key->modifiers() == Qt::ControlModifier && m_proxy->rowCount() > 0) {
            const int row = key->key() == Qt::Key_Home ? 0 : m_proxy->rowCount() - 1;
            const QModelIndex at = m_proxy->index(row, 0);
            m_ui->tableView->selectionModel()->setCurrentIndex(
                at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_ui->tableView->scrollTo(at);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RecorderList::setRecords(const QList<TKelvaroReply> &records, const OriginLookup &originOf)
{
    m_originOf = originOf;
    m_model->setRecords(records, originOf);
    m_model->setMarks(records, currentMarks(records, originOf));
    fitNameColumn();
}

RecordMarks RecorderList::marksOf(const TKelvaroReply &record) const
{
    return m_model->marksOf(record);
}

const QList<TKelvaroReply> &RecorderList::records() const
{
    return m_model->records();
}

void RecorderList::setSearching(bool searching)
{
    m_model->setSearching(searching);
}

void RecorderList::showBusy(const QString &message)
{
    m_messageView->showMessage(message);
    m_ui->contentBox->show();
}

void RecorderList::hideBusy()
{
    m_messageView->hideMessage();
    m_ui->contentBox->hide();
}

int RecorderList::shownRowCount() const
{
    return m_proxy->rowCount();
}

void RecorderList::setDefaultAccount(const TKelvaroReply &record, const QString &answer)
{
    m_model->setDefaultAccount(record, answer);
    m_ui->tableView->horizontalHeader()->setSectionHidden(DeviceListModel::kDefaultAccount, false);
}

void RecorderList::setCloudStatus(const TKelvaroReply &record, const QString &status,
                                  const QString &problem)
{
    m_model->setCloudStatus(record, status, problem);
}

void RecorderList::focusFilter()
{
    m_ui->edFilter->setFocus(Qt::ShortcutFocusReason);
    m_ui->edFilter->selectAll();
}

void RecorderList::focusList()
{
    m_ui->tableView->setFocus(Qt::OtherFocusReason);
}

void RecorderList::updateStatusLine()
{
    // The list changes before the window has its texts (the row models go in at creation).
    if (!m_hasLanguageText)
        return;
    m_ui->lbListStatus->setText(localText("List status")
                                    .arg(records().size())
                                    .arg(m_proxy->rowCount())
                                    .arg(m_ui->tableView->selectionModel()->selectedRows().size()));
}

int RecorderList::selectedRow() const
{
    const QModelIndexList rows = m_ui->tableView->selectionModel()->selectedRows();
    return rows.size() == 1 ? rows.first().row() : -1;
}

QList<TKelvaroReply> RecorderList::selectedRecords() const
{
    QList<int> shown;
    for (const QModelIndex &index : m_ui->tableView->selectionModel()->selectedRows())
        shown << index.row();
    std::sort(shown.begin(), shown.end());
    QList<TKelvaroReply> out;
    for (const int row : shown) {
        const int source = m_proxy->mapToSource(m_proxy->index(row, 0)).row();
        if (source >= 0 && source < records().size())
            out << records().at(source);
    }
    return out;
}

std::optional<TKelvaroReply> RecorderList::selectedRecord() const
{
    const int shown = selectedRow();
    if (shown < 0)
        return std::nullopt;
    const int row = m_proxy->mapToSource(m_proxy->index(shown, 0)).row();
    if (row < 0 || row >= records().size())
        return std::nullopt;
    return records().at(row);
}

void RecorderList::clearSelection()
{
    m_ui->tableView->clearSelection();
    m_ui->tableView->selectionModel()->clearCurrentIndex();
}

void RecorderList::selectRecord(qsizetype index)
{
    QModelIndex shown = m_proxy->mapFromSource(filterSourceIndex(int(index)));
    if (!shown.isValid()) {
        m_ui->edFilter->clear();
        shown = m_proxy->mapFromSource(filterSourceIndex(int(index)));
    }
    // Not QTableView::selectRow: it takes the cell at the viewport's far edge, which is past
    // the last column in a right-to-left list, and then selects nothing.
    m_ui->tableView->selectionModel()->setCurrentIndex(shown, QItemSelectionModel::ClearAndSelect |
                                                                  QItemSelectionModel::Rows);
    m_ui->tableView->scrollTo(shown);
}

void RecorderList::fitNameColumn()
{
    // Wide enough for the longest name found, within reason; a width the user chose stays.
    if (m_restoredState || m_nameColumnSized)
        return;
    const QFontMetrics metrics(m_ui->tableView->font());
    int widest = metrics.horizontalAdvance(m_model->headerData(0, Qt::Horizontal).toString()) + 16;
    for (const TKelvaroReply &record : m_model->records())
        widest = qMax(widest, metrics.horizontalAdvance(textField(record.nvrName)));
    const int limit = metrics.horizontalAdvance(QString(32, u'M'));
    m_sizingColumns = true;
    m_ui->tableView->horizontalHeader()->resizeSection(DeviceListModel::kName,
                                                       qMin(widest, limit) + 24);
    m_sizingColumns = false;
}

void RecorderList::layOutForFont()
{
    // Each column as wide as what it shows; the name column grows with the names found, and
    // the last one takes what room is left.
    const QFontMetrics metrics(font());
    QTableView *table = m_ui->tableView;
    QHeaderView *header = table->horizontalHeader();
    const int addressWidth = metrics.horizontalAdvance(QStringLiteral("255.255.255.255")) + 24;
    const QString widest[DeviceListModel::kColumns] = {QStringLiteral("Recorder name"),
                                                       QStringLiteral("255.255.255.255"),
                                                       QStringLiteral("255.255.255.255"),
                                                       QStringLiteral("255.255.255.255"),
                                                       QStringLiteral("00:00:00:00:00:00"),
                                                       QStringLiteral("XRV-0000"),
                                                       QStringLiteral("1.5"),
                                                       QStringLiteral("Fixed"),
                                                       QStringLiteral("65535"),
                                                       QStringLiteral("enp0s31f6"),
                                                       QStringLiteral("Off"),
                                                       QStringLiteral("Changed")};
    m_sizingColumns = true;
    for (int column = 0; column < DeviceListModel::kColumns; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        const QString caption = m_model->headerData(column, Qt::Horizontal).toString();
        // Room for the sort arrow beside the caption; a little air beside the widest cell.
        header->resizeSection(column, qMax(metrics.horizontalAdvance(widest[column]) + 8,
                                           metrics.horizontalAdvance(caption) + 18));
    }
    // Columns laid over the model's (the last-seen time, the note): as wide as a time; the
    // last one takes what room is left.
    for (int column = DeviceListModel::kColumns; column < m_proxy->columnCount() - 1; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Interactive);
        const QString caption = m_proxy->headerData(column, Qt::Horizontal).toString();
        header->resizeSection(column,
                              qMax(metrics.horizontalAdvance(QStringLiteral("00:00:00")) + 8,
                                   metrics.horizontalAdvance(caption) + 18));
    }
    m_sizingColumns = false;
    header->setStretchLastSection(true);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(metrics.height() + 8);
    // The list scrolls sideways when the window is narrow; it never pushes over the panel.
    table->setMinimumWidth(addressWidth * 2);
}

void RecorderList::setLanguageText()
{
    m_ui->edFilter->setPlaceholderText(localText("Filter placeholder"));
    m_ui->edFilter->setAccessibleName(localText("Filter placeholder"));
    const char *actionKeys[] = {"Copy row", "Copy cell", "Export CSV", "Export JSON"};
    for (int i = 0; i < m_listActions.size(); ++i)
        m_listActions[i]->setText(localText(actionKeys[i]) +
                                  (i >= 2 ? QStringLiteral("...") : QString()));
    m_ui->tableView->setAccessibleName(localText("Recorder list"));
    m_ui->lbListStatus->setAccessibleName(localText("List status name"));
    m_hasLanguageText = true;
    updateStatusLine();
    m_model->headerDataChanged(Qt::Horizontal, 0, DeviceListModel::kColumns - 1);
}

void RecorderList::setUpListActions()
{
    // The list's own menu and keys: copy what is selected, save the list for other tools.
    QTableView *table = m_ui->tableView;
    const auto add = [this, table](const char *name, const QKeySequence &keys, auto slot) {
        auto *action = new QAction(this);
        action->setObjectName(QLatin1String(name));
        action->setShortcut(keys);
        // Anywhere in the window; a text field keeps Ctrl+C for its own text.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, slot);
        table->addAction(action);
        m_listActions << action;
    };
    add("actionCopyRow", QKeySequence::Copy, &RecorderList::copyRow);
    add("actionCopyCell", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), &RecorderList::copyCell);
    add("actionExportCsv", QKeySequence(Qt::CTRL | Qt::Key_E), [this] { exportList(false); });
    add("actionExportJson", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E),
        [this] { exportList(true); });
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, [this, table](const QPoint &at) {
        QMenu menu(this);
        menu.addActions(m_listActions);
        if (!m_moreActions.isEmpty()) {
            menu.addSeparator();
            menu.addActions(m_moreActions);
        }
        menu.exec(table->viewport()->mapToGlobal(at));
    });
}

QStringList RecorderList::shownRowTexts(int row) const
{
    QStringList cells;
    const QHeaderView *header = m_ui->tableView->horizontalHeader();
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical))
            cells << m_proxy->index(row, logical).data().toString();
    }
    return cells;
}

void RecorderList::copyRow()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // Tab between the cells, as spreadsheets take a pasted row.
    QGuiApplication::clipboard()->setText(shownRowTexts(row).join(u'\t'));
}

void RecorderList::copyCell()
{
    const QModelIndex current = m_ui->tableView->currentIndex();
    if (!current.isValid())
        return;
    QGuiApplication::clipboard()->setText(current.data().toString());
}

QList<TKelvaroReply> RecorderList::shownRecords() const
{
    QList<TKelvaroReply> shown;
    for (int row = 0; row < m_proxy->rowCount(); ++row)
        shown << records().at(m_proxy->mapToSource(m_proxy->index(row, 0)).row());
    return shown;
}

void RecorderList::exportList(bool json)
{
    if (!m_presenter)
        return;
    // In the user's documents, not wherever the program was started from.
    const QDir documents(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    const QString path = m_presenter->askSaveFile(
        window(), localText(json ? "Export JSON" : "Export CSV"),
        documents.filePath(json ? QStringLiteral("recorders.json")
                                : QStringLiteral("recorders.csv")),
        json ? QStringLiteral("JSON (*.json)") : QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    // The list as filtered and sorted, every field (hidden columns too) with the keys of
    // scoutrel-cli search --json, so that a plan can be made from it.
    const QList<TKelvaroReply> shown = shownRecords();
    // The marks of the whole list: a recorder that shares its address with one the filter
    // hides still shares it.
    QList<RecordMarks> marks;
    for (const TKelvaroReply &record : shown)
        marks.append(m_model->marksOf(record));
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) &&
                         file.write(json ? recordsToJson(shown, m_originOf, m_noteOf, marks)
                                         : recordsToCsv(shown, m_originOf, m_noteOf, marks)) >= 0 &&
                         file.commit();
    if (!written)
        m_presenter->showWarning(window(), localText("Export failed").arg(path, file.errorString()),
                                 localText("Button Close"));
}

QMenu *RecorderList::columnMenu()
{
    if (m_columnMenu)
        return m_columnMenu;
    m_columnMenu = new QMenu(this);
    QHeaderView *header = m_ui->tableView->horizontalHeader();
    for (int column = 0; column < m_proxy->columnCount(); ++column) {
        QAction *action =
            m_columnMenu->addAction(m_proxy->headerData(column, Qt::Horizontal).toString());
        action->setObjectName(QStringLiteral("actionColumn%1").arg(column));
        action->setCheckable(true);
        action->setChecked(!header->isSectionHidden(column));
        action->setEnabled(column != DeviceListModel::kName); // a row needs its name
        connect(action, &QAction::toggled, this,
                [header, column](bool shown) { header->setSectionHidden(column, !shown); });
    }
    connect(m_columnMenu, &QMenu::aboutToShow, this, [this, header] {
        for (int column = 0; column < m_columnMenu->actions().size(); ++column)
            m_columnMenu->actions().at(column)->setChecked(!header->isSectionHidden(column));
    });
    return m_columnMenu;
}

void RecorderList::addRowAction(QAction *action)
{
    action->setShortcutContext(Qt::WindowShortcut);
    m_ui->tableView->addAction(action);
    m_moreActions << action;
}

void RecorderList::editCell(int column)
{
    const QModelIndex current = m_ui->tableView->currentIndex();
    if (!current.isValid() || selectedRow() < 0)
        return;
    setColumnShown(column, true);
    const QModelIndex cell = current.siblingAtColumn(column);
    m_ui->tableView->scrollTo(cell);
    m_ui->tableView->setCurrentIndex(cell);
    m_ui->tableView->edit(cell);
}

void RecorderList::setColumnShown(int column, bool shown)
{
    m_ui->tableView->horizontalHeader()->setSectionHidden(column, !shown);
}

QByteArray RecorderList::saveState() const
{
    return m_ui->tableView->horizontalHeader()->saveState();
}

void RecorderList::restoreState(const QByteArray &state)
{
    QHeaderView *header = m_ui->tableView->horizontalHeader();
    if (!state.isEmpty())
        header->restoreState(state);
    // A state from a build with fewer columns must not hide the name.
    header->setSectionHidden(DeviceListModel::kName, false);
    m_restoredState = true;
}

} // namespace scoutrel
