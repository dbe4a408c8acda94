#pragma once

#include "discovery/TKelvaroReply.h"

#include <QList>
#include <QNetworkAddressEntry>
#include <QString>
#include <QStringList>

// What to warn about before a fixed address goes to a recorder: mistakes that the address rules
// let through but that take a recorder off the network this computer sees. Pure: the list and
// the host's addresses are given.
namespace scoutrel {

// The warnings, each a finished text from the text table, in this order: the address is
// another recorder's (`others` holds the listed recorders, the changed one among them or not),
// it is this computer's, the gateway lies outside the new subnet, the address lies outside
// every IPv4 network of `hostEntries`. None for a DHCP change.
QStringList applyWarnings(const TKelvaroReply &selected, const TKelvaroReply &newSettings,
                          const QList<TKelvaroReply> &others,
                          const QList<QNetworkAddressEntry> &hostEntries);

} // namespace scoutrel
