#pragma once

#include "discovery/TKelvaroReply.h"
#include "platform/SocketError.h"
#include "platform/Timing.h"
#include "platform/UdpSocket.h"

#include <QByteArray>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class TevoroConfig;

// Receiver of a configuration exchange's one outcome. The default body drops the event.
class TevoroConfigDelegate {
public:
    virtual ~TevoroConfigDelegate() = default;
    // opCode: the last request sent; retCode: the first accepted reply's result code, or -1
    // when no reply was accepted or the send failed; error code 5: the exchange ran its
    // normal course, any other code: a socket failure.
    virtual void onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                                   const SocketError &error)
    {
        (void)config; (void)opCode; (void)retCode; (void)error;
    }
};

// Configuration requests to one recorder over UDP, protocol version 1. One exchange at a
// time: open(record), one request, one completion through the delegate, close().
class TevoroConfig : protected scoutrel::UdpSocketDelegate {
public:
    explicit TevoroConfig(TevoroConfigDelegate *delegate, scoutrel::Timing timing = {});
    ~TevoroConfig() override;

    // The destination is referred to, not copied: the caller keeps it alive for the exchange.
    void open(const TKelvaroReply *device);
    void open();
    void close();

    virtual void verifyUser(const QString &user, const QString &password);
    virtual void changeUser(const QString &user, const QString &oldPassword,
                            const QString &newName, const QString &newPassword);
    void verifyUser(const QString &user, const QString &password, const QString &changeUser,
                    const QString &changePassword);
    virtual void setBaseNetworkWithUser(const QString &user, const QString &password,
                                        const TKelvaroReply *newSettings);
    virtual void commitSettings(const QString &user, const QString &password);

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
    const QByteArray &rxBuffer() const { return m_rxBuffer; }
    const QStringList &tempBuffer() const { return m_tempBuffer; }
    const QSet<QString> &a() const { return m_a; }

protected:
    // Hands one request to the socket for `host`; used by both protocol versions.
    bool sendRequest(const QByteArray &request, const QString &host);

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
    int m_retCode = -1;
    int m_combineOpCode = 0;
    TevoroConfigDelegate *m_theDelegate = nullptr;
    std::unique_ptr<scoutrel::UdpSocket> m_socket;
    const TKelvaroReply *m_destDevice = nullptr;
    QByteArray m_rxBuffer;
    QStringList m_tempBuffer;
    QSet<QString> m_a;
};
