#pragma once

#include "http/CertificatePins.h"
#include "http/HttpError.h"
#include "http/HttpWire.h"
#include "http/TlsSession.h"
#include "platform/Timing.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class HttpGet;

// Receiver of the one outcome of each request that is not closed first. The default bodies
// drop the event.
class HttpGetDelegate {
public:
    virtual ~HttpGetDelegate() = default;
    // The whole reply, whatever its status code. `datas` is the transport's own buffer: it
    // stays as it is until the next request starts.
    virtual void onHttpDidFinish(HttpGet *transport, const QByteArray &datas)
    {
        (void)transport;
        (void)datas;
    }
    // The request failed: no connection, time-out, TLS or trust failure, connection lost.
    virtual void onHttpDidError(const HttpError &error) { (void)error; }
};

namespace scoutrel::http {

// How the next HTTPS request trusts its server: by the fingerprint the caller knows, else by
// the pin of `key` in `pins`, else (first use) by pinning what it sees. Without a trust
// context an HTTPS request gets the system's certificate check (trusted roots, the host).
struct ServerTrustContext {
    QString key;                     // the recorder's MAC text
    CertificatePins *pins = nullptr; // not owned
    std::optional<QByteArray> expectedSha256;
};

// The largest reply body any request reads unless the caller sets a smaller limit.
inline constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;

} // namespace scoutrel::http

// One HTTP request at a time: a GET to a recorder with optional Basic credentials, or a form
// POST with an optional cookie to the portal; the whole body or the failure goes to the
// delegate. Events arrive on the event loop, never inside a call of this class.
//
// The client speaks HTTP/1.1 itself over a TCP socket (and TLS of its own, TlsSession), so
// that each request goes out exactly once: a connection that ends before a whole reply is a
// failure, never a reason to send the request again. Its own choices: no cache, no cookies kept,
// no redirects followed (a 3xx is a reply like any other, so credentials never travel to
// another host); no proxy, ever: the recorders are on the LAN and the portal is spoken to in
// plain HTTP with passwords in the body, which a proxy would read; "Accept-Encoding: identity",
// and a compressed reply is a failure; "Connection: close". A request fails with kStalled when
// no byte moves for Timing::httpStallTimeoutMs and with kDeadline after Timing::httpDeadlineMs
// in all; a reply body over the limit (setReplyLimit) fails with kBodyTooLarge.
class HttpGet : public QObject {
    Q_OBJECT
public:
    explicit HttpGet(HttpGetDelegate *delegate, scoutrel::Timing timing = {},
                     QObject *parent = nullptr);
    ~HttpGet() override;

    // An absent or empty user name sends no Authorization header; an absent password counts
    // as the empty one. A user name holding ":" is refused without sending: Basic
    // authentication could not tell where it ends.
    void get(const QString &url, const std::optional<QString> &user,
             const std::optional<QString> &passWord);
    void postCirrova(const QString &url, const QString &cookie, const QString &content);
    // Ends a request in flight with no event; nothing happens when there is none. A request
    // started while another is in flight closes the older one first.
    void close();
    // Fails the next request on the event loop with `error`, as if it had been sent; used for a
    // request that must not go out. close() cancels it like any request.
    void failWithoutSending(const HttpError &error);

    void setServerTrust(std::optional<scoutrel::http::ServerTrustContext> trust);
    // The most body bytes the next requests read (kMaxBodyBytes at creation).
    void setReplyLimit(qint64 bytes) { m_replyLimit = bytes; }
    qint64 replyLimit() const { return m_replyLimit; }

    HttpGetDelegate *theDelegate() const { return m_theDelegate; }
    const std::optional<QString> &userName() const { return m_userName; }
    const std::optional<QString> &passWord() const { return m_passWord; }
    bool isLoading() const { return m_socket != nullptr || m_pendingFailure; }
    qint64 statusCode() const { return m_statusCode; }       // of the last response; 0 before
    qint64 contentLength() const { return m_contentLength; } // announced; -1 when not
    const QByteArray &rxBuffer() const { return m_rxBuffer; }

    // The SHA-256 fingerprint of the leaf certificate the last HTTPS server presented (empty
    // before any), so that a front can show it beside the pinned one when it was refused.
    const QByteArray &presentedSha256() const { return m_presentedSha256; }

signals:
    // For traces: the method and the redacted URL of each request sent.
    void requestStarted(const QString &method, const QString &redactedUrl);
    // A certificate pinned (`key` is the recorder's MAC text): on first use, or in place of
    // an older pin when the caller gave the fingerprint (`replacedPin`).
    void certificatePinned(const QString &key, const QByteArray &sha256, bool replacedPin);

private:
    // The URL of a request, or none when it is refused (its failure is then on its way).
    std::optional<QUrl> acceptUrl(const QString &url);
    void start(QByteArrayView method, const QUrl &url, const scoutrel::http::HeaderList &headers,
               const QByteArray &body, const QString &urlText);
    void onConnected();
    void onReadyRead();
    void onDisconnected();
    void onSocketError(QAbstractSocket::SocketError error);
    void pumpTls();
    void flushTls();
    // Whether the server's certificate may be used; a refusal fails the request, unsent.
    [[nodiscard]] bool trustPeer();
    void sendRequest();
    void take(QByteArrayView plain);
    void endOfStream(bool sure);
    void onStalled();
    void onDeadline();
    void deliver();
    void fail(const QString &domain, int code, const QString &description);
    void failWithReader();
    void detach();

    HttpGetDelegate *m_theDelegate = nullptr;
    scoutrel::Timing m_timing;
    std::optional<QString> m_userName;
    std::optional<QString> m_passWord;
    // The connection of the request in flight: a child, so it never outlives the transport.
    QTcpSocket *m_socket = nullptr;
    std::unique_ptr<scoutrel::http::TlsSession> m_tls;
    std::optional<scoutrel::http::ReplyReader> m_reader;
    QByteArray m_requestBytes; // of the request in flight, written once
    bool m_requestSent = false;
    bool m_headSeen = false;
    QString m_url;  // of the request in flight, for redacting error texts
    QString m_peer; // "host:port" of the request in flight
    qint64 m_statusCode = 0;
    qint64 m_contentLength = -1;
    qint64 m_replyLimit = scoutrel::http::kMaxBodyBytes;
    QByteArray m_rxBuffer;
    std::optional<scoutrel::http::ServerTrustContext> m_trust;
    bool m_pendingFailure = false;
    quint64 m_request = 0; // outdates queued failures of earlier requests
    QTimer m_stallTimer;
    QTimer m_deadlineTimer;
    QByteArray m_presentedSha256;
};
