// scoutrel-cli watch: the live list from a terminal, one line per recorder that appears,
// changes, goes missing or comes back.
#include "CommandFrame.h"
#include "KnownList.h"
#include "RecordOutput.h"
#include "SearchOptions.h"
#include "StopSignals.h"
#include "Subcommand.h"
#include "Terminal.h"
#include "flow/LiveList.h"
#include "flow/RecordExport.h"
#include "flow/SearchFlow.h"
#include "flow/SearchWarnings.h"
#include "support/TerminalText.h"
#include "support/UtilMethod.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QTextStream>
#include <QTimer>

#include <cmath>

namespace scoutrel::cli {

namespace {

constexpr double kDefaultIntervalSeconds = 5;
// One day, or 86400000 ms after conversion, which fits the int that QTimer takes. The help and the
// usage error spell out the same limit and have to change with it.
constexpr double kLongestIntervalSeconds = 86400;

// Numbers are shown whole; one with a fraction would become 0, the default of toInteger. Text was
// sent by a recorder, so it goes through printable before it reaches the terminal.
QString valueText(const QJsonValue &value)
{
    return value.isDouble() ? QString::number(value.toInteger()) : printable(value.toString());
}

// "2026-01-02T10:00:00+01:00 changed 00:11:22:33:44:55 Lobby 10.77.0.61: ip 10.77.0.50 ->
// 10.77.0.61".
QString eventLine(const LiveEvent &event, const QJsonObject &record)
{
    // All five texts are given to a single arg call, which fills the places in one pass. Chained
    // calls would treat a "%1" inside a recorder's name as another place to fill.
    QString line = QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(localTimeText(event.time), eventName(event.kind),
                            record.value(QStringLiteral("mac")).toString(),
                            valueText(record.value(QStringLiteral("name"))),
                            record.value(QStringLiteral("ip")).toString());
    QStringList changes;
    for (const FieldChange &change : event.changes)
        changes << QStringLiteral("%1 %2 -> %3")
                       .arg(change.key, valueText(change.before), valueText(change.after));
    if (!changes.isEmpty())
        line += QStringLiteral(": ") + changes.join(QStringLiteral(", "));
    // The event's own time is when the absence was decided; lastSeen tells when the recorder was
    // last heard, which is earlier.
    if (event.kind == LiveEvent::Kind::Missing)
        line += QStringLiteral(" (last seen %1)").arg(localTimeText(event.lastSeen));
    const QString note = record.value(QStringLiteral("note")).toString();
    if (!note.isEmpty())
        line += QStringLiteral(" [%1]").arg(printable(note));
    return line;
}

// The record is the state the event reports, built by the caller with its note and marks; mac is
// repeated at the top level so that a reader can sort events without opening the record.
QByteArray eventJson(const LiveEvent &event, const QJsonObject &record)
{
    QJsonObject object{{QStringLiteral("event"), eventName(event.kind)},
                       {QStringLiteral("time"), localTimeText(event.time)},
                       {QStringLiteral("mac"), record.value(QStringLiteral("mac"))},
                       {QStringLiteral("record"), record}};
    if (event.kind == LiveEvent::Kind::Changed) {
        QJsonObject before;
        QJsonObject after;
        for (const FieldChange &change : event.changes) {
            before.insert(change.key, change.before);
            after.insert(change.key, change.after);
        }
        object.insert(QStringLiteral("before"), before);
        object.insert(QStringLiteral("after"), after);
    }
    if (event.kind == LiveEvent::Kind::Missing)
        object.insert(QStringLiteral("lastSeen"), localTimeText(event.lastSeen));
    // Compact output has no line breaks of its own, so the one added here makes each event exactly
    // one line.
    return escapeUnsafeInJson(QJsonDocument(object).toJson(QJsonDocument::Compact)) + '\n';
}

} // namespace

// The watch is a cycle inside the event loop: performStartSearch runs a pass, passEnded reports it
// and starts the timer, and the timer starts the next pass. The state between passes lives in
// locals that the lambdas hold by reference, which works because exec is called from this same
// function.
int runWatch(const QStringList &arguments)
{
    CommandFrame frame(
        QStringLiteral("watch"),
        QStringLiteral(
            "Searches again and again, as search does but one pass at a time, and prints one line\n"
            "per change since the watch began: a recorder that appeared (every recorder of the\n"
            "first pass), one that changed (the fields before and after), one missing (not heard\n"
            "in the last two passes) and one back (heard again after that). Recorders are told\n"
            "apart by MAC. The next pass starts --interval seconds after the last one ended; a\n"
            "pass that finds nothing is just an empty pass. It ends on SIGINT (Ctrl+C) or\n"
            "SIGTERM, or after --passes passes, with exit code 0.\n\n"
            "A first pass that fails (no interface to search on, no socket) ends it with exit\n"
            "code 2; a later one is warned of on standard error and counts for no recorder: only\n"
            "passes that searched can miss one. Every pass updates the known recorders in\n"
            "%1 as search does.\n")
            .arg(KnownRecorders::defaultFilePath()),
        CommandFrame::Features(CommandFrame::Json | CommandFrame::Searches | CommandFrame::Verbose),
        {kExitOk, kExitFailed, kExitUsage});
    frame.jsonHelp = QStringLiteral(
        "Print one JSON object per line and event: event (appeared, changed, missing, back), "
        "time (RFC 3339 with this computer's offset), mac, and record with the keys of search "
        "--json; changed adds before and after (the fields that changed), missing lastSeen.");
    frame.verboseHelp = QStringLiteral("Report every pass on standard error: the recorders "
                                       "heard, its rounds and the replies lost.");
    // Every line is an event; with nothing to say there is no line, not an empty array.
    frame.jsonWhenNothing.clear();
    const QCommandLineOption interval(
        QStringLiteral("interval"),
        QStringLiteral("Seconds from the end of a pass to the start of the next, from 0 to 86400 "
                       "(default 5; fractions allowed)."),
        QStringLiteral("S"), QString::number(kDefaultIntervalSeconds));
    const QCommandLineOption passes(QStringLiteral("passes"),
                                    QStringLiteral("End after N passes (default: never)."),
                                    QStringLiteral("N"));
    const QCommandLineOption prometheus(
        QStringLiteral("prometheus"),
        QStringLiteral("After every pass, write FILE for the node exporter's textfile collector, "
                       "replacing it whole; a recorder is up until it counts as missing."),
        QStringLiteral("FILE"));
    const QCommandLineOption timeout(
        QStringLiteral("receive-timeout-ms"),
        QStringLiteral("How long a socket waits for the next reply before the pass ends, and the "
                       "send time-out (default 6000, the recorders' protocol value)."),
        QStringLiteral("MS"), QStringLiteral("6000"));
    frame.parser.addOptions({interval, passes, prometheus, timeout});
    if (const auto code = frame.parse(arguments))
        return *code;

    bool ok = false;
    const double seconds = frame.parser.value(interval).toDouble(&ok);
    if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > kLongestIntervalSeconds)
        return frame.usage(QStringLiteral("--interval takes a number of seconds from 0 to 86400"));
    // Rounded to whole milliseconds: 2.5 becomes 2500, and 0.0004 becomes 0, a next pass without a
    // wait.
    const int intervalMs = int(std::lround(seconds * 1000));
    // 0 means no limit. It cannot be confused with user input, since --passes refuses anything
    // below 1.
    int passLimit = 0;
    if (frame.parser.isSet(passes)) {
        passLimit = frame.parser.value(passes).toInt(&ok);
        if (!ok || passLimit < 1)
            return frame.usage(QStringLiteral("--passes takes a number of passes from 1"));
    }
    const int timeoutMs = frame.parser.value(timeout).toInt(&ok);
    if (!ok || timeoutMs <= 0 || timeoutMs > 600000)
        return frame.usage(QStringLiteral("--receive-timeout-ms takes a number of milliseconds "
                                          "from 1 to 600000"));
    const QString prometheusPath = frame.parser.value(prometheus);
    // writeMetrics takes an empty path to mean that no file is wanted, so an empty name given on
    // purpose has to be refused here or it would be ignored in silence.
    if (frame.parser.isSet(prometheus) && prometheusPath.isEmpty())
        return frame.usage(QStringLiteral("--prometheus takes the name of a file"));

    // Installed after the argument checks, so a usage error leaves the signal handlers alone, and
    // before the first search, so that a stop during that pass already goes through the event
    // loop.
    StopSignals stop;
    if (!stop.ready())
        return frame.fail(kExitFailed,
                          QStringLiteral("cannot take SIGINT and SIGTERM: ") + stop.error());
    // Ends exec at once with success; a pass still under way is not waited for.
    QObject::connect(&stop, &StopSignals::stopRequested,
                     [](int) { QCoreApplication::exit(kExitOk); });

    Timing timing;
    timing.receiveTimeoutMs = timeoutMs;
    timing.sendTimeoutMs = timeoutMs;
    SearchFlow flow(timing);
    flow.setLocalAddress(frame.scope().localAddress);
    flow.setInterfaceName(frame.scope().interfaceName);
    warnAboutFailedInterfaces(flow, frame.command());
    LiveList live;
    QTimer next;
    // Single shot, because the interval counts from the end of a pass. A repeating timer would
    // also fire while a long pass is running.
    next.setSingleShot(true);
    next.setTimerType(Qt::PreciseTimer);
    QElapsedTimer passClock;
    int passesEnded = 0;
    // The sum over the whole watch, for the metrics file; the verbose line shows the number of the
    // one pass.
    quint64 lost = 0;
    QStringList lastWarnings;
    QSet<QString> storeWarnings; // said once per watch
    QString lastFailure;
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Called after failed and successful passes alike, so the file stays current and its searched
    // value tells the two apart.
    const auto writeMetrics = [&](qsizetype found, bool searched,
                                  const QList<KnownRecorder> &known) {
        if (prometheusPath.isEmpty())
            return;
        QList<std::pair<QJsonObject, bool>> rows;
        // Every row the list still watches is written, with false as the second value once it
        // counts as missing.
        for (const LiveRow &row : live.rows())
            rows.append({recordToJson(row.record, row.origin), !row.isMissing()});
        SearchMetrics metrics = searchMetrics(rows, known);
        // The rows include recorders this pass did not hear, so the number heard is set from the
        // pass itself: with three watched and two answering, found is 2.
        metrics.found = found;
        // The clock restarts with each pass, so the wait between passes is not part of the
        // duration.
        metrics.durationSeconds = double(passClock.elapsed()) / 1000.0;
        metrics.repliesLost = lost;
        metrics.searched = searched;
        QString why;
        // A file that cannot be written is warned of and the watch goes on.
        if (!writePrometheusFile(prometheusPath, metrics, &why))
            frame.warn(QStringLiteral("cannot write %1: %2").arg(prometheusPath, why));
    };

    QObject::connect(
        &flow, &SearchFlow::passEnded,
        [&](const SocketError &error, const QList<TKelvaroReply> &records) {
            // Counted before the outcome is looked at, so failed passes use up --passes too.
            ++passesEnded;
            const SearchDevice::PassReport &report = flow.lastPassReport();
            lost += report.lostInAll;
            // A pass normally ends when a socket has waited its time without another reply, so the
            // receive time-out is the good outcome and any other error a failure.
            if (!error.isReceiveTimeout()) {
                // Returns without starting the timer, so no second pass is queued while the loop
                // is ending.
                if (passesEnded == 1) {
                    QCoreApplication::exit(frame.fail(
                        kExitFailed, QStringLiteral("the search failed: ") + error.description));
                    return;
                }
                // The same failure in consecutive passes is said once. A pass that searched clears
                // lastFailure, so a failure that returns later is said again.
                if (error.description != lastFailure)
                    frame.warn(QStringLiteral("pass %1 failed: %2")
                                   .arg(passesEnded)
                                   .arg(error.description));
                lastFailure = error.description;
                // live is left untouched, so recorders keep their state and none is counted as
                // missed. The known list is read for the metrics, not updated.
                writeMetrics(0, false, readKnown(frame));
            } else {
                lastFailure.clear();
                // The same warning pass after pass is said once, until it changes.
                const QStringList warnings = searchWarnings(report, timing);
                // The whole list is compared: when one warning is added, all of them are said
                // again. A pass without warnings empties lastWarnings, so a later return is
                // reported.
                if (warnings != lastWarnings) {
                    for (const QString &warning : warnings)
                        frame.warn(warning);
                }
                lastWarnings = warnings;
                // One time for the whole pass, so the events and the stored known recorders agree.
                const QDateTime now = QDateTime::currentDateTimeUtc();
                const OriginLookup originOf = [&flow](const TKelvaroReply &record) {
                    return flow.originOf(record);
                };
                // Compares the pass with the rows kept so far and updates them. It has to come
                // before the verbose line and writeMetrics, which both read live.rows().
                const QList<LiveEvent> events = live.takePass(records, now, originOf);
                const QList<RecordMarks> marks = currentMarks(records, originOf);
                // marks runs parallel to records by index, while events come in their own order
                // and may concern recorders not heard now. Keying by MAC lets each event find its
                // marks.
                QHash<QString, RecordMarks> marksByMac;
                for (qsizetype i = 0; i < records.size(); ++i)
                    marksByMac.insert(UtilMethod::macToString(records[i].mac), marks.value(i));
                // Takes everything heard, not just what changed, so a quiet pass still refreshes
                // the stored recorders. The list it returns supplies the notes below and the
                // metrics.
                const QList<KnownRecorder> known = rememberHeard(
                    frame, recordsToObjects(records, originOf, {}, marks), now, &storeWarnings);
                const NoteLookup noteOf = notesOf(known);
                for (const LiveEvent &event : events) {
                    // A recorder gone keeps the marks of no pass: those of a record alone.
                    const QJsonObject record =
                        recordToJson(event.record, event.origin, noteOf(event.record),
                                     marksByMac.value(UtilMethod::macToString(event.record.mac)));
                    if (frame.json())
                        out << eventJson(event, record);
                    else
                        out << eventLine(event, record) << '\n';
                }
                // Flushed once per pass, so a reader on a pipe gets the events now and not when
                // the buffer fills.
                out.flush();
                // On standard error, which keeps standard output to events alone.
                if (frame.verbose())
                    err << "pass " << passesEnded << ": " << records.size()
                        << " recorder(s) heard, " << live.rows().size()
                        << " watched; requests sent " << report.rounds << " time(s), replies lost "
                        << report.lostInAll << '\n'
                        << Qt::flush;
                writeMetrics(records.size(), true, known);
            }
            // Reached after successful and failed passes. With --passes 3 the third one ends the
            // watch here, before the timer is started, so there is no last wait.
            if (passLimit > 0 && passesEnded >= passLimit) {
                QCoreApplication::exit(kExitOk);
                return;
            }
            // The interval begins here, at the end of the pass, so passes cannot overlap. With 0
            // the next one starts as soon as control is back in the event loop.
            next.start(intervalMs);
        });
    QObject::connect(&next, &QTimer::timeout, [&] {
        // Started before the search so that the duration covers the whole pass.
        passClock.start();
        flow.performStartSearch();
    });
    // performStartSearch alone, never performReadyToSearch: the flow keeps no retries, so a
    // pass that finds nobody is an empty pass and the next one waits its interval.
    Q_ASSERT(flow.retriesLeft() == 0);
    // The first pass begins directly instead of through the timer, so it does not wait an
    // interval. The connections above are in place by now, so its end is noticed.
    passClock.start();
    flow.performStartSearch();
    // Returns the code given to QCoreApplication::exit by the signal, the pass limit or a failed
    // first pass.
    return QCoreApplication::exec();
}

} // namespace scoutrel::cli
