#pragma once

#include "ScriptedUdpPeer.h"
#include "config/TevoroConfig.h"
#include "discovery/Protocol.h"

#include <QElapsedTimer>
#include <QHash>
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

// The MAC of destinationRecord(), which the scripted recorder answers for by default.
inline const QByteArray kDestMac = QByteArray::fromHex("001122334455");
// The address the scripted recorder answers from unless a reply says otherwise.
inline const QHostAddress kRecorderAddress{QStringLiteral("10.77.0.50")};

// A configuration reply: a 22-byte header with the given codes, naming `mac` as the
// recorders' replies do.
inline QByteArray replyFrame(quint16 opCode, quint16 retCode, int size = kHeaderSizeV1,
                             const QByteArray &mac = kDestMac)
{
    QByteArray frame(kHeaderSizeV1, '\0');
    frame[0] = char(0xFD);
    frame[1] = char(0xFD);
    frame[4] = char(opCode & 0xFF);
    frame[5] = char(opCode >> 8);
    frame.replace(6, 6, mac.left(6));
    frame[16] = char(retCode & 0xFF);
    frame[17] = char(retCode >> 8);
    frame[18] = char(kVersionByteV1);
    frame.resize(size);
    return frame;
}

using ScriptedReply = UdpReply;
using Received = UdpRequest;

// The shared scripted peer, answering from the recorder's address unless a reply says
// otherwise, with scripts that look at the request's bytes alone.
class ScriptedPeer : public ScriptedUdpPeer {
public:
    using Script = std::function<QList<ScriptedReply>(const QByteArray &request)>;

    explicit ScriptedPeer(const QElapsedTimer &clock) : ScriptedUdpPeer(&clock)
    {
        setDefaultFrom(kRecorderAddress);
    }
    void setScript(Script script)
    {
        ScriptedUdpPeer::setScript([script = std::move(script)](const UdpRequest &request) {
            return script(request.data);
        });
    }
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
