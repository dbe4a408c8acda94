#include "platform/UdpSocket.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QTimer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

struct HeldDatagram {
    QByteArray data;
    QHostAddress from;
    quint16 port = 0;
};

struct PendingSend {
    QByteArray datagram;
    QHostAddress host;
    quint16 port;
    long tag;
    QDeadlineTimer deadline;
};

// Datagrams are taken out of the kernel as soon as they arrive, so a burst never overflows
// the kernel buffer; those that arrive while no receive waits are held here up to this many
// bytes (each counted with a fixed overhead, so empty datagrams cannot grow it unbounded).
constexpr qsizetype kMaxHeldBytes = 16 * 1024 * 1024;
constexpr qsizetype kHeldOverhead = 256;
// How often a send that found the kernel's send buffer full is tried again.
constexpr int kSendRetryMs = 5;

}  // namespace

struct UdpSocket::Private {
    UdpSocket *q;
    UdpSocketDelegate *delegate;
    QUdpSocket *socket = nullptr;
    QTimer *receiveTimer = nullptr;
    QTimer *sendRetryTimer = nullptr;

    std::deque<Receive> receives;  // front: the current receive
    std::deque<HeldDatagram> held;
    QByteArray readBuffer;
    qsizetype heldBytes = 0;
    std::deque<PendingSend> sends;  // front: the one being handed to the kernel

    bool closed = false;
    bool bound = false;
    bool broadcast = true;
    std::optional<SocketError> bindError;
    // Bumped by close(): events posted before it are dropped when they come due.
    quint64 generation = 0;
    int dispatchDepth = 0;

    Private(UdpSocket *owner, UdpSocketDelegate *d) : q(owner), delegate(d) {}

    bool configureBoundSocket();
    void startCurrentReceive();
    void postDeliverHeld();
    bool deliverHeld();
    bool readAvailable();
    void readPending();
    void onReceiveTimeout();
    void failCurrentReceive(const SocketError &error);
    void trySends();
    void postSendOutcome(long tag, std::optional<SocketError> error);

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
    d->socket = new QUdpSocket();
    d->receiveTimer = new QTimer();
    d->receiveTimer->setSingleShot(true);
    d->receiveTimer->setTimerType(Qt::PreciseTimer);
    d->sendRetryTimer = new QTimer();
    d->sendRetryTimer->setSingleShot(true);
    d->sendRetryTimer->setTimerType(Qt::PreciseTimer);

    Private *p = d.get();
    connect(d->socket, &QUdpSocket::readyRead, this, [p] { p->readPending(); });
    connect(d->receiveTimer, &QTimer::timeout, this, [p] { p->onReceiveTimeout(); });
    connect(d->sendRetryTimer, &QTimer::timeout, this, [p] { p->trySends(); });
}

UdpSocket::~UdpSocket()
{
    d->receiveTimer->stop();
    d->sendRetryTimer->stop();
    d->socket->close();
    // Destroyed from inside one of its own events (a delegate that ends the exchange): the
    // Qt objects whose signal is still being delivered go later, from the event loop.
    const bool inEvent = d->dispatchDepth > 0;
    for (QObject *object : {static_cast<QObject *>(d->socket),
                            static_cast<QObject *>(d->receiveTimer),
                            static_cast<QObject *>(d->sendRetryTimer)}) {
        object->disconnect(this);
        if (inEvent)
            object->deleteLater();
        else
            delete object;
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
    if (!d->socket->bind(localAddress, port)) {
        d->bindError = makeSocketError(kUdpBadConfigError,
                                       QStringLiteral("Cannot bind to %1:%2: %3")
                                           .arg(localAddress.toString())
                                           .arg(port)
                                           .arg(d->socket->errorString()));
        return false;
    }
    d->bound = true;
    d->bindError.reset();
    return d->configureBoundSocket();
}

bool UdpSocket::bindToPort(quint16 port)
{
    return bindToAddress(QHostAddress(QHostAddress::AnyIPv4), port);
}

bool UdpSocket::Private::configureBoundSocket()
{
    const int fd = int(socket->socketDescriptor());
    // Privileged processes may pass the system cap; everyone else gets at most the cap.
    const int wanted = kWantedReceiveBuffer;
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &wanted, sizeof wanted) != 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &wanted, sizeof wanted);
    const int flag = broadcast ? 1 : 0;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &flag, sizeof flag) != 0) {
        bindError = makeSocketError(kUdpBadConfigError,
                                    QStringLiteral("Cannot set the broadcast option: %1")
                                        .arg(QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    return true;
}

bool UdpSocket::enableBroadcast(bool enable)
{
    if (d->closed)
        return false;
    d->broadcast = enable;
    if (!d->bound)
        return true;  // applied when the socket is bound
    const int flag = enable ? 1 : 0;
    return ::setsockopt(int(d->socket->socketDescriptor()), SOL_SOCKET, SO_BROADCAST, &flag,
                        sizeof flag) == 0;
}

bool UdpSocket::setSendBufferSize(int bytes)
{
    if (d->closed || !d->bound)
        return false;
    return ::setsockopt(int(d->socket->socketDescriptor()), SOL_SOCKET, SO_SNDBUF, &bytes,
                        sizeof bytes) == 0;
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
    QMetaObject::invokeMethod(
        q,
        [this, gen] {
            if (gen == generation)
                deliverHeld();
        },
        Qt::QueuedConnection);
}

bool UdpSocket::Private::deliverHeld()
{
    while (!closed && !receives.empty() && !held.empty()) {
        const HeldDatagram datagram = std::move(held.front());
        held.pop_front();
        heldBytes -= datagram.data.size() + kHeldOverhead;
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

bool UdpSocket::Private::readAvailable()
{
    // One system call per datagram into one reused buffer: a burst has to leave the kernel
    // buffer about as fast as it arrives.
    if (readBuffer.isEmpty())
        readBuffer.resize(65536);
    int refused = 0;
    for (;;) {
        HeldDatagram datagram;
        const qint64 size =
            socket->readDatagram(readBuffer.data(), readBuffer.size(), &datagram.from, &datagram.port);
        if (size < 0) {
            const auto error = socket->error();
            if (error == QAbstractSocket::TemporaryError)
                return true;  // drained
            // A refused port is a stale ICMP note about an earlier send, not a broken socket.
            if (error == QAbstractSocket::ConnectionRefusedError && ++refused < 64)
                continue;
            failCurrentReceive(makeSocketError(kUdpOtherError, socket->errorString()));
            return false;
        }
        const qsizetype cost = size + kHeldOverhead;
        if (heldBytes + cost > kMaxHeldBytes)
            continue;  // full, like a kernel buffer: the datagram is lost
        datagram.data = QByteArray(readBuffer.constData(), size);
        heldBytes += cost;
        held.push_back(std::move(datagram));
    }
}

void UdpSocket::Private::readPending()
{
    // Read, hand out, and read again what came meanwhile, a bounded number of rounds so a
    // flood cannot keep the event loop from its timers.
    for (int round = 0; round < 16 && !closed; ++round) {
        if (!readAvailable())
            return;
        const std::size_t before = held.size();
        if (before == 0 || receives.empty())
            return;
        QPointer<UdpSocket> alive(q);
        if (!deliverHeld() || !alive)
            return;
        if (held.size() == before)
            return;
    }
}

void UdpSocket::Private::failCurrentReceive(const SocketError &error)
{
    if (receives.empty())
        return;
    const long tag = receives.front().tag;
    receives.pop_front();
    receiveTimer->stop();
    // The next receive's own time-out starts now, when it becomes the current one.
    if (!receives.empty())
        startCurrentReceive();
    dispatch([&](UdpSocketDelegate *del) { del->udpSocketReceiveDidFail(q, tag, error); });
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
    d->sends.push_back(PendingSend{datagram, address, port, tag,
                                   timeoutMs >= 0 ? QDeadlineTimer(timeoutMs, Qt::PreciseTimer)
                                                  : QDeadlineTimer(QDeadlineTimer::Forever)});
    if (d->sends.size() == 1)
        d->trySends();
    return true;
}

void UdpSocket::Private::trySends()
{
    // sendto itself rather than Qt's writeDatagram, whose error text loses the system's
    // reason ("Unable to send a message" for an unreachable network).
    const int fd = int(socket->socketDescriptor());
    while (!closed && !sends.empty()) {
        PendingSend &send = sends.front();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(send.port);
        to.sin_addr.s_addr = htonl(send.host.toIPv4Address());
        const ssize_t written = ::sendto(fd, send.datagram.constData(), size_t(send.datagram.size()),
                                         MSG_DONTWAIT, reinterpret_cast<const sockaddr *>(&to),
                                         sizeof to);
        const int sendErrno = errno;
        if (written == send.datagram.size()) {
            postSendOutcome(send.tag, std::nullopt);
            sends.pop_front();
            continue;
        }
        if (written < 0 && sendErrno == EINTR)
            continue;
        const bool bufferFull = sendErrno == EAGAIN || sendErrno == EWOULDBLOCK ||
                                sendErrno == ENOBUFS;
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
        const QString reason = written < 0 ? QString::fromLocal8Bit(std::strerror(sendErrno))
                                           : QStringLiteral("only part of the datagram was sent");
        postSendOutcome(send.tag, makeSocketError(kUdpOtherError,
                                                  QStringLiteral("Cannot send to %1:%2: %3")
                                                      .arg(send.host.toString())
                                                      .arg(send.port)
                                                      .arg(reason)));
        sends.pop_front();
    }
}

void UdpSocket::Private::postSendOutcome(long tag, std::optional<SocketError> error)
{
    const quint64 gen = generation;
    QMetaObject::invokeMethod(
        q,
        [this, gen, tag, error] {
            if (gen != generation)
                return;
            dispatch([&](UdpSocketDelegate *del) {
                if (error)
                    del->udpSocketSendDidFail(q, tag, *error);
                else
                    del->udpSocketDidSend(q, tag);
            });
        },
        Qt::QueuedConnection);
}

void UdpSocket::close()
{
    if (d->closed)
        return;
    d->closed = true;
    ++d->generation;
    d->receives.clear();
    d->held.clear();
    d->heldBytes = 0;
    d->sends.clear();
    d->receiveTimer->stop();
    d->sendRetryTimer->stop();
    d->socket->close();
    Private *p = d.get();
    QMetaObject::invokeMethod(
        this, [p] { p->dispatch([p](UdpSocketDelegate *del) { del->udpSocketDidClose(p->q); }); },
        Qt::QueuedConnection);
}

bool UdpSocket::isClosed() const
{
    return d->closed;
}

quint16 UdpSocket::localPort() const
{
    return d->bound && !d->closed ? d->socket->localPort() : 0;
}

QHostAddress UdpSocket::localAddress() const
{
    return d->bound && !d->closed ? d->socket->localAddress() : QHostAddress();
}

int UdpSocket::receiveBufferSize() const
{
    if (!d->bound || d->closed)
        return 0;
    int size = 0;
    socklen_t length = sizeof size;
    if (::getsockopt(int(d->socket->socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, &length) != 0)
        return 0;
    return size;
}

}  // namespace scoutrel
