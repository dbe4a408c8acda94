#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

#include <functional>

namespace scoutrel {

// One IPv4 address of this host on an interface that can carry a search: the interface is
// up and can broadcast, and it is not the loopback. An interface with two addresses gives
// two entries, since a recorder answers the address a request came from.
struct HostInterface {
    QString name;           // "eth0"
    QHostAddress address;   // this host's address there
    QHostAddress broadcast; // that network's broadcast address
    QHostAddress netmask{}; // that network's netmask; null when not known
};

// This host's such addresses, in the system's order of interfaces.
QList<HostInterface> broadcastInterfaces();

// The name of the interface that holds `address` among all of this host's, broadcast or
// not; empty when none does.
QString interfaceNameOf(const QHostAddress &address);

// Where the search takes its list from; tests hand in their own.
using InterfaceLister = std::function<QList<HostInterface>()>;

// This host's address that a datagram to `remote` would leave from, as the routing table
// says (nothing is sent); null when there is no route to it.
QHostAddress localAddressToward(const QHostAddress &remote);

// The gateways of this host's IPv4 routes, each once, from the kernel's routing table
// (/proc/net/route); empty where that cannot be read.
QList<QHostAddress> hostGateways();
// Pure: the gateways named in the text of /proc/net/route, each once, in table order.
QList<QHostAddress> gatewaysInRouteTable(const QByteArray &table);

} // namespace scoutrel
