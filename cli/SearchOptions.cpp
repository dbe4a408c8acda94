/*
 * Turns the search options of a command line into a SearchScope, and warns of interfaces or
 * addresses that a running search could not use. addTo() has to come before the parser runs and
 * read() after it. read() stops at the first bad value with a message and nullopt, so a caller
 * does not get a half-filled scope. warnAboutFailedInterfaces() only connects handlers, so it
 * belongs before the start of the search.
 */
#include "SearchOptions.h"

#include "CommandLine.h"
#include "RecordOutput.h"
#include "discovery/TargetRanges.h"
#include "flow/SearchFlow.h"

#include <QObject>
#include <QSet>
#include <QTextStream>

#include <memory>

namespace scoutrel::cli {

void SearchScopeOptions::addTo(QCommandLineParser &parser) const
{
    parser.addOptions({interfaceName, localAddress, target});
}

std::optional<SearchScope> SearchScopeOptions::read(const QCommandLineParser &parser,
                                                    const QString &command) const
{
    QTextStream err(stderr);
    SearchScope scope;
    if (parser.isSet(interfaceName)) {
        scope.interfaceName = parser.value(interfaceName);
        // An option can be set and still be empty, as with --interface ""; going on would lose the
        // user's wish to limit the search.
        if (scope.interfaceName.isEmpty()) {
            err << command << ": --interface takes the name of a network interface\n";
            return std::nullopt;
        }
    }
    if (parser.isSet(localAddress)) {
        scope.localAddress = parser.value(localAddress);
        // Four decimal octets, as for every address the CLI takes: the system's own reading
        // would bind "10.1" to 10.0.0.1 and read "010.0.0.1" as octal, 8.0.0.1.
        const std::optional<std::array<QString, 4>> octets = strictDottedQuad(scope.localAddress);
        if (!octets) {
            err << command << ": --local-address takes an IPv4 address (four decimal octets), not '"
                << printable(scope.localAddress) << "'\n";
            return std::nullopt;
        }
        // The address is put together again from the numbers. toInt() reads base ten by default,
        // so an octet "010" would become "10" and no longer look octal to the system.
        QStringList decimal;
        for (const QString &octet : *octets)
            decimal << QString::number(octet.toInt());
        scope.localAddress = decimal.join(u'.');
    }
    QList<TargetRange> ranges;
    // The option may be given several times; the ranges are collected first and turned into one
    // address list below.
    for (const QString &value : parser.values(target)) {
        QString why;
        const std::optional<TargetRange> range = parseTargetRange(value, &why);
        if (!range) {
            err << command << ": --target: " << printable(why) << '\n';
            return std::nullopt;
        }
        ranges.append(*range);
    }
    QString why;
    const std::optional<QList<quint32>> addresses = targetAddresses(ranges, &why);
    if (!addresses) {
        err << command << ": --target: " << why << '\n';
        return std::nullopt;
    }
    scope.targets = *addresses;
    return scope;
}

void warnAboutFailedInterfaces(SearchFlow &flow, const QString &command)
{
    // Every pass of a retried search meets the same failure: it is said once.
    auto told = std::make_shared<QSet<QString>>();
    QObject::connect(&flow, &SearchFlow::passStarted, &flow, [told](int pass) {
        // Pass 1 means a new search on the same flow, which may repeat a warning given in the one
        // before.
        if (pass == 1)
            told->clear();
    });
    QObject::connect(
        &flow, &SearchFlow::passEnded, &flow, [&flow, command, told](const SocketError &error) {
            // A receive time-out is the normal end of a pass, so the failures listed beside it are
            // partial ones.
            if (!error.isReceiveTimeout())
                return; // every interface failed: the failure itself says so
            QTextStream err(stderr);
            const SearchDevice::PassReport &report = flow.lastPassReport();
            if (report.targets > 0) {
                // A search of given addresses: some of them could not be sent to.
                if (report.targetsUnsent == 0 || flow.passFailures().isEmpty())
                    return;
                // The counts are part of the text that is remembered: a pass with 3 of 256 unsent
                // and a later one with 5 of 256 give two warnings, while the same counts and first
                // failure give one.
                const QString text = QStringLiteral("the search requests to %1 of the %2 addresses "
                                                    "could not be sent (the first: %3)")
                                         .arg(report.targetsUnsent)
                                         .arg(report.targets)
                                         .arg(describeFailure(flow.passFailures().first()));
                if (!told->contains(text))
                    err << command << ": warning: " << printable(text) << '\n';
                told->insert(text);
                return;
            }
            // Remembered by description, so a failure described differently in a later pass is
            // still told.
            for (const InterfaceFailure &failure : flow.passFailures()) {
                const QString text = describeFailure(failure);
                if (told->contains(text))
                    continue;
                told->insert(text);
                err << command << ": warning: no search on " << printable(text) << '\n';
            }
            err.flush();
        });
}

} // namespace scoutrel::cli
