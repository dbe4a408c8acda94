// scoutrel-cli search: the window's search flow from a terminal.
#include "CommandHelp.h"
#include "MacCache.h"
#include "RecordOutput.h"
#include "SearchOptions.h"
#include "Subcommand.h"

#include "CommandFrame.h"
#include "Terminal.h"

#include "flow/RecordExport.h"
#include "flow/SearchFlow.h"
#include "flow/SearchWarnings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace scoutrel::cli {

namespace {

// Both requests went to each address.
QString requestsPerSecond(const SearchDevice::PassReport &report)
{
    if (report.sweepMs <= 0)
        return QStringLiteral("all at once");
    return QString::number(2.0 * report.targets * 1000.0 / double(report.sweepMs), 'f', 0);
}

}  // namespace

int runSearch(const QStringList &arguments)
{
    CommandFrame frame(
        QStringLiteral("search"),
        QStringLiteral(
            "Broadcasts both search requests on UDP port 62976 from every network interface that is\n"
            "up and can broadcast, and lists the recorders whose model name contains \"XRV-\", one\n"
            "per MAC address, with the interface and local address each answered on. A pass ends\n"
            "when every socket has waited the receive time-out without a new reply; a pass that\n"
            "finds nothing is repeated, up to six passes in all. An interface that fails is named\n"
            "on standard error while the others are searched. When replies were lost to a full\n"
            "receive buffer the pass asks again; if replies are still lost, or the pass stopped at\n"
            "its bound of recorders or of time, a warning goes to standard error.\n\n"
            "With --target the requests go by unicast to the addresses given instead, 250 a second,\n"
            "and the pass ends the receive time-out after the last request or reply; it is not asked\n"
            "again, and it is repeated only while its passes send to 4,096 addresses or fewer in all\n"
            "(a /24 six times, a /20 once).\n\n"
            "The last column marks a recorder whose address lies outside every network of the\n"
            "interface it answered on (not reachable from this computer), one reached by unicast,\n"
            "and recorders that report the same address (address shared).\n\n"
            "The exit code is 0 when recorders were found (listed on standard output), 1 for\n"
            "\"No device found\", 2 when the search failed (no interface to search on, or on every\n"
            "one a socket could not be bound or a request not sent).\n\n"
            "The MAC addresses found are kept in %1 for the shell's\n"
            "completion of MAC arguments.\n")
            .arg(macCachePath()),
        CommandFrame::Features(CommandFrame::Json | CommandFrame::Searches | CommandFrame::Verbose),
        {kExitOk, kExitNotFound, kExitFailed, kExitUsage});
    frame.jsonHelp = QStringLiteral("Print a JSON array of objects with the keys name, ip, "
                                    "netmask, gateway, mac, model, version, dhcp, httpPort, "
                                    "interface, localAddress, reached (broadcast or unicast), "
                                    "onLocalNetwork and sharedAddress (true or false) instead "
                                    "of the table.");
    frame.verboseHelp = QStringLiteral("Report every pass on standard error: its rounds, the "
                                       "receive buffer granted and the replies lost.");
    const QCommandLineOption timeout(
        QStringLiteral("receive-timeout-ms"),
        QStringLiteral("How long a socket waits for the next reply before the pass ends, and the "
                       "send time-out (default 6000, the recorders' protocol value)."),
        QStringLiteral("MS"), QStringLiteral("6000"));
    frame.parser.addOption(timeout);
    if (const auto code = frame.parse(arguments))
        return *code;
    QTextStream err(stderr);
    bool timeoutOk = false;
    const int timeoutMs = frame.parser.value(timeout).toInt(&timeoutOk);
    if (!timeoutOk || timeoutMs <= 0 || timeoutMs > 600000)
        return frame.usage(QStringLiteral("--receive-timeout-ms takes a number of milliseconds "
                                          "from 1 to 600000"));
    const SearchScope *scope = &frame.scope();

    Timing timing;
    timing.receiveTimeoutMs = timeoutMs;
    timing.sendTimeoutMs = timeoutMs;
    SearchFlow flow(timing);
    flow.setLocalAddress(scope->localAddress);
    flow.setInterfaceName(scope->interfaceName);
    flow.setTargets(scope->targets);
    warnAboutFailedInterfaces(flow, QStringLiteral("scoutrel-cli search"));
    const bool asJson = frame.json();
    const bool chatty = frame.verbose();

    QObject::connect(&flow, &SearchFlow::passStarted, [&](int pass) {
        if (chatty)
            err << "pass " << pass << " of " << flow.passBudget() << "\n" << Qt::flush;
    });
    QObject::connect(&flow, &SearchFlow::passEnded,
                     [&](const SocketError &error, const QList<TKelvaroReply> &records) {
                         if (!chatty)
                             return;
                         const SearchDevice::PassReport &report = flow.lastPassReport();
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
                         err.flush();
                     });
    // A search that found something still ends with exit 0 when it warns.
    auto warn = [&] {
        useTextTable();
        for (const QString &warning : searchWarnings(flow.lastPassReport(), timing))
            frame.warn(warning);
    };
    QObject::connect(&flow, &SearchFlow::found, [&](const QList<TKelvaroReply> &records) {
        writeMacCache(records);
        warn();
        QTextStream out(stdout);
        const OriginLookup originOf = [&flow](const TKelvaroReply &record) {
            return flow.originOf(record);
        };
        const QList<RecordMarks> marks = currentMarks(records, originOf);
        if (asJson)
            out << scoutrel::recordsToJson(records, originOf, marks);
        else
            out << recordsToTable(records, originOf, marks);
        out.flush();
        QCoreApplication::exit(kExitOk);
    });
    QObject::connect(&flow, &SearchFlow::noDeviceFound, [&] {
        writeMacCache({});
        warn();
        err << "No device found\n" << Qt::flush;
        QCoreApplication::exit(kExitNotFound);
    });
    QObject::connect(&flow, &SearchFlow::failed, [&](const SocketError &error) {
        QCoreApplication::exit(
            frame.fail(kExitFailed, QStringLiteral("the search failed: ") + error.description));
    });
    flow.performReadyToSearch();
    return QCoreApplication::exec();
}

}  // namespace scoutrel::cli
