/*
 * Answers questions about this host's IPv4 addresses and routes from Qt's interface list, a
 * throwaway UDP socket and the kernel's route table. Nothing is kept between calls, so each answer
 * reflects the system at that moment. A failed lookup yields an empty list, string or null
 * address, with no error reported.
 */
#include "platform/HostInterfaces.h"

#include <QFile>
#include <QNetworkInterface>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace scoutrel {

QList<HostInterface> broadcastInterfaces()
{
    QList<HostInterface> result;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) ||
            !flags.testFlag(QNetworkInterface::CanBroadcast) ||
            flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            // An entry without a broadcast address, such as a /32, gives a search nowhere to send.
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol ||
                entry.broadcast().isNull())
                continue;
            result.append(
                HostInterface{iface.name(), entry.ip(), entry.broadcast(), entry.netmask()});
        }
    }
    return result;
}

QString interfaceNameOf(const QHostAddress &address)
{
    if (address.isNull() || address == QHostAddress(QHostAddress::AnyIPv4))
        return {};
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip() == address)
                return iface.name();
        }
    }
    return {};
}

QHostAddress localAddressToward(const QHostAddress &remote)
{
    bool ok = false;
    const quint32 to = remote.toIPv4Address(&ok);
    if (!ok || to == 0)
        return {};
    // Connecting a UDP socket only picks its route and source address; nothing goes out.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return {};
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(9); // any port: the route does not depend on it
    peer.sin_addr.s_addr = htonl(to);
    QHostAddress local;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) == 0) {
        sockaddr_in own{};
        socklen_t length = sizeof own;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&own), &length) == 0 &&
            own.sin_addr.s_addr != 0)
            local = QHostAddress(ntohl(own.sin_addr.s_addr));
    }
    ::close(fd);
    return local;
}

QList<QHostAddress> gatewaysInRouteTable(const QByteArray &table)
{
    // "Iface Destination Gateway Flags ...": each address is its four bytes in network order
    // read as one integer of this host and written in hexadecimal; RTF_GATEWAY (2) marks a
    // route through a gateway.
    QList<QHostAddress> gateways;
    const QList<QByteArray> lines = table.split('\n');
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // Columns are padded with tabs and spaces; simplified() makes each gap one space, so the
        // indexes below hold. The empty piece after the last newline has a single field and is
        // skipped.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 4)
            continue;
        bool hexOk = false;
        bool flagsOk = false;
        const quint32 raw = fields[2].toUInt(&hexOk, 16);
        const quint32 flags = fields[3].toUInt(&flagsOk, 16);
        if (!hexOk || !flagsOk || (flags & 0x2) == 0 || raw == 0)
            continue;
        const QHostAddress gateway(ntohl(raw));
        // Routes may share a gateway; the first one keeps its place.
        if (!gateways.contains(gateway))
            gateways.append(gateway);
    }
    return gateways;
}

QList<QHostAddress> hostGateways()
{
    QFile file(QStringLiteral("/proc/net/route"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Files under /proc report size 0, so the text is read to its end, not by size.
    return gatewaysInRouteTable(file.readAll());
}

} // namespace scoutrel
