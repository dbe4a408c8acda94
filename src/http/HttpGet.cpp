#include "http/HttpGet.h"

#include "http/RequestText.h"
#include "http/ServerTrust.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QNetworkRequest>
#include <QSslConfiguration>
#include <QUrl>

using namespace scoutrel::http;

namespace {

// Recorders are on the LAN, and a portal on a private address is too: a proxy is never
// wanted for them. Other portal hosts follow the system's proxy settings.
bool isLanHost(const QString &host)
{
    QHostAddress address;
    if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 ip = address.toIPv4Address();
    auto in = [ip](quint32 net, int bits) { return (ip >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x0A000000, 8) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
           in(0x7F000000, 8) || in(0xA9FE0000, 16);
}

QNetworkProxy proxyFor(const QUrl &url, bool mayUseProxy)
{
    if (!mayUseProxy || isLanHost(url.host()))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() ? QNetworkProxy(QNetworkProxy::NoProxy) : proxies.first();
}

std::optional<QUrl> parseUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QNetworkRequest baseRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute,
                         QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute,
                         QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute,
                         QNetworkRequest::Manual);
    request.setRawHeader("Connection", "close");
    return request;
}

// Errors of QNetworkReply that Qt raises for an HTTP status the server did send: for the
// transport these are replies like any other.
bool isStatusError(QNetworkReply::NetworkError error)
{
    const int code = int(error);
    return error == QNetworkReply::NoError || (code >= 201 && code <= 299) ||
           (code >= 401 && code <= 499) || error == QNetworkReply::ProtocolInvalidOperationError;
}

}  // namespace

HttpGet::HttpGet(HttpGetDelegate *delegate, scoutrel::Timing timing, QObject *parent)
    : QObject(parent), m_theDelegate(delegate), m_timing(timing)
{
    // No cache, no cookie jar that keeps what a server sets, no automatic credentials.
    m_manager.setCache(nullptr);
    m_manager.setCookieJar(nullptr);
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager.setAutoDeleteReplies(false);
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setTimerType(Qt::PreciseTimer);
    m_deadlineTimer.setSingleShot(true);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stallTimer, &QTimer::timeout, this, &HttpGet::onStalled);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &HttpGet::onDeadline);
}

HttpGet::~HttpGet()
{
    close();
}

void HttpGet::get(const QString &url, const std::optional<QString> &user,
                  const std::optional<QString> &passWord)
{
    close();
    m_userName = user;
    m_passWord = passWord;
    m_rxBuffer.clear();
    const std::optional<QUrl> parsed = acceptUrl(url);
    if (!parsed)
        return;
    QNetworkRequest request = baseRequest(*parsed);
    if (user && !user->isEmpty()) {
        const QString pair = QStringLiteral("%1:%2").arg(*user, passWord.value_or(QString()));
        request.setRawHeader("Authorization", "Basic " + pair.toUtf8().toBase64());
    }
    m_manager.setProxy(proxyFor(*parsed, false));
    start(m_manager.get(request), url);
}

void HttpGet::postCirrova(const QString &url, const QString &cookie, const QString &content)
{
    close();
    m_rxBuffer.clear();
    const std::optional<QUrl> parsed = acceptUrl(url);
    if (!parsed)
        return;
    // The cookie comes from the portal's own reply: a line break in it would end the header and
    // start another.
    for (const QChar c : cookie) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F) {
            failWithoutSending({kRequestErrorDomain, kInvalidCookie,
                                QStringLiteral("The portal's session key holds characters a "
                                               "cookie cannot carry; nothing was sent")});
            return;
        }
    }
    QNetworkRequest request = baseRequest(*parsed);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QStringLiteral("application/x-www-form-urlencoded"));
    if (!cookie.isEmpty())
        request.setRawHeader("Cookie", cookie.toLatin1());
    m_manager.setProxy(proxyFor(*parsed, true));
    start(m_manager.post(request, content.toLatin1()), url);
}

std::optional<QUrl> HttpGet::acceptUrl(const QString &url)
{
    const std::optional<QUrl> parsed = parseUrl(url);
    if (!parsed)
        failWithoutSending({kRequestErrorDomain, kInvalidUrl,
                            QStringLiteral("Not an http or https address: %1").arg(redactUrl(url))});
    return parsed;
}

void HttpGet::start(QNetworkReply *reply, const QString &url)
{
    ++m_request;
    m_url = url;
    m_trustFailure.reset();
    m_urlConnection = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpGet::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &HttpGet::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &HttpGet::onFinished);
    connect(reply, &QNetworkReply::sslErrors, this, &HttpGet::onSslErrors);
    connect(reply, &QNetworkReply::encrypted, this, &HttpGet::onEncrypted);
    // Any movement of bytes, either way, shows the server is still there.
    connect(reply, &QNetworkReply::uploadProgress, this, [this] { m_stallTimer.start(); });
    connect(reply, &QNetworkReply::downloadProgress, this, [this] { m_stallTimer.start(); });
    m_stallTimer.start(m_timing.httpStallTimeoutMs);
    m_deadlineTimer.start(m_timing.httpDeadlineMs);
    emit requestStarted(reply->operation() == QNetworkAccessManager::PostOperation
                            ? QStringLiteral("POST")
                            : QStringLiteral("GET"),
                        redactUrl(url));
}

void HttpGet::close()
{
    m_pendingFailure = false;
    ++m_request;
    detach();
}

void HttpGet::detach()
{
    m_stallTimer.stop();
    m_deadlineTimer.stop();
    if (QNetworkReply *reply = m_urlConnection.data()) {
        m_urlConnection = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void HttpGet::failWithoutSending(const HttpError &error)
{
    close();
    m_pendingFailure = true;
    const quint64 request = m_request;
    QMetaObject::invokeMethod(
        this,
        [this, request, error] {
            if (request != m_request || !m_pendingFailure)
                return;
            m_pendingFailure = false;
            if (m_theDelegate)
                m_theDelegate->onHttpDidError(error);
        },
        Qt::QueuedConnection);
}

void HttpGet::setServerTrust(std::optional<ServerTrustContext> trust)
{
    m_trust = std::move(trust);
}

void HttpGet::onMetaData()
{
    QNetworkReply *reply = m_urlConnection.data();
    if (!reply)
        return;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid())
        m_statusCode = status.toLongLong();
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    m_contentLength = length.isValid() ? length.toLongLong() : -1;
    m_stallTimer.start();
}

void HttpGet::onReadyRead()
{
    QNetworkReply *reply = m_urlConnection.data();
    if (!reply)
        return;
    m_stallTimer.start();
    if (!reply->isOpen())
        return;  // aborted: nothing more to read
    const qint64 available = reply->bytesAvailable();
    if (m_rxBuffer.size() + available > kMaxBodyBytes) {
        fail({kRequestErrorDomain, kBodyTooLarge,
              QStringLiteral("The reply is larger than %1 MiB; it was not read")
                  .arg(kMaxBodyBytes / (1024 * 1024))});
        return;
    }
    m_rxBuffer += reply->readAll();
}

void HttpGet::onFinished()
{
    QNetworkReply *reply = m_urlConnection.data();
    if (!reply)
        return;
    onReadyRead();
    if (!m_urlConnection)
        return;  // failed while reading the last bytes
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool haveStatus = status.isValid();
    if (haveStatus)
        m_statusCode = status.toLongLong();
    std::optional<HttpError> failure = m_trustFailure;
    if (!failure && (!haveStatus || !isStatusError(error))) {
        failure = HttpError{kNetworkErrorDomain, int(error),
                            redactUrlIn(reply->errorString(), m_url)};
    }
    // The request is over before the delegate hears of it, so the delegate may start the next.
    ++m_request;
    detach();
    if (failure) {
        if (m_theDelegate)
            m_theDelegate->onHttpDidError(*failure);
        return;
    }
    if (m_theDelegate)
        m_theDelegate->onHttpDidFinish(this, m_rxBuffer);
}

void HttpGet::fail(const HttpError &error)
{
    ++m_request;
    detach();
    if (m_theDelegate)
        m_theDelegate->onHttpDidError(error);
}

void HttpGet::onStalled()
{
    if (!m_urlConnection)
        return;
    fail({kRequestErrorDomain, kStalled,
          QStringLiteral("%1 stopped answering (nothing received for %2 s)")
              .arg(QUrl(m_url).host())
              .arg(m_timing.httpStallTimeoutMs / 1000.0)});
}

void HttpGet::onDeadline()
{
    if (!m_urlConnection)
        return;
    fail({kRequestErrorDomain, kDeadline,
          QStringLiteral("%1 did not complete the reply within %2 s")
              .arg(QUrl(m_url).host())
              .arg(m_timing.httpDeadlineMs / 1000.0)});
}

void HttpGet::onSslErrors(const QList<QSslError> &errors)
{
    QNetworkReply *reply = m_urlConnection.data();
    if (!reply)
        return;
    QSslCertificate leaf = reply->sslConfiguration().peerCertificate();
    if (leaf.isNull()) {
        for (const QSslError &e : errors) {
            if (!e.certificate().isNull()) {
                leaf = e.certificate();
                break;
            }
        }
    }
    if (!m_trust || !m_trust->pins) {
        // No trust context: the system's check stands, and its errors end the request.
        return;
    }
    if (leaf.isNull() || !onlySelfSignedErrors(errors, leaf)) {
        QStringList texts;
        for (const QSslError &e : errors)
            texts << e.errorString();
        m_trustFailure = HttpError{
            kTrustErrorDomain, kCertificateRejected,
            QStringLiteral("The certificate of %1 was refused: %2")
                .arg(QUrl(m_url).host(), texts.join(QStringLiteral("; ")))};
        return;
    }
    if (decideTrustFor(sha256Of(leaf)).verdict == TrustDecision::Verdict::Refuse) {
        reply->abort();
        return;
    }
    // Exactly these errors, of this one certificate, and no others.
    reply->ignoreSslErrors(errors);
}

TrustDecision HttpGet::decideTrustFor(const QByteArray &presented)
{
    const std::optional<CertificatePin> pin = m_trust->pins->pinFor(m_trust->key);
    const TrustDecision decision =
        decideTrust(m_trust->key, presented,
                    pin ? std::optional<QByteArray>(pin->sha256) : std::nullopt,
                    m_trust->expectedSha256);
    if (decision.verdict == TrustDecision::Verdict::Refuse)
        m_trustFailure = HttpError{kTrustErrorDomain, decision.errorCode, decision.why};
    return decision;
}

void HttpGet::onEncrypted()
{
    QNetworkReply *reply = m_urlConnection.data();
    if (!reply || !m_trust || !m_trust->pins)
        return;
    const QByteArray presented = sha256Of(reply->sslConfiguration().peerCertificate());
    const TrustDecision decision = decideTrustFor(presented);
    if (decision.verdict == TrustDecision::Verdict::Refuse) {
        reply->abort();
        return;
    }
    if (decision.verdict == TrustDecision::Verdict::TrustAndPin) {
        QString why;
        if (!m_trust->pins->pin(m_trust->key, presented, &why)) {
            // Going on unpinned would trust whatever comes next time as a first use.
            m_trustFailure = HttpError{
                kTrustErrorDomain, kPinNotStored,
                QStringLiteral("The certificate of %1 could not be remembered: %2")
                    .arg(m_trust->key, why)};
            reply->abort();
            return;
        }
        emit certificatePinned(m_trust->key, presented);
    }
}
