#pragma once

// A scripted far end for search tests: it listens on the recorders' port inside the test
// network and answers each search request with whatever datagrams the test scripts, after
// set delays. Unlike the simulated recorders it can send malformed replies.
#include "ScriptedUdpPeer.h"
#include "discovery/Protocol.h"
#include "discovery/TKelvaroReply.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>

#include <cstring>
#include <functional>

namespace scoutrel::test {

enum class Form { V1, V15 };

struct ScriptedReply {
    int delayMs = 0;
    QByteArray datagram;
};

struct SeenRequest {
    Form form;
    QHostAddress from;
    quint16 fromPort;
    QHostAddress to{}; // the address it was sent to (255.255.255.255 for a broadcast)
    qint64 atMs = 0;   // when it came, on the recorder's clock
};

// The record fields a search test cares about.
struct RecorderFields {
    QByteArray model = QByteArrayLiteral("XRV-2000");
    QByteArray name = QByteArrayLiteral("Lobby");
    QByteArray mac = QByteArray::fromHex("001122334455");
    QByteArray ip = QByteArray::fromHex("0a4d0032");
    quint8 versionByte = 3;
};

// A search reply in the frame form of `form`: header (22 or 30 bytes) and the 312-byte body.
inline QByteArray searchReply(Form form, const RecorderFields &fields)
{
    TKelvaroReply r;
    std::memset(&r, 0, sizeof r);
    r.head[0] = r.head[1] = 0xFD;
    r.head[4] = 0xA1;
    r.head[18] = fields.versionByte;
    if (form == Form::V15) {
        const quint8 stamp[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        std::memcpy(r.head + 22, stamp, 8);
    }
    std::memcpy(r.modelName, fields.model.constData(),
                qMin<size_t>(fields.model.size(), sizeof r.modelName));
    std::memcpy(r.nvrName, fields.name.constData(),
                qMin<size_t>(fields.name.size(), sizeof r.nvrName));
    std::memcpy(r.mac, fields.mac.constData(), 6);
    std::memcpy(r.ip, fields.ip.constData(), 4);
    r.httpPort[0] = 80;
    const QByteArray whole(reinterpret_cast<const char *>(&r), sizeof r);
    if (form == Form::V15)
        return whole;
    return whole.left(kHeaderSizeV1) + whole.mid(kHeaderSizeV15);
}

// The shared scripted peer on the recorders' port, answering search requests by their form.
class ScriptedRecorder {
public:
    // Given the request's form and how many requests of that form came before it.
    std::function<QList<ScriptedReply>(Form, int)> script = [](Form, int) {
        return QList<ScriptedReply>{};
    };
    QList<SeenRequest> seen;
    // When set, only requests from this address are answered, as if the recorder sat on
    // that network alone; every request is still seen.
    QHostAddress onlyFrom;
    // When set, only requests sent to this address are answered, as a recorder at that
    // address answers a request sent to it alone.
    QHostAddress onlyTo;

    QElapsedTimer clock; // started with the recorder

    ScriptedRecorder() : m_peer(&clock)
    {
        clock.start();
        m_peer.setScript([this](const UdpRequest &request) { return answer(request); });
        m_listening = m_peer.bind(devicePort);
    }
    bool isListening() const { return m_listening && m_peer.isListening(); }

private:
    ScriptedUdpPeer m_peer;
    bool m_listening = false;
    int countV1 = 0;
    int countV15 = 0;

    QList<UdpReply> answer(const UdpRequest &request)
    {
        Form form;
        if (request.data.size() == kHeaderSizeV1)
            form = Form::V1;
        else if (request.data.size() == kHeaderSizeV15)
            form = Form::V15;
        else
            return {};
        const QHostAddress to(request.to.toIPv4Address());
        seen.append({form, request.from, request.fromPort, to, request.atMs});
        if (!onlyFrom.isNull() && QHostAddress(request.from.toIPv4Address()) != onlyFrom)
            return {};
        if (!onlyTo.isNull() && to != onlyTo)
            return {};
        const int index = form == Form::V1 ? countV1++ : countV15++;
        QList<UdpReply> replies;
        for (const ScriptedReply &reply : script(form, index))
            replies.append({reply.delayMs, reply.datagram});
        return replies;
    }
};

} // namespace scoutrel::test
