#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "platform/HostInterfaces.h"

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Where a listed recorder stands against this computer's networks: whether its address lies
// in a network of the interface it answered on, whether another listed recorder holds the
// same address, how the search reached it, and a free address of that interface's network to
// move it to. Pure; the window and the terminal show the same marks.
namespace scoutrel {

// The networks of the interface that `origin` names (the entries of `interfaces` with its
// name, or with its local address when it names none) whose netmask is known.
QList<HostInterface> networksOf(const ReplyOrigin &origin, const QList<HostInterface> &interfaces);

// Whether the address the recorder reports (`ip` of its record) lies in one of those
// networks. True when that cannot be told: no origin, or no such network known.
bool onLocalNetwork(const TKelvaroReply &record, const std::optional<ReplyOrigin> &origin,
                    const QList<HostInterface> &interfaces);

struct RecordMarks {
    bool onLocalNetwork = true; // onLocalNetwork()
    bool sharedAddress = false; // another listed recorder reports the same address
    bool reachedByUnicast = false;

    bool operator==(const RecordMarks &) const = default;
};

// The marks of each of `records`, in order; `origins` holds where each answered (as many as
// the records, or fewer: the rest are unknown). An address of 0.0.0.0 is shared with nobody.
QList<RecordMarks> markRecords(const QList<TKelvaroReply> &records,
                               const QList<std::optional<ReplyOrigin>> &origins,
                               const QList<HostInterface> &interfaces);

// What a list shows for the marks: "not reachable from this computer" (a recorder outside
// the networks of the interface a broadcast reached it on), "reached by unicast" and
// "address shared"; empty when there is nothing to mark.
QStringList markTexts(const RecordMarks &marks);

// What to tell when a recorder reached by unicast did not answer a configuration request.
QString unicastUnansweredText();

struct ProposedAddress {
    QString interfaceName;
    QHostAddress address;
    QHostAddress netmask; // that of the network the address lies in
    QHostAddress gateway; // this computer's gateway in that network, else 0.0.0.0

    bool operator==(const ProposedAddress &) const = default;
};

// A free address for a recorder that answered from `origin`, in a network of the interface
// it answered on (the one that holds the local address the reply came to, else the
// interface's first), with that network's netmask: the lowest host address that the apply's
// address rules take and that is held by none of the `listed` recorders, by no address of
// this computer (`interfaces`, all of them) and by none of its `gateways`, which a recorder
// moved there would cut off. None when no such network is known, it has no such address, or
// the recorder was reached by unicast (its own network lies beyond a router: moving it into
// this one would cut it off).
std::optional<ProposedAddress> proposeFreeAddress(const std::optional<ReplyOrigin> &origin,
                                                  const QList<TKelvaroReply> &listed,
                                                  const QList<HostInterface> &interfaces,
                                                  const QList<QHostAddress> &gateways);

} // namespace scoutrel
