#pragma once

#include <QHostAddress>
#include <QString>

#include <optional>

namespace scoutrel {

// Where a search reply came from: the address the recorder answered from and which of this
// host's interfaces (and its address there) received it. Kept beside the record, which stays
// the recorder's own bytes.
struct ReplyOrigin {
    // How the search request reached the recorder: by broadcast on the interface's network,
    // or sent to its address alone (a search of given addresses), which may lie beyond a
    // router. A recorder reached by unicast is configured by unicast too.
    enum class Reach { Broadcast, Unicast };

    QString interfaceName;     // "eth0"; empty when the interface is unknown
    QHostAddress localAddress; // this host's address the reply arrived at
    QHostAddress fromAddress;  // the recorder's address as the reply's sender
    Reach reached = Reach::Broadcast;
};

inline bool reachedByUnicast(const std::optional<ReplyOrigin> &origin)
{
    return origin && origin->reached == ReplyOrigin::Reach::Unicast;
}

} // namespace scoutrel
