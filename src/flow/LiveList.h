#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "flow/RecordExport.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace scoutrel {

// One field that a recorder answered with differently from the pass that heard it before,
// by its key of recordKeys() ("ip", "name", ...).
struct FieldChange {
    QString key;
    QJsonValue before;
    QJsonValue after;
};

// A recorder as a list that keeps itself current sees it, across search passes.
struct LiveRow {
    TKelvaroReply record{};            // as last heard
    std::optional<ReplyOrigin> origin; // where it last answered
    QDateTime firstSeen;               // the pass that first heard it
    QDateTime lastSeen;                // the last pass that heard it
    int passesUnheard = 0;             // passes in a row, up to the last, that missed it
    bool isNew = true;                 // first heard since the list began, until acknowledged
    bool isBack = false;               // missing, then heard again in the last pass
    QList<FieldChange> changes;        // what differs from the pass before; empty: nothing

    bool isMissing() const;
};

// What a pass changed in the list, one event per recorder and kind.
struct LiveEvent {
    enum class Kind { Appeared, Changed, Missing, Back };
    Kind kind = Kind::Appeared;
    QDateTime time;         // the pass's time
    TKelvaroReply record{}; // as heard in the pass (Missing: as last heard)
    std::optional<ReplyOrigin> origin;
    QList<FieldChange> changes; // Changed: the fields before and after
    QDateTime lastSeen;         // Missing: the last pass that heard it
};

// "appeared", "changed", "missing", "back".
QString eventName(LiveEvent::Kind kind);

// The state of every recorder heard since the list began, kept by MAC across search passes:
// new, changed (the fields that differ from the pass before, before and after), missing (not
// heard in the last two passes), back (heard again after that). Pure: it is given each pass's
// records and time, so the window and scoutrel-cli watch share it and tests need no network.
// A pass that failed is not given to it: it heard nothing, so it cannot tell who is missing.
class LiveList {
public:
    // Passes in a row a recorder must miss to count as missing.
    static constexpr int kMissingAfterPasses = 2;
    // Rows kept at most. A flood of forged replies can bring a new MAC with every reply, and
    // a pass keeps up to Timing::searchRecorderLimit of them: past this, the rows missing
    // longest go first, then the newest.
    static constexpr qsizetype kDefaultRowLimit = 100000;

    explicit LiveList(qsizetype rowLimit = kDefaultRowLimit) : m_rowLimit(rowLimit) {}

    // One pass that ended normally, at `now`, that heard `records` (one per MAC, as a search
    // pass gives them). Its events come back in this order: for each record heard, in the
    // order given, appeared, or back and then changed; then missing, in the rows' order.
    QList<LiveEvent> takePass(const QList<TKelvaroReply> &records, const QDateTime &now,
                              const OriginLookup &originOf = {});

    // In the order first heard.
    const QList<LiveRow> &rows() const { return m_rows; }
    // The row of the recorder with this MAC (six bytes), or none.
    const LiveRow *row(const QByteArray &mac) const;
    // The user has seen the recorder: it is no longer marked new.
    void acknowledge(const QByteArray &mac);
    int passes() const { return m_passes; }
    // Rows dropped for the row limit since the list began.
    qint64 rowsDropped() const { return m_dropped; }

private:
    void keepWithinLimit();

    qsizetype m_rowLimit;
    QList<LiveRow> m_rows;
    QHash<QByteArray, qsizetype> m_index; // MAC -> row
    int m_passes = 0;
    qint64 m_dropped = 0;
};

// The fields of `after` that differ from `before`: the recorder's own (name, ip, netmask,
// gateway, model, version, dhcp, httpPort), not where it answered, which may alternate
// between two interfaces that both reach it.
QList<FieldChange> recordChanges(const TKelvaroReply &before, const TKelvaroReply &after);

} // namespace scoutrel
