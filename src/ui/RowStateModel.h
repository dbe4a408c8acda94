#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/KnownRecorders.h"
#include "flow/LiveList.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QIdentityProxyModel>
#include <QSet>
#include <QString>

#include <optional>

// What the list shows of each recorder beyond its record, laid over DeviceListModel: its
// state across searches (new until the user selects it, changed cells with the value before,
// missing, back, or a known recorder not found now), a Last seen column and an editable Note
// column after the record's own. A row that is missing or not found now is greyed; its record
// is the one last heard and cannot be acted on. Rows stay those of the model under it, one
// for one. Main thread only.
namespace scoutrel {

class RowStateModel : public QIdentityProxyModel {
    Q_OBJECT

public:
    enum class State {
        Heard,    // nothing to mark
        New,      // first found after the window's first search, not yet selected
        Back,     // missing, then found again in the last search
        Missing,  // not found in the last two searches
        NotFound, // a known recorder that no search of this window has found lately
    };

    explicit RowStateModel(QObject *parent = nullptr);

    // The states come from `live` (not owned; none: every row is plainly heard).
    void setLiveList(const LiveList *live) { m_live = live; }
    // The changed fields of each recorder by MAC, kept until the user has seen them (not
    // owned); none: those of the last search only.
    void setChanges(const QHash<QByteArray, QList<FieldChange>> *changes) { m_changes = changes; }
    // The notes, and the last-seen times of the recorders not found now.
    void setKnown(const QList<KnownRecorder> &known);
    // The rows shown only because they are known: not found now.
    void setNotFound(const QSet<QByteArray> &macs) { m_notFound = macs; }
    // The states or the notes changed: every row is drawn again.
    void refresh();
    // Row `row` (of this model) only.
    void refreshRow(int row);

    int lastSeenColumn() const;
    int noteColumn() const;
    State stateOf(const TKelvaroReply &record) const;
    // Missing or not found now: shown, but not there to act on.
    bool isAbsent(const TKelvaroReply &record) const;
    QString noteOf(const TKelvaroReply &record) const;
    // The note as the user just typed it, until the file has it.
    void setPendingNote(const QString &mac, const QString &note);
    void clearPendingNote(const QString &mac);

    // "12:04:31" today, "2026-12-18 17:40" before; "" for none.
    static QString timeText(const QDateTime &time, const QDateTime &now);

    int columnCount(const QModelIndex &parent = {}) const override;
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &idx) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;
    // A cell of the added columns is its own buddy: the one below has none for it, and a
    // view edits only a cell whose buddy is valid.
    QModelIndex buddy(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

signals:
    // The user wrote `note` on the recorder with `mac` ("00:11:22:33:44:55").
    void noteEdited(const QString &mac, const QString &note);

private:
    const TKelvaroReply *recordAt(int row) const;
    int sourceColumns() const;
    // While a search runs every cell is empty, the added ones too.
    bool isSearching() const;
    QDateTime lastSeenOf(const TKelvaroReply &record) const;
    QVariant addedColumnData(const TKelvaroReply &record, int column, int role) const;
    QVariant stateData(const TKelvaroReply &record, int column, int role) const;
    QString stateText(const TKelvaroReply &record) const;
    // The fields changed, as setChanges() or the last search says; none: nothing changed.
    const QList<FieldChange> *changesOf(const TKelvaroReply &record) const;
    // The value the cell had before the last search changed it; none if it did not change.
    std::optional<QString> valueBefore(const TKelvaroReply &record, int column) const;

    const LiveList *m_live = nullptr;
    const QHash<QByteArray, QList<FieldChange>> *m_changes = nullptr;
    QHash<QString, KnownRecorder> m_known;  // by MAC text
    QHash<QString, QString> m_pendingNotes; // by MAC text
    QSet<QByteArray> m_notFound;
};

} // namespace scoutrel
