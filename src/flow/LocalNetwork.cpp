/*
 * Compares recorder addresses, held as 32-bit numbers with the first byte highest, with the IPv4
 * networks of the interface a reply came in on. markRecords takes each record with its origin and
 * fills the marks that markTexts turns into words. proposeFreeAddress starts from the same
 * networksOf and walks up one network until it meets an address that is not known to be held.
 * networksOf lets through only entries with an IPv4 address and netmask, and the code after it
 * relies on that. No state is kept between calls.
 */
#include "flow/LocalNetwork.h"

#include "flow/AddressRules.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace scoutrel {

namespace {

quint32 ipOf(const TKelvaroReply &record)
{
    return quint32(record.ip[0]) << 24 | quint32(record.ip[1]) << 16 | quint32(record.ip[2]) << 8 |
           quint32(record.ip[3]);
}

// Empty for an address with no IPv4 form, for which toIPv4Address() alone returns 0, the same as
// for 0.0.0.0.
std::optional<quint32> ipv4(const QHostAddress &address)
{
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

bool contains(const HostInterface &network, quint32 address)
{
    // A mask of 0 would match every address; the entries passed here come from networksOf, so the
    // fallback is not reached.
    const quint32 mask = ipv4(network.netmask).value_or(0);
    return (address & mask) == (ipv4(network.address).value_or(0) & mask);
}

bool passesAddressRule(quint32 address)
{
    // The rule takes four decimal texts, so the number is split byte by byte: 3232235786 becomes
    // 192, 168, 1 and 10.
    return checkAddress(QString::number(address >> 24), QString::number(address >> 16 & 0xFF),
                        QString::number(address >> 8 & 0xFF), QString::number(address & 0xFF));
}

} // namespace

QList<HostInterface> networksOf(const ReplyOrigin &origin, const QList<HostInterface> &interfaces)
{
    QList<HostInterface> networks;
    for (const HostInterface &entry : interfaces) {
        const bool same = origin.interfaceName.isEmpty() ? entry.address == origin.localAddress
                                                         : entry.name == origin.interfaceName;
        if (same && ipv4(entry.netmask) && ipv4(entry.address))
            networks.append(entry);
    }
    return networks;
}

bool onLocalNetwork(const TKelvaroReply &record, const std::optional<ReplyOrigin> &origin,
                    const QList<HostInterface> &interfaces)
{
    if (!origin)
        return true;
    const QList<HostInterface> networks = networksOf(*origin, interfaces);
    if (networks.isEmpty())
        return true;
    const quint32 address = ipOf(record);
    return std::any_of(networks.cbegin(), networks.cend(),
                       [&](const HostInterface &network) { return contains(network, address); });
}

QList<RecordMarks> markRecords(const QList<TKelvaroReply> &records,
                               const QList<std::optional<ReplyOrigin>> &origins,
                               const QList<HostInterface> &interfaces)
{
    QHash<quint32, int> holders;
    for (const TKelvaroReply &record : records) {
        if (ipOf(record) != 0)
            ++holders[ipOf(record)];
    }
    QList<RecordMarks> marks;
    marks.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        // value() gives an empty origin past the end of a shorter list.
        const std::optional<ReplyOrigin> origin = origins.value(i);
        RecordMarks mark;
        mark.onLocalNetwork = onLocalNetwork(records[i], origin, interfaces);
        mark.sharedAddress = holders.value(ipOf(records[i])) > 1;
        mark.reachedByUnicast = reachedByUnicast(origin);
        marks.append(mark);
    }
    return marks;
}

QStringList markTexts(const RecordMarks &marks)
{
    QStringList texts;
    // Reached by unicast, it is reachable: whether through a router or not.
    if (marks.reachedByUnicast)
        texts << QStringLiteral("reached by unicast");
    else if (!marks.onLocalNetwork)
        texts << QStringLiteral("not reachable from this computer");
    if (marks.sharedAddress)
        texts << QStringLiteral("address shared");
    return texts;
}

QString unicastUnansweredText()
{
    return QStringLiteral("The recorder was reached by unicast and did not answer: it may take "
                          "configuration only from its own network.");
}

std::optional<ProposedAddress> proposeFreeAddress(const std::optional<ReplyOrigin> &origin,
                                                  const QList<TKelvaroReply> &listed,
                                                  const QList<HostInterface> &interfaces,
                                                  const QList<QHostAddress> &gateways)
{
    if (!origin || reachedByUnicast(origin))
        return std::nullopt;
    const QList<HostInterface> networks = networksOf(*origin, interfaces);
    if (networks.isEmpty())
        return std::nullopt;
    HostInterface network = networks.first();
    for (const HostInterface &entry : networks) {
        if (entry.address == origin->localAddress)
            network = entry;
    }
    QSet<quint32> taken;
    for (const TKelvaroReply &other : listed)
        taken.insert(ipOf(other));
    for (const HostInterface &own : interfaces) {
        if (const std::optional<quint32> address = ipv4(own.address))
            taken.insert(*address);
    }
    // Both dereferences rely on networksOf having dropped entries without an IPv4 address or
    // netmask.
    const quint32 mask = *ipv4(network.netmask);
    const quint32 base = *ipv4(network.address) & mask;
    QHostAddress ownGateway(quint32(0));
    for (const QHostAddress &gateway : gateways) {
        const std::optional<quint32> address = ipv4(gateway);
        if (!address)
            continue;
        taken.insert(*address);
        // Every gateway counts as taken, but only the first one inside the chosen network is
        // proposed along with the address.
        if (ownGateway.toIPv4Address() == 0 && (*address & mask) == base)
            ownGateway = gateway;
    }
    const quint64 size = quint64(~mask) + 1;
    // Host addresses only: the network's own address and its broadcast address are not.
    for (quint64 offset = 1; offset + 1 < size; ++offset) {
        const quint32 candidate = base + quint32(offset);
        if (!taken.contains(candidate) && passesAddressRule(candidate))
            return ProposedAddress{network.name, QHostAddress(candidate), network.netmask,
                                   ownGateway};
    }
    return std::nullopt;
}

} // namespace scoutrel
