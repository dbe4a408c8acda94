#pragma once

#include "platform/SocketError.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace scoutrel {

// One datagram taken out of the kernel, or a receive error, in arrival order.
struct IncomingDatagram {
    QByteArray data;
    QHostAddress from;
    quint16 port = 0;
    std::optional<SocketError> error;
};

// Drains one or more UDP sockets on one thread of its own with recvmmsg, as fast as datagrams
// arrive, so that a burst leaves the kernel buffers before they overflow. What it reads waits
// in one queue that the owner's thread takes whole: each socket's datagrams in the order they
// arrived there, and those of several sockets merged by the kernel's time of arrival; `wake`
// is called (on the reader thread) each time that queue stops being empty. The sockets
// themselves stay the owner's: this only reads.
class DatagramReader {
public:
    // Held datagrams cost their size plus this, so empty ones cannot grow the queue unbounded.
    static constexpr qsizetype kHeldOverhead = 256;

    // Starts draining `fds` (at least one). None, with the system's reason in `why`, when the
    // thread or the signal that stops it cannot be made (no file descriptor or thread left):
    // a reader that never runs would leave its socket deaf and its stop waiting for ever.
    [[nodiscard]] static std::unique_ptr<DatagramReader>
    start(std::vector<int> fds, qsizetype maxHeldBytes, std::function<void()> wake, QString *why);
    ~DatagramReader(); // stops and joins
    DatagramReader(const DatagramReader &) = delete;
    DatagramReader &operator=(const DatagramReader &) = delete;

    // Ends the thread and waits for it; nothing is read or woken after it returns.
    void stop();

    // Moves what was read to the end of `into` and re-arms the wake.
    void takeAll(std::deque<IncomingDatagram> &into);
    // The owner hands a datagram on (or drops it): its bytes leave the held bound.
    void release(const IncomingDatagram &datagram);
    void releaseAll();

    // Datagrams the kernel dropped on the socket at `index` of those given to start() for a
    // full receive buffer, as the kernel last reported it with a datagram; and on all of them.
    quint64 kernelDropsOf(size_t index) const;
    quint64 kernelDrops() const;
    // Datagrams dropped here because the held bytes were at their bound.
    quint64 heldDrops() const { return m_heldDrops.load(std::memory_order_relaxed); }

    static qsizetype costOf(const IncomingDatagram &datagram)
    {
        return datagram.data.size() + kHeldOverhead;
    }

private:
    struct Batch;
    struct Stamped {
        IncomingDatagram datagram;
        qint64 arrivalNs = 0; // when the kernel took it in (system clock)
        qint64 readNs = 0;    // when it was read here (monotonic clock)
    };
    DatagramReader(std::vector<int> fds, qsizetype maxHeldBytes, std::function<void()> wake,
                   int stopFd);
    void run();
    // Reads one batch from the socket at `index` to the end of `into`; false when the thread
    // should end.
    bool drainOnce(Batch &batch, size_t index, std::deque<Stamped> &into);
    // Hands on, as one queue, what is due of `pending` (one queue per socket); how long until
    // the next of the rest is due (ns), or -1 when none is left.
    qint64 handOn(std::vector<std::deque<Stamped>> &pending);
    void push(std::deque<IncomingDatagram> &batch);

    const std::vector<int> m_fds;
    const qsizetype m_maxHeldBytes;
    const std::function<void()> m_wake;
    const int m_stopFd;
    std::thread m_thread;

    std::mutex m_mutex;
    std::deque<IncomingDatagram> m_queue; // guarded by m_mutex
    bool m_wakePending = false;           // guarded by m_mutex

    std::atomic<qsizetype> m_heldBytes{0};
    std::unique_ptr<std::atomic<quint64>[]> m_kernelDrops; // one per socket
    std::atomic<quint64> m_heldDrops{0};
    std::atomic<bool> m_stopping{false};
};

} // namespace scoutrel
