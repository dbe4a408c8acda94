/*
 * Matches planned recorders against the replies of a search by MAC text and condenses the outcome
 * into a state and one line of plugin output. checkSite() walks the plan in its own order, puts
 * each row among the missing or the found, and lets differences() decide whether a found one is
 * off plan. The counts choose the state, and label(), listed() and perfData() supply the pieces of
 * the line. Nothing is kept between calls.
 */
#include "flow/SiteCheck.h"

#include "discovery/DeviceRecord.h"
#include "support/TerminalText.h"
#include "support/UtilMethod.h"

#include <QHash>

namespace scoutrel {

namespace {

// A text of the plugin's line: one line, no control characters, and no '|', which would
// start the performance data.
QString lineText(const QString &text)
{
    return terminalSafe(text).replace(u'|', u'/');
}

QString label(const ExpectedRecorder &row)
{
    // Both texts go in by one arg() call, so a "%2" inside a name is not taken for a place marker.
    return row.name.isEmpty() ? row.mac
                              : QStringLiteral("%1 (%2)").arg(lineText(row.name), row.mac);
}

QString listed(const QStringList &items)
{
    QString text = items.mid(0, kCheckNamesListed).join(QStringLiteral(", "));
    // Twelve items give ten names and " and 2 more".
    if (items.size() > kCheckNamesListed)
        text += QStringLiteral(" and %1 more").arg(items.size() - kCheckNamesListed);
    return text;
}

// What differs from the row's planned settings: "ip 10.77.0.61 instead of 10.77.0.60".
QStringList differences(const ExpectedRecorder &row, const TKelvaroReply &record)
{
    QStringList out;
    // Only the value 1 counts as DHCP; a plan that leaves the choice open is not compared on it.
    const bool dhcp = record.dhcp == 1;
    if (row.dhcp && *row.dhcp != dhcp)
        out << QStringLiteral("%1 instead of %2")
                   .arg(dhcp ? QStringLiteral("DHCP") : QStringLiteral("fixed"),
                        *row.dhcp ? QStringLiteral("DHCP") : QStringLiteral("fixed"));
    // A row that leaves dhcp open still has its addresses compared, and so does one planned as
    // fixed whose recorder uses DHCP.
    if (row.dhcp.value_or(false))
        return out; // an address from DHCP is whatever the server gives
    // The pairs refer to the row's strings and the record's bytes without copying them; names must
    // keep the same order.
    const std::pair<const QString &, const quint8 *> fields[] = {
        {row.ip, record.ip}, {row.netmask, record.netmask}, {row.gateway, record.gateway}};
    const char *names[] = {"ip", "netmask", "gateway"};
    for (int i = 0; i < 3; ++i) {
        const QString now = UtilMethod::ipToString(fields[i].second);
        // An empty planned field is not checked. The comparison is of text, so the plan has to
        // spell an address just as ipToString() does.
        if (!fields[i].first.isEmpty() && fields[i].first != now)
            out << QStringLiteral("%1 %2 instead of %3")
                       .arg(QLatin1String(names[i]), now, fields[i].first);
    }
    return out;
}

QString perfData(int found, int missing, int offPlan, int expected, const CheckThresholds &t)
{
    // Each figure reads value;warning;critical;minimum;maximum. With 11 of 12 found, none off plan
    // and both thresholds 0: "found=11;;;0;12 missing=1;0;0;0;12 off_plan=0;;;0;12".
    return QStringLiteral("found=%1;;;0;%4 missing=%2;%5;%6;0;%4 off_plan=%3;;;0;%4")
        .arg(found)
        .arg(missing)
        .arg(offPlan)
        .arg(expected)
        .arg(t.warning)
        .arg(t.critical);
}

} // namespace

QString checkStateName(CheckState state)
{
    switch (state) {
    case CheckState::Ok:
        return QStringLiteral("OK");
    case CheckState::Warning:
        return QStringLiteral("WARNING");
    case CheckState::Critical:
        return QStringLiteral("CRITICAL");
    case CheckState::Unknown:
        break;
    }
    return QStringLiteral("UNKNOWN");
}

CheckResult unknownCheck(const QString &why)
{
    // The counts stay 0 and no performance data follows, since nothing was compared.
    CheckResult result;
    result.state = CheckState::Unknown;
    result.line = QStringLiteral("SCOUTREL UNKNOWN - ") + lineText(why);
    return result;
}

CheckResult checkSite(const QList<ExpectedRecorder> &expected, const QList<TKelvaroReply> &found,
                      const CheckThresholds &thresholds)
{
    // The values point into `found`, which must stay unchanged while the table is in use. Of two
    // replies with the same MAC the later one counts.
    QHash<QString, const TKelvaroReply *> byMac;
    for (const TKelvaroReply &record : found)
        byMac.insert(UtilMethod::macToString(record.mac), &record);
    CheckResult result;
    QStringList missing;
    QStringList offPlan;
    for (const ExpectedRecorder &row : expected) {
        const TKelvaroReply *record = byMac.value(row.mac);
        if (!record) {
            missing << label(row);
            continue;
        }
        ++result.found;
        // Works on a copy, so that a row without a name can borrow the one the recorder reports.
        ExpectedRecorder named = row;
        if (named.name.isEmpty())
            named.name = textField(record->nvrName);
        const QStringList differs = differences(row, *record);
        if (!differs.isEmpty())
            offPlan << label(named) + QStringLiteral(": ") + differs.join(QStringLiteral(" and "));
    }
    result.missing = int(missing.size());
    result.offPlan = int(offPlan.size());
    // Critical is tested first, and both comparisons are strict: with warning 1 and critical 3,
    // three missing recorders are a warning and four are critical.
    if (result.missing > thresholds.critical)
        result.state = CheckState::Critical;
    else if (result.missing > thresholds.warning || result.offPlan > 0)
        result.state = CheckState::Warning;
    else
        result.state = CheckState::Ok;

    // Counts plan rows, so found and missing always add up to it; off-plan recorders are among the
    // found.
    const int total = int(expected.size());
    QString text = QStringLiteral("SCOUTREL %1 - %2 of %3 recorders found")
                       .arg(checkStateName(result.state))
                       .arg(result.found)
                       .arg(total);
    if (!missing.isEmpty())
        text += QStringLiteral("; missing: ") + listed(missing);
    if (!offPlan.isEmpty())
        text += QStringLiteral("; not as planned: ") + listed(offPlan);
    result.line = text + QStringLiteral(" | ") +
                  perfData(result.found, result.missing, result.offPlan, total, thresholds);
    return result;
}

} // namespace scoutrel
