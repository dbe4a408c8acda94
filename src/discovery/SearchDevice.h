#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "platform/SocketError.h"
#include "platform/Timing.h"
#include "platform/UdpSocket.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class SearchDevice;

// Receiver of the end of a search pass. The default body drops the event.
class SearchDeviceDelegate {
public:
    virtual ~SearchDeviceDelegate() = default;
    // Called when either socket's receive fails: code 5 is the normal end of a pass (a socket
    // waited the whole receive time-out without a new reply), any other code a failure. It is
    // called again for every further failure until the delegate calls endSearch().
    virtual void onSearchEnd(SearchDevice *search, const SocketError &error)
    {
        (void)search; (void)error;
    }
};

// The broadcast search: one pass sends both search requests from two fresh sockets and
// collects the replies whose model name contains the filter text, in order of arrival.
// Main thread only; the delegate is not owned and outlives this object.
class SearchDevice : protected scoutrel::UdpSocketDelegate {
public:
    explicit SearchDevice(SearchDeviceDelegate *delegate, scoutrel::Timing timing = {});
    ~SearchDevice() override;
    SearchDevice(const SearchDevice &) = delete;
    SearchDevice &operator=(const SearchDevice &) = delete;

    // Applies to every reply received after the call; case-sensitive, anywhere in the name.
    void setFilterName(const QString &name);

    // One pass with both request forms; true when both requests were handed to their sockets.
    bool startSearch();
    // The same with both sockets bound to `localAddress` (a null text: any address).
    bool startSearch(const QString &localAddress);
    // The version 1 half of a pass (empties the records first) and the version 1.5 half.
    bool startSearchWithLocalHost(const QString &localAddress = {});
    bool startSearchWithLocalHost15(const QString &localAddress = {});
    // Closes both sockets; nothing more is reported for this pass.
    void endSearch();

    // The pass's records, one per recorder by its first reply; it also keeps that list, so a
    // second call gives the same.
    QList<TKelvaroReply> getReplyArray();
    static QList<TKelvaroReply> filterTheIdenticalNVR(const QList<TKelvaroReply> &replies);
    // Where the first kept reply of this recorder came from in the current pass, or nothing
    // when this pass has no reply from it.
    std::optional<scoutrel::ReplyOrigin> originOf(const TKelvaroReply &record) const;

    SearchDeviceDelegate *theDelegate() const { return m_theDelegate; }
    const QString &deviceName() const { return m_deviceName; }
    const QList<TKelvaroReply> &replyArray() const { return m_replyArray; }
    // The sockets of the current pass, or none.
    const scoutrel::UdpSocket *socket() const { return m_socket.get(); }
    const scoutrel::UdpSocket *socket15() const { return m_socket15.get(); }

protected:
    bool udpSocketDidReceive(scoutrel::UdpSocket *socket, const QByteArray &datagram, long tag,
                             const QHostAddress &fromHost, quint16 fromPort) override;
    void udpSocketReceiveDidFail(scoutrel::UdpSocket *socket, long tag,
                                 const SocketError &error) override;
    void udpSocketSendDidFail(scoutrel::UdpSocket *socket, long tag,
                              const SocketError &error) override;

private:
    bool startHalf(std::unique_ptr<scoutrel::UdpSocket> &slot, const QString &localAddress,
                   const QByteArray &request);
    bool isCurrent(const scoutrel::UdpSocket *socket) const;
    void reportEnd(const SocketError &error);

    SearchDeviceDelegate *m_theDelegate;
    scoutrel::Timing m_timing;
    std::unique_ptr<scoutrel::UdpSocket> m_socket;
    std::unique_ptr<scoutrel::UdpSocket> m_socket15;
    QList<TKelvaroReply> m_replyArray;
    QHash<quint64, scoutrel::ReplyOrigin> m_origins;  // by MAC, the first reply's
    QString m_deviceName;
    QByteArray m_filterBytes;
    bool m_hasFilter = false;
};
