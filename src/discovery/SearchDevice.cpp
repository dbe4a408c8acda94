#include "discovery/SearchDevice.h"

#include "discovery/DeviceRecord.h"
#include "discovery/Protocol.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QSet>

using scoutrel::UdpSocket;

namespace {

QString interfaceNameFor(const QHostAddress &local)
{
    if (local.isNull() || local == QHostAddress(QHostAddress::AnyIPv4))
        return {};
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &entry : iface.addressEntries()) {
            if (entry.ip() == local)
                return iface.name();
        }
    }
    return {};
}

// The six MAC bytes as one number: equal exactly when their macToString texts are equal,
// and a set of them finds a duplicate in constant time.
quint64 macKey(const TKelvaroReply &record)
{
    quint64 key = 0;
    for (quint8 byte : record.mac)
        key = (key << 8) | byte;
    return key;
}

}  // namespace

SearchDevice::SearchDevice(SearchDeviceDelegate *delegate, scoutrel::Timing timing)
    : m_theDelegate(delegate), m_timing(timing)
{
}

SearchDevice::~SearchDevice() = default;

void SearchDevice::setFilterName(const QString &name)
{
    m_deviceName = name;
    m_filterBytes = name.toUtf8();
    m_hasFilter = true;
}

bool SearchDevice::startSearch()
{
    return startSearch(QString());
}

bool SearchDevice::startSearch(const QString &localAddress)
{
    m_replyArray = QList<TKelvaroReply>();
    if (!startSearchWithLocalHost(localAddress))
        return false;
    return startSearchWithLocalHost15(localAddress);
}

bool SearchDevice::startSearchWithLocalHost(const QString &localAddress)
{
    m_replyArray.clear();
    m_origins.clear();
    return startHalf(m_socket, localAddress, scoutrel::searchRequestV1());
}

bool SearchDevice::startSearchWithLocalHost15(const QString &localAddress)
{
    return startHalf(m_socket15, localAddress, scoutrel::searchRequestV15());
}

bool SearchDevice::startHalf(std::unique_ptr<UdpSocket> &slot, const QString &localAddress,
                             const QByteArray &request)
{
    // The earlier socket goes with its queued operations; it can no longer feed this pass.
    slot = std::make_unique<UdpSocket>(static_cast<scoutrel::UdpSocketDelegate *>(this));
    // Bind and broadcast failures are not reported here: the socket remembers them and they
    // come back as the send's failure.
    if (localAddress.isNull())
        slot->bindToPort(0);
    else
        slot->bindToAddress(QHostAddress(localAddress), 0);
    slot->enableBroadcast(true);
    slot->receiveWithTimeout(m_timing.receiveTimeoutMs, 0);
    return slot->sendData(request, QString::fromLatin1(scoutrel::kBroadcastHost), devicePort,
                          m_timing.sendTimeoutMs, 0);
}

void SearchDevice::endSearch()
{
    // Closed sockets report nothing more, and none of their events can reach a later pass.
    if (m_socket)
        m_socket->close();
    if (m_socket15)
        m_socket15->close();
    m_socket.reset();
    m_socket15.reset();
}

QList<TKelvaroReply> SearchDevice::getReplyArray()
{
    m_replyArray = filterTheIdenticalNVR(m_replyArray);
    return m_replyArray;
}

QList<TKelvaroReply> SearchDevice::filterTheIdenticalNVR(const QList<TKelvaroReply> &replies)
{
    QList<TKelvaroReply> result;
    result.reserve(replies.size());
    QSet<quint64> seen;
    seen.reserve(replies.size());
    for (const TKelvaroReply &record : replies) {
        const quint64 key = macKey(record);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(record);
    }
    return result;
}

std::optional<scoutrel::ReplyOrigin> SearchDevice::originOf(const TKelvaroReply &record) const
{
    const auto found = m_origins.constFind(macKey(record));
    if (found == m_origins.constEnd())
        return std::nullopt;
    return *found;
}

bool SearchDevice::isCurrent(const UdpSocket *socket) const
{
    return socket && (socket == m_socket.get() || socket == m_socket15.get());
}

bool SearchDevice::udpSocketDidReceive(UdpSocket *socket, const QByteArray &datagram, long,
                                       const QHostAddress &fromHost, quint16)
{
    if (!isCurrent(socket))
        return false;
    // The wait starts again only for an accepted reply, but the next receive is queued
    // whatever becomes of this one.
    socket->receiveWithTimeout(m_timing.receiveTimeoutMs, 0);
    // Which record rule applies depends on the socket, never on the datagram's own header.
    const std::optional<TKelvaroReply> record = socket == m_socket.get()
                                                    ? scoutrel::recordFromV1Reply(datagram)
                                                    : scoutrel::recordFromV15Reply(datagram);
    if (!record)
        return false;  // too short to be a reply: never read past its end
    if (m_hasFilter && !scoutrel::modelNameContains(*record, m_filterBytes))
        return false;
    m_replyArray.append(*record);
    const quint64 key = macKey(*record);
    if (!m_origins.contains(key)) {
        const QHostAddress local = socket->localAddress();
        m_origins.insert(key, scoutrel::ReplyOrigin{interfaceNameFor(local), local, fromHost});
    }
    return true;
}

void SearchDevice::udpSocketReceiveDidFail(UdpSocket *socket, long, const SocketError &error)
{
    if (isCurrent(socket))
        reportEnd(error);
}

void SearchDevice::udpSocketSendDidFail(UdpSocket *socket, long, const SocketError &error)
{
    if (isCurrent(socket))
        reportEnd(error);
}

void SearchDevice::reportEnd(const SocketError &error)
{
    // The delegate may end the pass, start another or destroy this object: nothing here may
    // be touched after the call.
    if (m_theDelegate)
        m_theDelegate->onSearchEnd(this, error);
}
