/*
 * Narrows the listed interface addresses to those a search pass sends from, and puts a socket's
 * failure into words. The choice walks the list once. When nothing matches, it yields either a
 * nameless entry for a bare local address or a problem text with the names that could be used. No
 * state is kept between calls.
 */
#include "discovery/SearchScope.h"

#include <QSet>
#include <QStringList>

namespace scoutrel {

namespace {

// An interface with two addresses has two entries, so eth0, eth0, eth1 reads "eth0, eth1".
QString knownNames(const QList<HostInterface> &available)
{
    QStringList names;
    for (const HostInterface &entry : available) {
        if (!names.contains(entry.name))
            names.append(entry.name);
    }
    return names.isEmpty() ? QStringLiteral("none") : names.join(QStringLiteral(", "));
}

} // namespace

InterfaceChoice chooseInterfaces(const QList<HostInterface> &available, const SearchScope &scope)
{
    const bool byName = !scope.interfaceName.isEmpty();
    // Null, not empty, means no address was asked for; an empty text that is not null still
    // narrows.
    const bool byAddress = !scope.localAddress.isNull();
    const QHostAddress address(scope.localAddress);
    InterfaceChoice choice;
    QSet<quint32> seen;
    for (const HostInterface &entry : available) {
        if (byName && entry.name != scope.interfaceName)
            continue;
        if (byAddress && entry.address != address)
            continue;
        const quint32 key = entry.address.toIPv4Address();
        if (seen.contains(key))
            continue;
        seen.insert(key);
        choice.chosen.append(entry);
    }
    if (!choice.chosen.isEmpty())
        return choice;
    // With a name given as well, the address must belong to that interface, so a mismatch falls
    // through to the problem text.
    if (byAddress && !byName) {
        choice.chosen.append(HostInterface{QString(), address, QHostAddress()});
        return choice;
    }
    if (byAddress)
        choice.problem = QStringLiteral("%1 is not an address of the interface %2 that is up and "
                                        "can broadcast (interfaces that can: %3)")
                             .arg(scope.localAddress, scope.interfaceName, knownNames(available));
    else if (byName)
        choice.problem = QStringLiteral("No interface %1 is up with an IPv4 address that can "
                                        "broadcast (interfaces that can: %2)")
                             .arg(scope.interfaceName, knownNames(available));
    else
        choice.problem = QStringLiteral("No network interface is up with an IPv4 address that can "
                                        "broadcast: connect this computer to the recorders' "
                                        "network first");
    return choice;
}

// Without an interface name the address stands alone, without parentheses; a null address means
// the socket was bound to any.
QString describeFailure(const InterfaceFailure &failure)
{
    const QString address = failure.localAddress.isNull() ? QStringLiteral("any address")
                                                          : failure.localAddress.toString();
    const QString where = failure.interfaceName.isEmpty()
                              ? address
                              : QStringLiteral("%1 (%2)").arg(failure.interfaceName, address);
    return QStringLiteral("%1: %2").arg(where, failure.error.description);
}

} // namespace scoutrel
