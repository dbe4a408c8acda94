#include "SimHttpConnection.h"

#include <sys/socket.h>

namespace scoutrel::sim {

HttpConnection::HttpConnection(QTcpSocket *socket, bool tls, Answer answer, Abandoned abandoned,
                               QObject *parent)
    : QObject(parent), m_socket(socket), m_tls(tls), m_answer(std::move(answer)),
      m_abandoned(std::move(abandoned))
{
    m_socket->setParent(this);
    // Qt reads no more than this ahead of us, so one connection holds a bounded amount.
    m_socket->setReadBufferSize(kMaxBody);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        finish(m_answered ? QString() : QStringLiteral("no complete request within 10 s"));
    });
    m_deadline.start(kRequestTimeoutMs);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::readPending);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::writtenSome);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        finish(m_answered ? QString() : QStringLiteral("closed by the client before a request"));
    });
    connect(m_socket, &QTcpSocket::errorOccurred, this,
            [this] { finish(m_answered ? QString() : m_socket->errorString()); });
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::readPending, Qt::QueuedConnection);
}

void HttpConnection::readPending()
{
    if (m_finished)
        return;
    if (m_answered) {
        m_socket->readAll(); // what follows a request is not read: every reply closes
        return;
    }
    m_buffer += m_socket->readAll();
    const ParsedRequest parsed = parseRequest(m_buffer);
    if (parsed.state == ParsedRequest::State::Incomplete)
        return;
    m_answered = true;
    m_buffer.clear();
    const HttpResponse response = m_answer(parsed);
    if (response.held) {
        m_deadline.stop(); // held until the client goes (or the simulator ends)
        return;
    }
    respond(writeResponse(response));
}

void HttpConnection::respond(const QByteArray &bytes)
{
    m_deadline.start(kLingerMs);
    m_socket->write(bytes);
    if (m_tls) {
        // Sends the close alert once the reply is out, then closes.
        m_socket->disconnectFromHost();
    }
}

void HttpConnection::writtenSome()
{
    if (m_tls || !m_answered || m_halfClosed || m_socket->bytesToWrite() > 0)
        return;
    // Only the sending half closes: closing both while the client still sends (a body past
    // the limit, say) would reset the connection and could lose the reply before it is read.
    m_halfClosed = true;
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
}

void HttpConnection::finish(const QString &why)
{
    if (m_finished)
        return;
    m_finished = true;
    m_deadline.stop();
    if (!m_answered && !m_buffer.isEmpty() && m_abandoned)
        m_abandoned(parseRequest(m_buffer), why);
    m_socket->disconnect(this);
    m_socket->abort();
    emit finished();
    deleteLater();
}

} // namespace scoutrel::sim
