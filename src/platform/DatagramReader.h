#pragma once

#include "platform/SocketError.h"

#include <QByteArray>
#include <QHostAddress>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace scoutrel {

// One datagram taken out of the kernel, or a receive error, in arrival order.
struct IncomingDatagram {
    QByteArray data;
    QHostAddress from;
    quint16 port = 0;
    std::optional<SocketError> error;
};

// Drains one UDP socket on a thread of its own with recvmmsg, as fast as datagrams arrive,
// so that a burst leaves the kernel buffer before it overflows. What it reads waits in a
// queue that the owner's thread takes whole; `wake` is called (on the reader thread) each
// time that queue stops being empty. The socket itself stays the owner's: this only reads.
class DatagramReader {
public:
    // Held datagrams cost their size plus this, so empty ones cannot grow the queue unbounded.
    static constexpr qsizetype kHeldOverhead = 256;

    DatagramReader(int fd, qsizetype maxHeldBytes, std::function<void()> wake);
    ~DatagramReader();  // stops and joins
    DatagramReader(const DatagramReader &) = delete;
    DatagramReader &operator=(const DatagramReader &) = delete;

    // Ends the thread and waits for it; nothing is read or woken after it returns.
    void stop();

    // Moves what was read to the end of `into` and re-arms the wake.
    void takeAll(std::deque<IncomingDatagram> &into);
    // The owner hands a datagram on (or drops it): its bytes leave the held bound.
    void release(const IncomingDatagram &datagram);
    void releaseAll();

    // Datagrams the kernel dropped on this socket for a full receive buffer, as the kernel
    // last reported it with a datagram.
    quint64 kernelDrops() const { return m_kernelDrops.load(std::memory_order_relaxed); }
    // Datagrams dropped here because the held bytes were at their bound.
    quint64 heldDrops() const { return m_heldDrops.load(std::memory_order_relaxed); }

    static qsizetype costOf(const IncomingDatagram &datagram)
    {
        return datagram.data.size() + kHeldOverhead;
    }

private:
    struct Batch;
    void run();
    // Reads until the kernel buffer is empty; false when the thread should end.
    bool drain(Batch &batch);
    void push(std::deque<IncomingDatagram> &batch);

    const int m_fd;
    const qsizetype m_maxHeldBytes;
    const std::function<void()> m_wake;
    int m_stopFd = -1;
    std::thread m_thread;

    std::mutex m_mutex;
    std::deque<IncomingDatagram> m_queue;  // guarded by m_mutex
    bool m_wakePending = false;            // guarded by m_mutex

    std::atomic<qsizetype> m_heldBytes{0};
    std::atomic<quint64> m_kernelDrops{0};
    std::atomic<quint64> m_heldDrops{0};
};

}  // namespace scoutrel
