#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QSslCertificate>
#include <QSslSocket>
#include <QString>
#include <QTcpSocket>

#include <memory>

// A plain HTTP/1.1 client over one socket, for tests that talk to the simulator in the test
// network namespace: it sends the bytes it is given and reads until the server closes.
namespace scoutrel::simtest {

struct HttpReply {
    bool connected = false;
    bool closedByServer = false; // the server ended the connection within the time given
    QByteArray raw;
    int status = 0;
    QByteArray head; // status line and headers
    QByteArray body;
    QSslCertificate certificate; // the server's, over TLS
    QString error;

    bool hasHeader(const QByteArray &line) const { return head.contains("\r\n" + line + "\r\n"); }
};

// `tls`: a TLS handshake first, accepting whatever certificate the server shows (the
// recorders' certificates are self-signed).
inline HttpReply exchange(const QString &host, quint16 port, const QByteArray &request,
                          bool tls = false, int timeoutMs = 5000)
{
    HttpReply reply;
    std::unique_ptr<QTcpSocket> socket;
    if (tls) {
        auto *ssl = new QSslSocket;
        socket.reset(ssl);
        ssl->setPeerVerifyMode(QSslSocket::VerifyNone);
        ssl->connectToHostEncrypted(host, port);
        if (!ssl->waitForEncrypted(timeoutMs)) {
            reply.error = ssl->errorString();
            return reply;
        }
        reply.certificate = ssl->peerCertificate();
    } else {
        socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(host, port);
        if (!socket->waitForConnected(timeoutMs)) {
            reply.error = socket->errorString();
            return reply;
        }
    }
    reply.connected = true;
    socket->write(request);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        if (socket->bytesAvailable() == 0 &&
            !socket->waitForReadyRead(int(qMax<qint64>(1, timeoutMs - clock.elapsed())))) {
            if (socket->state() != QAbstractSocket::ConnectedState) {
                reply.closedByServer = true;
                break;
            }
            continue;
        }
        reply.raw += socket->readAll();
    }
    reply.raw += socket->readAll();
    const qsizetype end = reply.raw.indexOf("\r\n\r\n");
    if (end >= 0) {
        reply.head = reply.raw.left(end + 2);
        reply.body = reply.raw.mid(end + 4);
        reply.status = reply.raw.mid(9, 3).toInt();
    }
    return reply;
}

inline QByteArray basicAuth(const QByteArray &user, const QByteArray &password)
{
    return "Authorization: Basic " + (user + ':' + password).toBase64() + "\r\n";
}

inline QByteArray getRequest(const QByteArray &target, const QByteArray &host,
                             const QByteArray &extraHeaders = {})
{
    return "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n" + extraHeaders + "\r\n";
}

inline QByteArray formPost(const QByteArray &target, const QByteArray &host, const QByteArray &form,
                           const QByteArray &cookie = {})
{
    QByteArray r = "POST " + target + " HTTP/1.1\r\nHost: " + host +
                   "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                   QByteArray::number(form.size()) + "\r\n";
    if (!cookie.isEmpty())
        r += "Cookie: " + cookie + "\r\n";
    return r + "\r\n" + form;
}

} // namespace scoutrel::simtest
