#include "platform/UdpSocket.h"

#include "platform/DatagramReader.h"
#include "platform/EventHold.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/filter.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace scoutrel {

namespace {

struct Receive {
    int timeoutMs;
    long tag;
};

struct PendingSend {
    QByteArray datagram;
    sockaddr_in to;
    long tag;
    QDeadlineTimer deadline;
};

// Datagrams are taken out of the kernel as soon as they arrive, so a burst never overflows
// the kernel buffer; those that arrive while no receive waits are held up to this many bytes.
constexpr qsizetype kMaxHeldBytes = 16 * 1024 * 1024;
// How often a send that found the kernel's send buffer full is tried again.
constexpr int kSendRetryMs = 5;
// How long held datagrams are handed out at a stretch before the event loop gets its turn
// again: a burst of thousands never holds the main thread (the window, timers) for long.
constexpr qint64 kDeliverySliceNs = 10'000'000;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

sockaddr_in toSockaddr(const QHostAddress &address, quint16 port)
{
    sockaddr_in out{};
    out.sin_family = AF_INET;
    out.sin_port = htons(port);
    out.sin_addr.s_addr = htonl(address.toIPv4Address());
    return out;
}

} // namespace

struct UdpSocket::Private {
    UdpSocket *q;
    UdpSocketDelegate *delegate;
    // The sockets bound to one port: the first sends and receives, the others only receive.
    std::vector<int> fds;
    std::unique_ptr<DatagramReader> reader;
    QTimer *receiveTimer = nullptr;
    QTimer *sendRetryTimer = nullptr;

    std::deque<Receive> receives;      // front: the current receive
    std::deque<IncomingDatagram> held; // taken from the reader, not yet handed out
    std::deque<PendingSend> sends;     // front: the one being handed to the kernel

    bool closed = false;
    bool bound = false;
    bool broadcast = true;
    std::optional<SocketError> bindError;
    // Bumped by close(): events posted before it are dropped when they come due.
    quint64 generation = 0;
    int dispatchDepth = 0;
    // Bumped each time a receive becomes the current one, so that a time-out that waited out a
    // modal run fails only the receive it was timing.
    quint64 receiveSerial = 0;
    bool deliveryPosted = false; // a deliverHeld() of this generation waits in the event loop
    // Send outcomes posted and not yet reported. A reply may reach the reader thread before
    // its request's send outcome is even posted; datagrams wait until the outcomes before
    // them are out, so a client never hears of a reply before its own request went.
    int pendingSendOutcomes = 0;
    // What the reader counted, kept once the socket is closed.
    quint64 kernelDrops = 0;
    quint64 heldDrops = 0;
    int grantedReceiveBuffer = 0;
    int grantedSockets = 0;

    Private(UdpSocket *owner, UdpSocketDelegate *d) : q(owner), delegate(d) {}

    int sender() const { return fds.empty() ? -1 : fds.front(); }
    bool openSockets(const QHostAddress &address, quint16 port, int count);
    void closeSockets();
    void spreadEvenly(int count);
    bool configureBoundSocket();
    bool startReader(const QHostAddress &address, quint16 port);
    void stopReader();
    void takeIncoming();
    void startCurrentReceive();
    void postDeliverHeld();
    bool deliverHeld();
    void onReceiveTimeout();
    bool failCurrentReceive(const SocketError &error);
    void trySends();
    void postSendOutcome(long tag, std::optional<SocketError> error);
    quint64 kernelDropsNow() const;

    // Every event reaches the delegate from a call posted here or from the receive timer;
    // while a modal run holds socket events, it waits its turn (EventHold).
    template <typename F> void post(F &&step)
    {
        QMetaObject::invokeMethod(
            q, [this, step = std::forward<F>(step)] { EventHold::runOrHold(q, step); },
            Qt::QueuedConnection);
    }

    // Calls into the delegate; false when the delegate destroyed the socket meanwhile, in
    // which case the caller must return without touching anything.
    template <typename F> bool dispatch(F &&call)
    {
        if (!delegate)
            return true;
        QPointer<UdpSocket> alive(q);
        ++dispatchDepth;
        call(delegate);
        if (!alive)
            return false;
        --dispatchDepth;
        return true;
    }
};

UdpSocket::UdpSocket(UdpSocketDelegate *delegate, QObject *parent)
    : QObject(parent), d(std::make_unique<Private>(this, delegate))
{
    d->receiveTimer = new QTimer();
    d->receiveTimer->setSingleShot(true);
    d->receiveTimer->setTimerType(Qt::PreciseTimer);
    d->sendRetryTimer = new QTimer();
    d->sendRetryTimer->setSingleShot(true);
    d->sendRetryTimer->setTimerType(Qt::PreciseTimer);

    Private *p = d.get();
    connect(d->receiveTimer, &QTimer::timeout, this, [p] {
        EventHold::runOrHold(p->q, [p, serial = p->receiveSerial] {
            if (serial == p->receiveSerial)
                p->onReceiveTimeout();
        });
    });
    connect(d->sendRetryTimer, &QTimer::timeout, this, [p] { p->trySends(); });
}

UdpSocket::~UdpSocket()
{
    d->receiveTimer->stop();
    d->sendRetryTimer->stop();
    // The reader thread is joined before anything it could wake is gone; what it posted and
    // is still queued goes with this object.
    d->stopReader();
    d->closeSockets();
    // Destroyed from inside one of its own events (a delegate that ends the exchange): the
    // timers whose signal may still be being delivered go later, from the event loop.
    const bool inEvent = d->dispatchDepth > 0;
    for (QTimer *timer : {d->receiveTimer, d->sendRetryTimer}) {
        timer->disconnect(this);
        if (inEvent)
            timer->deleteLater();
        else
            delete timer;
    }
}

bool UdpSocket::bindToAddress(const QHostAddress &localAddress, quint16 port, int sockets)
{
    if (d->closed || d->bound)
        return false;
    if (localAddress.protocol() != QAbstractSocket::IPv4Protocol) {
        d->bindError = makeSocketError(kUdpBadParamError,
                                       QStringLiteral("Cannot bind: \"%1\" is not an IPv4 address")
                                           .arg(localAddress.toString()));
        return false;
    }
    if (sockets < 1 || sockets > kMaxReceiveSockets) {
        d->bindError = makeSocketError(
            kUdpBadParamError, QStringLiteral("Cannot bind %1 sockets: 1 to %2 share a port")
                                   .arg(sockets)
                                   .arg(kMaxReceiveSockets));
        return false;
    }
    d->bindError.reset();
    if (!d->openSockets(localAddress, port, sockets) || !d->configureBoundSocket() ||
        !d->startReader(localAddress, port)) {
        // Nothing half made stays: the port is free again and the reason is kept.
        d->closeSockets();
        return false;
    }
    d->bound = true;
    return true;
}

bool UdpSocket::bindToPort(quint16 port)
{
    return bindToAddress(QHostAddress(QHostAddress::AnyIPv4), port);
}

bool UdpSocket::Private::openSockets(const QHostAddress &address, quint16 port, int count)
{
    const int on = 1;
    quint16 shared = port;
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            bindError = makeSocketError(
                kUdpBadConfigError,
                QStringLiteral("Cannot open a socket: %1").arg(systemReason(errno)));
            return false;
        }
        fds.push_back(fd);
        // The first socket takes its port alone: a port the system picks for it is then one no
        // other socket holds, not one that another program's shared sockets are on. The others
        // join it once it has its port.
        if (i > 0 && ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
            bindError =
                makeSocketError(kUdpBadConfigError,
                                QStringLiteral("Cannot share a port: %1").arg(systemReason(errno)));
            return false;
        }
        const sockaddr_in at = toSockaddr(address, shared);
        if (::bind(fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
            bindError =
                makeSocketError(kUdpBadConfigError, QStringLiteral("Cannot bind to %1:%2: %3")
                                                        .arg(address.toString())
                                                        .arg(shared)
                                                        .arg(systemReason(errno)));
            return false;
        }
        if (i > 0 || count == 1)
            continue;
        sockaddr_in bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &length) != 0 ||
            ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
            bindError =
                makeSocketError(kUdpBadConfigError,
                                QStringLiteral("Cannot share a port: %1").arg(systemReason(errno)));
            return false;
        }
        shared = ntohs(bound.sin_port);
    }
    if (count > 1)
        spreadEvenly(count);
    return true;
}

void UdpSocket::Private::spreadEvenly(int count)
{
    // The kernel's own choice goes by the sender's address and port, so one sender's burst
    // (many recorders behind one address, a few hosts answering for many) lands on a single
    // socket. Each datagram to a socket at random instead: the buffers fill evenly whoever
    // sends. Should the kernel refuse the program, its own choice stands.
    sock_filter code[] = {
        {BPF_LD | BPF_W | BPF_ABS, 0, 0, quint32(SKF_AD_OFF + SKF_AD_RANDOM)},
        {BPF_ALU | BPF_MOD | BPF_K, 0, 0, quint32(count)},
        {BPF_RET | BPF_A, 0, 0, 0},
    };
    const sock_fprog program{quint16(std::size(code)), code};
    ::setsockopt(sender(), SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program);
}

void UdpSocket::Private::closeSockets()
{
    for (int fd : fds)
        ::close(fd);
    fds.clear();
}

bool UdpSocket::Private::configureBoundSocket()
{
    // Privileged processes may pass the system cap; everyone else gets at most the cap. The
    // sockets of one port share what one socket would ask for: under a raised cap they hold
    // no more in all than one did, under a stock cap each gets the whole cap.
    const int wanted = kWantedReceiveBuffer / int(fds.size());
    for (int fd : fds) {
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    }
    const int flag = broadcast ? 1 : 0;
    if (::setsockopt(sender(), SOL_SOCKET, SO_BROADCAST, &flag, sizeof flag) != 0) {
        bindError = makeSocketError(
            kUdpBadConfigError,
            QStringLiteral("Cannot set the broadcast option: %1").arg(systemReason(errno)));
        return false;
    }
    return true;
}

bool UdpSocket::Private::startReader(const QHostAddress &address, quint16 port)
{
    // The wake runs on the reader thread: it only posts. The generation is copied now, so
    // the posted call can tell a reader of an earlier life of this socket.
    const quint64 gen = generation;
    QString why;
    reader = DatagramReader::start(
        fds, kMaxHeldBytes,
        [this, gen] {
            post([this, gen] {
                if (gen == generation && !closed)
                    takeIncoming();
            });
        },
        &why);
    if (reader)
        return true;
    bindError = makeSocketError(
        kUdpBadConfigError,
        QStringLiteral("Cannot receive on %1:%2: %3").arg(address.toString()).arg(port).arg(why));
    return false;
}

void UdpSocket::Private::stopReader()
{
    if (!reader)
        return;
    reader->stop();
    kernelDrops = kernelDropsNow();
    heldDrops = reader->heldDrops();
}

void UdpSocket::Private::takeIncoming()
{
    reader->takeAll(held);
    if (!receives.empty())
        deliverHeld();
}

bool UdpSocket::setSendBufferSize(int bytes)
{
    if (d->closed || !d->bound)
        return false;
    return ::setsockopt(d->sender(), SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool UdpSocket::setReceiveBufferSize(int bytes)
{
    if (d->closed || !d->bound || bytes <= 0)
        return false;
    bool all = true;
    for (int fd : d->fds)
        all = ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0 && all;
    return all;
}

bool UdpSocket::enableBroadcast(bool enable)
{
    if (d->closed)
        return false;
    d->broadcast = enable;
    if (!d->bound)
        return true; // applied when the socket is bound
    const int flag = enable ? 1 : 0;
    return ::setsockopt(d->sender(), SOL_SOCKET, SO_BROADCAST, &flag, sizeof flag) == 0;
}

void UdpSocket::receiveWithTimeout(int timeoutMs, long tag)
{
    if (d->closed)
        return;
    d->receives.push_back(Receive{timeoutMs, tag});
    if (d->receives.size() == 1)
        d->startCurrentReceive();
}

void UdpSocket::Private::startCurrentReceive()
{
    const Receive &current = receives.front();
    ++receiveSerial;
    if (current.timeoutMs >= 0)
        receiveTimer->start(current.timeoutMs); // a negative time-out waits for ever
    else
        receiveTimer->stop();
    if (!held.empty())
        postDeliverHeld();
}

void UdpSocket::Private::postDeliverHeld()
{
    // One at a time: each accepted datagram starts the next receive, and a posted delivery
    // per datagram would each run a whole slice in one turn of the event loop.
    if (deliveryPosted)
        return;
    deliveryPosted = true;
    const quint64 gen = generation;
    post([this, gen] {
        if (gen != generation)
            return;
        deliveryPosted = false;
        deliverHeld();
    });
}

bool UdpSocket::Private::deliverHeld()
{
    QElapsedTimer slice;
    slice.start();
    for (int handed = 0; !closed && pendingSendOutcomes == 0 && !receives.empty() && !held.empty();
         ++handed) {
        if (handed % 64 == 63 && slice.nsecsElapsed() > kDeliverySliceNs) {
            // The rest follows from the event loop, still in order: whatever arrives
            // meanwhile queues behind it.
            postDeliverHeld();
            return true;
        }
        const IncomingDatagram datagram = std::move(held.front());
        held.pop_front();
        reader->release(datagram);
        if (datagram.error) {
            // A receive error of the system fails the current receive, in its place among
            // the datagrams.
            if (!failCurrentReceive(*datagram.error))
                return false;
            continue;
        }
        const long tag = receives.front().tag;
        bool accepted = false;
        const bool alive = dispatch([&](UdpSocketDelegate *del) {
            accepted =
                del->udpSocketDidReceive(q, datagram.data, tag, datagram.from, datagram.port);
        });
        if (!alive)
            return false;
        if (closed)
            break;
        if (accepted && !receives.empty()) {
            receives.pop_front();
            receiveTimer->stop();
            if (!receives.empty())
                startCurrentReceive();
        }
    }
    return true;
}

bool UdpSocket::Private::failCurrentReceive(const SocketError &error)
{
    if (receives.empty())
        return true;
    const long tag = receives.front().tag;
    receives.pop_front();
    receiveTimer->stop();
    // The next receive's own time-out starts now, when it becomes the current one.
    if (!receives.empty())
        startCurrentReceive();
    return dispatch([&](UdpSocketDelegate *del) { del->udpSocketReceiveDidFail(q, tag, error); });
}

void UdpSocket::Private::onReceiveTimeout()
{
    if (closed)
        return;
    failCurrentReceive(
        makeSocketError(kUdpReceiveTimeoutError, QStringLiteral("Receive operation timed out")));
}

bool UdpSocket::sendData(const QByteArray &datagram, const QString &host, quint16 port,
                         int timeoutMs, long tag)
{
    if (d->closed || datagram.isEmpty())
        return false;
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    // A failed bind leaves its reason in bindError, which becomes the send's outcome.
    if (!d->bound && !d->bindError)
        (void)bindToPort(0);
    if (d->bindError) {
        // Never send from an address nobody asked for: the bind's reason is the outcome.
        d->postSendOutcome(tag, d->bindError);
        return true;
    }
    d->sends.push_back(PendingSend{datagram, toSockaddr(address, port), tag,
                                   timeoutMs >= 0 ? QDeadlineTimer(timeoutMs, Qt::PreciseTimer)
                                                  : QDeadlineTimer(QDeadlineTimer::Forever)});
    if (d->sends.size() == 1)
        d->trySends();
    return true;
}

void UdpSocket::Private::trySends()
{
    while (!closed && !sends.empty()) {
        PendingSend &send = sends.front();
        const ssize_t written =
            ::sendto(sender(), send.datagram.constData(), size_t(send.datagram.size()), 0,
                     reinterpret_cast<const sockaddr *>(&send.to), sizeof send.to);
        const int error = errno;
        if (written == send.datagram.size()) {
            postSendOutcome(send.tag, std::nullopt);
            sends.pop_front();
            continue;
        }
        const bool bufferFull = error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS;
        if (written < 0 && error == EINTR)
            continue;
        if (written < 0 && bufferFull) {
            if (send.deadline.hasExpired()) {
                postSendOutcome(send.tag,
                                makeSocketError(kUdpSendTimeoutError,
                                                QStringLiteral("Send operation timed out")));
                sends.pop_front();
                continue;
            }
            const qint64 left = send.deadline.remainingTime();
            sendRetryTimer->start(
                int(left < 0 ? kSendRetryMs : std::min<qint64>(kSendRetryMs, left)));
            return;
        }
        const QString host = QHostAddress(ntohl(send.to.sin_addr.s_addr)).toString();
        postSendOutcome(
            send.tag,
            makeSocketError(kUdpOtherError,
                            QStringLiteral("Cannot send to %1:%2: %3")
                                .arg(host)
                                .arg(ntohs(send.to.sin_port))
                                .arg(written < 0
                                         ? systemReason(error)
                                         : QStringLiteral("only part of the datagram was sent"))));
        sends.pop_front();
    }
}

void UdpSocket::Private::postSendOutcome(long tag, std::optional<SocketError> error)
{
    const quint64 gen = generation;
    ++pendingSendOutcomes;
    post([this, gen, tag, error] {
        if (gen != generation)
            return;
        --pendingSendOutcomes;
        const bool alive = dispatch([&](UdpSocketDelegate *del) {
            if (error)
                del->udpSocketSendDidFail(q, tag, *error);
            else
                del->udpSocketDidSend(q, tag);
        });
        if (alive && !closed && !held.empty())
            deliverHeld();
    });
}

void UdpSocket::close()
{
    if (d->closed)
        return;
    d->grantedReceiveBuffer = receiveBufferSize();
    d->grantedSockets = int(d->fds.size());
    d->stopReader();
    d->closed = true;
    ++d->generation;
    d->deliveryPosted = false;
    d->pendingSendOutcomes = 0;
    d->receives.clear();
    d->held.clear();
    d->sends.clear();
    d->receiveTimer->stop();
    d->sendRetryTimer->stop();
    d->closeSockets();
    Private *p = d.get();
    d->post([p] { p->dispatch([p](UdpSocketDelegate *del) { del->udpSocketDidClose(p->q); }); });
}

bool UdpSocket::isClosed() const
{
    return d->closed;
}

quint16 UdpSocket::localPort() const
{
    if (!d->bound || d->closed)
        return 0;
    sockaddr_in at{};
    socklen_t length = sizeof at;
    if (::getsockname(d->sender(), reinterpret_cast<sockaddr *>(&at), &length) != 0)
        return 0;
    return ntohs(at.sin_port);
}

QHostAddress UdpSocket::localAddress() const
{
    if (!d->bound || d->closed)
        return QHostAddress();
    sockaddr_in at{};
    socklen_t length = sizeof at;
    if (::getsockname(d->sender(), reinterpret_cast<sockaddr *>(&at), &length) != 0)
        return QHostAddress();
    return QHostAddress(ntohl(at.sin_addr.s_addr));
}

int UdpSocket::receiveBufferSize() const
{
    if (!d->bound || d->closed)
        return 0;
    // The smallest of the sockets': what each of them can hold at least.
    int smallest = 0;
    for (int fd : d->fds) {
        int size = 0;
        socklen_t length = sizeof size;
        if (::getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
            return 0;
        if (smallest == 0 || size < smallest)
            smallest = size;
    }
    return smallest;
}

quint64 UdpSocket::Private::kernelDropsNow() const
{
    quint64 drops = 0;
    for (size_t i = 0; i < fds.size(); ++i) {
        quint64 socketDrops = reader ? reader->kernelDropsOf(i) : 0;
        // Drops after the last datagram read reach no datagram's report; the socket's memory
        // figures count them too.
        quint32 memory[SK_MEMINFO_VARS] = {};
        socklen_t length = sizeof memory;
        if (::getsockopt(fds[i], SOL_SOCKET, SO_MEMINFO, memory, &length) == 0 &&
            length >= socklen_t((SK_MEMINFO_DROPS + 1) * sizeof(quint32)))
            socketDrops = std::max<quint64>(socketDrops, memory[SK_MEMINFO_DROPS]);
        drops += socketDrops;
    }
    return drops;
}

ReceiveStats UdpSocket::receiveStats() const
{
    if (d->closed)
        return ReceiveStats{d->kernelDrops, d->heldDrops, d->grantedReceiveBuffer,
                            d->grantedSockets};
    const int sockets = d->bound ? int(d->fds.size()) : 0;
    if (!d->reader)
        return ReceiveStats{0, 0, receiveBufferSize(), sockets};
    return ReceiveStats{d->kernelDropsNow(), d->reader->heldDrops(), receiveBufferSize(), sockets};
}

} // namespace scoutrel
