#pragma once

#include "discovery/SearchScope.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <optional>

namespace scoutrel {
class SearchFlow;
}

// What every command that searches shares: the options that narrow the search to one
// interface or one local address or send it to given addresses, and the warning about an
// interface that failed while the others went on.
namespace scoutrel::cli {

struct SearchScopeOptions {
    QCommandLineOption interfaceName{
        QStringLiteral("interface"),
        QStringLiteral("Search only on the network interface NAME (such as eth0) instead of on "
                       "every interface that is up and can broadcast."),
        QStringLiteral("NAME")};
    QCommandLineOption localAddress{
        QStringLiteral("local-address"),
        QStringLiteral("Search only from this computer's IPv4 address A, so the requests leave "
                       "by the interface that holds it."),
        QStringLiteral("A")};
    QCommandLineOption target{
        QStringLiteral("target"),
        QStringLiteral("Send the search requests by unicast to the IPv4 address ADDR, or to each "
                       "host address of the network CIDR (A.B.C.D/N), instead of broadcasting "
                       "them: for recorders a broadcast does not reach, such as those beyond a "
                       "router. May be given again; at most 4,096 addresses in all, sent to at "
                       "250 addresses a second. Recorders found so are configured by unicast."),
        QStringLiteral("ADDR|CIDR")};

    void addTo(QCommandLineParser &parser) const;
    // The scope the command line asks for; none, with the usage error printed, when an
    // option's value is no name, no IPv4 address, or (--target) no address or network a
    // search may send to, or more addresses than one search sends to.
    std::optional<SearchScope> read(const QCommandLineParser &parser, const QString &command) const;
};

// Prints each interface that failed in a pass of `flow` on standard error, once per
// search, as "COMMAND: warning: no search on eth1 (192.168.1.5): ...".
void warnAboutFailedInterfaces(SearchFlow &flow, const QString &command);

} // namespace scoutrel::cli
