#pragma once

// A scripted far end on UDP for tests inside the test network: it listens on a port (the
// recorders' by default), keeps every datagram it receives with where it came from and where
// it was sent to, and answers each as a script says, after set delays and from set addresses.
// Unlike the simulated recorders it can send anything, malformed replies included.
#include "discovery/Protocol.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

#include <functional>
#include <map>
#include <memory>

namespace scoutrel::test {

struct UdpRequest {
    QByteArray data;
    QHostAddress to;        // the address it was sent to (255.255.255.255 for a broadcast)
    qint64 atMs = 0;        // when it came, on the peer's clock
    QHostAddress from = {}; // the sender
    int interfaceIndex = 0; // the interface it arrived on
    quint16 fromPort = 0;
};

struct UdpReply {
    int delayMs = 0;
    QByteArray datagram;
    // The local address the reply leaves from (a socket of its own, any port); when null, the
    // peer's default, and without one the listening socket itself, so from the listening port.
    QHostAddress from = {};
};

class ScriptedUdpPeer : public QObject {
public:
    using Script = std::function<QList<UdpReply>(const UdpRequest &)>;

    // `clock`, when given, times the requests (so a test compares them with its own events);
    // else the peer's own clock, started here.
    explicit ScriptedUdpPeer(const QElapsedTimer *clock = nullptr) : m_clock(clock)
    {
        if (!m_clock) {
            m_ownClock.start();
            m_clock = &m_ownClock;
        }
        connect(&m_socket, &QUdpSocket::readyRead, this, [this] { readAll(); });
    }

    [[nodiscard]] bool bind(quint16 port = devicePort)
    {
        return m_socket.bind(QHostAddress::AnyIPv4, port,
                             QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    }
    bool isListening() const { return m_socket.state() == QAbstractSocket::BoundState; }
    void setScript(Script script) { m_script = std::move(script); }
    void setDefaultFrom(const QHostAddress &address) { m_defaultFrom = address; }

    QList<UdpRequest> received;

private:
    void readAll()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_socket.receiveDatagram();
            const UdpRequest request{
                d.data(),          d.destinationAddress(),  m_clock->elapsed(),
                d.senderAddress(), int(d.interfaceIndex()), quint16(d.senderPort())};
            received.append(request);
            if (!m_script)
                continue;
            for (const UdpReply &reply : m_script(request)) {
                QUdpSocket *sender = senderFor(reply.from.isNull() ? m_defaultFrom : reply.from);
                const QHostAddress host = request.from;
                const quint16 port = request.fromPort;
                QTimer::singleShot(reply.delayMs, Qt::PreciseTimer, sender,
                                   [sender, host, port, datagram = reply.datagram] {
                                       sender->writeDatagram(datagram, host, port);
                                   });
            }
        }
    }
    // A socket bound to `address`, so its datagrams leave from there.
    QUdpSocket *senderFor(const QHostAddress &address)
    {
        if (address.isNull())
            return &m_socket;
        std::unique_ptr<QUdpSocket> &socket = m_senders[address.toString()];
        if (!socket) {
            socket = std::make_unique<QUdpSocket>();
            socket->bind(address, 0);
        }
        return socket.get();
    }

    const QElapsedTimer *m_clock;
    QElapsedTimer m_ownClock;
    QUdpSocket m_socket;
    std::map<QString, std::unique_ptr<QUdpSocket>> m_senders;
    QHostAddress m_defaultFrom;
    Script m_script;
};

} // namespace scoutrel::test
