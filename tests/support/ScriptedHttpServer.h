#pragma once

// A small HTTP/1.1 server inside the test process, with scripted replies: a body in pieces,
// a stall, a connection dropped midway, a trickle, raw bytes that need not be HTTP ended by a
// TLS close alert or by a cut, TLS with a certificate (and its issuers) the test changes. It
// records every request as it arrived. Loopback or the test namespace only.
#include "TestCertificate.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>

#include <functional>
#include <optional>

namespace scoutrel::test {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

struct ScriptedRequest {
    QByteArray method;
    QByteArray target;
    HeaderList headers;
    QByteArray body;
    QHostAddress localAddress;
    quint16 localPort = 0;

    std::optional<QByteArray> header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return std::nullopt;
    }
};

struct ScriptedReply {
    enum class Mode {
        Normal,
        Stall,             // read the request, answer nothing, keep the connection
        StallAfterHeaders, // the status line and headers, then nothing
        CloseMidBody,      // announce the whole length, send the first piece, close
        Trickle,           // headers, then one body byte per pieceGapMs, forever
        CloseAtOnce,       // read the request, then close without a byte
        Raw,               // `raw` as it stands, then the end `ending` says
    };
    enum class Ending {
        Close, // a plain close; with TLS the close alert first
        Cut,   // with TLS no close alert: the TCP connection simply ends
    };
    int status = 200;
    QByteArray reason = "OK";
    HeaderList headers;
    QList<QByteArray> pieces{QByteArray("ok\r\n")};
    int pieceGapMs = 0;
    Mode mode = Mode::Normal;
    QByteArray raw;
    Ending ending = Ending::Close;

    static ScriptedReply text(const QByteArray &body, int status = 200)
    {
        ScriptedReply reply;
        reply.status = status;
        reply.reason = status == 200 ? "OK" : status == 401 ? "Unauthorized" : "Not Found";
        reply.pieces = {body};
        if (status == 401)
            reply.headers.append(
                qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"XRV\"")));
        return reply;
    }
};

class ScriptedHttpServer : public QTcpServer {
public:
    std::function<ScriptedReply(const ScriptedRequest &)> handler = [](const ScriptedRequest &) {
        return ScriptedReply();
    };
    QList<ScriptedRequest> requests;
    int connections = 0;

    bool start(const QHostAddress &address, quint16 port = 0,
               std::optional<TestCertificate> tls = std::nullopt)
    {
        m_tls = std::move(tls);
        return listen(address, port);
    }
    // Connections from now on present this certificate.
    void setCertificate(const TestCertificate &tls) { m_tls = tls; }
    quint16 port() const { return serverPort(); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        ++connections;
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            socket->deleteLater();
            return;
        }
        auto *buffer = new QByteArray;
        connect(socket, &QObject::destroyed, socket, [buffer] { delete buffer; });
        connect(socket, &QSslSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            serve(socket, *buffer);
        });
        connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
        if (m_tls) {
            socket->setLocalCertificateChain(QList<QSslCertificate>{m_tls->certificate} +
                                             m_tls->issuers);
            socket->setPrivateKey(m_tls->key);
            socket->setPeerVerifyMode(QSslSocket::VerifyNone);
            socket->startServerEncryption();
        }
    }

private:
    void serve(QSslSocket *socket, QByteArray &buffer)
    {
        const qsizetype end = buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        ScriptedRequest request;
        const QList<QByteArray> lines = buffer.left(end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        request.method = first.value(0);
        request.target = first.value(1);
        qsizetype length = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines.at(i).trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed();
            const QByteArray value = line.mid(colon + 1).trimmed();
            request.headers.append(qMakePair(name, value));
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
                length = value.toLongLong();
        }
        if (buffer.size() < end + 4 + length)
            return;
        request.body = buffer.mid(end + 4, length);
        request.localAddress = socket->localAddress();
        request.localPort = socket->localPort();
        buffer.clear();
        requests.append(request);
        reply(socket, handler(request));
    }

    void reply(QSslSocket *socket, const ScriptedReply &reply)
    {
        using Mode = ScriptedReply::Mode;
        if (reply.mode == Mode::Stall)
            return;
        if (reply.mode == Mode::CloseAtOnce) {
            socket->disconnectFromHost();
            return;
        }
        if (reply.mode == Mode::Raw) {
            socket->write(reply.raw);
            socket->flush();
            end(socket, reply.ending);
            return;
        }
        qsizetype total = 0;
        for (const QByteArray &piece : reply.pieces)
            total += piece.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reply.reason +
                          "\r\nConnection: close\r\n";
        if (reply.mode != Mode::Trickle)
            head += "Content-Length: " + QByteArray::number(total) + "\r\n";
        for (const auto &h : reply.headers)
            head += h.first + ": " + h.second + "\r\n";
        socket->write(head + "\r\n");
        if (reply.mode == Mode::StallAfterHeaders)
            return;
        if (reply.mode == Mode::CloseMidBody) {
            socket->write(reply.pieces.value(0));
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        if (reply.mode == Mode::Trickle) {
            auto *timer = new QTimer(socket);
            QPointer<QSslSocket> guard(socket);
            connect(timer, &QTimer::timeout, socket, [guard] {
                if (guard)
                    guard->write("x");
            });
            timer->start(reply.pieceGapMs);
            return;
        }
        writePieces(socket, reply.pieces, 0, reply.pieceGapMs);
    }

    void writePieces(QSslSocket *socket, QList<QByteArray> pieces, int index, int gapMs)
    {
        if (index >= pieces.size()) {
            socket->disconnectFromHost();
            return;
        }
        socket->write(pieces.at(index));
        socket->flush();
        QPointer<QSslSocket> guard(socket);
        QTimer::singleShot(gapMs, this, [this, guard, pieces, index, gapMs] {
            if (guard)
                writePieces(guard, pieces, index + 1, gapMs);
        });
    }

    void end(QSslSocket *socket, ScriptedReply::Ending ending)
    {
        if (ending == ScriptedReply::Ending::Close) {
            socket->disconnectFromHost();
            return;
        }
        // Once every byte is out, the connection ends with no TLS close alert.
        QPointer<QSslSocket> guard(socket);
        QTimer::singleShot(100, this, [guard] {
            if (guard)
                guard->abort();
        });
    }

    std::optional<TestCertificate> m_tls;
};

} // namespace scoutrel::test
