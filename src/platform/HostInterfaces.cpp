#include "platform/HostInterfaces.h"

#include <QNetworkInterface>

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
            if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.broadcast().isNull())
                continue;
            result.append(HostInterface{iface.name(), entry.ip(), entry.broadcast()});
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

}  // namespace scoutrel
