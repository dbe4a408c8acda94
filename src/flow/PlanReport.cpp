/*
 * Turns a checked plan into the list of changes to run and, once they have run, into one report
 * per plan row with its text and JSON forms. Results carry no MAC: they are matched to rows by
 * counting the Change items in plan order, the same order in which the changes were listed, so
 * these walks must stay in step. A row's final status then joins the outcome of its change with
 * what the later search saw of the recorder, found by MAC.
 */
#include "flow/PlanReport.h"

#include "discovery/DeviceRecord.h"
#include "support/UtilMethod.h"

#include <QHash>

#include <cstring>

namespace scoutrel {

namespace {

// The addresses are those the record holds, also on DHCP, unlike in plannedJson().
QJsonValue settingsJson(const TKelvaroReply &record)
{
    return QJsonObject{{QStringLiteral("dhcp"), int(record.dhcp)},
                       {QStringLiteral("ip"), UtilMethod::ipToString(record.ip)},
                       {QStringLiteral("netmask"), UtilMethod::ipToString(record.netmask)},
                       {QStringLiteral("gateway"), UtilMethod::ipToString(record.gateway)}};
}

// A DHCP row keeps the same four keys with null addresses, so a reader of the JSON meets one
// shape.
QJsonValue plannedJson(const PlanRow &row)
{
    if (row.dhcp)
        return QJsonObject{{QStringLiteral("dhcp"), 1},
                           {QStringLiteral("ip"), QJsonValue::Null},
                           {QStringLiteral("netmask"), QJsonValue::Null},
                           {QStringLiteral("gateway"), QJsonValue::Null}};
    // Joins the four octets that start at `first`: 0 for ip, 4 for netmask, 8 for gateway. Each
    // goes through its number, so the output does not depend on how the octet was typed.
    auto quad = [&row](int first) {
        QStringList octets;
        for (int i = 0; i < 4; ++i)
            octets << QString::number(octetValue(row.texts[static_cast<size_t>(first + i)]));
        return octets.join(u'.');
    };
    return QJsonObject{{QStringLiteral("dhcp"), 0},
                       {QStringLiteral("ip"), quad(0)},
                       {QStringLiteral("netmask"), quad(4)},
                       {QStringLiteral("gateway"), quad(8)}};
}

// The part shared by the dry run and the real run. For Unchanged and NotFound the status is final;
// Change is provisional and leaves the message empty for the caller to fill.
RowReport baseReport(const PlanItem &item)
{
    RowReport report;
    report.line = item.row.line;
    report.mac = item.row.mac;
    report.row = item.row;
    report.before = item.found;
    if (item.found)
        report.name = textField(item.found->nvrName);
    switch (item.action) {
    case PlanItem::Action::Change:
        report.status = RowStatus::Change;
        break;
    case PlanItem::Action::Unchanged:
        report.status = RowStatus::Unchanged;
        // dryRunReport() rewrites the words "was sent" in this message and the next, so they must
        // keep that wording.
        report.message = QStringLiteral("it already has these settings; nothing was sent");
        break;
    case PlanItem::Action::NotFound:
        report.status = RowStatus::NotFound;
        report.message = QStringLiteral("no recorder with this MAC answered the search; nothing "
                                        "was sent");
        break;
    }
    return report;
}

// Unanswered counts as well: the recorder may have taken the settings although no answer came
// back, and only a search can tell.
bool settingsWentOut(PlanRunner::Outcome outcome)
{
    return outcome == PlanRunner::Outcome::Accepted || outcome == PlanRunner::Outcome::Unanswered;
}

} // namespace

QString statusName(RowStatus status)
{
    switch (status) {
    case RowStatus::Change:
        return QStringLiteral("change");
    case RowStatus::Verified:
        return QStringLiteral("verified");
    case RowStatus::Unchanged:
        return QStringLiteral("unchanged");
    case RowStatus::NotFound:
        return QStringLiteral("not-found");
    case RowStatus::Refused:
        return QStringLiteral("refused");
    case RowStatus::Unanswered:
        return QStringLiteral("unanswered");
    case RowStatus::NotSeen:
        return QStringLiteral("not-seen");
    case RowStatus::Different:
        return QStringLiteral("different");
    case RowStatus::Failed:
        return QStringLiteral("failed");
    }
    // Reached only by a value outside the enum.
    return QString();
}

QString settingsText(const TKelvaroReply &record)
{
    // On DHCP the address in brackets is the one the record shows now; the netmask and gateway are
    // left out.
    if (record.dhcp == 1)
        return QStringLiteral("DHCP (%1)").arg(UtilMethod::ipToString(record.ip));
    return QStringLiteral("%1/%2 gw %3")
        .arg(UtilMethod::ipToString(record.ip), UtilMethod::ipToString(record.netmask),
             UtilMethod::ipToString(record.gateway));
}

QString settingsText(const PlanRow &row)
{
    if (row.dhcp)
        return QStringLiteral("DHCP");
    // Built from the JSON form so that both write the same addresses for a row.
    const QJsonObject planned = plannedJson(row).toObject();
    return QStringLiteral("%1/%2 gw %3")
        .arg(planned.value(QStringLiteral("ip")).toString(),
             planned.value(QStringLiteral("netmask")).toString(),
             planned.value(QStringLiteral("gateway")).toString());
}

QList<PlanRunner::Change> changesOf(const CheckedPlan &plan)
{
    QList<PlanRunner::Change> changes;
    for (const PlanItem &item : plan.items) {
        // The counters in macsToProve() and runReport() step on every Change item, so matching the
        // results needs `found` to be set on each of them.
        if (item.action == PlanItem::Action::Change && item.found)
            changes.append({*item.found, item.origin, item.fields});
    }
    return changes;
}

QList<RowReport> dryRunReport(const CheckedPlan &plan)
{
    QList<RowReport> reports;
    for (const PlanItem &item : plan.items) {
        RowReport report = baseReport(item);
        // "nothing was sent" becomes "nothing would be sent", as a dry run has not come to
        // sending.
        if (report.status == RowStatus::Change)
            report.message = QStringLiteral("would be changed");
        else
            report.message.replace(QStringLiteral("was sent"), QStringLiteral("would be sent"));
        reports << report;
    }
    return reports;
}

QList<MacAddress> macsToProve(const CheckedPlan &plan, const QList<PlanRunner::Result> &results)
{
    QList<MacAddress> macs;
    qsizetype change = 0;
    for (const PlanItem &item : plan.items) {
        if (item.action != PlanItem::Action::Change)
            continue;
        // The counter moves on for every Change item, also one that is then left out. Past the end
        // of a short list value() gives a default Result instead of failing.
        const PlanRunner::Result result = results.value(change++);
        if (settingsWentOut(result.outcome))
            macs << item.row.mac;
    }
    return macs;
}

QList<RowReport> runReport(const CheckedPlan &plan, const QList<PlanRunner::Result> &results,
                           const std::optional<QList<TKelvaroReply>> &proof)
{
    // Positions in `proof` by MAC. If a recorder is listed twice, the later entry replaces the
    // earlier one.
    QHash<quint64, qsizetype> seenAt;
    if (proof) {
        for (qsizetype i = 0; i < proof->size(); ++i)
            seenAt.insert(macKey((*proof)[i].mac), i);
    }
    QList<RowReport> reports;
    qsizetype change = 0;
    for (const PlanItem &item : plan.items) {
        RowReport report = baseReport(item);
        // These rows had no change and so no result; taking one here would shift the results of
        // all rows after them.
        if (item.action != PlanItem::Action::Change) {
            reports << report;
            continue;
        }
        const PlanRunner::Result result = results.value(change++);
        report.message = result.message;
        // What the search saw is attached only if settings went out; a recorder that refused may
        // well be in `proof`, but it proves nothing about the change. A hit means `proof` is set,
        // since the index is filled only from it.
        if (const auto at = seenAt.constFind(macKey(item.row.mac.data()));
            at != seenAt.constEnd() && settingsWentOut(result.outcome))
            report.seen = proof->at(*at);
        const bool held =
            report.seen && item.planned && plannedSettingsHeld(*item.planned, *report.seen);
        switch (result.outcome) {
        case PlanRunner::Outcome::Accepted:
            // Being accepted is not enough for a row to be verified: without a search, or without
            // the recorder in it, the row is NotSeen.
            if (!proof || !report.seen) {
                report.status = RowStatus::NotSeen;
                report.message = QStringLiteral("it accepted the new settings and did not answer "
                                                "the search after the countdown");
            } else if (held) {
                report.status = RowStatus::Verified;
            } else {
                report.status = RowStatus::Different;
                report.message = QStringLiteral("it accepted the new settings, but answers with "
                                                "%1")
                                     .arg(settingsText(*report.seen));
            }
            break;
        case PlanRunner::Outcome::Unanswered:
            // The status stays Unanswered even when the search finds the planned settings. Only
            // the message tells, so everyRowWell() is false for such a row.
            report.status = RowStatus::Unanswered;
            if (!report.seen)
                report.message += QStringLiteral("; the search after the countdown did not find "
                                                 "it");
            else if (held)
                report.message += QStringLiteral("; the search after the countdown found it with "
                                                 "the planned settings");
            else
                report.message += QStringLiteral("; the search after the countdown found it with "
                                                 "%1")
                                      .arg(settingsText(*report.seen));
            break;
        case PlanRunner::Outcome::Refused:
        // Both refusals share one status; the message taken from the result tells a refused login
        // from refused settings.
        case PlanRunner::Outcome::SettingsRefused:
            report.status = RowStatus::Refused;
            break;
        case PlanRunner::Outcome::Failed:
            report.status = RowStatus::Failed;
            break;
        case PlanRunner::Outcome::Pending:
            // A change that never got an outcome must not pass for a done one, so it counts as
            // failed.
            report.status = RowStatus::Failed;
            report.message = QStringLiteral("the change did not run");
            break;
        }
        reports << report;
    }
    return reports;
}

bool everyRowWell(const QList<RowReport> &reports)
{
    // True for an empty list. A recorder not found makes it false, and so does a dry run with
    // anything to change.
    for (const RowReport &report : reports) {
        if (report.status != RowStatus::Verified && report.status != RowStatus::Unchanged)
            return false;
    }
    return true;
}

QJsonArray reportToJson(const QList<RowReport> &reports)
{
    QJsonArray array;
    for (const RowReport &report : reports) {
        // QJsonObject keeps its keys sorted, so the order here is not the order in which they are
        // written.
        array.append(QJsonObject{
            {QStringLiteral("line"), report.line},
            {QStringLiteral("mac"), UtilMethod::macToString(report.mac.data())},
            {QStringLiteral("name"), report.name},
            {QStringLiteral("status"), statusName(report.status)},
            {QStringLiteral("before"),
             report.before ? settingsJson(*report.before) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("after"), plannedJson(report.row)},
            {QStringLiteral("seen"),
             report.seen ? settingsJson(*report.seen) : QJsonValue(QJsonValue::Null)},
            {QStringLiteral("message"), report.message},
        });
    }
    return array;
}

QString summaryLine(const QList<RowReport> &reports)
{
    // Sets the order of the parts and also which statuses are counted: one missing here would be
    // in the row total but in no part.
    const RowStatus order[] = {RowStatus::Change,   RowStatus::Verified,  RowStatus::Unchanged,
                               RowStatus::NotFound, RowStatus::Refused,   RowStatus::Unanswered,
                               RowStatus::NotSeen,  RowStatus::Different, RowStatus::Failed};
    QStringList parts;
    for (const RowStatus status : order) {
        qsizetype n = 0;
        for (const RowReport &report : reports)
            n += report.status == status ? 1 : 0;
        if (n > 0)
            parts << QStringLiteral("%1 %2").arg(n).arg(statusName(status));
    }
    // Two verified rows and one not found give "3 rows: 2 verified, 1 not-found"; an empty list
    // gives "0 rows".
    const QString rows = reports.size() == 1 ? QStringLiteral("1 row")
                                             : QStringLiteral("%1 rows").arg(reports.size());
    return parts.isEmpty() ? rows : rows + QStringLiteral(": ") + parts.join(QStringLiteral(", "));
}

} // namespace scoutrel
