/*
 * Carries out one HTTP or HTTPS request at a time over a QTcpSocket and tells the delegate how it
 * ended. get() and postCirrova() check their input and call start(); once connected, sendRequest()
 * writes the request, under TLS after the handshake and trustPeer(). Incoming bytes pass through
 * take() to m_reader, decrypted by pumpTls() first where there is a TLS session. A request ends in
 * deliver() or fail(), which take the connection down before calling the delegate, or silently in
 * close(). m_request changes at each start and end, so pumpTls(), trustPeer() and a queued failure
 * can tell that their request is over.
 */
#include "http/HttpGet.h"

#include "http/RequestText.h"
#include "http/ServerTrust.h"
#include "platform/Log.h"

#include <QNetworkProxy>

using namespace scoutrel::http;

namespace {

// Qt reads no more than this ahead of the reader, so a flood costs bounded memory.
constexpr qint64 kSocketReadBuffer = 256 * 1024;

std::optional<QUrl> parseUrl(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return url;
}

int portOf(const QUrl &url)
{
    return url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
}

// Gives the wording only; onSocketError() picks the error code separately, so a new case may need
// a change in both.
QString connectFailure(QAbstractSocket::SocketError error, const QString &qtText)
{
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QAbstractSocket::HostNotFoundError:
        return QStringLiteral("the host name is not known");
    case QAbstractSocket::NetworkError:
        return QStringLiteral("the network cannot reach it (%1)").arg(qtText);
    default:
        return qtText.isEmpty() ? QStringLiteral("the connection failed") : qtText;
    }
}

} // namespace

// Both timers fire once per start. The stall timer is restarted on progress, while the deadline
// timer runs from start() to the end of the request.
HttpGet::HttpGet(HttpGetDelegate *delegate, scoutrel::Timing timing, QObject *parent)
    : QObject(parent), m_theDelegate(delegate), m_timing(timing)
{
    m_stallTimer.setSingleShot(true);
    m_stallTimer.setTimerType(Qt::PreciseTimer);
    m_deadlineTimer.setSingleShot(true);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_stallTimer, &QTimer::timeout, this, &HttpGet::onStalled);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &HttpGet::onDeadline);
}

// Ends a running request without calling the delegate.
HttpGet::~HttpGet()
{
    close();
}

// Replaces any request still running, whose delegate call then never comes. A missing or empty
// user name sends no Authorization header, even if a password is given; a missing password is sent
// as an empty one.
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
    HeaderList headers;
    if (user && !user->isEmpty()) {
        // Basic authentication joins name and password with a colon and the server splits at the
        // first one, so a name holding a colon would be read as a shorter name and a different
        // password.
        if (user->contains(u':')) {
            failWithoutSending({kRequestErrorDomain, kInvalidUserName,
                                QStringLiteral("a user name with \":\" cannot be sent with HTTP "
                                               "Basic authentication; nothing was sent"),
                                QString(), false});
            return;
        }
        // User "a" with password "b" becomes "a:b" and goes out as "Basic YTpi". The two-argument
        // arg() fills both places in one pass, so a "%2" inside the user name stays as typed.
        const QString pair = QStringLiteral("%1:%2").arg(*user, passWord.value_or(QString()));
        headers.append({"Authorization", "Basic " + pair.toUtf8().toBase64()});
    }
    start("GET", *parsed, headers, QByteArray(), url);
}

// Sends a form by POST, replacing any running request. The content is not encoded here: it must
// already be form-encoded, since toLatin1() cannot carry characters beyond Latin-1.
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
        // Accepts 0x20 to 0x7E, so tabs, line breaks and DEL are refused and the toLatin1() below
        // loses nothing.
        if (c.unicode() < 0x20 || c.unicode() >= 0x7F) {
            failWithoutSending({kRequestErrorDomain, kInvalidCookie,
                                QStringLiteral("the portal's session key holds characters a "
                                               "cookie cannot carry; nothing was sent"),
                                QString(), false});
            return;
        }
    }
    HeaderList headers{{"Content-Type", "application/x-www-form-urlencoded"}};
    if (!cookie.isEmpty())
        headers.append({"Cookie", cookie.toLatin1()});
    start("POST", *parsed, headers, content.toLatin1(), url);
}

// An empty result means that the failure is already queued for the delegate, so the caller just
// returns.
std::optional<QUrl> HttpGet::acceptUrl(const QString &url)
{
    const std::optional<QUrl> parsed = parseUrl(url);
    if (!parsed)
        failWithoutSending({kRequestErrorDomain, kInvalidUrl,
                            QStringLiteral("not an http or https address: %1").arg(redactUrl(url)),
                            QString(), false});
    return parsed;
}

// Resets the state of the previous request, then opens the connection. The TLS session is created
// before the socket, so a failure there leaves no connection to take down.
void HttpGet::start(QByteArrayView method, const QUrl &url, const HeaderList &headers,
                    const QByteArray &body, const QString &urlText)
{
    ++m_request;
    m_url = urlText;
    m_peer = QStringLiteral("%1:%2").arg(url.host()).arg(portOf(url));
    m_requestBytes = requestBytes(method, url, headers, body);
    m_requestSent = false;
    m_headSeen = false;
    m_reader.emplace(m_replyLimit);
    m_tls.reset();
    if (url.scheme() == QLatin1String("https")) {
        // With pins set, the certificate is left to trustPeer() after the handshake; otherwise the
        // system's check decides. trustPeer() tests the same condition, and the two must stay in
        // step or a certificate could go unjudged.
        const bool judged = m_trust && m_trust->pins;
        QString why;
        m_tls = TlsSession::create(
            judged ? TlsSession::Check::PeerJudged : TlsSession::Check::System, url.host(), &why);
        if (!m_tls) {
            failWithoutSending({kNetworkErrorDomain, kTlsHandshakeFailed, why, m_peer, false});
            return;
        }
    }
    m_socket = new QTcpSocket(this);
    // Connects directly, whatever proxy is set for the application.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->setReadBufferSize(kSocketReadBuffer);
    QTcpSocket *socket = m_socket;
    connect(socket, &QTcpSocket::connected, this, &HttpGet::onConnected);
    connect(socket, &QTcpSocket::readyRead, this, &HttpGet::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, this, &HttpGet::onDisconnected);
    connect(socket, &QTcpSocket::errorOccurred, this, &HttpGet::onSocketError);
    // Sent bytes count as progress too, so a long upload is not taken for a stall.
    connect(socket, &QTcpSocket::bytesWritten, this, [this] { m_stallTimer.start(); });
    // Sets the interval that the later start() calls without an argument reuse. Started before
    // connecting, so the host lookup and the connection attempt are covered as well.
    m_stallTimer.start(m_timing.httpStallTimeoutMs);
    m_deadlineTimer.start(m_timing.httpDeadlineMs);
    qCDebug(scoutrel::lcHttp).noquote() << ">" << method << redactUrl(urlText);
    emit requestStarted(QString::fromLatin1(method), redactUrl(urlText));
    socket->connectToHost(url.host(), quint16(portOf(url)));
}

// Cancels without telling the delegate, and also drops a failure that is queued but not yet
// reported. Harmless when nothing is running.
void HttpGet::close()
{
    m_pendingFailure = false;
    ++m_request;
    detach();
}

// Takes down timers, socket and TLS session, and does nothing harmful when called twice. It leaves
// m_reader and m_request alone; the callers advance the number themselves.
void HttpGet::detach()
{
    m_stallTimer.stop();
    m_deadlineTimer.stop();
    if (m_socket) {
        // The socket may be the sender of the signal being handled: it goes on the event loop.
        QTcpSocket *socket = std::exchange(m_socket, nullptr);
        // Must come before abort(), which can emit disconnected() at once and would otherwise
        // re-enter onDisconnected() for a request that is over.
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    m_tls.reset();
    m_requestBytes.clear();
}

// Reports through the event loop, so the delegate is never called from inside get() or
// postCirrova(). close() clears m_pendingFailure, which is why the flag is set after it.
void HttpGet::failWithoutSending(const HttpError &error)
{
    close();
    m_pendingFailure = true;
    const quint64 request = m_request;
    QMetaObject::invokeMethod(
        this,
        [this, request, error] {
            // A close() or a new request made before the event loop gets here has moved m_request
            // on, and the old failure is then dropped.
            if (request != m_request || !m_pendingFailure)
                return;
            m_pendingFailure = false;
            if (m_theDelegate)
                m_theDelegate->onHttpDidError(error);
        },
        Qt::QueuedConnection);
}

// Set this before get() or postCirrova() and leave it until the request ends: start() reads it to
// choose the certificate check and trustPeer() reads it again after the handshake.
void HttpGet::setServerTrust(std::optional<ServerTrustContext> trust)
{
    m_trust = std::move(trust);
}

void HttpGet::onConnected()
{
    m_stallTimer.start();
    // The client speaks first in TLS, so the handshake has to be started here without waiting for
    // incoming bytes.
    if (m_tls) {
        pumpTls();
        return;
    }
    sendRequest();
}

// Runs once per request, from onConnected() for plain HTTP or from pumpTls() once the certificate
// is accepted. The flag is set before writing, so a write that fails is still reported as possibly
// received.
void HttpGet::sendRequest()
{
    // Written once: whatever happens to the connection from here, this request is not sent
    // again, and the server may have acted on it.
    m_requestSent = true;
    if (m_tls) {
        if (!m_tls->write(m_requestBytes)) {
            fail(kNetworkErrorDomain, kTlsFailed, m_tls->error());
            return;
        }
        flushTls();
    } else {
        m_socket->write(m_requestBytes);
    }
    m_requestBytes.clear();
}

void HttpGet::onReadyRead()
{
    if (!m_socket)
        return;
    // Any bytes count as progress, including those of the TLS handshake.
    m_stallTimer.start();
    const QByteArray bytes = m_socket->readAll();
    if (m_tls) {
        m_tls->receive(bytes);
        pumpTls();
        return;
    }
    take(bytes);
}

// The TLS session only produces encrypted bytes; this moves them to the socket. It has to follow
// every handshake, read or write step, or the server would wait for bytes that never leave.
void HttpGet::flushTls()
{
    const QByteArray out = m_tls->takeOutgoing();
    if (!out.isEmpty() && m_socket)
        m_socket->write(out);
}

// Moves the TLS session on as far as the received bytes allow: first the handshake, then the
// request, then the reply. The request number is kept because sendRequest() and take() can end the
// request, which destroys m_tls, and the delegate may already have started another.
void HttpGet::pumpTls()
{
    const quint64 request = m_request;
    if (!m_tls->handshakeDone()) {
        const TlsSession::Progress progress = m_tls->handshake();
        // Flushed before the result is looked at: a pending handshake waits for the server's
        // answer to these very bytes.
        flushTls();
        if (progress == TlsSession::Progress::Pending)
            return;
        if (progress != TlsSession::Progress::Ready) {
            fail(kNetworkErrorDomain, kTlsHandshakeFailed, m_tls->error());
            return;
        }
        if (!trustPeer())
            return;
        sendRequest();
        if (request != m_request)
            return;
    }
    // Reading goes on in the same pass after the handshake, since bytes that arrived with its last
    // part are already in the session and may bring no further readyRead().
    QByteArray plain;
    const TlsSession::Progress progress = m_tls->read(&plain);
    flushTls();
    // The text is used before the progress is judged, because the end of the reply and the close
    // alert can arrive together.
    take(plain);
    if (request != m_request || !m_reader)
        return; // the reply was complete, or failed
    switch (progress) {
    case TlsSession::Progress::Pending:
    case TlsSession::Progress::Ready:
        return;
    case TlsSession::Progress::Closed:
        endOfStream(true);
        return;
    case TlsSession::Progress::Failed:
        if (m_socket && m_socket->state() != QAbstractSocket::ConnectedState) {
            endOfStream(false); // cut without the close alert
            return;
        }
        fail(kNetworkErrorDomain, kTlsFailed, m_tls->error());
        return;
    }
}

// Decides whether the request may go out to this server. It runs between the handshake and
// sendRequest(), so credentials are not sent before the certificate is accepted. False means the
// request is already over and the caller must not touch it.
bool HttpGet::trustPeer()
{
    if (!m_trust || !m_trust->pins)
        return true; // the system's check passed in the handshake
    const QByteArray der = m_tls->peerLeafDer();
    if (der.isEmpty()) {
        fail(kTrustErrorDomain, kCertificateRejected,
             QStringLiteral("the server sent no certificate; nothing was sent"));
        return false;
    }
    // Checked before any fingerprint, so a matching pin does not rescue such a certificate.
    if (const QString problem = m_tls->leafProblem(); !problem.isEmpty()) {
        fail(kTrustErrorDomain, kCertificateRejected,
             QStringLiteral("the certificate was refused: %1; nothing was sent").arg(problem));
        return false;
    }
    const QByteArray presented = sha256Of(der);
    m_presentedSha256 = presented;
    // Empty when this key has no pin yet; decideTrust() then has just the expected fingerprint, if
    // one was given, to compare with.
    const std::optional<CertificatePin> pin = m_trust->pins->pinFor(m_trust->key);
    const TrustDecision decision = decideTrust(
        m_trust->key, presented, pin ? std::optional<QByteArray>(pin->sha256) : std::nullopt,
        m_trust->expectedSha256);
    if (decision.verdict == TrustDecision::Verdict::Refuse) {
        fail(kTrustErrorDomain, decision.errorCode, decision.why);
        return false;
    }
    if (decision.verdict == TrustDecision::Verdict::TrustAndPin) {
        QString why;
        if (!m_trust->pins->pin(m_trust->key, presented, &why)) {
            // Going on unpinned would trust whatever comes next time as a first use.
            fail(kTrustErrorDomain, kPinNotStored,
                 QStringLiteral("the certificate of %1 could not be remembered: %2; nothing "
                                "was sent")
                     .arg(m_trust->key, why));
            return false;
        }
        const quint64 request = m_request;
        // The last argument is true when an earlier pin was there, and false for a first one.
        emit certificatePinned(m_trust->key, presented, pin.has_value());
        if (request != m_request)
            return false; // a listener closed the request
    }
    return true;
}

// Feeds decrypted or plain bytes to the reader and ends the request once the reply is complete or
// broken. In any other state it waits for more.
void HttpGet::take(QByteArrayView plain)
{
    if (!m_reader || plain.isEmpty())
        return;
    const ReplyReader::State state = m_reader->feed(plain);
    // Status and length are copied once, when the head is complete, because deliver() and fail()
    // discard the reader.
    if (!m_headSeen && (state == ReplyReader::State::Body || state == ReplyReader::State::Done)) {
        m_headSeen = true;
        m_statusCode = m_reader->status();
        m_contentLength = m_reader->contentLength();
    }
    if (state == ReplyReader::State::Done)
        deliver();
    else if (state == ReplyReader::State::Failed)
        failWithReader();
}

// Tells the reader that no more bytes will come. "sure" is true for a TLS close alert or the close
// of a plain connection, and false when TLS was cut without the alert, where a body could have
// been shortened unnoticed.
void HttpGet::endOfStream(bool sure)
{
    if (!m_reader)
        return;
    const ReplyReader::State state = m_reader->finish(sure);
    if (state == ReplyReader::State::Done)
        deliver();
    else
        failWithReader();
}

// Bytes can still lie in the socket's buffer when the connection ends, so they are read before the
// end is judged.
void HttpGet::onDisconnected()
{
    if (!m_socket)
        return;
    const QByteArray rest = m_socket->readAll();
    if (m_tls) {
        m_tls->receive(rest);
        m_tls->transportEnded();
        if (!m_tls->handshakeDone()) {
            pumpTls();
            return;
        }
        pumpTls();
        if (m_socket && m_reader)
            endOfStream(false);
        return;
    }
    take(rest);
    if (m_socket)
        endOfStream(true);
}

void HttpGet::onSocketError(QAbstractSocket::SocketError error)
{
    if (!m_socket)
        return;
    if (error == QAbstractSocket::RemoteHostClosedError &&
        m_socket->state() == QAbstractSocket::UnconnectedState) {
        // The socket is already down, so the end is handled at once and not left to a later
        // signal.
        onDisconnected();
        return;
    }
    if (error == QAbstractSocket::RemoteHostClosedError)
        return; // disconnected() follows with the rest of the bytes
    // Nothing was sent and no reply came, so this counts as a failure to connect. A network error
    // during the TLS handshake lands here too, because the request goes out after it.
    if (!m_requestSent && !m_reader->receivedAny()) {
        fail(kNetworkErrorDomain,
             error == QAbstractSocket::ConnectionRefusedError ? kConnectionRefused
             : error == QAbstractSocket::HostNotFoundError    ? kHostNotFound
                                                              : kConnectFailed,
             connectFailure(error, m_socket->errorString()));
        return;
    }
    const QByteArray rest = m_socket->readAll();
    if (m_tls)
        m_tls->receive(rest);
    else
        take(rest);
    if (!m_socket)
        return;
    fail(kNetworkErrorDomain, kConnectionLost,
         QStringLiteral("the connection failed before the reply was complete (%1)")
             .arg(m_socket->errorString()));
}

// Hands over a complete reply. The status code is not judged here, so an error page that was read
// in full also counts as finished.
void HttpGet::deliver()
{
    m_rxBuffer = m_reader->body();
    m_reader.reset();
    // The request is over before the delegate hears of it, so the delegate may start the next.
    ++m_request;
    detach();
    if (m_theDelegate)
        m_theDelegate->onHttpDidFinish(this, m_rxBuffer);
}

void HttpGet::failWithReader()
{
    // Fault, text and the TLS flag are copied first, because fail() discards both the reader and
    // the TLS session.
    const ReplyReader::Fault fault = m_reader->fault();
    const QString text = m_reader->faultText();
    const bool tls = m_tls != nullptr;
    switch (fault) {
    case ReplyReader::Fault::BodyTooLarge:
        fail(kRequestErrorDomain, kBodyTooLarge, text);
        return;
    case ReplyReader::Fault::Compressed:
        fail(kNetworkErrorDomain, kCompressedReply, text);
        return;
    case ReplyReader::Fault::Closed:
        fail(kNetworkErrorDomain, kConnectionLost, text);
        return;
    case ReplyReader::Fault::ClosedUnsure:
        // The same cut means different things: under TLS the missing close alert is a TLS failure,
        // on a plain connection just a lost one.
        fail(kNetworkErrorDomain, tls ? kTlsFailed : kConnectionLost, text);
        return;
    default:
        fail(kNetworkErrorDomain, kMalformedReply, text);
        return;
    }
}

// The common end of a request that failed after start() opened it. The error is built first, while
// the description, peer and sent flag still belong to this request; the delegate comes last, so it
// may start the next one.
void HttpGet::fail(const QString &domain, int code, const QString &description)
{
    const HttpError error{domain, code, redactUrlIn(description, m_url), m_peer, m_requestSent};
    qCDebug(scoutrel::lcHttp).noquote()
        << "x" << error.peer << error.description
        << (error.requestSent ? "(after the request was sent)" : "(nothing sent)");
    m_reader.reset();
    ++m_request;
    detach();
    if (m_theDelegate)
        m_theDelegate->onHttpDidError(error);
}

void HttpGet::onStalled()
{
    if (!m_socket)
        return;
    // Dividing by 1000.0 keeps fractions: 2500 ms reads "2.5 s".
    fail(kRequestErrorDomain, kStalled,
         QStringLiteral("no answer for %1 s").arg(m_timing.httpStallTimeoutMs / 1000.0));
}

// Catches what the stall timer cannot: a server sending a byte now and then keeps restarting that
// timer, but not this one.
void HttpGet::onDeadline()
{
    if (!m_socket)
        return;
    fail(kRequestErrorDomain, kDeadline,
         QStringLiteral("the reply took longer than %1 s").arg(m_timing.httpDeadlineMs / 1000.0));
}
