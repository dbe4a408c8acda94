// scoutrel-cli search: the window's search flow from a terminal.
#include "CommandHelp.h"
#include "MacCache.h"
#include "RecordOutput.h"
#include "SearchOptions.h"
#include "Subcommand.h"

#include "ConfigCommandSupport.h"

#include "flow/RecordExport.h"
#include "flow/SearchFlow.h"
#include "flow/SearchWarnings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

namespace scoutrel::cli {

int runSearch(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Broadcasts both search requests on UDP port 62976 from every network interface that is\n"
        "up and can broadcast, and lists the recorders whose model name contains \"XRV-\", one\n"
        "per MAC address, with the interface and local address each answered on. A pass ends\n"
        "when every socket has waited the receive time-out without a new reply; a pass that\n"
        "finds nothing is repeated, up to six passes in all. An interface that fails is named\n"
        "on standard error while the others are searched. When replies were lost to a full\n"
        "receive buffer the pass asks again; if replies are still lost, or the pass stopped at\n"
        "its bound of recorders or of time, a warning goes to standard error.\n\n"
        "The exit code is 0 when recorders were found (listed on standard output), 1 for\n"
        "\"No device found\", 2 when the search failed (no interface to search on, or on every\n"
        "one a socket could not be bound or a request not sent).\n\n"
        "The MAC addresses found are kept in %1 for the shell's\n"
        "completion of MAC arguments.\n\n").arg(macCachePath()) +
        exitCodesHelp({kExitOk, kExitNotFound, kExitFailed, kExitUsage}));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print a JSON array of objects with the keys name, ip, "
                                                 "netmask, gateway, mac, model, version, dhcp, "
                                                 "httpPort, interface and localAddress instead of "
                                                 "the table."));
    const SearchScopeOptions scopeOptions;
    const QCommandLineOption timeout(
        QStringLiteral("receive-timeout-ms"),
        QStringLiteral("How long a socket waits for the next reply before the pass ends, and the "
                       "send time-out (default 6000, the recorders' protocol value)."),
        QStringLiteral("MS"), QStringLiteral("6000"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Report every pass on standard error: its rounds, the "
                                                    "receive buffer granted and the replies lost."));
    parser.addOptions({help, json});
    scopeOptions.addTo(parser);
    parser.addOptions({timeout, verbose});

    QTextStream err(stderr);
    if (!parser.parse(arguments)) {
        err << "scoutrel-cli search: " << parser.errorText() << "\n"
            << "Run 'scoutrel-cli search --help' for the options.\n";
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        QTextStream(stdout) << commandHelp(parser, QStringLiteral("search"));
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "scoutrel-cli search: unexpected argument '" << parser.positionalArguments().first()
            << "'\n";
        return kExitUsage;
    }
    bool timeoutOk = false;
    const int timeoutMs = parser.value(timeout).toInt(&timeoutOk);
    if (!timeoutOk || timeoutMs <= 0 || timeoutMs > 600000) {
        err << "scoutrel-cli search: --receive-timeout-ms takes a number of milliseconds from 1 to "
               "600000\n";
        return kExitUsage;
    }
    const std::optional<SearchScope> scope = scopeOptions.read(parser, QStringLiteral("scoutrel-cli search"));
    if (!scope)
        return kExitUsage;

    Timing timing;
    timing.receiveTimeoutMs = timeoutMs;
    timing.sendTimeoutMs = timeoutMs;
    SearchFlow flow(timing);
    flow.setLocalAddress(scope->localAddress);
    flow.setInterfaceName(scope->interfaceName);
    warnAboutFailedInterfaces(flow, QStringLiteral("scoutrel-cli search"));
    const bool asJson = parser.isSet(json);
    const bool chatty = parser.isSet(verbose);

    QObject::connect(&flow, &SearchFlow::passStarted, [&](int pass) {
        if (chatty)
            err << "pass " << pass << " of " << (SearchFlow::kRetryBudget + 1) << "\n" << Qt::flush;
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
                             << ")\n"
                             << Qt::flush;
                     });
    // A search that found something still ends with exit 0 when it warns.
    auto warn = [&] {
        useTextTable();
        for (const QString &warning : searchWarnings(flow.lastPassReport(), timing))
            err << "scoutrel-cli search: warning: " << warning << "\n";
        err.flush();
    };
    QObject::connect(&flow, &SearchFlow::found, [&](const QList<TKelvaroReply> &records) {
        writeMacCache(records);
        warn();
        QTextStream out(stdout);
        const OriginLookup originOf = [&flow](const TKelvaroReply &record) {
            return flow.originOf(record);
        };
        if (asJson)
            out << scoutrel::recordsToJson(records, originOf);
        else
            out << recordsToTable(records, originOf);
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
        err << "scoutrel-cli search: the search failed: " << printable(error.description) << "\n"
            << Qt::flush;
        QCoreApplication::exit(kExitFailed);
    });
    flow.performReadyToSearch();
    return QCoreApplication::exec();
}

}  // namespace scoutrel::cli
