#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/PlanChecks.h"
#include "flow/PlanRunner.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// What became of each row of a plan, for the terminal, a file or the window: the outcome of
// its change and what the search after the countdown showed of it. Pure.
namespace scoutrel {

enum class RowStatus {
    Change,     // a dry run: the row would change the recorder
    Verified,   // it answers the search after the countdown with the planned settings
    Unchanged,  // it already had them: nothing was sent
    NotFound,   // no recorder with the row's MAC answered the search before: nothing was sent
    Refused,    // it refused the default account and the password given, or the settings
    Unanswered, // no answer to the settings request; the message says what the search saw
    NotSeen,    // it accepted the settings and did not answer the search after
    Different,  // it accepted the settings and answers with other ones
    Failed,     // no answer to the checks, a network failure, an answer not taken
};

// "change", "verified", "unchanged", "not-found", "refused", "unanswered", "not-seen",
// "different", "failed".
QString statusName(RowStatus status);

struct RowReport {
    int line = 0;
    MacAddress mac{};
    QString name; // the recorder's, as found; empty when not found
    RowStatus status = RowStatus::Failed;
    std::optional<TKelvaroReply> before; // the recorder as the search before found it
    PlanRow row;                         // what the plan asks for
    std::optional<TKelvaroReply> seen;   // the recorder as the search after found it
    QString message;
};

// The changes a PlanRunner is to run for `plan`: its Change items, in plan order.
QList<PlanRunner::Change> changesOf(const CheckedPlan &plan);

// The plan as it would run: Change, Unchanged or NotFound per row, nothing sent.
QList<RowReport> dryRunReport(const CheckedPlan &plan);

// The plan as it ran. `results` are a PlanRunner's for changesOf(plan), one each; `proof` is
// what the search after its countdown found (none when no search ran, as when nothing was
// sent).
QList<RowReport> runReport(const CheckedPlan &plan, const QList<PlanRunner::Result> &results,
                           const std::optional<QList<TKelvaroReply>> &proof);

// The MACs whose rows the search after the countdown is to prove: every change whose
// settings went out, answered or not.
QList<MacAddress> macsToProve(const CheckedPlan &plan, const QList<PlanRunner::Result> &results);

// Every row verified or unchanged (what exit code 0 of a plan means).
bool everyRowWell(const QList<RowReport> &reports);

// One object per row: line, mac, name, status, before and after (each with dhcp, ip,
// netmask and gateway; before null when the recorder was not found; after what the row asks
// for, its addresses null for DHCP), seen (the same four as the search after found them,
// or null), message.
QJsonArray reportToJson(const QList<RowReport> &reports);

// "DHCP (10.77.0.200)", "10.77.0.60/255.255.255.0 gw 10.77.0.1".
QString settingsText(const TKelvaroReply &record);
QString settingsText(const PlanRow &row);

// "40 rows: 38 verified, 1 unchanged, 1 not-found".
QString summaryLine(const QList<RowReport> &reports);

} // namespace scoutrel
