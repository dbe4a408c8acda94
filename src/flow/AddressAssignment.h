#pragma once

#include "discovery/TKelvaroReply.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

// Fixed addresses handed out to many recorders at once, as an installer numbers a site: one
// after the other from a first address. Pure: the recorders listed and this computer's
// addresses are given.
namespace scoutrel {

// The address for each of `recorders`, in their order, as dotted text: the next address from
// `first` on that passes the address rule of an apply (1-254.0-254.0-254.1-254), lies in the
// network of `first` under `netmask` and is neither that network's own address nor its
// broadcast address, is not `gateway`, is not one of `hostAddresses`, is not held now by a
// recorder of `listed` other than the one it goes to (a recorder may keep its own), and was
// not handed to an earlier recorder. "" for each recorder once the network has no such
// address left. `first`, `netmask` and `gateway` are dotted quads; an unreadable `first` or
// `netmask` hands out nothing.
QStringList assignAddresses(const QList<TKelvaroReply> &recorders, const QString &first,
                            const QString &netmask, const QString &gateway,
                            const QList<TKelvaroReply> &listed,
                            const QList<QHostAddress> &hostAddresses);

} // namespace scoutrel
