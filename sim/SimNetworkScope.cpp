/*
 * Finds out whether packets can leave the current network namespace and, if so, words the refusal
 * to start. readNetworkLinks asks the kernel for the links and hands each received buffer to
 * parseLinkDump; linksLeavingNamespace then follows veth pairs from namespace to namespace and
 * names the links that lead out; refusalHere weighs those names against the listen address. Where
 * a veth's far end cannot be established, the link counts as leading out. Nothing is kept between
 * calls.
 */
#include "SimNetworkScope.h"

#include "SimBytes.h"

#include <QHash>
#include <QSet>

#include <cerrno>
#include <climits>
#include <cstring>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

namespace scoutrel::sim {

namespace {

// The attributes of a link message that say where its packets can go.
void readLinkAttributes(const rtattr *attribute, int length, NetworkLink &link)
{
    // RTA_OK checks that the attribute fits in what is left and RTA_NEXT lowers length, so a
    // cut-off tail ends the walk without an error.
    for (; RTA_OK(attribute, length); attribute = RTA_NEXT(attribute, length)) {
        const auto *data = static_cast<const char *>(RTA_DATA(attribute));
        const int size = int(RTA_PAYLOAD(attribute));
        switch (attribute->rta_type) {
        case IFLA_IFNAME:
            // The search for the ending zero stops at the payload's size, so a name without one is
            // not read past its end.
            link.name = QString::fromUtf8(data, int(qstrnlen(data, uint(size))));
            break;
        case IFLA_LINK:
            // A shorter payload is ignored and peerIndex stays 0, which later matches no link and
            // makes a veth count as leaving.
            if (size >= int(sizeof(qint32)))
                std::memcpy(&link.peerIndex, data, sizeof(qint32));
            break;
        case IFLA_LINK_NETNSID:
            if (size >= int(sizeof(qint32))) {
                qint32 id = 0;
                std::memcpy(&id, data, sizeof id);
                link.peerNamespace = id;
            }
            break;
        // This attribute holds a list of attributes of its own; the link's kind is one of them, so
        // it needs a second walk.
        case IFLA_LINKINFO: {
            const auto *info = static_cast<const rtattr *>(RTA_DATA(attribute));
            for (int left = size; RTA_OK(info, left); info = RTA_NEXT(info, left)) {
                if (info->rta_type != IFLA_INFO_KIND)
                    continue;
                const auto *kind = static_cast<const char *>(RTA_DATA(info));
                link.kind = QString::fromUtf8(kind, int(qstrnlen(kind, uint(RTA_PAYLOAD(info)))));
            }
            break;
        }
        default:
            break;
        }
    }
}

// Owns the descriptor, so that every return of readNetworkLinks closes it. Copying is deleted
// because two owners would close the same descriptor twice. After a failed open fd is negative,
// which the user has to check.
class NetlinkSocket {
public:
    NetlinkSocket() : fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    NetlinkSocket(const NetlinkSocket &) = delete;
    NetlinkSocket &operator=(const NetlinkSocket &) = delete;
    int fd;
};

// Reads errno, so call it right after the failed system call, before anything else can change it.
QString systemReason()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// Sets done to true but never clears it, so the caller passes it in as false. An empty dump gives
// an empty list with done unchanged.
std::optional<QList<NetworkLink>> parseLinkDump(QByteArrayView dump, bool *done, QString *why)
{
    QList<NetworkLink> links;
    auto *message = reinterpret_cast<const nlmsghdr *>(dump.data());
    int length = int(dump.size());
    // The kernel's NLMSG_OK compares its unsigned message length with this signed remainder,
    // which clang reports; the remainder stays signed, since that is what ends the walk when
    // the last message's padding runs past the end.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wsign-compare"
    for (; NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
        // Whatever follows the end mark in the buffer is not looked at.
        if (message->nlmsg_type == NLMSG_DONE) {
            *done = true;
            return links;
        }
        if (message->nlmsg_type == NLMSG_ERROR) {
            const auto *error = static_cast<const nlmsgerr *>(NLMSG_DATA(message));
            // The length is checked before the error code is read, since NLMSG_OK only vouches for
            // the message header.
            if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))) {
                *why = QStringLiteral("an rtnetlink error message too short for its code");
                return std::nullopt;
            }
            if (error->error == 0)
                continue; // an acknowledgement, not an error
            // The kernel sends the negated errno; the most negative int has no negation.
            const bool errnoValue = error->error < 0 && error->error != INT_MIN;
            *why = QStringLiteral("the link dump failed: %1")
                       .arg(errnoValue ? QString::fromLocal8Bit(std::strerror(-error->error))
                                       : QStringLiteral("error %1").arg(error->error));
            return std::nullopt;
        }
        if (message->nlmsg_type != RTM_NEWLINK)
            continue;
        // As above, the fixed part must be there before its fields are read.
        if (message->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) {
            *why = QStringLiteral("a link message too short for its header");
            return std::nullopt;
        }
        const auto *info = static_cast<const ifinfomsg *>(NLMSG_DATA(message));
        NetworkLink link;
        link.index = info->ifi_index;
        link.up = (info->ifi_flags & IFF_UP) != 0;
        link.loopback = (info->ifi_flags & IFF_LOOPBACK) != 0;
        // The attributes fill the rest of the message after the ifinfomsg.
        readLinkAttributes(IFLA_RTA(info), int(IFLA_PAYLOAD(message)), link);
        links << link;
    }
#pragma GCC diagnostic pop
    // The walk must use up the dump exactly. Ten stray bytes, for example, are less than the 16 of
    // a message header, so the loop stops with length 10 and the dump is refused.
    if (length != 0) {
        *why = QStringLiteral("%1 bytes that are no whole rtnetlink message").arg(length);
        return std::nullopt;
    }
    return links;
}

std::optional<QList<NetworkLink>> readNetworkLinks(QString *why, std::optional<int> namespaceId)
{
    NetlinkSocket socket;
    if (socket.fd < 0) {
        *why = QStringLiteral("cannot open an rtnetlink socket: %1").arg(systemReason());
        return std::nullopt;
    }
    // The message as it is sent: 16 bytes of header, 16 of link information, then an 8-byte
    // attribute naming the target namespace.
    struct {
        nlmsghdr header;
        ifinfomsg info;
        rtattr target;
        qint32 targetId;
    } request{};
    // Padding between the members would shift the attribute from where the kernel looks for it.
    static_assert(sizeof request == NLMSG_LENGTH(sizeof(ifinfomsg)) + RTA_LENGTH(sizeof(qint32)));
    // Without a namespace id the length is 32 instead of 40, so the attribute filled in below is
    // not sent.
    request.header.nlmsg_len = namespaceId ? sizeof request : NLMSG_LENGTH(sizeof(ifinfomsg));
    request.target.rta_type = IFLA_TARGET_NETNSID;
    request.target.rta_len = RTA_LENGTH(sizeof(qint32));
    request.targetId = namespaceId.value_or(0);
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    if (::send(socket.fd, &request, request.header.nlmsg_len, 0) < 0) {
        *why = QStringLiteral("cannot ask rtnetlink for the links: %1").arg(systemReason());
        return std::nullopt;
    }
    QList<NetworkLink> links;
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    // A namespace with a few hundred links answers in a few reads; a bound keeps a kernel
    // that never says done from holding the start.
    for (int reads = 0; reads < 10000; ++reads) {
        const ssize_t got = ::recv(socket.fd, buffer.data(), size_t(buffer.size()), 0);
        if (got < 0) {
            // A signal interrupted the read; it is tried again, and the try counts towards the
            // bound.
            if (errno == EINTR)
                continue;
            *why = QStringLiteral("cannot read the links from rtnetlink: %1").arg(systemReason());
            return std::nullopt;
        }
        bool done = false;
        // Each read is parsed by itself, as netlink delivers whole messages. The links gather over
        // the reads until one of them holds the end mark.
        const auto part = parseLinkDump(QByteArrayView(buffer.constData(), got), &done, why);
        if (!part)
            return std::nullopt;
        links << *part;
        if (done)
            return links;
    }
    *why = QStringLiteral("rtnetlink never ended its list of links");
    return std::nullopt;
}

QStringList linksLeavingNamespace(const QList<NetworkLink> &links, const LinkReader &readOther)
{
    // A handful of namespaces make a test network; far more is no test network.
    constexpr int kMostNamespaces = 64;
    struct Namespace {
        QList<NetworkLink> links;
        QString beyond; // the link it is reached through, "" for this one
    };
    // The list of namespaces still to check, which grows while the loop below walks it; hence the
    // loop by index. It starts with this namespace.
    QList<Namespace> toCheck{{links, QString()}};
    // An id goes in before its namespace is read, so each is read at most once and veths that form
    // a ring do not keep the walk going.
    QSet<int> seen;
    QStringList leaving;
    auto isVeth = [](const NetworkLink &link) { return link.kind == QLatin1String("veth"); };
    for (qsizetype n = 0; n < toCheck.size(); ++n) {
        // A copy, because the append below may move the list's elements, while byIndex holds
        // pointers into these links.
        const Namespace space = toCheck.at(n);
        // Names nest with distance: br0 behind t2, itself behind t1, reads "br0 beyond t2 beyond
        // t1".
        auto named = [&](const NetworkLink &link) {
            return space.beyond.isEmpty()
                       ? link.name
                       : QStringLiteral("%1 beyond %2").arg(link.name, space.beyond);
        };
        QHash<int, const NetworkLink *> byIndex;
        for (const NetworkLink &link : space.links)
            byIndex.insert(link.index, &link);
        for (const NetworkLink &link : space.links) {
            if (!link.up || link.loopback)
                continue;
            // Any other kind that is up counts as a way out, even a bridge with no ports.
            if (!isVeth(link)) {
                leaving << named(link);
                continue;
            }
            if (!link.peerNamespace) {
                // Both ends must name each other: index 5 with peerIndex 6 needs a veth of index 6
                // with peerIndex 5. A missing or one-sided peer makes the link count as leaving.
                const NetworkLink *peer = byIndex.value(link.peerIndex);
                if (!peer || peer == &link || !isVeth(*peer) || peer->peerNamespace ||
                    peer->peerIndex != link.index)
                    leaving << named(link);
                continue;
            }
            // Already queued or already reported through the first veth that led there.
            if (seen.contains(*link.peerNamespace))
                continue;
            seen.insert(*link.peerNamespace);
            // The size includes the id just added, so the 64th namespace is still read and the
            // 65th counts as leaving unread.
            const std::optional<QList<NetworkLink>> other =
                seen.size() <= kMostNamespaces ? readOther(*link.peerNamespace) : std::nullopt;
            if (!other)
                leaving << named(link);
            else
                toCheck.append({*other, named(link)});
        }
    }
    return leaving;
}

bool isLoopbackAddress(quint32 address)
{
    return (address >> 24) == 127;
}

std::optional<QString> refusalHere(const Options &options, const QStringList &leaving)
{
    if (leaving.isEmpty())
        return std::nullopt;
    const QString where =
        QStringLiteral("this network namespace reaches beyond this machine through %1, where "
                       "the simulated recorders would answer other computers' searches as "
                       "recorders")
            .arg(leaving.join(QStringLiteral(", ")));
    if (options.listenAddress.isEmpty())
        return QStringLiteral("refusing to answer: %1. Run it inside the test network "
                              "namespace (tests/netns/netns-run.sh), or on loopback alone "
                              "with --listen-address 127.0.0.1")
            .arg(where);
    // Reading the first byte relies on the check for an empty address above.
    if (quint8(options.listenAddress.at(0)) != 127)
        return QStringLiteral("refusing to answer at %1: %2. Outside the test network "
                              "namespace only a loopback address (127.0.0.0/8) is allowed")
            .arg(quadText(options.listenAddress), where);
    return std::nullopt;
}

} // namespace scoutrel::sim
