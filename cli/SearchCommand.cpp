// scoutrel-cli search: the window's search flow from a terminal.
#include "CommandFrame.h"
#include "CommandHelp.h"
#include "KnownList.h"
#include "MacCache.h"
#include "RecordOutput.h"
#include "SearchOptions.h"
#include "Subcommand.h"
#include "Terminal.h"
#include "flow/RecordExport.h"
#include "flow/SearchFlow.h"
#include "flow/SearchWarnings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTextStream>

namespace scoutrel::cli {

namespace {

// Both requests went to each address.
QString requestsPerSecond(const SearchDevice::PassReport &report)
{
    // Also keeps the division below from meeting a zero duration.
    if (report.sweepMs <= 0)
        return QStringLiteral("all at once");
    // Two requests per address, scaled from milliseconds to seconds: 256 addresses in 2048 ms give
    // 2 * 256 * 1000 / 2048 = 250.
    return QString::number(2.0 * report.targets * 1000.0 / double(report.sweepMs), 'f', 0);
}

} // namespace

// Checks the options, connects handlers to the search flow and then runs the application's event
// loop. The flow ends in found, noDeviceFound or failed; each of these handlers passes its records
// and a provisional exit code through finish(), and hands the code that comes back to
// QCoreApplication::exit(), which makes it the return value of this function.
int runSearch(const QStringList &arguments)
{
    CommandFrame frame(
        QStringLiteral("search"),
        QStringLiteral(
            "Broadcasts both search requests on UDP port 62976 from every network interface that "
            "is\n"
            "up and can broadcast, and lists the recorders whose model name contains \"XRV-\", "
            "one\n"
            "per MAC address, with the interface and local address each answered on. A pass ends\n"
            "when every socket has waited the receive time-out without a new reply; a pass that\n"
            "finds nothing is repeated, up to six passes in all. An interface that fails is named\n"
            "on standard error while the others are searched. When replies were lost to a full\n"
            "receive buffer the pass asks again; if replies are still lost, or the pass stopped "
            "at\n"
            "its bound of recorders or of time, a warning goes to standard error.\n\n"
            "With --target the requests go by unicast to the addresses given instead, 250 a "
            "second,\n"
            "and the pass ends the receive time-out after the last request or reply; it is not "
            "asked\n"
            "again, and it is repeated only while its passes send to 4,096 addresses or fewer in "
            "all\n"
            "(a /24 six times, a /20 once).\n\n"
            "The last column marks a recorder whose address lies outside every network of the\n"
            "interface it answered on (not reachable from this computer), one reached by unicast,\n"
            "and recorders that report the same address (address shared).\n\n"
            "The exit code is 0 when recorders were found (listed on standard output), 1 for\n"
            "\"No device found\", 2 when the search failed (no interface to search on, or on "
            "every\n"
            "one a socket could not be bound or a request not sent).\n\n"
            "The MAC addresses found are kept in %1 for the shell's\n"
            "completion of MAC arguments. Every recorder found becomes known, or has its last\n"
            "record and last-seen time updated, in %2, which keeps\n"
            "the notes of `scoutrel-cli note`; each record carries its note.\n")
            .arg(macCachePath(), KnownRecorders::defaultFilePath()),
        CommandFrame::Features(CommandFrame::Json | CommandFrame::Searches | CommandFrame::Verbose),
        {kExitOk, kExitNotFound, kExitFailed, kExitUsage});
    frame.jsonHelp = QStringLiteral("Print a JSON array of objects with the keys name, ip, "
                                    "netmask, gateway, mac, model, version, dhcp, httpPort, "
                                    "interface, localAddress, reached (broadcast or unicast), "
                                    "onLocalNetwork and sharedAddress (true or false) and note "
                                    "instead of the table; [] when nothing is found.");
    frame.verboseHelp = QStringLiteral("Report every pass on standard error: its rounds, the "
                                       "receive buffer granted and the replies lost.");
    const QCommandLineOption timeout(
        QStringLiteral("receive-timeout-ms"),
        QStringLiteral("How long a socket waits for the next reply before the pass ends, and the "
                       "send time-out (default 6000, the recorders' protocol value)."),
        QStringLiteral("MS"), QStringLiteral("6000"));
    const QCommandLineOption csv(
        QStringLiteral("csv"),
        QStringLiteral("Print CSV with the keys of --json as its header line instead of the "
                       "table, as the window's export writes it (a plan can be made from it)."));
    const QCommandLineOption known(
        QStringLiteral("known"),
        QStringLiteral("Also list the known recorders that were not found, with their last "
                       "record and note; every record then has the keys seen (true or false) "
                       "and lastSeen (RFC 3339)."));
    const QCommandLineOption prometheus(
        QStringLiteral("prometheus"),
        QStringLiteral("Write the outcome to FILE for the node exporter's textfile collector, "
                       "replacing it whole; a file that cannot be written is exit code 2."),
        QStringLiteral("FILE"));
    frame.parser.addOptions({timeout, csv, known, prometheus});
    if (const auto code = frame.parse(arguments))
        return *code;
    QTextStream err(stderr);
    bool timeoutOk = false;
    const int timeoutMs = frame.parser.value(timeout).toInt(&timeoutOk);
    // Text that is no number leaves timeoutOk false. The range also keeps out 0 and negative
    // values; the upper end is ten minutes.
    if (!timeoutOk || timeoutMs <= 0 || timeoutMs > 600000)
        return frame.usage(QStringLiteral("--receive-timeout-ms takes a number of milliseconds "
                                          "from 1 to 600000"));
    if (frame.json() && frame.parser.isSet(csv))
        return frame.usage(QStringLiteral("give --json or --csv, not both"));
    // Checked before the search, so that an empty name does not cost the user a whole run first.
    if (frame.parser.isSet(prometheus) && frame.parser.value(prometheus).isEmpty())
        return frame.usage(QStringLiteral("--prometheus takes the name of a file"));
    const SearchScope *scope = &frame.scope();

    Timing timing;
    // The one option sets both time-outs, as its help text says.
    timing.receiveTimeoutMs = timeoutMs;
    timing.sendTimeoutMs = timeoutMs;
    SearchFlow flow(timing);
    flow.setLocalAddress(scope->localAddress);
    flow.setInterfaceName(scope->interfaceName);
    flow.setTargets(scope->targets);
    warnAboutFailedInterfaces(flow, QStringLiteral("scoutrel-cli search"));
    const bool asJson = frame.json();
    const bool asCsv = frame.parser.isSet(csv);
    const bool withKnown = frame.parser.isSet(known);
    const bool chatty = frame.verbose();
    // The clock, the counter and the other locals are captured by reference in the handlers below.
    // That holds because the handlers run while this function is still inside
    // QCoreApplication::exec().
    QElapsedTimer clock;
    quint64 lost = 0;

    QObject::connect(&flow, &SearchFlow::passStarted, [&](int pass) {
        if (chatty)
            err << "pass " << pass << " of " << flow.passBudget() << "\n" << Qt::flush;
    });
    QObject::connect(&flow, &SearchFlow::passEnded,
                     [&](const SocketError &error, const QList<TKelvaroReply> &records) {
                         const SearchDevice::PassReport &report = flow.lastPassReport();
                         // Added up before the --verbose test, because the metrics need the sum
                         // over the passes in either mode: passes that lost 3 and 2 replies give
                         // 5.
                         lost += report.lostInAll;
                         if (!chatty)
                             return;
                         err << "pass ended: " << records.size() << " recorder(s), error "
                             << error.code << " (" << error.description << ")\n"
                             << "  requests sent " << report.rounds << " time(s); receive buffer "
                             << report.receiveBuffer << " bytes granted; replies lost "
                             << report.lostInAll << " (in the last round " << report.lostInLastRound
                             << ")\n";
                         if (report.targets > 0)
                             err << "  by unicast to " << report.targets << " addresses in "
                                 << QString::number(double(report.sweepMs) / 1000.0, 'f', 2)
                                 << " s (" << requestsPerSecond(report) << " requests a second); "
                                 << report.targetsUnsent << " could not be sent to\n";
                         // The stream buffers, so without this the lines of a pass would not show
                         // up while the next one is running.
                         err.flush();
                     });
    // A search that found something still ends with exit 0 when it warns.
    auto warn = [&] {
        useTextTable();
        for (const QString &warning : searchWarnings(flow.lastPassReport(), timing))
            frame.warn(warning);
    };
    // What the search heard, the known recorders it did not hear (with --known), as the
    // output asks; then the file for Prometheus. The exit code, which a file that could not be
    // written turns into a failure.
    const auto finish = [&](const QList<TKelvaroReply> &records, bool searched, int code) {
        // Taken once, so that the time passed to rememberHeard() and the lastSeen shown for the
        // recorders heard are the same moment.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const OriginLookup originOf = [&flow](const TKelvaroReply &record) {
            return flow.originOf(record);
        };
        QList<QJsonObject> heard = recordsToObjects(records, originOf);
        // This comes before the notes are added: the notes are looked up in the list it returns,
        // which after a search takes in what was just heard.
        const QList<KnownRecorder> knownNow =
            searched ? rememberHeard(frame, heard, now) : readKnown(frame);
        const NoteLookup noteOf = notesOf(knownNow);
        QList<std::pair<QJsonObject, bool>> up;
        // Pairs heard[i] with records[i], so recordsToObjects() has to give one object per record
        // in the same order. `up` gets its copy after the note is set, and without the keys that
        // --known adds.
        for (qsizetype i = 0; i < heard.size(); ++i) {
            heard[i].insert(QStringLiteral("note"), noteOf(records.at(i)));
            up.append({heard.at(i), true});
        }
        // A copy, so that the extra keys and the unheard recorders added below stay out of `heard`
        // and of the metrics' `up`.
        QList<QJsonObject> shown = heard;
        QStringList keys = recordKeys();
        if (withKnown) {
            // These names form the CSV header, so they have to match the keys inserted into the
            // objects below.
            keys << QStringLiteral("seen") << QStringLiteral("lastSeen");
            for (QJsonObject &object : shown) {
                object.insert(QStringLiteral("seen"), true);
                object.insert(QStringLiteral("lastSeen"), localTimeText(now));
            }
            // Keeps a recorder that was heard from being listed a second time as a known one. The
            // MACs are compared as text, so both sides must spell them alike.
            QSet<QString> heardMacs;
            for (const QJsonObject &object : std::as_const(heard))
                heardMacs.insert(object.value(QStringLiteral("mac")).toString());
            for (const KnownRecorder &k : knownNow) {
                if (!heardMacs.contains(k.mac))
                    shown.append(unheardObject(k));
            }
        }
        QTextStream out(stdout);
        // A completed search that found nothing still prints its JSON or CSV, so a script gets an
        // empty array rather than no output. After a failed search without --known, standard
        // output stays empty. The table is left out whenever there is no row for it.
        if (asJson && (searched || withKnown))
            frame.printJson(objectsToJson(shown));
        else if (asCsv && (searched || withKnown))
            out << objectsToCsv(shown, keys);
        else if (!asJson && !asCsv && !shown.isEmpty())
            out << recordObjectsToTable(shown, withKnown);
        out.flush();
        // Written after the listing, so a file that cannot be written costs the exit code but not
        // the output already printed.
        if (frame.parser.isSet(prometheus)) {
            SearchMetrics metrics = searchMetrics(up, knownNow);
            // Counts the records of this search, not `shown`, which with --known may also hold
            // recorders that did not answer.
            metrics.found = records.size();
            metrics.durationSeconds = double(clock.elapsed()) / 1000.0;
            metrics.repliesLost = lost;
            metrics.searched = searched;
            QString why;
            const QString path = frame.parser.value(prometheus);
            // This failure replaces the code passed in: a search that found recorders then ends
            // with 2 instead of 0.
            if (!writePrometheusFile(path, metrics, &why))
                return frame.fail(kExitFailed,
                                  QStringLiteral("cannot write %1: %2").arg(path, why));
        }
        return code;
    };
    QObject::connect(&flow, &SearchFlow::found, [&](const QList<TKelvaroReply> &records) {
        writeMacCache(records);
        warn();
        QCoreApplication::exit(finish(records, true, kExitOk));
    });
    QObject::connect(&flow, &SearchFlow::noDeviceFound, [&] {
        // A search that heard nothing writes the cache as well, with an empty list; the handler
        // for a failed search does not touch it.
        writeMacCache({});
        warn();
        err << "No device found\n" << Qt::flush;
        QCoreApplication::exit(finish({}, true, kExitNotFound));
    });
    QObject::connect(&flow, &SearchFlow::failed, [&](const SocketError &error) {
        // The message is printed first and its code handed to finish(), so that --known and
        // --prometheus still have their effect after a failed search.
        const int code =
            frame.fail(kExitFailed, QStringLiteral("the search failed: ") + error.description);
        QCoreApplication::exit(finish({}, false, code));
    });
    // Started after the handlers are connected and right before the search, so the reported
    // duration covers the search and the work up to the metrics, not the parsing of options.
    clock.start();
    flow.performReadyToSearch();
    return QCoreApplication::exec();
}

} // namespace scoutrel::cli
