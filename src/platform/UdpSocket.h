#pragma once

#include "platform/SocketError.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <deque>
#include <memory>

class QTimer;
class QUdpSocket;

namespace scoutrel {

class UdpSocket;

// Receiver of a UdpSocket's events. Every operation has an empty default body: a delegate
// that does not override one drops that event. Events always arrive from the event loop,
// never from inside a call into the socket; while a modal run holds socket events
// (EventHold), they wait, and then come in their order.
class UdpSocketDelegate {
public:
    virtual ~UdpSocketDelegate() = default;

    // A datagram for the current receive. Return true to accept it: the current receive
    // completes and the next queued one starts with its own time-out. Return false to
    // discard it: the current receive goes on waiting under its running time-out.
    virtual bool udpSocketDidReceive(UdpSocket *socket, const QByteArray &datagram, long tag,
                                     const QHostAddress &fromHost, quint16 fromPort)
    {
        (void)socket;
        (void)datagram;
        (void)tag;
        (void)fromHost;
        (void)fromPort;
        return false;
    }
    // The current receive failed: its time-out ran out (code 5) or the socket failed.
    virtual void udpSocketReceiveDidFail(UdpSocket *socket, long tag, const SocketError &error)
    {
        (void)socket;
        (void)tag;
        (void)error;
    }
    virtual void udpSocketDidSend(UdpSocket *socket, long tag)
    {
        (void)socket;
        (void)tag;
    }
    virtual void udpSocketSendDidFail(UdpSocket *socket, long tag, const SocketError &error)
    {
        (void)socket;
        (void)tag;
        (void)error;
    }
    virtual void udpSocketDidClose(UdpSocket *socket) { (void)socket; }
};

// What a socket lost of the datagrams sent to it, and the receive buffer it was granted.
struct ReceiveStats {
    quint64 kernelDrops = 0; // dropped by the kernel: its receive buffer was full
    quint64 heldDrops = 0;   // dropped here: the held datagrams were at their bound
    int receiveBuffer = 0;   // bytes the kernel granted each socket (0 when never bound)
    int sockets = 0;         // sockets that received on the port (0 when never bound)
    quint64 dropped() const { return kernelDrops + heldDrops; }
};

// An IPv4 UDP socket with the semantics the search and the configuration clients rely on:
// a queue of receive operations, each timed from when it becomes the current one; accept or
// decline per datagram; sends reported as completed or failed; close drops queued operations
// silently (only the closed event is reported). Calls and events belong to the thread that
// made it (the main thread); once bound, a reader thread of its own drains the kernel buffer
// as datagrams arrive and hands them over in order, and close or destruction ends that
// thread before returning.
//
// It may be several sockets on one port (SO_REUSEPORT): the kernel spreads what arrives over
// them by sender, and each has a receive buffer of its own, so a burst too large for one
// buffer still fits. The first socket sends; what all of them receive comes out as one
// stream, each socket's datagrams in their order, through the one receive queue.
class UdpSocket : public QObject {
    Q_OBJECT
public:
    explicit UdpSocket(UdpSocketDelegate *delegate, QObject *parent = nullptr);
    ~UdpSocket() override;

    // Bind `sockets` sockets (1 to kMaxReceiveSockets) to `port` (0: the system chooses one
    // that no other socket holds) on the given local IPv4 address, or on any address, and
    // start receiving. Returns false and remembers why when the bind, or the start of the
    // reader thread, fails (the system's reason); nothing stays bound then, and later sends
    // fail with that reason instead of sending from an address nobody asked for.
    [[nodiscard]] bool bindToAddress(const QHostAddress &localAddress, quint16 port = 0,
                                     int sockets = 1);
    [[nodiscard]] bool bindToPort(quint16 port = 0);
    [[nodiscard]] bool enableBroadcast(bool enable);
    // The kernel send buffer; only a bound socket has one. Tests shrink it to make a send
    // wait for room.
    [[nodiscard]] bool setSendBufferSize(int bytes);
    // Asks for a smaller kernel receive buffer than the socket's own large one, within the
    // system cap (the kernel doubles what it grants). Benchmarks use it to stand for a stock
    // system's limit; only a bound socket has one.
    [[nodiscard]] bool setReceiveBufferSize(int bytes);

    // Queue a receive that waits at most `timeoutMs` (negative: no limit) once it becomes
    // the current one. Datagrams that arrive while no receive is queued are kept (up to
    // 16 MB) for the next one.
    void receiveWithTimeout(int timeoutMs, long tag);

    // Hand one datagram to the socket for `host` (an IPv4 address text, never resolved by
    // name) and `port`. Returns false, with no event, when the socket is closed, the host is
    // no IPv4 address or the datagram is empty. Otherwise exactly one send completed or send
    // failed event follows: code 4 when the kernel had no room for it within `timeoutMs`
    // (negative: no limit), the bind's own error when the socket could not be bound.
    [[nodiscard]] bool sendData(const QByteArray &datagram, const QString &host, quint16 port,
                                int timeoutMs, long tag);

    // Close: queued receives and sends are dropped without report; one closed event follows.
    void close();
    bool isClosed() const;

    quint16 localPort() const;
    QHostAddress localAddress() const;
    // The kernel receive buffer actually granted, in bytes, the smallest of the sockets' (0
    // when not bound).
    int receiveBufferSize() const;
    // The datagrams lost so far and the buffer granted; kept after close.
    ReceiveStats receiveStats() const;

    // Asked of the kernel for every port (shared among its sockets), so a burst of 1,000
    // search replies fits.
    static constexpr int kWantedReceiveBuffer = 4 * 1024 * 1024;
    // The most sockets that share one port.
    static constexpr int kMaxReceiveSockets = 16;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace scoutrel
