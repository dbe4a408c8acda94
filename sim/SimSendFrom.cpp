/*
 * Sends one UDP datagram from a chosen source address by attaching packet information to a sendmsg
 * call on the caller's socket.
 */
#include "SimSendFrom.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace scoutrel::sim {

// Both addresses and the port come in host byte order. The source holds for this datagram alone;
// the socket's binding does not change.
int sendFrom(int fd, const QByteArray &datagram, quint32 from, quint32 to, quint16 port)
{
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(to);

    // iovec has no const pointer, but sendmsg only reads the bytes.
    iovec part{const_cast<char *>(datagram.constData()), size_t(datagram.size())};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))] = {};
    msghdr message{};
    message.msg_name = &target;
    message.msg_namelen = sizeof target;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = IPPROTO_IP;
    header->cmsg_type = IP_PKTINFO;
    header->cmsg_len = CMSG_LEN(sizeof(in_pktinfo));
    in_pktinfo info{};
    info.ipi_spec_dst.s_addr = htonl(from); // the source; ipi_addr is not read on sending
    std::memcpy(CMSG_DATA(header), &info, sizeof info);

    if (::sendmsg(fd, &message, MSG_NOSIGNAL) == datagram.size())
        return 0;
    // A short send need not set errno; EIO keeps it from being reported as 0, which means sent.
    return errno != 0 ? errno : EIO;
}

} // namespace scoutrel::sim
