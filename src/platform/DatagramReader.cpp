#include "platform/DatagramReader.h"

#include <QString>

#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace scoutrel {

namespace {

// Datagrams taken per system call. Each slot holds the largest UDP datagram; the pages of a
// slot are only touched as far as datagrams fill them, so small replies keep memory small.
constexpr unsigned kBatch = 32;
constexpr size_t kSlotBytes = 65536;

}  // namespace

struct DatagramReader::Batch {
    std::unique_ptr<char[]> arena{new char[kBatch * kSlotBytes]};
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    sockaddr_in senders[kBatch];
    alignas(cmsghdr) char controls[kBatch][CMSG_SPACE(sizeof(quint32))];

    void reset()
    {
        std::memset(messages, 0, sizeof messages);
        for (unsigned i = 0; i < kBatch; ++i) {
            vectors[i] = iovec{arena.get() + i * kSlotBytes, kSlotBytes};
            msghdr &h = messages[i].msg_hdr;
            h.msg_name = &senders[i];
            h.msg_namelen = sizeof senders[i];
            h.msg_iov = &vectors[i];
            h.msg_iovlen = 1;
            h.msg_control = controls[i];
            h.msg_controllen = sizeof controls[i];
        }
    }
};

namespace {

// The kernel's running count of drops on the socket, carried with a datagram once there
// were any.
std::optional<quint32> dropCountOf(msghdr &header)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL &&
            c->cmsg_len >= CMSG_LEN(sizeof(quint32))) {
            quint32 count = 0;
            std::memcpy(&count, CMSG_DATA(c), sizeof count);
            return count;
        }
    }
    return std::nullopt;
}

}  // namespace

DatagramReader::DatagramReader(int fd, qsizetype maxHeldBytes, std::function<void()> wake)
    : m_fd(fd), m_maxHeldBytes(maxHeldBytes), m_wake(std::move(wake))
{
    const int on = 1;
    ::setsockopt(m_fd, SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    m_thread = std::thread([this] { run(); });
}

DatagramReader::~DatagramReader()
{
    stop();
    if (m_stopFd >= 0)
        ::close(m_stopFd);
}

void DatagramReader::stop()
{
    if (!m_thread.joinable())
        return;
    const quint64 one = 1;
    if (::write(m_stopFd, &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow, when a stop is already signalled.
    }
    m_thread.join();
}

void DatagramReader::run()
{
    Batch batch;  // once per thread: its arena is large
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        const int ready = ::poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL) != 0)
            return;
        if (fds[0].revents != 0 && !drain(batch))
            return;
    }
}

bool DatagramReader::drain(Batch &batch)
{
    for (;;) {
        batch.reset();
        const int count = ::recvmmsg(m_fd, batch.messages, kBatch, MSG_DONTWAIT, nullptr);
        if (count < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return true;
            // A refused port is a stale ICMP note about an earlier send, not a broken socket.
            if (error == EINTR || error == ECONNREFUSED)
                continue;
            if (error == EBADF || error == ENOTSOCK)
                return false;
            std::deque<IncomingDatagram> failure(1);
            failure.front().error = makeSocketError(
                kUdpOtherError, QStringLiteral("Cannot receive: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(error))));
            push(failure);
            return true;
        }
        std::deque<IncomingDatagram> read;
        for (int i = 0; i < count; ++i) {
            msghdr &header = batch.messages[i].msg_hdr;
            if (const auto drops = dropCountOf(header))
                m_kernelDrops.store(*drops, std::memory_order_relaxed);
            IncomingDatagram datagram;
            const size_t size = batch.messages[i].msg_len;
            const qsizetype cost = qsizetype(size) + kHeldOverhead;
            if (m_heldBytes.load(std::memory_order_relaxed) + cost > m_maxHeldBytes) {
                m_heldDrops.fetch_add(1, std::memory_order_relaxed);  // full, like a kernel buffer
                continue;
            }
            datagram.data = QByteArray(batch.arena.get() + size_t(i) * kSlotBytes, qsizetype(size));
            const sockaddr_in &from = batch.senders[i];
            datagram.from = QHostAddress(ntohl(from.sin_addr.s_addr));
            datagram.port = ntohs(from.sin_port);
            m_heldBytes.fetch_add(cost, std::memory_order_relaxed);
            read.push_back(std::move(datagram));
        }
        if (!read.empty())
            push(read);
        if (unsigned(count) < kBatch)
            return true;  // the kernel buffer is empty for now: wait in poll
    }
}

void DatagramReader::push(std::deque<IncomingDatagram> &batch)
{
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        for (IncomingDatagram &d : batch)
            m_queue.push_back(std::move(d));
        if (!m_wakePending) {
            m_wakePending = true;
            wake = true;
        }
    }
    if (wake)
        m_wake();
}

void DatagramReader::takeAll(std::deque<IncomingDatagram> &into)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    for (IncomingDatagram &d : m_queue)
        into.push_back(std::move(d));
    m_queue.clear();
    m_wakePending = false;
}

void DatagramReader::release(const IncomingDatagram &datagram)
{
    if (!datagram.error)
        m_heldBytes.fetch_sub(costOf(datagram), std::memory_order_relaxed);
}

void DatagramReader::releaseAll()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_queue.clear();
    m_wakePending = false;
    m_heldBytes.store(0, std::memory_order_relaxed);
}

}  // namespace scoutrel
