#include "config/TevoroConfig.h"

#include "config/CredentialField.h"
#include "config/ReplyRule.h"
#include "config/RequestV1.h"
#include "discovery/DeviceRecord.h"
#include "discovery/Protocol.h"
#include "platform/Log.h"
#include "platform/SecretWipe.h"
#include "support/UtilMethod.h"

#include <QNetworkInterface>
#include <QTimer>

namespace scoutrel {

QList<QNetworkAddressEntry> hostAddressEntries()
{
    QList<QNetworkAddressEntry> entries;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        if (iface.flags().testFlag(QNetworkInterface::IsLoopBack))
            continue;
        entries += iface.addressEntries();
    }
    return entries;
}

QList<QHostAddress> hostAddresses()
{
    QList<QHostAddress> addresses;
    for (const QNetworkAddressEntry &entry : hostAddressEntries()) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol && !entry.ip().isLoopback())
            addresses << entry.ip();
    }
    return addresses;
}

bool isConflictingReplies(const SocketError &error)
{
    return error.domain == kConfigErrorDomain && error.code == kConfigConflictingReplies;
}

} // namespace scoutrel

using scoutrel::UdpSocket;

TevoroConfig::TevoroConfig(TevoroConfigDelegate *delegate, scoutrel::Timing timing)
    : m_timing(timing), m_theDelegate(delegate), m_addressEntrySource(&scoutrel::hostAddressEntries)
{}

TevoroConfig::~TevoroConfig()
{
    forgetSecrets();
    // A retired socket not yet deleted by the event loop must not outlive its delegate.
    for (const QPointer<UdpSocket> &old : m_retiredSockets)
        delete old.data();
}

void TevoroConfig::open(const TKelvaroReply *device,
                        const std::optional<scoutrel::ReplyOrigin> &origin)
{
    if (device)
        m_destDevice = device;
    m_origin = origin;
    open();
}

void TevoroConfig::open(const TKelvaroReply *device)
{
    if (device)
        open(device, std::nullopt);
    else
        open();
}

QHostAddress TevoroConfig::bindAddress() const
{
    if (m_origin && m_origin->localAddress.protocol() == QAbstractSocket::IPv4Protocol &&
        m_origin->localAddress.toIPv4Address() != 0)
        return m_origin->localAddress;
    return QHostAddress(QHostAddress::AnyIPv4);
}

void TevoroConfig::open()
{
    ++m_exchange;

    // The old socket may be the one whose event is running right now (the combined
    // operation reopens from inside it), so it is deleted from the event loop, not here.
    std::erase_if(m_retiredSockets, [](const QPointer<UdpSocket> &p) { return p.isNull(); });
    if (m_socket) {
        UdpSocket *old = m_socket.release();
        m_retiredSockets.emplace_back(old);
        old->deleteLater();
    }

    scoutrel::UdpSocketDelegate *self = this;
    m_socket = std::make_unique<UdpSocket>(self);
    // A failed bind is remembered by the socket and becomes the send's outcome.
    (void)m_socket->bindToAddress(bindAddress(), 0);
    // A recorder reached by unicast is sent to by unicast alone: its socket cannot broadcast.
    (void)m_socket->enableBroadcast(!scoutrel::reachedByUnicast(m_origin));
    m_socket->receiveWithTimeout(m_timing.receiveTimeoutMs, 0);
}

void TevoroConfig::close()
{
    m_rxBuffer.clear();
    if (m_socket)
        m_socket->close();
    // The socket has let go of the request, so this copy is the last one.
    forgetSecrets();
}

void TevoroConfig::forgetSecrets()
{
    scoutrel::wipe(m_sentRequest);
    for (QString &text : m_tempBuffer)
        scoutrel::wipe(text);
    m_tempBuffer.clear();
}

void TevoroConfig::verifyUser(const QString &user, const QString &password)
{
    setOpCode(opVerifyUser);
    if (m_destDevice)
        sendOrEnd(scoutrel::verifyUserRequestV1(*m_destDevice, user, password), requestHost());
}

void TevoroConfig::changeUser(const QString &user, const QString &oldPassword,
                              const QString &newName, const QString &newPassword)
{
    setOpCode(opChangeUser);
    if (m_destDevice)
        sendOrEnd(
            scoutrel::changeUserRequestV1(*m_destDevice, user, oldPassword, newName, newPassword),
            requestHost());
}

void TevoroConfig::verifyUser(const QString &user, const QString &password,
                              const QString &changeUser, const QString &changePassword)
{
    setOpCode(opVerifyUser);
    setCombineOpCode(opChangeUser);
    m_tempBuffer = {user, password, changeUser, changePassword};
    verifyUser(user, password);
}

void TevoroConfig::setBaseNetworkWithUser(const QString &user, const QString &password,
                                          const TKelvaroReply *newSettings)
{
    setOpCode(opSetBaseNetwork);
    if (m_destDevice && newSettings)
        sendOrEnd(scoutrel::setBaseNetworkRequestV1(*m_destDevice, user, password, *newSettings),
                  requestHost());
}

void TevoroConfig::commitSettings(const QString &user, const QString &password)
{
    setOpCode(opCommitSettings);
    if (m_destDevice)
        sendOrEnd(scoutrel::commitSettingsRequestV1(*m_destDevice, user, password), requestHost());
}

std::optional<QString> TevoroConfig::unicastHost() const
{
    if (!m_destDevice || !scoutrel::reachedByUnicast(m_origin))
        return std::nullopt;
    // The address its answers are taken from: where it answered the search.
    return scoutrel::replyRuleFor(*m_destDevice, 0, m_origin).from.toString();
}

QString TevoroConfig::requestHost() const
{
    return unicastHost().value_or(QString::fromLatin1(scoutrel::kBroadcastHost));
}

QString TevoroConfig::getIPAddress()
{
    m_a = QSet<QString>();
    m_a.reserve(30);
    QString last;
    const QList<QNetworkAddressEntry> entries =
        m_addressEntrySource ? m_addressEntrySource() : QList<QNetworkAddressEntry>();
    for (const QNetworkAddressEntry &entry : entries) {
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol || entry.broadcast().isNull())
            continue;
        last = entry.ip().toString();
        m_a.insert(entry.broadcast().toString());
    }
    m_a.remove(QStringLiteral("127.0.0.1"));
    return last.isEmpty() ? QStringLiteral("error") : last;
}

void TevoroConfig::makeCmdHead(quint8 *buffer, quint16 seq, quint16 opCode, quint16 bodyLength)
{
    if (m_destDevice)
        scoutrel::writeHeaderV1(buffer, *m_destDevice, seq, opCode, bodyLength);
}

void TevoroConfig::makeBase64(const QString &text, quint8 *position)
{
    scoutrel::writeCredentialField(text, position);
}

void TevoroConfig::setAddressEntrySource(scoutrel::AddressEntrySource source)
{
    m_addressEntrySource = std::move(source);
}

bool TevoroConfig::sendRequest(const QByteArray &request, const QString &host)
{
    if (!m_socket)
        return false;
    // A version 1 request carries the credentials in Base64: kept until the send is done, to
    // be wiped then.
    m_sentRequest = request;
    qCDebug(scoutrel::lcConfig).noquote()
        << "request" << m_opCode << "to"
        << (m_destDevice ? UtilMethod::macToString(m_destDevice->mac) : QString()) << "by" << host
        << "," << request.size() << "bytes";
    return m_socket->sendData(request, host, devicePort, m_timing.sendTimeoutMs, 0);
}

void TevoroConfig::sendOrEnd(const QByteArray &request, const QString &host)
{
    if (!sendRequest(request, host))
        refuseRequest(m_opCode, requestNotSent(host));
}

SocketError TevoroConfig::requestNotSent(const QString &host)
{
    // No send event will come for a request the socket did not take: the exchange must not
    // wait its receive window for an answer to nothing.
    return scoutrel::makeSocketError(
        scoutrel::kUdpBadParamError,
        host.isEmpty() ? QStringLiteral("there is no broadcast address to send the request to; "
                                        "nothing was sent")
                       : QStringLiteral("the request could not be handed to the socket for %1; "
                                        "nothing was sent")
                             .arg(host));
}

void TevoroConfig::refuseRequest(int opCode, const SocketError &error)
{
    setOpCode(opCode);
    endExchange(error);
}

void TevoroConfig::endExchange(const SocketError &error)
{
    m_combineOpCode = 0;
    close(); // and the secrets with it
    const quint64 exchange = m_exchange;
    const int opCode = m_opCode;
    QTimer::singleShot(0, &m_eventContext, [this, exchange, opCode, error] {
        if (exchange != m_exchange)
            return; // a new exchange began meanwhile; this outcome is no longer wanted
        m_retCode = scoutrel::kResultNoReply;
        if (m_theDelegate)
            m_theDelegate->onTevoroConfigEnd(this, opCode, -1, error);
    });
}

void TevoroConfig::report(int retCode, const SocketError &error)
{
    qCDebug(scoutrel::lcConfig).noquote() << "exchange" << m_opCode << "ended: result" << retCode
                                          << ", socket" << error.code << error.description;
    if (m_theDelegate)
        m_theDelegate->onTevoroConfigEnd(this, m_opCode, retCode, error);
}

bool TevoroConfig::udpSocketDidReceive(UdpSocket *socket, const QByteArray &datagram, long tag,
                                       const QHostAddress &fromHost, quint16 fromPort)
{
    (void)tag;
    (void)fromPort;
    if (socket != m_socket.get())
        return false;
    // Every datagram arms one more receive, so each accepted reply restarts the window.
    m_socket->receiveWithTimeout(m_timing.receiveTimeoutMs, 0);

    if (!m_destDevice)
        return false;
    const scoutrel::ReplyRule rule =
        scoutrel::replyRuleFor(*m_destDevice, static_cast<quint16>(m_opCode), m_origin);
    if (scoutrel::judgeReply(rule, datagram, fromHost) != scoutrel::ReplyVerdict::Taken)
        return false;
    const quint16 result = *scoutrel::replyRetCode(datagram);
    if (!m_rxBuffer.isEmpty()) {
        const quint16 first = scoutrel::replyRetCode(m_rxBuffer).value_or(result);
        if (first != result) {
            // Someone else answers in the recorder's name, or the recorder contradicts
            // itself: taking either answer would be a guess.
            endExchange(SocketError{
                scoutrel::kConfigErrorDomain, scoutrel::kConfigConflictingReplies,
                QStringLiteral("two answers from %1 disagree (result %2, then %3); neither "
                               "was taken")
                    .arg(rule.from.toString())
                    .arg(first)
                    .arg(result)});
            return false;
        }
    }
    m_rxBuffer.append(datagram);
    return true;
}

void TevoroConfig::udpSocketReceiveDidFail(UdpSocket *socket, long tag, const SocketError &error)
{
    (void)tag;
    if (socket != m_socket.get())
        return;
    // Only whole replies are stored, so the first one always holds its result code.
    m_retCode = m_rxBuffer.isEmpty()
                    ? int(scoutrel::kResultNoReply)
                    : scoutrel::replyRetCode(m_rxBuffer).value_or(scoutrel::kResultNoReply);

    const bool followUp = error.isReceiveTimeout() && m_retCode == scoutrel::kResultAccepted &&
                          m_combineOpCode == opChangeUser && m_tempBuffer.size() == 4;
    // Whatever happens next, a combined operation is over: a later plain check must never
    // start a change of account with these saved texts.
    m_combineOpCode = 0;
    if (followUp) {
        QStringList texts = std::move(m_tempBuffer);
        m_tempBuffer.clear();
        close();
        open();
        changeUser(texts.at(0), texts.at(1), texts.at(2), texts.at(3));
        for (QString &text : texts)
            scoutrel::wipe(text);
        return;
    }
    forgetSecrets();
    report(m_retCode, error);
}

void TevoroConfig::udpSocketDidSend(UdpSocket *socket, long tag)
{
    (void)tag;
    if (socket != m_socket.get())
        return;
    m_rxBuffer.clear();
    scoutrel::wipe(m_sentRequest);
}

void TevoroConfig::udpSocketSendDidFail(UdpSocket *socket, long tag, const SocketError &error)
{
    (void)tag;
    if (socket != m_socket.get())
        return;
    m_retCode = scoutrel::kResultNoReply;
    m_combineOpCode = 0;
    forgetSecrets();
    report(-1, error);
}

void TevoroConfig::udpSocketDidClose(UdpSocket *socket)
{
    if (socket == m_socket.get())
        m_rxBuffer.clear();
}
