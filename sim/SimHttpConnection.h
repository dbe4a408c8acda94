#pragma once

#include "SimHttpMessage.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

// One accepted HTTP or HTTPS connection: gathers one request within the limits, hands it to
// the owner's answer, writes the reply and closes. A connection that has not sent its request
// within 10 s is closed; so is one that does not go away within 2 s of its reply.
namespace scoutrel::sim {

class HttpConnection : public QObject {
    Q_OBJECT
public:
    // What to answer: called once with a complete request or with the fault that ended the
    // reading (state Failed).
    using Answer = std::function<HttpResponse(const ParsedRequest &)>;
    // Called when the connection goes before a request was complete but after some bytes came.
    using Abandoned = std::function<void(const ParsedRequest &partial, const QString &why)>;

    // Takes the socket; a TLS socket has started its handshake already.
    HttpConnection(QTcpSocket *socket, bool tls, Answer answer, Abandoned abandoned,
                   QObject *parent = nullptr);

    static constexpr int kRequestTimeoutMs = 10000;
    static constexpr int kLingerMs = 2000;

signals:
    void finished(); // the socket is closed; the connection deletes itself later

private:
    void readPending();
    void respond(const QByteArray &bytes);
    void writtenSome();
    void finish(const QString &why);

    QTcpSocket *m_socket;
    bool m_tls;
    Answer m_answer;
    Abandoned m_abandoned;
    QByteArray m_buffer;
    QTimer m_deadline;
    bool m_answered = false;
    bool m_halfClosed = false;
    bool m_finished = false;
};

} // namespace scoutrel::sim
