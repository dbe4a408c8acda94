#pragma once

#include <QByteArray>
#include <QtGlobal>

// One datagram sent from a chosen local address of this host (IP_PKTINFO), as a recorder
// with an address of its own sends it. Qt's datagram sender field does not reach the kernel's
// source choice, so this goes to sendmsg directly.
namespace scoutrel::sim {

// 0 when sent, else the errno of the send (EAGAIN and ENOBUFS: the buffer is full; EINVAL
// and EADDRNOTAVAIL: `from` is no address of this host).
int sendFrom(int fd, const QByteArray &datagram, quint32 from, quint32 to, quint16 port);

} // namespace scoutrel::sim
