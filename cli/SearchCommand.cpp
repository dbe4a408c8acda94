// scoutrel-cli search: the window's search flow from a terminal.
#include "MacCache.h"
#include "RecordOutput.h"
#include "Subcommand.h"

#include "flow/RecordExport.h"
#include "flow/SearchFlow.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QTextStream>

namespace scoutrel::cli {

int runSearch(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Broadcasts both search requests on UDP port 62976 and lists the recorders whose model\n"
        "name contains \"XRV-\", one per MAC address. A pass ends when either socket has waited\n"
        "the receive time-out without a new reply; a pass that finds nothing is repeated, up to\n"
        "six passes in all.\n\n"
        "Exit codes: 0 recorders found (listed on standard output), 1 \"No device found\",\n"
        "2 the search failed (a socket could not be bound or a request not sent), 64 usage error.\n\n"
        "The MAC addresses found are kept in %1 for the shell's\n"
        "completion of MAC arguments.").arg(macCachePath()));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption json(QStringLiteral("json"),
                                  QStringLiteral("Print a JSON array of objects with the keys name, ip, "
                                                 "netmask, gateway, mac, model, version, dhcp and "
                                                 "httpPort instead of the table."));
    const QCommandLineOption localAddress(
        QStringLiteral("local-address"),
        QStringLiteral("Bind both search sockets to the local IPv4 address A instead of any "
                       "address, so the requests leave from that interface."),
        QStringLiteral("A"));
    const QCommandLineOption timeout(
        QStringLiteral("receive-timeout-ms"),
        QStringLiteral("How long a socket waits for the next reply before the pass ends, and the "
                       "send time-out (default 6000, the recorders' protocol value)."),
        QStringLiteral("MS"), QStringLiteral("6000"));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Report every pass on standard error."));
    parser.addOptions({help, json, localAddress, timeout, verbose});

    QTextStream err(stderr);
    if (!parser.parse(arguments)) {
        err << "scoutrel-cli search: " << parser.errorText() << "\n"
            << "Run 'scoutrel-cli search --help' for the options.\n";
        return kExitUsage;
    }
    if (parser.isSet(help)) {
        QTextStream(stdout) << parser.helpText().replace(QStringLiteral("[options]"),
                                                         QStringLiteral("search [options]"));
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
    QString address;
    if (parser.isSet(localAddress)) {
        address = parser.value(localAddress);
        if (QHostAddress(address).protocol() != QAbstractSocket::IPv4Protocol) {
            err << "scoutrel-cli search: --local-address takes an IPv4 address, not '" << address
                << "'\n";
            return kExitUsage;
        }
    }

    Timing timing;
    timing.receiveTimeoutMs = timeoutMs;
    timing.sendTimeoutMs = timeoutMs;
    SearchFlow flow(timing);
    flow.setLocalAddress(address);
    const bool asJson = parser.isSet(json);
    const bool chatty = parser.isSet(verbose);

    QObject::connect(&flow, &SearchFlow::passStarted, [&](int pass) {
        if (chatty)
            err << "pass " << pass << " of " << (SearchFlow::kRetryBudget + 1) << "\n" << Qt::flush;
    });
    QObject::connect(&flow, &SearchFlow::passEnded,
                     [&](const SocketError &error, const QList<TKelvaroReply> &records) {
                         if (chatty)
                             err << "pass ended: " << records.size() << " recorder(s), error "
                                 << error.code << " (" << error.description << ")\n"
                                 << Qt::flush;
                     });
    QObject::connect(&flow, &SearchFlow::found, [&](const QList<TKelvaroReply> &records) {
        writeMacCache(records);
        QTextStream out(stdout);
        if (asJson)
            out << scoutrel::recordsToJson(records);
        else
            out << recordsToTable(records);
        out.flush();
        QCoreApplication::exit(kExitOk);
    });
    QObject::connect(&flow, &SearchFlow::noDeviceFound, [&] {
        writeMacCache({});
        err << "No device found\n" << Qt::flush;
        QCoreApplication::exit(kExitNotFound);
    });
    QObject::connect(&flow, &SearchFlow::failed, [&](const SocketError &error) {
        err << "scoutrel-cli search: the search failed: " << error.description << " (error "
            << error.code << ")\n"
            << Qt::flush;
        QCoreApplication::exit(kExitFailed);
    });
    flow.performReadyToSearch();
    return QCoreApplication::exec();
}

}  // namespace scoutrel::cli
