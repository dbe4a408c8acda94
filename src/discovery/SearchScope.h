#pragma once

#include "platform/HostInterfaces.h"
#include "platform/SocketError.h"

#include <QHostAddress>
#include <QList>
#include <QString>

namespace scoutrel {

// Where a search pass looks: every interface that can broadcast, or only those narrowed to
// by name, by local address, or both. With targets, the requests go by unicast to each of
// those addresses instead (discovery/TargetRanges.h), from the local address, or the first
// address of the interface, when one is named.
struct SearchScope {
    QString interfaceName;    // empty: any interface
    QString localAddress;     // null: any of the interface's addresses
    QList<quint32> targets{}; // IPv4 addresses, host order; empty: broadcast
};

// The interface addresses a pass sends from, or why there are none.
struct InterfaceChoice {
    QList<HostInterface> chosen;
    QString problem; // set exactly when `chosen` is empty
};

// Pure: the entries of `available` within `scope`, each address once. A local address that
// no listed interface holds is still chosen when no interface name is given (under an empty
// name), so that the bind says what is wrong with it.
InterfaceChoice chooseInterfaces(const QList<HostInterface> &available, const SearchScope &scope);

// A socket of a pass that failed for another reason than the time-out, and where.
struct InterfaceFailure {
    QString interfaceName; // empty when the socket was bound to no listed interface
    QHostAddress localAddress;
    SocketError error;
};

// "eth1 (192.168.1.5): Cannot send to ...: Network is unreachable".
QString describeFailure(const InterfaceFailure &failure);

} // namespace scoutrel
