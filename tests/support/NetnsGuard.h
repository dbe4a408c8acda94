#pragma once

#include <QNetworkInterface>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

// Tests that send on the recorders' port or broadcast must run inside the private network
// namespace that tests/netns/netns-run.sh makes. This refuses to go on anywhere else: the
// variable must be set and the only interfaces must be the namespace's own.
namespace scoutrel::test {

inline void requirePrivateNetworkNamespace()
{
    const bool flagged = qgetenv("SCOUTREL_IN_NETNS") == "1";
    const QSet<QString> allowed{QStringLiteral("lo"), QStringLiteral("t0"), QStringLiteral("t1"),
                                QStringLiteral("u0"), QStringLiteral("u1")};
    bool onlyOurs = true;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (!allowed.contains(iface.name()))
            onlyOurs = false;
    }
    if (!flagged || !onlyOurs) {
        std::fprintf(stderr, "refusing to run: not inside the test network namespace "
                             "(run through tests/netns/netns-run.sh)\n");
        std::exit(1);
    }
}

} // namespace scoutrel::test
