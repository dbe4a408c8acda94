/*
 * Lays each recorder's state across searches over a DeviceListModel and adds two columns after the
 * source's own, last seen and note. data() takes the record of the row and works out its look from
 * the live list, the kept changes, the known recorders and the not-found set. The setters only
 * store these, so refresh() or refreshRow() has to follow before a view shows the difference. The
 * added cells have no index in the source, which is why the index methods are overridden. An
 * edited note is not stored here: setData() emits noteEdited(), and the text shows once
 * setPendingNote() or setKnown() brings it back.
 */
#include "ui/RowStateModel.h"

#include "flow/LiveList.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"
#include "ui/DeviceListModel.h"

#include <QApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

namespace scoutrel {

namespace {

// The live list, the changes and the not-found set are keyed by these raw bytes, the known
// recorders and pending notes by the MAC as text. A lookup with the wrong form finds nothing. The
// bytes are copied, so the key does not depend on the record.
QByteArray macBytes(const TKelvaroReply &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.mac), sizeof record.mac);
}

// A changed cell stands out on any theme: a light amber with dark text.
const QColor kChangedBackground(255, 226, 140);
const QColor kChangedText(32, 32, 32);

int columnOfKey(const QString &key)
{
    static const QHash<QString, int> columns{
        {QStringLiteral("name"), DeviceListModel::kName},
        {QStringLiteral("ip"), DeviceListModel::kAddress},
        {QStringLiteral("netmask"), DeviceListModel::kNetmask},
        {QStringLiteral("gateway"), DeviceListModel::kGateway},
        {QStringLiteral("model"), DeviceListModel::kModel},
        {QStringLiteral("version"), DeviceListModel::kVersion},
        {QStringLiteral("dhcp"), DeviceListModel::kDhcp},
        {QStringLiteral("httpPort"), DeviceListModel::kHttpPort}};
    // A key without a column gives -1, which matches no cell, so such a change is not marked
    // anywhere.
    return columns.value(key, -1);
}

QString shownValue(const QString &key, const QJsonValue &value)
{
    // Only 1 reads as DHCP; any other value, a missing one included, reads as fixed.
    if (key == QLatin1String("dhcp"))
        return value.toInt() == 1 ? localText("List DHCP") : localText("List fixed");
    // Numbers are written as integers, so a port of 8080 shows as "8080".
    if (value.isDouble())
        return QString::number(value.toInteger());
    return value.toString();
}

// A mark beside the name, so that a state is told by shape as well as colour: a filled dot
// for a recorder that came (new, back), a ring for one that went.
QIcon stateIcon(RowStateModel::State state, bool changed)
{
    static QHash<int, QIcon> icons;
    // Each pair gets its own key: Heard with changes is 0 * 2 + 1 = 1, New is 2, Back 4, Missing 6
    // and NotFound 8. Each icon is drawn once and then taken from the cache.
    const int key = int(state) * 2 + (changed ? 1 : 0);
    if (const auto it = icons.constFind(key); it != icons.constEnd())
        return *it;
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred in the 16 pixel square: 3.5 + 9 + 3.5 = 16. The ring's pen, 1.6 wide, reaches 0.8
    // beyond it and still fits.
    const QRectF dot(3.5, 3.5, 9, 9);
    switch (state) {
    case RowStateModel::State::New:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(33, 118, 210));
        painter.drawEllipse(dot);
        break;
    case RowStateModel::State::Back:
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(46, 142, 60));
        painter.drawEllipse(dot);
        break;
    case RowStateModel::State::Missing:
    case RowStateModel::State::NotFound:
        painter.setPen(QPen(QColor(128, 128, 128), 1.6));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(dot);
        break;
    // Heard without changes would give a blank icon; stateData() does not ask for that one.
    case RowStateModel::State::Heard:
        if (changed) {
            painter.setPen(QPen(QColor(160, 110, 0), 1));
            painter.setBrush(kChangedBackground);
            const QPointF diamond[4] = {{8, 2.5}, {13.5, 8}, {8, 13.5}, {2.5, 8}};
            painter.drawPolygon(diamond, 4);
        }
        break;
    }
    // Painting ends before the icon takes the pixmap, which should not be copied while a painter
    // is active on it.
    painter.end();
    const QIcon icon(pixmap);
    icons.insert(key, icon);
    return icon;
}

} // namespace

RowStateModel::RowStateModel(QObject *parent) : QIdentityProxyModel(parent) {}

QString RowStateModel::timeText(const QDateTime &time, const QDateTime &now)
{
    if (!time.isValid())
        return QString();
    const QDateTime local = time.toLocalTime();
    // Both times are compared as local calendar days, not by hours passed: 23:59 seen from 00:01
    // already gets its date.
    if (local.date() == now.toLocalTime().date())
        return local.toString(QStringLiteral("HH:mm:ss"));
    return local.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

void RowStateModel::setKnown(const QList<KnownRecorder> &known)
{
    // Replaces the whole list; if a MAC comes twice, the later entry wins. Pending notes are kept
    // apart and survive this.
    m_known.clear();
    m_known.reserve(known.size());
    for (const KnownRecorder &k : known)
        m_known.insert(k.mac, k);
}

void RowStateModel::setPendingNote(const QString &mac, const QString &note)
{
    m_pendingNotes.insert(mac, note);
}

void RowStateModel::clearPendingNote(const QString &mac)
{
    m_pendingNotes.remove(mac);
}

void RowStateModel::refresh()
{
    // With no rows there is no valid index to announce. The two added headings are announced in
    // any case, since their text comes from localText().
    const int rows = rowCount();
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
    emit headerDataChanged(Qt::Horizontal, lastSeenColumn(), noteColumn());
}

void RowStateModel::refreshRow(int row)
{
    // A row out of range, such as -1 from a failed lookup, is ignored.
    if (row >= 0 && row < rowCount())
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int RowStateModel::sourceColumns() const
{
    return sourceModel() ? sourceModel()->columnCount() : 0;
}

bool RowStateModel::isSearching() const
{
    // Any source other than a DeviceListModel counts as not searching, and recordAt() then finds
    // no record either.
    const auto *model = qobject_cast<const DeviceListModel *>(sourceModel());
    return model && model->isSearching();
}

int RowStateModel::lastSeenColumn() const
{
    // The added columns follow however many the source has: with nine source columns, last seen is
    // 9 and the note 10.
    return sourceColumns();
}

int RowStateModel::noteColumn() const
{
    return sourceColumns() + 1;
}

const TKelvaroReply *RowStateModel::recordAt(int row) const
{
    const auto *model = qobject_cast<const DeviceListModel *>(sourceModel());
    if (!model || row < 0 || row >= model->records().size())
        return nullptr;
    // Points into the source's own list, so use it at once and do not keep it across a change of
    // the model.
    return &model->records().at(row);
}

RowStateModel::State RowStateModel::stateOf(const TKelvaroReply &record) const
{
    const QByteArray mac = macBytes(record);
    // The order of the checks decides when several apply. Not found goes before whatever the live
    // list still says, missing before back, and back before new. A recorder without a live row is
    // plainly heard.
    if (m_notFound.contains(mac))
        return State::NotFound;
    const LiveRow *row = m_live ? m_live->row(mac) : nullptr;
    if (!row)
        return State::Heard;
    if (row->isMissing())
        return State::Missing;
    if (row->isBack)
        return State::Back;
    if (row->isNew)
        return State::New;
    return State::Heard;
}

bool RowStateModel::isAbsent(const TKelvaroReply &record) const
{
    const State state = stateOf(record);
    return state == State::Missing || state == State::NotFound;
}

QString RowStateModel::noteOf(const TKelvaroReply &record) const
{
    const QString mac = UtilMethod::macToString(record.mac);
    // The entry counts, not its text: an empty pending note hides the stored one, so a note the
    // user has just cleared does not reappear.
    if (const auto it = m_pendingNotes.constFind(mac); it != m_pendingNotes.constEnd())
        return *it;
    return m_known.value(mac).note;
}

QDateTime RowStateModel::lastSeenOf(const TKelvaroReply &record) const
{
    const QByteArray mac = macBytes(record);
    // For a recorder not found now the live time is passed over and the known recorder's time is
    // used, as it is when there is no live row.
    if (!m_notFound.contains(mac) && m_live) {
        if (const LiveRow *row = m_live->row(mac))
            return row->lastSeen;
    }
    return m_known.value(UtilMethod::macToString(record.mac)).lastSeen;
}

const QList<FieldChange> *RowStateModel::changesOf(const TKelvaroReply &record) const
{
    const QByteArray mac = macBytes(record);
    if (!m_live || m_notFound.contains(mac))
        return nullptr;
    const LiveRow *row = m_live->row(mac);
    if (!row || row->isMissing())
        return nullptr;
    // Once setChanges() has given a map, it replaces the row's own changes completely. A recorder
    // without an entry there counts as unchanged, even if the last search found differences.
    const QList<FieldChange> *changes = &row->changes;
    if (m_changes) {
        const auto it = m_changes->constFind(mac);
        changes = it == m_changes->constEnd() ? nullptr : &*it;
    }
    // An empty list becomes null, so callers need to test only the pointer.
    return changes && !changes->isEmpty() ? changes : nullptr;
}

std::optional<QString> RowStateModel::valueBefore(const TKelvaroReply &record, int column) const
{
    const QList<FieldChange> *changes = changesOf(record);
    if (!changes)
        return std::nullopt;
    for (const FieldChange &change : *changes) {
        // A change with key "ip" matches the address column and gives the address before the
        // change; the row's other cells get none from it.
        if (columnOfKey(change.key) == column)
            return shownValue(change.key, change.before);
    }
    return std::nullopt;
}

QString RowStateModel::stateText(const TKelvaroReply &record) const
{
    const QDateTime now = QDateTime::currentDateTime();
    const LiveRow *row = m_live ? m_live->row(macBytes(record)) : nullptr;
    // New, Back and Missing are returned only when the live list has this row, so row is not null
    // in those three cases.
    switch (stateOf(record)) {
    case State::New:
        return localText("Row new").arg(timeText(row->firstSeen, now));
    case State::Back:
        return localText("Row back").arg(timeText(row->lastSeen, now));
    case State::Missing:
        return localText("Row missing").arg(timeText(row->lastSeen, now));
    case State::NotFound: {
        const QDateTime seen = lastSeenOf(record);
        return seen.isValid() ? localText("Row not found").arg(timeText(seen, now))
                              : localText("Row never found");
    }
    case State::Heard:
        break;
    }
    // Reached only in the Heard state, so a new or returned recorder names its state and not its
    // changed fields. Changes to "ip" and "netmask" give the headings of these two columns joined
    // by a comma.
    if (const QList<FieldChange> *changes = changesOf(record)) {
        QStringList fields;
        for (const FieldChange &change : *changes) {
            const int column = columnOfKey(change.key);
            if (column >= 0)
                fields << headerData(column, Qt::Horizontal).toString();
        }
        return localText("Row changed").arg(fields.join(QStringLiteral(", ")));
    }
    return QString();
}

QVariant RowStateModel::addedColumnData(const TKelvaroReply &record, int column, int role) const
{
    if (column == lastSeenColumn()) {
        const QDateTime seen = lastSeenOf(record);
        // Sorted by the time itself, since the shown texts mix two forms: "09:10:00" from today
        // would sort before "2026-12-18 17:40" as text. A recorder never seen counts as 0 and
        // comes first in ascending order.
        if (role == DeviceListModel::kSortRole)
            return seen.isValid() ? seen.toMSecsSinceEpoch() : qint64(0);
        if (role == Qt::DisplayRole || role == Qt::ToolTipRole)
            return timeText(seen, QDateTime::currentDateTime());
        return {};
    }
    // Every other column is taken as the note, so callers pass only the two added ones. Sorting
    // ignores case, and the edit role makes the editor open with the present text.
    const QString note = noteOf(record);
    if (role == DeviceListModel::kSortRole)
        return note.toLower();
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
        return note;
    return {};
}

QVariant RowStateModel::stateData(const TKelvaroReply &record, int column, int role) const
{
    const State state = stateOf(record);
    const bool absent = state == State::Missing || state == State::NotFound;
    // An absent row is greyed as a whole and shows no changed cells. An empty result from this
    // method means the state has nothing to say, and data() then uses the source's value.
    const std::optional<QString> before = absent ? std::nullopt : valueBefore(record, column);
    switch (role) {
    case Qt::ForegroundRole:
        // Goes together with the amber background below: the text colour of a dark theme would be
        // hard to read on it.
        if (before)
            return kChangedText;
        if (absent)
            return QApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    case Qt::BackgroundRole:
        return before ? QVariant(kChangedBackground) : QVariant();
    case Qt::FontRole: {
        // New is bold, absent italic. For Heard and Back the font is left to the source.
        if (state != State::New && !absent)
            return {};
        QFont font;
        font.setBold(state == State::New);
        font.setItalic(absent);
        return font;
    }
    case Qt::DecorationRole:
        if (column != DeviceListModel::kName)
            return {};
        // A heard recorder gets the diamond only if something changed; the other states have their
        // own mark with or without changes.
        if (state == State::Heard)
            return changesOf(record) ? stateIcon(state, true) : QVariant();
        return stateIcon(state, false);
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
        // The value before goes first, in the name cell too, so a changed name shows its old value
        // rather than the state text.
        if (before)
            return localText("Row was").arg(*before);
        if (column == DeviceListModel::kName) {
            const QString text = stateText(record);
            if (!text.isEmpty())
                return text;
        }
        return {};
    default:
        return {};
    }
}

int RowStateModel::columnCount(const QModelIndex &parent) const
{
    // The rows have no children, so a valid parent gives 0, as does a model without a source.
    return parent.isValid() || !sourceModel() ? 0 : sourceColumns() + 2;
}

QModelIndex RowStateModel::index(int row, int column, const QModelIndex &parent) const
{
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    // The source's columns take the base class's way through the source; the added ones do not
    // exist there and get an index made here.
    if (column < sourceColumns())
        return QIdentityProxyModel::index(row, column, parent);
    return createIndex(row, column);
}

QModelIndex RowStateModel::parent(const QModelIndex &) const
{
    return {};
}

QModelIndex RowStateModel::sibling(int row, int column, const QModelIndex &) const
{
    // Going through index() lets a view step from a source cell to an added one in the same row
    // and back.
    return index(row, column);
}

QModelIndex RowStateModel::mapToSource(const QModelIndex &proxyIndex) const
{
    // An added cell maps to nothing, so code that works through source indexes has to expect an
    // invalid one.
    if (!proxyIndex.isValid() || proxyIndex.column() >= sourceColumns())
        return {};
    return QIdentityProxyModel::mapToSource(proxyIndex);
}

QModelIndex RowStateModel::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid())
        return {};
    // No internal pointer is carried over, in keeping with index(), so this suits a flat source
    // whose indexes do not use one.
    return createIndex(sourceIndex.row(), sourceIndex.column());
}

QModelIndex RowStateModel::buddy(const QModelIndex &index) const
{
    if (index.isValid() && index.column() >= sourceColumns())
        return index;
    return QIdentityProxyModel::buddy(index);
}

QVariant RowStateModel::data(const QModelIndex &index, int role) const
{
    // During a search the source answers for its own cells and the added ones are empty; no state
    // is laid over either.
    if (!index.isValid() || isSearching())
        return index.isValid() && index.column() < sourceColumns()
                   ? QIdentityProxyModel::data(index, role)
                   : QVariant();
    const TKelvaroReply *record = recordAt(index.row());
    if (!record)
        return {};
    if (index.column() >= sourceColumns()) {
        const QVariant value = addedColumnData(*record, index.column(), role);
        // The content roles return here even when empty. What is left is the look: the font role
        // on the note of a missing recorder has no value above, so stateData() makes it italic
        // like the rest of the row.
        if (value.isValid() || role == Qt::DisplayRole || role == Qt::EditRole ||
            role == DeviceListModel::kSortRole)
            return value;
        return stateData(*record, index.column(), role);
    }
    if (role == Qt::ForegroundRole || role == Qt::BackgroundRole || role == Qt::FontRole ||
        role == Qt::DecorationRole || role == Qt::AccessibleDescriptionRole ||
        role == Qt::ToolTipRole) {
        // The state first; what the cell says of itself (a mark of its address) stays, and
        // a screen reader hears both.
        const QVariant mine = stateData(*record, index.column(), role);
        const QVariant own = QIdentityProxyModel::data(index, role);
        // Only the accessible description joins the two texts, state first. For the other roles
        // the state's value replaces the cell's own if there is one.
        if (role == Qt::AccessibleDescriptionRole && mine.isValid() && !own.toString().isEmpty())
            return QString(mine.toString() + u'\n' + own.toString());
        return mine.isValid() ? mine : own;
    }
    return QIdentityProxyModel::data(index, role);
}

bool RowStateModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != noteColumn() || role != Qt::EditRole || isSearching())
        return false;
    const TKelvaroReply *record = recordAt(index.row());
    if (!record)
        return false;
    // Spaces at the ends do not count: " door 2 " over a stored "door 2" is no change, and
    // noteEdited() is not emitted.
    const QString note = value.toString().trimmed();
    if (note == noteOf(*record))
        return false;
    // True means the note was handed on, not that it is stored. dataChanged is not emitted here,
    // so the receiver has to set the note and refresh the row.
    emit noteEdited(UtilMethod::macToString(record->mac), note);
    return true;
}

Qt::ItemFlags RowStateModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    if (index.column() < sourceColumns())
        return QIdentityProxyModel::flags(index);
    // Last seen can be selected but not edited. The note can be edited on absent rows too, but not
    // during a search.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == noteColumn() && !isSearching())
        flags |= Qt::ItemIsEditable;
    return flags;
}

QVariant RowStateModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headings and the source's own columns go to the base class. With nine source columns,
    // section 9 is last seen, 10 the note, and 11 gets nothing.
    if (orientation != Qt::Horizontal || section < sourceColumns())
        return QIdentityProxyModel::headerData(section, orientation, role);
    if (role != Qt::DisplayRole || section >= columnCount())
        return {};
    return localText(section == lastSeenColumn() ? "Column Last seen" : "Column Note");
}

} // namespace scoutrel
