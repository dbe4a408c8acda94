#pragma once

#include <QHostAddress>
#include <QString>

namespace scoutrel {

// Where a search reply came from: the address the recorder answered from and which of this
// host's interfaces (and its address there) received it. Kept beside the record, which stays
// the recorder's own bytes.
struct ReplyOrigin {
    QString interfaceName;      // "eth0"; empty when the interface is unknown
    QHostAddress localAddress;  // this host's address the reply arrived at
    QHostAddress fromAddress;   // the recorder's address as the reply's sender
};

}  // namespace scoutrel
