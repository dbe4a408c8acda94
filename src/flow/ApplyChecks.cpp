/*
 * Compares a recorder's new fixed address with the listed recorders and this computer's own
 * networks, and collects a text for each problem found. Addresses are compared as 32-bit numbers
 * with the first octet highest, the order toIPv4Address() also gives. Each check adds at most one
 * warning, and none stops the others.
 */
#include "flow/ApplyChecks.h"

#include "discovery/DeviceRecord.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"

#include <QHostAddress>

#include <cstring>

namespace scoutrel {

namespace {

quint32 address(const quint8 *bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
           quint32(bytes[3]);
}

QString text(const char *key)
{
    return HMLocalization::sharedInstance()->localizedStringForKey(QLatin1String(key));
}

} // namespace

QStringList applyWarnings(const TKelvaroReply &selected, const TKelvaroReply &newSettings,
                          const QList<TKelvaroReply> &others,
                          const QList<QNetworkAddressEntry> &hostEntries)
{
    QStringList warnings;
    if (newSettings.dhcp != 0)
        return warnings;
    const quint32 ip = address(newSettings.ip);
    const quint32 mask = address(newSettings.netmask);
    const quint32 gateway = address(newSettings.gateway);
    const QString ipText = UtilMethod::ipToString(newSettings.ip);

    for (const TKelvaroReply &other : others) {
        // The selected recorder is recognised by its MAC, so keeping its present address gives no
        // warning here.
        if (std::memcmp(other.mac, selected.mac, 6) == 0 || address(other.ip) != ip)
            continue;
        QString name = textField(other.nvrName);
        if (name.isEmpty())
            name = UtilMethod::macToString(other.mac);
        // Both texts go into one arg() call, so a "%2" inside a recorder's name is not replaced.
        warnings << text("Address of another recorder").arg(name, ipText);
        break;
    }
    bool inSomeNetwork = false;
    bool ours = false;
    for (const QNetworkAddressEntry &entry : hostEntries) {
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.ip().isLoopback())
            continue;
        const quint32 host = entry.ip().toIPv4Address();
        const int prefix = entry.prefixLength();
        // Prefix 24 gives ~(256 - 1), or 255.255.255.0. Prefix 0 is handled apart because shifting
        // a 32-bit value by 32 is undefined; its mask of 0 matches every address.
        const quint32 hostMask = prefix <= 0    ? 0
                                 : prefix >= 32 ? 0xFFFFFFFFu
                                                : ~((1u << (32 - prefix)) - 1);
        ours = ours || host == ip;
        inSomeNetwork = inSomeNetwork || (host & hostMask) == (ip & hostMask);
    }
    if (ours)
        warnings << text("Address of this computer").arg(ipText);
    if (gateway != 0 && (gateway & mask) != (ip & mask))
        warnings << text("Gateway outside subnet")
                        .arg(UtilMethod::ipToString(newSettings.gateway), ipText,
                             UtilMethod::ipToString(newSettings.netmask));
    if (!inSomeNetwork)
        warnings << text("Address outside networks").arg(ipText);
    return warnings;
}

} // namespace scoutrel
