#include "platform/DatagramReader.h"

#include <QString>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace scoutrel {

namespace {

// Datagrams taken per system call. Each slot holds the largest UDP datagram; the pages of a
// slot are only touched as far as datagrams fill them, so small replies keep memory small.
constexpr unsigned kBatch = 32;
constexpr size_t kSlotBytes = 65536;
// Datagrams read from the sockets of a long burst before those due are handed on.
constexpr size_t kChunk = 1024;
// How long a datagram of several sockets waits after its arrival before it is handed on, so
// that one that arrived earlier on another socket is read and goes first: more than the
// kernel takes from the time stamp to the socket and a round over the sockets takes here.
// Every datagram waits as long, so the order between readers stays as it was.
constexpr qint64 kSettleNs = 1'000'000;

qint64 nowNs(clockid_t clock)
{
    timespec now{};
    ::clock_gettime(clock, &now);
    return qint64(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

std::optional<qint64> arrivalOf(msghdr &header);

// The kernel stamps datagrams as they arrive only while some socket asks for time stamps, and
// begins a moment after the first one asks; until then a datagram is stamped when it is read,
// which would merge the sockets of a port in the order they were read. So, once per process,
// a socket asks for stamps for as long as the process runs, and the first reader of several
// sockets waits (50 ms at most) until a datagram it sends itself on loopback comes back with
// the time it arrived. That socket takes datagrams from itself alone.
void keepArrivalStamps()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return;
        const int on = 1;
        sockaddr_in self{};
        self.sin_family = AF_INET;
        self.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof self;
        if (::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
            ::bind(fd, reinterpret_cast<const sockaddr *>(&self), sizeof self) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr *>(&self), &length) != 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr *>(&self), sizeof self) != 0)
            return; // kept open all the same: its asking for stamps is what counts
        const qint64 deadline = nowNs(CLOCK_MONOTONIC) + 50'000'000;
        while (nowNs(CLOCK_MONOTONIC) < deadline) {
            if (::send(fd, "", 0, 0) != 0)
                return;
            pollfd wait{fd, POLLIN, 0};
            if (::poll(&wait, 1, 10) != 1)
                continue;
            char control[CMSG_SPACE(sizeof(timespec))];
            msghdr header{};
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const qint64 beforeRead = nowNs(CLOCK_REALTIME);
            if (::recvmsg(fd, &header, MSG_DONTWAIT) < 0)
                continue;
            const std::optional<qint64> arrival = arrivalOf(header);
            if (arrival && *arrival < beforeRead)
                return; // stamped on arrival, not on reading
            ::usleep(1000);
        }
    });
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

struct DatagramReader::Batch {
    std::unique_ptr<char[]> arena{new char[kBatch * kSlotBytes]};
    mmsghdr messages[kBatch];
    iovec vectors[kBatch];
    sockaddr_in senders[kBatch];
    alignas(
        cmsghdr) char controls[kBatch][CMSG_SPACE(sizeof(quint32)) + CMSG_SPACE(sizeof(timespec))];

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

// What the kernel carries with a datagram: its running count of drops on the socket, once
// there were any, and the time the datagram arrived.
struct Control {
    std::optional<quint32> drops;
    std::optional<qint64> arrivalNs;
};

std::optional<qint64> arrivalOf(msghdr &header)
{
    for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS &&
            c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
            timespec at{};
            std::memcpy(&at, CMSG_DATA(c), sizeof at);
            return qint64(at.tv_sec) * 1'000'000'000 + at.tv_nsec;
        }
    }
    return std::nullopt;
}

Control controlOf(msghdr &header)
{
    Control control;
    for (cmsghdr *c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SO_RXQ_OVFL &&
            c->cmsg_len >= CMSG_LEN(sizeof(quint32))) {
            quint32 count = 0;
            std::memcpy(&count, CMSG_DATA(c), sizeof count);
            control.drops = count;
        }
    }
    control.arrivalNs = arrivalOf(header);
    return control;
}

} // namespace

DatagramReader::DatagramReader(std::vector<int> fds, qsizetype maxHeldBytes,
                               std::function<void()> wake, int stopFd)
    : m_fds(std::move(fds)), m_maxHeldBytes(maxHeldBytes), m_wake(std::move(wake)),
      m_stopFd(stopFd), m_kernelDrops(new std::atomic<quint64>[m_fds.size()])
{
    const int on = 1;
    for (size_t i = 0; i < m_fds.size(); ++i) {
        m_kernelDrops[i].store(0, std::memory_order_relaxed);
        ::setsockopt(m_fds[i], SOL_SOCKET, SO_RXQ_OVFL, &on, sizeof on);
        // Only several sockets need the arrival times that merge them.
        if (m_fds.size() > 1)
            ::setsockopt(m_fds[i], SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    }
    if (m_fds.size() > 1)
        keepArrivalStamps();
}

std::unique_ptr<DatagramReader> DatagramReader::start(std::vector<int> fds, qsizetype maxHeldBytes,
                                                      std::function<void()> wake, QString *why)
{
    if (fds.empty()) {
        *why = QStringLiteral("No socket to read");
        return nullptr;
    }
    const int stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stopFd < 0) {
        *why = QStringLiteral("Cannot make the receive thread's stop signal: %1")
                   .arg(systemReason(errno));
        return nullptr;
    }
    std::unique_ptr<DatagramReader> reader(
        new DatagramReader(std::move(fds), maxHeldBytes, std::move(wake), stopFd));
    try {
        DatagramReader *self = reader.get();
        reader->m_thread = std::thread([self] { self->run(); });
    } catch (const std::system_error &failure) {
        *why = QStringLiteral("Cannot start the receive thread: %1")
                   .arg(QString::fromLocal8Bit(failure.code().message()));
        return nullptr; // never started: the destructor only closes the stop signal
    }
    return reader;
}

DatagramReader::~DatagramReader()
{
    stop();
    ::close(m_stopFd);
}

void DatagramReader::stop()
{
    if (!m_thread.joinable())
        return;
    m_stopping.store(true, std::memory_order_relaxed);
    const quint64 one = 1;
    if (::write(m_stopFd, &one, sizeof one) < 0) {
        // An eventfd write fails only on overflow, when a stop is already signalled.
    }
    m_thread.join();
}

quint64 DatagramReader::kernelDropsOf(size_t index) const
{
    return index < m_fds.size() ? m_kernelDrops[index].load(std::memory_order_relaxed) : 0;
}

quint64 DatagramReader::kernelDrops() const
{
    quint64 sum = 0;
    for (size_t i = 0; i < m_fds.size(); ++i)
        sum += kernelDropsOf(i);
    return sum;
}

void DatagramReader::run()
{
    Batch batch; // once per thread: its arena is large
    const size_t count = m_fds.size();
    std::vector<pollfd> fds;
    for (int fd : m_fds)
        fds.push_back({fd, POLLIN, 0});
    fds.push_back({m_stopFd, POLLIN, 0});
    std::vector<std::deque<Stamped>> pending(count);
    qint64 nextDueNs = -1; // until the first datagram read and not handed on is due; -1: none
    for (;;) {
        timespec wait{nextDueNs / 1'000'000'000, nextDueNs % 1'000'000'000};
        const int ready =
            ::ppoll(fds.data(), nfds_t(fds.size()), nextDueNs >= 0 ? &wait : nullptr, nullptr);
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[count].revents != 0)
            return;
        for (size_t i = 0; i < count; ++i) {
            if ((fds[i].revents & POLLNVAL) != 0)
                return;
        }
        // Every socket in turn, a batch from each, until a round reads nothing: not only those
        // poll named, since one may have taken a datagram while poll looked at the others, and
        // a long burst on one leaves no other to fill meanwhile. A stop ends even an endless
        // flood, and a long one is handed on as it goes.
        size_t collected = 0;
        for (bool any = true; any && !m_stopping.load(std::memory_order_relaxed);) {
            any = false;
            for (size_t i = 0; i < count; ++i) {
                const size_t before = pending[i].size();
                if (!drainOnce(batch, i, pending[i]))
                    return;
                collected += pending[i].size() - before;
                any = any || pending[i].size() > before;
            }
            if (collected >= kChunk) {
                handOn(pending);
                collected = 0;
            }
        }
        nextDueNs = handOn(pending);
    }
}

bool DatagramReader::drainOnce(Batch &batch, size_t index, std::deque<Stamped> &into)
{
    batch.reset();
    const qint64 readNs = nowNs(CLOCK_MONOTONIC);
    // A datagram without a time stamp is taken as arriving when it was read, or with the one
    // before it, so that it keeps its place.
    const qint64 fallbackNs = into.empty() ? nowNs(CLOCK_REALTIME) : into.back().arrivalNs;
    const int count = ::recvmmsg(m_fds[index], batch.messages, kBatch, MSG_DONTWAIT, nullptr);
    if (count < 0) {
        const int error = errno;
        // Nothing more for now; or a refused port, a stale ICMP note about an earlier send and
        // not a broken socket.
        if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNREFUSED)
            return true;
        if (error == EBADF || error == ENOTSOCK)
            return false;
        Stamped failure{IncomingDatagram{}, fallbackNs, readNs};
        failure.datagram.error = makeSocketError(
            kUdpOtherError, QStringLiteral("Cannot receive: %1").arg(systemReason(error)));
        into.push_back(std::move(failure));
        return true;
    }
    for (int i = 0; i < count; ++i) {
        msghdr &header = batch.messages[i].msg_hdr;
        const Control control = controlOf(header);
        if (control.drops)
            m_kernelDrops[index].store(*control.drops, std::memory_order_relaxed);
        const size_t size = batch.messages[i].msg_len;
        const qsizetype cost = qsizetype(size) + kHeldOverhead;
        if (m_heldBytes.load(std::memory_order_relaxed) + cost > m_maxHeldBytes) {
            m_heldDrops.fetch_add(1, std::memory_order_relaxed); // full, like a kernel buffer
            continue;
        }
        Stamped read;
        IncomingDatagram &datagram = read.datagram;
        datagram.data = QByteArray(batch.arena.get() + size_t(i) * kSlotBytes, qsizetype(size));
        const sockaddr_in &from = batch.senders[i];
        datagram.from = QHostAddress(ntohl(from.sin_addr.s_addr));
        datagram.port = ntohs(from.sin_port);
        read.arrivalNs =
            control.arrivalNs.value_or(into.empty() ? fallbackNs : into.back().arrivalNs);
        read.readNs = readNs;
        m_heldBytes.fetch_add(cost, std::memory_order_relaxed);
        into.push_back(std::move(read));
    }
    return true;
}

qint64 DatagramReader::handOn(std::vector<std::deque<Stamped>> &pending)
{
    // One socket's datagrams are in order as they are. Several are merged by arrival, and a
    // datagram goes on only once it arrived kSettleNs ago: by then any that arrived before it
    // on another socket has been read too, and goes first. Read that long ago twice over, it
    // goes on anyway, should the system clock have been set back.
    const bool one = pending.size() == 1;
    const qint64 real = nowNs(CLOCK_REALTIME);
    const qint64 settled = real - kSettleNs;
    const qint64 stale = nowNs(CLOCK_MONOTONIC) - 2 * kSettleNs;
    auto due = [&](const Stamped &d) { return one || d.arrivalNs <= settled || d.readNs <= stale; };
    std::deque<IncomingDatagram> merged;
    for (;;) {
        std::deque<Stamped> *first = nullptr;
        for (std::deque<Stamped> &socket : pending) {
            if (socket.empty() || !due(socket.front()))
                continue;
            if (!first || socket.front().arrivalNs < first->front().arrivalNs)
                first = &socket;
        }
        if (!first)
            break;
        merged.push_back(std::move(first->front().datagram));
        first->pop_front();
    }
    if (!merged.empty())
        push(merged);
    qint64 next = -1;
    for (const std::deque<Stamped> &socket : pending) {
        if (socket.empty())
            continue;
        const qint64 due =
            std::clamp<qint64>(socket.front().arrivalNs + kSettleNs - real, 0, 2 * kSettleNs);
        next = next < 0 ? due : std::min(next, due);
    }
    return next;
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

} // namespace scoutrel
