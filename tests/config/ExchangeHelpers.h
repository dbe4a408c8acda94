#pragma once

#include "config/TevoroConfig.h"
#include "discovery/Protocol.h"

#include <QElapsedTimer>
#include <QList>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <functional>

// Helpers of the exchange tests: a delegate that records every outcome (and closes the client
// as the main window does), and a scripted recorder on the recorders' port. Only for use
// inside the test network namespace.
namespace scoutrel::test {

struct Outcome {
    int opCode = 0;
    int retCode = 0;
    SocketError error;
    qint64 atMs = 0; // on the delegate's clock
};

class OutcomeRecorder : public TevoroConfigDelegate {
public:
    OutcomeRecorder() { clock.start(); }
    void onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                           const SocketError &error) override
    {
        config->close();
        outcomes.append({opCode, retCode, error, clock.elapsed()});
    }
    QElapsedTimer clock;
    QList<Outcome> outcomes;
};

// A configuration reply: a 22-byte header with the given codes.
inline QByteArray replyFrame(quint16 opCode, quint16 retCode, int size = kHeaderSizeV1)
{
    QByteArray frame(kHeaderSizeV1, '\0');
    frame[0] = char(0xFD);
    frame[1] = char(0xFD);
    frame[4] = char(opCode & 0xFF);
    frame[5] = char(opCode >> 8);
    frame[16] = char(retCode & 0xFF);
    frame[17] = char(retCode >> 8);
    frame[18] = char(kVersionByteV1);
    frame.resize(size);
    return frame;
}

struct ScriptedReply {
    int delayMs = 0;
    QByteArray frame;
};

struct Received {
    QByteArray data;
    QHostAddress to;
    qint64 atMs = 0;
};

// Listens on the recorders' port; answers each datagram as `script` says.
class ScriptedPeer {
public:
    using Script = std::function<QList<ScriptedReply>(const QByteArray &request)>;

    explicit ScriptedPeer(const QElapsedTimer &clock) : m_clock(clock)
    {
        QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] { readAll(); });
    }
    bool bind()
    {
        return m_socket.bind(QHostAddress::AnyIPv4, devicePort,
                             QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    }
    void setScript(Script script) { m_script = std::move(script); }

    QList<Received> received;

private:
    void readAll()
    {
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_socket.receiveDatagram();
            received.append({d.data(), d.destinationAddress(), m_clock.elapsed()});
            if (!m_script)
                continue;
            const QHostAddress host = d.senderAddress();
            const quint16 port = quint16(d.senderPort());
            for (const ScriptedReply &reply : m_script(d.data())) {
                QTimer::singleShot(reply.delayMs, &m_socket, [this, host, port, reply] {
                    m_socket.writeDatagram(reply.frame, host, port);
                });
            }
        }
    }

    const QElapsedTimer &m_clock;
    QUdpSocket m_socket;
    Script m_script;
};

inline quint16 frameOpCode(const QByteArray &frame)
{
    return quint16(quint8(frame.at(4)) | quint8(frame.at(5)) << 8);
}

inline quint16 frameSeq(const QByteArray &frame)
{
    return quint16(quint8(frame.at(2)) | quint8(frame.at(3)) << 8);
}

} // namespace scoutrel::test
