#pragma once

#include "http/CertificatePins.h"
#include "http/HttpError.h"
#include "http/ServerTrust.h"
#include "platform/Timing.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>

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
// context an HTTPS request gets the system's normal certificate check.
struct ServerTrustContext {
    QString key;                             // the recorder's MAC text
    CertificatePins *pins = nullptr;         // not owned
    std::optional<QByteArray> expectedSha256;
};

inline constexpr qint64 kMaxBodyBytes = 32 * 1024 * 1024;

}  // namespace scoutrel::http

// One HTTP request at a time: a GET to a recorder with optional Basic credentials, or a form
// POST with an optional cookie to the portal; the whole body or the failure goes to the
// delegate. Events arrive on the event loop, never inside a call of this class.
//
// The client's own choices: no cache; redirects are never followed (a 3xx is a reply like any
// other, so credentials never travel to another host); GETs, which go to recorders on the
// LAN, never use a proxy, and a POST uses the system's proxy settings only for a portal that
// is not a private, loopback or link-local IPv4 address; "Connection: close", so a sweep over
// many recorders leaves no idle connections; a request fails with kStalled when no data moves
// for Timing::httpStallTimeoutMs and with kDeadline after Timing::httpDeadlineMs in all; a body
// over kMaxBodyBytes fails with kBodyTooLarge.
class HttpGet : public QObject {
    Q_OBJECT
public:
    explicit HttpGet(HttpGetDelegate *delegate, scoutrel::Timing timing = {},
                     QObject *parent = nullptr);
    ~HttpGet() override;

    // An absent or empty user name sends no Authorization header; an absent password counts
    // as the empty one.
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

    HttpGetDelegate *theDelegate() const { return m_theDelegate; }
    const std::optional<QString> &userName() const { return m_userName; }
    const std::optional<QString> &passWord() const { return m_passWord; }
    bool isLoading() const { return m_urlConnection != nullptr || m_pendingFailure; }
    qint64 statusCode() const { return m_statusCode; }       // of the last response; 0 before
    qint64 contentLength() const { return m_contentLength; } // announced; -1 when not
    const QByteArray &rxBuffer() const { return m_rxBuffer; }

signals:
    // For traces: the method and the redacted URL of each request sent.
    void requestStarted(const QString &method, const QString &redactedUrl);
    // A certificate pinned on first use (`key` is the recorder's MAC text).
    void certificatePinned(const QString &key, const QByteArray &sha256);

private:
    // The URL of a request, or none when it is refused (its failure is then on its way).
    std::optional<QUrl> acceptUrl(const QString &url);
    void start(QNetworkReply *reply, const QString &url);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    void onSslErrors(const QList<QSslError> &errors);
    void onEncrypted();
    // The trust decision for the certificate presented; a refusal also becomes the request's
    // failure.
    scoutrel::http::TrustDecision decideTrustFor(const QByteArray &presented);
    void onStalled();
    void onDeadline();
    void fail(const HttpError &error);
    void detach();

    HttpGetDelegate *m_theDelegate = nullptr;
    scoutrel::Timing m_timing;
    QNetworkAccessManager m_manager;
    std::optional<QString> m_userName;
    std::optional<QString> m_passWord;
    QPointer<QNetworkReply> m_urlConnection;
    QString m_url;  // of the request in flight, for redacting error texts
    qint64 m_statusCode = 0;
    qint64 m_contentLength = -1;
    QByteArray m_rxBuffer;
    std::optional<scoutrel::http::ServerTrustContext> m_trust;
    std::optional<HttpError> m_trustFailure;  // set when the certificate was refused
    bool m_pendingFailure = false;
    quint64 m_request = 0;  // outdates queued failures and timers of earlier requests
    QTimer m_stallTimer;
    QTimer m_deadlineTimer;
};
