// scoutrel-cli check: the site against its plan, as a monitoring plugin.
#include "CommandFrame.h"
#include "KnownList.h"
#include "RecorderSearch.h"
#include "Subcommand.h"
#include "flow/LocalNetwork.h"
#include "flow/SiteCheck.h"
#include "support/UtilMethod.h"

#include <QFile>
#include <QTextStream>

#include <limits>

namespace scoutrel::cli {

namespace {

// Turns a check result into what a plugin caller gets: the line on standard output and, as the
// return value, the state's own number. The numbering of the state type is therefore the exit
// code, and changing it changes what the monitoring system sees.
int answer(const CheckResult &result)
{
    QTextStream(stdout) << result.line << '\n';
    return int(result.state);
}

// Gives 0 when the option is absent, its value when that is a whole number from 0, and nothing
// when it is not. Only in the last case is *why written, so the caller may read it only after an
// empty result.
std::optional<int> threshold(const CommandFrame &frame, const QCommandLineOption &option,
                             QString *why)
{
    if (!frame.parser.isSet(option))
        return 0;
    bool ok = false;
    const int value = frame.parser.value(option).toInt(&ok);
    // toInt clears ok for text, for an empty value and for a number too large for int; a negative
    // number converts well and needs the second test.
    if (!ok || value < 0) {
        *why =
            QStringLiteral("--%1 takes a number of recorders from 0").arg(option.names().first());
        return std::nullopt;
    }
    return value;
}

} // namespace

int runCheck(const QStringList &arguments)
{
    CommandFrame frame(
        QStringLiteral("check"),
        QStringLiteral(
            "Searches for the recorders that FILE names and prints one line in the\n"
            "monitoring-plugin convention, for Nagios, Icinga, Zabbix and the like:\n"
            "  SCOUTREL OK - 12 of 12 recorders found | found=12;;;0;12 missing=0;0;0;0;12 "
            "off_plan=0;;;0;12\n"
            "The line names the recorders missing and those found on other settings than FILE\n"
            "gives them (dhcp, ip, netmask, gateway: the columns a plan has; an address is not\n"
            "compared for a recorder planned on DHCP). FILE is a plan or an export keyed by\n"
            "mac: CSV with a header line (search --csv, the window's CSV export) or a JSON array\n"
            "(search --json, the window's JSON export). The search ends as soon as every\n"
            "recorder of FILE has answered, and goes on otherwise, up to six passes, so a missing\n"
            "one makes the check last six passes (36 seconds with the protocol's receive\n"
            "time-out). Every recorder found updates the known recorders as search does; a\n"
            "recorder FILE gives no name is named from them.\n\n"
            "As the plugin convention reads a threshold N: WARNING when more than --warning\n"
            "recorders are missing, or any is off its plan; CRITICAL when more than --critical\n"
            "are missing. Both are 0 unless given, so one missing recorder is CRITICAL.\n\n") +
            monitoringExitCodesHelp(),
        CommandFrame::Features(CommandFrame::Searches), {});
    const QCommandLineOption expect(
        QStringLiteral("expect"),
        QStringLiteral("The plan or export that names the recorders the site should have."),
        QStringLiteral("FILE"));
    const QCommandLineOption warning(QStringLiteral("warning"),
                                     QStringLiteral("WARNING when more than N recorders are "
                                                    "missing (default 0)."),
                                     QStringLiteral("N"));
    const QCommandLineOption critical(QStringLiteral("critical"),
                                      QStringLiteral("CRITICAL when more than N recorders are "
                                                     "missing (default 0)."),
                                      QStringLiteral("N"));
    const QCommandLineOption timeout(
        QStringLiteral("receive-timeout-ms"),
        QStringLiteral("How long a socket waits for the next reply before the pass ends, and the "
                       "send time-out (default 6000, the recorders' protocol value)."),
        QStringLiteral("MS"), QStringLiteral("6000"));
    frame.parser.addOptions({expect, warning, critical, timeout});
    // A monitoring system reads the first line of standard output and the exit code alone:
    // whatever stops the check, it is UNKNOWN there; the reason also goes to standard error.
    const auto unknown = [&](const QString &why) {
        // The code that fail returns is dropped on purpose: the exit code has to be the state of
        // unknownCheck, not kExitUsage.
        frame.fail(kExitUsage, why);
        return answer(unknownCheck(why));
    };
    if (const auto code = frame.parse(arguments)) {
        // A parse that ends the command with success leaves no check to report, so no plugin line
        // is printed and the code goes back as it is.
        if (*code == kExitOk)
            return kExitOk;
        return answer(unknownCheck(QStringLiteral("a wrong command line (see scoutrel-cli check "
                                                  "--help)")));
    }
    if (!frame.parser.isSet(expect))
        return unknown(QStringLiteral("--expect FILE is needed"));
    QString why;
    const std::optional<int> warnAt = threshold(frame, warning, &why);
    // --critical is read only when --warning was good. A bad --warning thus leaves criticalAt
    // empty too, so the one test below covers both options and why still holds the first problem.
    const std::optional<int> criticalAt = warnAt ? threshold(frame, critical, &why) : std::nullopt;
    if (!criticalAt)
        return unknown(why);
    // Equal thresholds pass. Since an absent option counts as 0, --warning 2 without --critical is
    // refused here: 0 is less than 2.
    if (*criticalAt < *warnAt)
        return unknown(QStringLiteral("--critical is less than --warning"));
    bool ok = false;
    const int timeoutMs = frame.parser.value(timeout).toInt(&ok);
    if (!ok || timeoutMs <= 0 || timeoutMs > 600000)
        return unknown(QStringLiteral("--receive-timeout-ms takes a number of milliseconds from 1 "
                                      "to 600000"));

    const QString path = frame.parser.value(expect);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unknown(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    // Asking for one byte more than the limit bounds the memory used, and a file that is too long
    // arrives longer than the limit instead of cut to a length that looks complete.
    const ExpectedSite site = readExpectedSite(file.read(kExpectedFileByteLimit + 1));
    if (!site.error.isEmpty())
        return unknown(QStringLiteral("%1: %2").arg(path, site.error));

    QList<Mac> sought;
    for (const ExpectedRecorder &row : site.recorders) {
        Mac mac{};
        UtilMethod::StringToMac(row.mac, mac.data());
        sought.append(mac);
    }
    Timing timing;
    timing.receiveTimeoutMs = timeoutMs;
    timing.sendTimeoutMs = timeoutMs;
    // The sought addresses let the search stop early. A failed search has to end as UNKNOWN:
    // carried on, its lack of answers would look like missing recorders.
    const SearchResult search = searchAll(frame.command(), timing, frame.scope(), sought);
    if (search.failed)
        return unknown(QStringLiteral("the search failed: ") + search.error.description);

    // Marks, origins and records belong together by index. The loop below reads the first two with
    // value(i), which gives a default instead of failing when a list is shorter.
    const QList<RecordMarks> marks =
        markRecords(search.records, search.origins, broadcastInterfaces());
    QList<QJsonObject> heard;
    for (qsizetype i = 0; i < search.records.size(); ++i)
        heard.append(
            recordToJson(search.records.at(i), search.origins.value(i), QString(), marks.value(i)));
    // Comes before the naming loop, because the list returned here is where that loop looks up
    // names.
    const QList<KnownRecorder> known = rememberHeard(frame, heard, QDateTime::currentDateTimeUtc());
    QList<ExpectedRecorder> expected = site.recorders;
    for (ExpectedRecorder &row : expected) {
        // A name in FILE wins over the remembered one. A row without either stays nameless. The
        // pointer is used only within this pass, while known is unchanged.
        const KnownRecorder *k = row.name.isEmpty() ? findKnown(known, row.mac) : nullptr;
        if (k)
            row.name = k->record.value(QStringLiteral("name")).toString();
    }
    // By the rule in the help, with nothing off plan and thresholds 1 and 3: one missing recorder
    // is OK, two or three are WARNING, four are CRITICAL.
    return answer(checkSite(expected, search.records, CheckThresholds{*warnAt, *criticalAt}));
}

} // namespace scoutrel::cli
