/*
 * Turns successive search passes into a lasting table of recorders and the events that tell how it
 * changed. takePass() matches records to rows by MAC, updates the rows heard, ages the others and
 * finally trims the table. m_index holds positions in m_rows, so whatever removes or moves rows
 * must rebuild it.
 */
#include "flow/LiveList.h"

#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace scoutrel {

namespace {

// The size is given explicitly, so a zero byte in the MAC does not end the key early.
QByteArray macOf(const TKelvaroReply &record)
{
    return QByteArray(reinterpret_cast<const char *>(record.mac), sizeof record.mac);
}

// These must be keys that recordToJson() writes: one absent from both objects compares equal and
// would never show as a change.
const QStringList &comparedKeys()
{
    static const QStringList keys{QStringLiteral("name"),    QStringLiteral("ip"),
                                  QStringLiteral("netmask"), QStringLiteral("gateway"),
                                  QStringLiteral("model"),   QStringLiteral("version"),
                                  QStringLiteral("dhcp"),    QStringLiteral("httpPort")};
    return keys;
}

} // namespace

bool LiveRow::isMissing() const
{
    return passesUnheard >= LiveList::kMissingAfterPasses;
}

QString eventName(LiveEvent::Kind kind)
{
    switch (kind) {
    case LiveEvent::Kind::Appeared:
        return QStringLiteral("appeared");
    case LiveEvent::Kind::Changed:
        return QStringLiteral("changed");
    case LiveEvent::Kind::Missing:
        return QStringLiteral("missing");
    case LiveEvent::Kind::Back:
        return QStringLiteral("back");
    }
    return QString();
}

QList<FieldChange> recordChanges(const TKelvaroReply &before, const TKelvaroReply &after)
{
    const QJsonObject old = recordToJson(before);
    const QJsonObject now = recordToJson(after);
    QList<FieldChange> changes;
    for (const QString &key : comparedKeys()) {
        if (old.value(key) != now.value(key))
            changes.append({key, old.value(key), now.value(key)});
    }
    return changes;
}

const LiveRow *LiveList::row(const QByteArray &mac) const
{
    const auto at = m_index.constFind(mac);
    // The pointer is good only until the next takePass(), which may append rows or replace the
    // list.
    return at == m_index.constEnd() ? nullptr : &m_rows.at(*at);
}

void LiveList::acknowledge(const QByteArray &mac)
{
    const auto at = m_index.constFind(mac);
    if (at != m_index.constEnd())
        m_rows[*at].isNew = false;
}

QList<LiveEvent> LiveList::takePass(const QList<TKelvaroReply> &records, const QDateTime &now,
                                    const OriginLookup &originOf)
{
    ++m_passes;
    QList<LiveEvent> events;
    QSet<qsizetype> heard;
    heard.reserve(records.size());
    for (const TKelvaroReply &record : records) {
        const QByteArray mac = macOf(record);
        // Without a lookup the origin stays empty.
        const std::optional<ReplyOrigin> origin = originOf ? originOf(record) : std::nullopt;
        const auto at = m_index.constFind(mac);
        if (at == m_index.constEnd()) {
            LiveRow row;
            row.record = record;
            row.origin = origin;
            row.firstSeen = now;
            row.lastSeen = now;
            // The size before the append is the new row's position. Marking it heard also keeps
            // the loop below from counting this pass as missed.
            m_index.insert(mac, m_rows.size());
            heard.insert(m_rows.size());
            m_rows.append(row);
            events.append({LiveEvent::Kind::Appeared, now, record, origin, {}, {}});
            continue;
        }
        if (heard.contains(*at))
            continue; // a pass gives each MAC once; a second record of it changes nothing
        heard.insert(*at);
        LiveRow &row = m_rows[*at];
        // Read before passesUnheard is zeroed below. A recorder that missed a single pass is not
        // back, since it never counted as missing.
        row.isBack = row.isMissing();
        if (row.isBack)
            events.append({LiveEvent::Kind::Back, now, record, origin, {}, {}});
        // Compared before the record is overwritten. After missed passes the comparison is with
        // the last record heard, so a recorder can come back and be changed in one pass.
        row.changes = recordChanges(row.record, record);
        if (!row.changes.isEmpty())
            events.append({LiveEvent::Kind::Changed, now, record, origin, row.changes, {}});
        row.record = record;
        row.origin = origin;
        row.lastSeen = now;
        row.passesUnheard = 0;
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (heard.contains(i))
            continue;
        LiveRow &row = m_rows[i];
        row.isBack = false;
        row.changes.clear();
        ++row.passesUnheard;
        // Equality, not isMissing(), so the event is given once: at the second missed pass, not at
        // the third or later.
        if (row.passesUnheard == kMissingAfterPasses)
            events.append(
                {LiveEvent::Kind::Missing, now, row.record, row.origin, {}, row.lastSeen});
    }
    // Trimmed last, as `heard` holds row positions that trimming would shift. The events carry
    // copies, so a recorder can be reported as appeared and its row dropped in the same pass;
    // heard again later, it appears anew.
    keepWithinLimit();
    return events;
}

void LiveList::keepWithinLimit()
{
    if (m_rows.size() <= m_rowLimit)
        return;
    // The order of going: missing rows, the one unheard longest first; then the rows heard
    // last first heard, newest first.
    QList<qsizetype> order(m_rows.size());
    std::iota(order.begin(), order.end(), qsizetype(0));
    // Sorts positions, not rows, so the rows kept stay in the order first heard. With a limit of 2
    // and rows A (missing), B (first heard in pass 1), C and D (both in pass 2), the order is A,
    // D, C, B, and A and D go.
    std::stable_sort(order.begin(), order.end(), [this](qsizetype a, qsizetype b) {
        const LiveRow &x = m_rows.at(a);
        const LiveRow &y = m_rows.at(b);
        if (x.isMissing() != y.isMissing())
            return x.isMissing();
        if (x.isMissing())
            return x.lastSeen < y.lastSeen;
        if (x.firstSeen != y.firstSeen)
            return x.firstSeen > y.firstSeen;
        // Rows are appended as heard and keep their order, so the higher position is the later
        // one.
        return a > b; // heard later in the same pass
    });
    const qsizetype excess = m_rows.size() - m_rowLimit;
    QSet<qsizetype> going(order.cbegin(), order.cbegin() + excess);
    QList<LiveRow> kept;
    kept.reserve(m_rowLimit);
    m_index.clear();
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (going.contains(i))
            continue;
        // Done before the row is moved from and before the append, while kept.size() is still the
        // position the row will take.
        m_index.insert(macOf(m_rows.at(i).record), kept.size());
        kept.append(std::move(m_rows[i]));
    }
    m_rows = std::move(kept);
    m_dropped += excess;
}

} // namespace scoutrel
