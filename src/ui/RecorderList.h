#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/RecordExport.h"

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <memory>
#include <optional>

class QAbstractProxyModel;
class QAction;
class QMenu;
class Setup_MessageView;
namespace Ui {
class RecorderList;
}

// The recorders the search found, and what installers do with the list: it owns its model and
// filter (the filter box narrows it by name, address, MAC or model), sorts by any header, shows
// or hides columns from the header's menu, copies a row or a cell and saves the list as shown
// as CSV or JSON. While a search runs every cell is empty and a busy panel lies over it. It
// tells its window one thing: the selection changed. Main thread only.
namespace scoutrel {

class DeviceListModel;
class ModalPresenter;
class RecorderFilterModel;

class RecorderList : public QWidget {
    Q_OBJECT

public:
    explicit RecorderList(QWidget *parent = nullptr);
    ~RecorderList() override;

    // Lays `rows` (not owned; one row for each of the model's, with columns of its own after
    // them) between the list's model and its filter. Once, before any record is set.
    void insertRowModel(QAbstractProxyModel *rows);
    // Columns of that model in which the filter finds its text too.
    void setFilterTextColumns(const QList<int> &columns);

    // The export's file question and its failure go through `presenter` (not owned); until
    // one is given nothing is exported.
    void setPresenter(ModalPresenter *presenter) { m_presenter = presenter; }

    // The rows, in the order the model keeps (DeviceListModel); `originOf` tells where each
    // recorder answered, for the interface column and the export.
    void setRecords(const QList<TKelvaroReply> &records, const OriginLookup &originOf = {});
    const QList<TKelvaroReply> &records() const;
    // While searching every cell is empty.
    void setSearching(bool searching);
    // The busy panel over the list, with `message` (Setup_MessageView::showMessage).
    void showBusy(const QString &message);
    void hideBusy();

    // Rows as shown: filtered.
    int shownRowCount() const;
    // The records as shown: filtered and sorted.
    QList<TKelvaroReply> shownRecords() const;
    const OriginLookup &originOf() const { return m_originOf; }
    // The user's note on each recorder, for the export (none: every note empty).
    void setNoteLookup(NoteLookup noteOf) { m_noteOf = std::move(noteOf); }
    // Where the recorder with `record`'s MAC stands against this computer's networks, as
    // made for the last list (flow/LocalNetwork.h).
    RecordMarks marksOf(const TKelvaroReply &record) const;
    // The Cloud column of the recorder with `record`'s MAC (DeviceListModel::setCloudStatus).
    void setCloudStatus(const TKelvaroReply &record, const QString &status,
                        const QString &problem = QString());
    // The Default account column (DeviceListModel::setDefaultAccount); hidden until a check
    // has given it something to show.
    void setDefaultAccount(const TKelvaroReply &record, const QString &answer);
    // More actions for the list's menu, after its own (not owned).
    void addMenuActions(const QList<QAction *> &actions) { m_moreActions << actions; }
    // Ctrl+F: the focus in the filter, its text selected.
    void focusFilter();
    // The focus on the list itself.
    void focusList();
    // The selected row as shown; -1 for none, and for several (Ctrl or Shift click, Ctrl+A):
    // what acts on one recorder acts on none of them.
    int selectedRow() const;
    // A copy of the selected row's record; none without a selection or with several.
    std::optional<TKelvaroReply> selectedRecord() const;
    // Every selected record, in the order shown.
    QList<TKelvaroReply> selectedRecords() const;
    void clearSelection();
    // Selects records()[index] and scrolls to it; a filter that hides it is cleared.
    void selectRecord(qsizetype index);

    // The header's menu that shows or hides each column (the name always shows).
    QMenu *columnMenu();
    void setColumnShown(int column, bool shown);
    // One more action of the list's menu (and its keys, anywhere in the window), after the
    // list's own.
    void addRowAction(QAction *action);
    // Edits the selected row's cell in `column`, shown first if it was hidden.
    void editCell(int column);
    // The list's menu and keys: Ctrl+C copies the selected row (its shown cells, tab apart),
    // Ctrl+Shift+C the current cell, Ctrl+E and Ctrl+Shift+E save the list as filtered and
    // sorted as CSV or JSON, with every field; the keys work anywhere in the window.
    const QList<QAction *> &listActions() const { return m_listActions; }
    void copyRow();
    void copyCell();
    void exportList(bool json);

    // The header's columns, their order, widths and sorting, as kept between starts. A
    // restored state keeps its widths: the name column is no longer fitted to the names.
    QByteArray saveState() const;
    void restoreState(const QByteArray &state);

    // Texts from the shared text table; sizes from the font.
    void setLanguageText();
    void layOutForFont();

signals:
    void selectionChanged();
    // A row was double-clicked, or Return was pressed on it: open its views.
    void rowActivated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setUpListActions();
    void fitNameColumn();
    QStringList shownRowTexts(int row) const;
    void updateStatusLine();
    // The row of the model as the filter's source has it.
    QModelIndex filterSourceIndex(int row) const;

    std::unique_ptr<Ui::RecorderList> m_ui;
    DeviceListModel *m_model = nullptr;
    RecorderFilterModel *m_proxy = nullptr;
    QAbstractProxyModel *m_rows = nullptr; // between the two, if any
    Setup_MessageView *m_messageView = nullptr;
    ModalPresenter *m_presenter = nullptr;
    OriginLookup m_originOf;
    NoteLookup m_noteOf;
    QMenu *m_columnMenu = nullptr;
    QList<QAction *> m_listActions;
    QList<QAction *> m_moreActions;
    bool m_restoredState = false;
    bool m_hasLanguageText = false;
    bool m_nameColumnSized = false; // the user set the name column's width
    bool m_sizingColumns = false;   // our own resizes, not the user's
};

} // namespace scoutrel
