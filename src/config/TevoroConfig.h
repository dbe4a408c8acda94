#pragma once

#include "discovery/Protocol.h"
#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "platform/SocketError.h"
#include "platform/Timing.h"
#include "platform/UdpSocket.h"

#include <QByteArray>
#include <QList>
#include <QNetworkAddressEntry>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class TevoroConfig;

// Receiver of a configuration exchange's one outcome. The default body drops the event.
class TevoroConfigDelegate {
public:
    virtual ~TevoroConfigDelegate() = default;
    // opCode: the last request sent; retCode: the first accepted reply's result code, or -1
    // when no reply was accepted or the send failed; error code 5: the exchange ran its
    // normal course, any other code: a socket failure (or, in the config error domain, a
    // request the client refused to send).
    virtual void onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                                   const SocketError &error)
    {
        (void)config;
        (void)opCode;
        (void)retCode;
        (void)error;
    }
};

namespace scoutrel {

// Failures the configuration client reports itself, never a socket's.
inline const QString kConfigErrorDomain = QStringLiteral("ScoutrelConfigErrorDomain");
inline constexpr int kConfigUnsupportedRequest = 1; // the request has no form in this version
// Two answers from the recorder's address disagreed; neither was taken.
inline constexpr int kConfigConflictingReplies = 2;
// The request could not be made (its body could not be enciphered): nothing was sent.
inline constexpr int kConfigRequestNotMade = 3;

bool isConflictingReplies(const SocketError &error);

// The host's IPv4 address entries, each with its broadcast address when it has one.
using AddressEntrySource = std::function<QList<QNetworkAddressEntry>()>;
// Every address entry of every interface but the loopback ones (QNetworkInterface).
QList<QNetworkAddressEntry> hostAddressEntries();
// This computer's IPv4 addresses among them, loopback left out.
QList<QHostAddress> hostAddresses();

} // namespace scoutrel

// Configuration requests to one recorder over UDP, protocol version 1. One exchange at a
// time: open(record), one request, one completion through the delegate, close().
//
// An answer counts only when it carries the request's operation code, names the recorder's
// MAC and comes from the recorder's address: the one its search reply came from (the origin
// given to open), else the address its record reports. When a second answer disagrees with
// the first, the exchange ends at once with retCode -1 and kConfigConflictingReplies.
//
// Requests go by broadcast, naming the recorder by its MAC, unless the search reached the
// recorder by unicast (ReplyOrigin::Reach::Unicast, a search of given addresses): then they
// go to its address alone, the one its answers must come from, from a socket that does not
// broadcast.
class TevoroConfig : protected scoutrel::UdpSocketDelegate {
public:
    explicit TevoroConfig(TevoroConfigDelegate *delegate, scoutrel::Timing timing = {});
    ~TevoroConfig() override;

    // The destination is referred to, not copied: the caller keeps it alive for the exchange.
    // `origin` is where the recorder answered the search; the version 1 requests go out from
    // its local address, so they leave by the interface that reached the recorder.
    void open(const TKelvaroReply *device, const std::optional<scoutrel::ReplyOrigin> &origin);
    void open(const TKelvaroReply *device); // no origin known
    void open();                            // the same recorder and origin again
    void close();

    virtual void verifyUser(const QString &user, const QString &password);
    virtual void changeUser(const QString &user, const QString &oldPassword, const QString &newName,
                            const QString &newPassword);
    void verifyUser(const QString &user, const QString &password, const QString &changeUser,
                    const QString &changePassword);
    virtual void setBaseNetworkWithUser(const QString &user, const QString &password,
                                        const TKelvaroReply *newSettings);
    virtual void commitSettings(const QString &user, const QString &password);

    // Fills a() with the broadcast addresses of the host's IPv4 interfaces (loopback left
    // out, each distinct address once); returns the last IPv4 address met, or "error".
    QString getIPAddress();
    virtual void makeCmdHead(quint8 *buffer, quint16 seq, quint16 opCode, quint16 bodyLength);
    // Writes the credential field (64 bytes) at `position`.
    void makeBase64(const QString &text, quint8 *position);

    int opCode() const { return m_opCode; }
    void setOpCode(int opCode) { m_opCode = opCode; }
    int retCode() const { return m_retCode; }
    void setRetCode(int retCode) { m_retCode = retCode; }
    int combineOpCode() const { return m_combineOpCode; }
    void setCombineOpCode(int combineOpCode) { m_combineOpCode = combineOpCode; }
    TevoroConfigDelegate *theDelegate() const { return m_theDelegate; }
    void setTheDelegate(TevoroConfigDelegate *delegate) { m_theDelegate = delegate; }
    const TKelvaroReply *destDevice() const { return m_destDevice; }
    const std::optional<scoutrel::ReplyOrigin> &origin() const { return m_origin; }
    const QByteArray &rxBuffer() const { return m_rxBuffer; }
    const QStringList &tempBuffer() const { return m_tempBuffer; }
    const QSet<QString> &a() const { return m_a; }
    // The socket of the current exchange, or none before the first open().
    scoutrel::UdpSocket *socket() const { return m_socket.get(); }

    // Where getIPAddress() reads the host's addresses; the real interface walk by default.
    void setAddressEntrySource(scoutrel::AddressEntrySource source);

protected:
    // The local address the exchange's socket binds to: the origin's for version 1, so the
    // broadcast leaves by that interface; any address when it is not known.
    virtual QHostAddress bindAddress() const;
    // Where the requests of this exchange go: the recorder's address when it was reached by
    // unicast, else none (they are broadcast).
    std::optional<QString> unicastHost() const;
    // The version 1 requests' host: unicastHost(), else 255.255.255.255.
    QString requestHost() const;
    // Hands one request to the current socket for `host`; false when there is no socket or
    // the socket did not take it. Used by both protocol versions.
    [[nodiscard]] bool sendRequest(const QByteArray &request, const QString &host);
    // Sends, or ends the exchange at once with requestNotSent() when the socket does not take
    // the request.
    void sendOrEnd(const QByteArray &request, const QString &host);
    static SocketError requestNotSent(const QString &host);
    // Reports `error` to the delegate from the event loop, after the current socket has been
    // closed so the exchange has no other outcome; used for a request refused before sending.
    void refuseRequest(int opCode, const SocketError &error);

    bool udpSocketDidReceive(scoutrel::UdpSocket *socket, const QByteArray &datagram, long tag,
                             const QHostAddress &fromHost, quint16 fromPort) override;
    void udpSocketReceiveDidFail(scoutrel::UdpSocket *socket, long tag,
                                 const SocketError &error) override;
    void udpSocketDidSend(scoutrel::UdpSocket *socket, long tag) override;
    void udpSocketSendDidFail(scoutrel::UdpSocket *socket, long tag,
                              const SocketError &error) override;
    void udpSocketDidClose(scoutrel::UdpSocket *socket) override;

    scoutrel::Timing m_timing;
    int m_opCode = 0;
    int m_retCode = scoutrel::kResultNoReply;
    int m_combineOpCode = 0;
    TevoroConfigDelegate *m_theDelegate = nullptr;
    std::unique_ptr<scoutrel::UdpSocket> m_socket;
    const TKelvaroReply *m_destDevice = nullptr;
    std::optional<scoutrel::ReplyOrigin> m_origin;
    QByteArray m_rxBuffer;
    QStringList m_tempBuffer;
    QSet<QString> m_a;

private:
    void report(int retCode, const SocketError &error);
    // Wipes the copies of the credentials this client holds: the request last handed to the
    // socket and the texts of a combined operation.
    void forgetSecrets();
    // Ends the exchange now: the socket is closed and `error` reported from the event loop.
    void endExchange(const SocketError &error);

    scoutrel::AddressEntrySource m_addressEntrySource;
    QByteArray m_sentRequest;
    // Sockets replaced by open() while one of their own events may still be running; they
    // are deleted from the event loop, or with the client.
    std::vector<QPointer<scoutrel::UdpSocket>> m_retiredSockets;
    // Context of deferred reports: they die with the client, and an open() outdates them.
    QObject m_eventContext;
    quint64 m_exchange = 0;
};
