#include "platform/UdpSocket.h"

#include "platform/DatagramReader.h"
#include "platform/EventHold.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sock_diag.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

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

}  // namespace

struct UdpSocket::Private {
    UdpSocket *q;
    UdpSocketDelegate *delegate;
    int fd = -1;
    std::unique_ptr<DatagramReader> reader;
    QTimer *receiveTimer = nullptr;
    QTimer *sendRetryTimer = nullptr;

    std::deque<Receive> receives;  // front: the current receive
    std::deque<IncomingDatagram> held;  // taken from the reader, not yet handed out
    std::deque<PendingSend> sends;  // front: the one being handed to the kernel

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
    // Send outcomes posted and not yet reported. A reply may reach the reader thread before
    // its request's send outcome is even posted; datagrams wait until the outcomes before
    // them are out, so a client never hears of a reply before its own request went.
    int pendingSendOutcomes = 0;
    // What the reader counted, kept once the socket is closed.
    quint64 kernelDrops = 0;
    quint64 heldDrops = 0;
    int grantedReceiveBuffer = 0;

    Private(UdpSocket *owner, UdpSocketDelegate *d) : q(owner), delegate(d) {}

    bool configureBoundSocket();
    void startReader();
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
    if (d->fd >= 0)
        ::close(d->fd);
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

bool UdpSocket::bindToAddress(const QHostAddress &localAddress, quint16 port)
{
    if (d->closed || d->bound)
        return false;
    if (localAddress.protocol() != QAbstractSocket::IPv4Protocol) {
        d->bindError = makeSocketError(
            kUdpBadParamError,
            QStringLiteral("Cannot bind: \"%1\" is not an IPv4 address").arg(localAddress.toString()));
        return false;
    }
    if (d->fd < 0)
        d->fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (d->fd < 0) {
        d->bindError = makeSocketError(kUdpBadConfigError, QStringLiteral("Cannot open a socket: %1")
                                                               .arg(systemReason(errno)));
        return false;
    }
    const sockaddr_in at = toSockaddr(localAddress, port);
    if (::bind(d->fd, reinterpret_cast<const sockaddr *>(&at), sizeof at) != 0) {
        d->bindError = makeSocketError(kUdpBadConfigError,
                                       QStringLiteral("Cannot bind to %1:%2: %3")
                                           .arg(localAddress.toString())
                                           .arg(port)
                                           .arg(systemReason(errno)));
        return false;
    }
    d->bound = true;
    d->bindError.reset();
    if (!d->configureBoundSocket())
        return false;
    d->startReader();
    return true;
}

bool UdpSocket::bindToPort(quint16 port)
{
    return bindToAddress(QHostAddress(QHostAddress::AnyIPv4), port);
}

bool UdpSocket::Private::configureBoundSocket()
{
    // Privileged processes may pass the system cap; everyone else gets at most the cap.
    const int wanted = kWantedReceiveBuffer;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    const int flag = broadcast ? 1 : 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &flag, sizeof flag) != 0) {
        bindError = makeSocketError(kUdpBadConfigError,
                                    QStringLiteral("Cannot set the broadcast option: %1")
                                        .arg(systemReason(errno)));
        return false;
    }
    return true;
}

void UdpSocket::Private::startReader()
{
    // The wake runs on the reader thread: it only posts. The generation is copied now, so
    // the posted call can tell a reader of an earlier life of this socket.
    const quint64 gen = generation;
    reader = std::make_unique<DatagramReader>(fd, kMaxHeldBytes, [this, gen] {
        post([this, gen] {
            if (gen == generation && !closed)
                takeIncoming();
        });
    });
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
    return ::setsockopt(d->fd, SOL_SOCKET, SO_SNDBUF, &bytes, sizeof bytes) == 0;
}

bool UdpSocket::setReceiveBufferSize(int bytes)
{
    if (d->closed || !d->bound || bytes <= 0)
        return false;
    return ::setsockopt(d->fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes) == 0;
}

bool UdpSocket::enableBroadcast(bool enable)
{
    if (d->closed)
        return false;
    d->broadcast = enable;
    if (!d->bound)
        return true;  // applied when the socket is bound
    const int flag = enable ? 1 : 0;
    return ::setsockopt(d->fd, SOL_SOCKET, SO_BROADCAST, &flag, sizeof flag) == 0;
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
        receiveTimer->start(current.timeoutMs);  // a negative time-out waits for ever
    else
        receiveTimer->stop();
    if (!held.empty())
        postDeliverHeld();
}

void UdpSocket::Private::postDeliverHeld()
{
    const quint64 gen = generation;
    post([this, gen] {
        if (gen == generation)
            deliverHeld();
    });
}

bool UdpSocket::Private::deliverHeld()
{
    while (!closed && pendingSendOutcomes == 0 && !receives.empty() && !held.empty()) {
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
            accepted = del->udpSocketDidReceive(q, datagram.data, tag, datagram.from, datagram.port);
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
    failCurrentReceive(makeSocketError(kUdpReceiveTimeoutError,
                                       QStringLiteral("Receive operation timed out")));
}

bool UdpSocket::sendData(const QByteArray &datagram, const QString &host, quint16 port,
                         int timeoutMs, long tag)
{
    if (d->closed || datagram.isEmpty())
        return false;
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    if (!d->bound && !d->bindError)
        bindToPort(0);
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
            ::sendto(fd, send.datagram.constData(), size_t(send.datagram.size()), 0,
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
                postSendOutcome(send.tag, makeSocketError(kUdpSendTimeoutError,
                                                          QStringLiteral("Send operation timed out")));
                sends.pop_front();
                continue;
            }
            const qint64 left = send.deadline.remainingTime();
            sendRetryTimer->start(int(left < 0 ? kSendRetryMs : std::min<qint64>(kSendRetryMs, left)));
            return;
        }
        const QString host = QHostAddress(ntohl(send.to.sin_addr.s_addr)).toString();
        postSendOutcome(send.tag,
                        makeSocketError(kUdpOtherError,
                                        QStringLiteral("Cannot send to %1:%2: %3")
                                            .arg(host)
                                            .arg(ntohs(send.to.sin_port))
                                            .arg(written < 0 ? systemReason(error)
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
    d->stopReader();
    d->closed = true;
    ++d->generation;
    d->pendingSendOutcomes = 0;
    d->receives.clear();
    d->held.clear();
    d->sends.clear();
    d->receiveTimer->stop();
    d->sendRetryTimer->stop();
    if (d->fd >= 0)
        ::close(d->fd);
    d->fd = -1;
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
    if (::getsockname(d->fd, reinterpret_cast<sockaddr *>(&at), &length) != 0)
        return 0;
    return ntohs(at.sin_port);
}

QHostAddress UdpSocket::localAddress() const
{
    if (!d->bound || d->closed)
        return QHostAddress();
    sockaddr_in at{};
    socklen_t length = sizeof at;
    if (::getsockname(d->fd, reinterpret_cast<sockaddr *>(&at), &length) != 0)
        return QHostAddress();
    return QHostAddress(ntohl(at.sin_addr.s_addr));
}

int UdpSocket::receiveBufferSize() const
{
    if (!d->bound || d->closed)
        return 0;
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(d->fd, SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return 0;
    return size;
}

quint64 UdpSocket::Private::kernelDropsNow() const
{
    quint64 drops = reader ? reader->kernelDrops() : 0;
    // Drops after the last datagram read reach no datagram's report; the socket's memory
    // figures count them too.
    quint32 memory[SK_MEMINFO_VARS] = {};
    socklen_t length = sizeof memory;
    if (fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_MEMINFO, memory, &length) == 0 &&
        length >= socklen_t((SK_MEMINFO_DROPS + 1) * sizeof(quint32)))
        drops = std::max<quint64>(drops, memory[SK_MEMINFO_DROPS]);
    return drops;
}

ReceiveStats UdpSocket::receiveStats() const
{
    if (d->closed)
        return ReceiveStats{d->kernelDrops, d->heldDrops, d->grantedReceiveBuffer};
    if (!d->reader)
        return ReceiveStats{0, 0, receiveBufferSize()};
    return ReceiveStats{d->kernelDropsNow(), d->reader->heldDrops(), receiveBufferSize()};
}

}  // namespace scoutrel
