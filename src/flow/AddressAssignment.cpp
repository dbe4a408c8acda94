/*
 * Hands out IPv4 addresses in ascending order by treating them as 32-bit numbers with the first
 * octet highest. assignAddresses() reads its texts with dotted(), collects the addresses already
 * in use, then moves one cursor upwards for the whole list of recorders. A candidate is turned
 * back into octet texts for checkAddress() and for the result.
 */
#include "flow/AddressAssignment.h"

#include "discovery/DeviceRecord.h"
#include "flow/AddressRules.h"

#include <QHash>
#include <QSet>

#include <optional>

namespace scoutrel {

namespace {

quint32 address(const quint8 *bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
           quint32(bytes[3]);
}

std::optional<quint32> dotted(const QString &text)
{
    const std::optional<std::array<QString, 4>> octets = strictDottedQuadTexts(text.trimmed());
    if (!octets)
        return std::nullopt;
    quint32 value = 0;
    for (const QString &octet : *octets)
        value = (value << 8) | quint32(octet.toUInt());
    return value;
}

QStringList octetTexts(quint32 value)
{
    return {QString::number(value >> 24), QString::number((value >> 16) & 0xFF),
            QString::number((value >> 8) & 0xFF), QString::number(value & 0xFF)};
}

} // namespace

QStringList assignAddresses(const QList<TKelvaroReply> &recorders, const QString &first,
                            const QString &netmask, const QString &gateway,
                            const QList<TKelvaroReply> &listed,
                            const QList<QHostAddress> &hostAddresses)
{
    QStringList out(recorders.size());
    const std::optional<quint32> start = dotted(first);
    const std::optional<quint32> mask = dotted(netmask);
    if (!start || !mask)
        return out;
    const std::optional<quint32> router = dotted(gateway);
    // Who holds each address now, by MAC: a recorder may keep its own.
    QHash<quint32, QSet<quint64>> heldBy;
    for (const TKelvaroReply &record : listed)
        heldBy[address(record.ip)].insert(macKey(record.mac));
    QSet<quint32> ours;
    for (const QHostAddress &host : hostAddresses) {
        if (host.protocol() == QAbstractSocket::IPv4Protocol)
            ours.insert(host.toIPv4Address());
    }
    const quint32 network = *start & *mask;
    const quint32 broadcast = network | ~*mask;
    quint64 next = *start; // 64 bits: the last address of all must not wrap round to 0
    for (qsizetype i = 0; i < recorders.size(); ++i) {
        const quint64 own = macKey(recorders[i].mac);
        for (; next <= 0xFFFFFFFFull; ++next) {
            const auto candidate = quint32(next);
            if ((candidate & *mask) != network)
                break; // past the end of the network: nothing is left
            if (candidate == network || candidate == broadcast || ours.contains(candidate) ||
                (router && candidate == *router))
                continue;
            const QStringList octets = octetTexts(candidate);
            if (!checkAddress(octets[0], octets[1], octets[2], octets[3]))
                continue;
            const auto holders = heldBy.constFind(candidate);
            // An address held by two MACs goes to no recorder. The cursor never turns back: if A
            // holds .11 and B holds .10, a start at .10 gives A .11 and B .12.
            if (holders != heldBy.constEnd() && !(holders->size() == 1 && holders->contains(own)))
                continue;
            out[i] = octets.join(u'.');
            // The break skips the loop's own increment; without this step the next recorder could
            // get the same address.
            ++next;
            break;
        }
        if (out[i].isEmpty())
            break; // the network is used up: the rest get nothing either
    }
    return out;
}

} // namespace scoutrel
