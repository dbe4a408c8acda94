/*
 * Drives OpenSSL's TLS client through two memory buffers, so no call here touches a socket or
 * blocks. create() builds the session; receive() then fills the incoming buffer, from which
 * handshake() and read() take their input. What they and write() produce collects in the outgoing
 * buffer until takeOutgoing() empties it, so the caller should send that after each step. Under
 * PeerJudged the caller judges peerLeafDer() and leafProblem() between a finished handshake and
 * the first write(). transportEnded() changes what an empty incoming buffer means, from "wait" to
 * "ended".
 */
#include "http/TlsSession.h"

#include <QHostAddress>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace scoutrel::http {

struct TlsSession::Handles {
    SSL_CTX *context = nullptr;
    SSL *ssl = nullptr; // owns both memory BIOs
    BIO *incoming = nullptr;
    BIO *outgoing = nullptr;
    bool transportEnded = false;

    // Both free functions accept null, so a session that create() gave up halfway is released here
    // too. The BIOs are not freed by name because SSL_free() takes them along.
    ~Handles()
    {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
};

namespace {

// OpenSSL's reasons for the errors queued since the last call, as one text; the queue is
// emptied, so the next call's errors are its own.
QString drainErrors()
{
    QStringList reasons;
    while (const unsigned long code = ERR_get_error()) {
        const char *reason = ERR_reason_error_string(code);
        const QString text =
            reason ? QString::fromLatin1(reason) : QStringLiteral("error %1").arg(code, 0, 16);
        // One failure can queue the same reason several times; it is named once, in the order
        // first seen. A code without a reason text appears in hexadecimal, so 255 reads "error
        // ff".
        if (!reasons.contains(text))
            reasons << text;
    }
    return reasons.join(QStringLiteral("; "));
}

// Recognises input that ended without a close alert, which OpenSSL reports either as a system-call
// error with nothing queued or as a library error with a reason of its own. It only peeks, so
// after a false answer the queued error is still there for failWith() to put into words.
bool isUnexpectedEof(int sslError)
{
    if (sslError == SSL_ERROR_SYSCALL)
        return ERR_peek_error() == 0;
    if (sslError != SSL_ERROR_SSL)
        return false;
    const unsigned long code = ERR_peek_error();
    return ERR_GET_LIB(code) == ERR_LIB_SSL &&
           ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}

} // namespace

std::unique_ptr<TlsSession> TlsSession::create(Check check, const QString &host, QString *why)
{
    ERR_clear_error();
    auto handles = std::make_unique<Handles>();
    auto failed = [why](const QString &what) {
        if (why)
            *why = what + QStringLiteral(": ") + drainErrors();
        return nullptr;
    };
    handles->context = SSL_CTX_new(TLS_client_method());
    if (!handles->context)
        return failed(QStringLiteral("TLS could not be set up"));
    const QByteArray hostBytes = host.toUtf8();
    // Only a numeric address parses here. The result decides whether the certificate is matched by
    // address or by name, and whether a server name is sent.
    const bool isAddress = !QHostAddress(host).isNull();
    if (check == Check::System) {
        if (SSL_CTX_set_default_verify_paths(handles->context) != 1)
            return failed(QStringLiteral("the system's trusted certificates could not be read"));
        SSL_CTX_set_verify(handles->context, SSL_VERIFY_PEER, nullptr);
    } else {
        // The recorders' certificates are their own; the caller judges the leaf by its
        // fingerprint before a byte of the request is sent.
        SSL_CTX_set_verify(handles->context, SSL_VERIFY_NONE, nullptr);
    }
    handles->ssl = SSL_new(handles->context);
    if (!handles->ssl)
        return failed(QStringLiteral("TLS could not be set up"));
    if (check == Check::System) {
        // The parameters belong to the SSL object and are not freed here. They must be set before
        // the handshake, which is when the certificate is checked against them.
        X509_VERIFY_PARAM *param = SSL_get0_param(handles->ssl);
        const int named = isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, hostBytes.constData())
                                    : X509_VERIFY_PARAM_set1_host(param, hostBytes.constData(),
                                                                  size_t(hostBytes.size()));
        if (named != 1)
            return failed(QStringLiteral("the host to check the certificate against is not valid"));
    }
    // A server name is sent for names only; an address is never one.
    if (!isAddress && !hostBytes.isEmpty() &&
        SSL_set_tlsext_host_name(handles->ssl, hostBytes.constData()) != 1)
        return failed(QStringLiteral("the server name could not be set"));
    handles->incoming = BIO_new(BIO_s_mem());
    handles->outgoing = BIO_new(BIO_s_mem());
    // The SSL object does not own the buffers yet, so whichever of the two was made has to be
    // freed by hand; BIO_free() ignores a null one.
    if (!handles->incoming || !handles->outgoing) {
        BIO_free(handles->incoming);
        BIO_free(handles->outgoing);
        return failed(QStringLiteral("TLS could not be set up"));
    }
    // Until the transport ends, an empty input means "wait for more", not the end.
    BIO_set_mem_eof_return(handles->incoming, -1);
    // Ownership of both BIOs passes to the SSL object here; the pointers in Handles only borrow
    // them from now on.
    SSL_set_bio(handles->ssl, handles->incoming, handles->outgoing);
    SSL_set_connect_state(handles->ssl);
    // The constructor is private, so std::make_unique cannot reach it.
    return std::unique_ptr<TlsSession>(new TlsSession(std::move(handles)));
}

TlsSession::TlsSession(std::unique_ptr<Handles> handles) : m_handles(std::move(handles)) {}

TlsSession::~TlsSession() = default;

void TlsSession::receive(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        BIO_write(m_handles->incoming, bytes.data(), int(bytes.size()));
}

void TlsSession::transportEnded()
{
    m_handles->transportEnded = true;
    // Bytes already received are still read first; only then does OpenSSL see an end of input
    // instead of a request to retry.
    BIO_set_mem_eof_return(m_handles->incoming, 0);
}

TlsSession::Progress TlsSession::failWith(const QString &what)
{
    const QString reasons = drainErrors();
    m_error = reasons.isEmpty() ? what : QStringLiteral("%1: %2").arg(what, reasons);
    return Progress::Failed;
}

TlsSession::Progress TlsSession::handshake()
{
    if (SSL_is_init_finished(m_handles->ssl))
        return Progress::Ready;
    // SSL_get_error() also looks at the thread's error queue, so an error left by an earlier call
    // could be taken for this one's.
    ERR_clear_error();
    const int result = SSL_do_handshake(m_handles->ssl);
    if (result == 1)
        return Progress::Ready;
    const int error = SSL_get_error(m_handles->ssl, result);
    // Pending can still leave records in the outgoing buffer, such as the first hello; unless they
    // are sent, the server has nothing to answer.
    if ((error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) &&
        !m_handles->transportEnded)
        return Progress::Pending;
    if (m_handles->transportEnded && (error == SSL_ERROR_WANT_READ || isUnexpectedEof(error))) {
        ERR_clear_error();
        m_error = QStringLiteral("the server closed the connection during the TLS handshake");
        return Progress::Failed;
    }
    const long verify = SSL_get_verify_result(m_handles->ssl);
    if (verify != X509_V_OK) {
        ERR_clear_error();
        m_error = QStringLiteral("the TLS handshake failed: the certificate is not trusted (%1)")
                      .arg(QString::fromLatin1(X509_verify_cert_error_string(verify)));
        return Progress::Failed;
    }
    return failWith(QStringLiteral("the TLS handshake failed"));
}

bool TlsSession::handshakeDone() const
{
    return SSL_is_init_finished(m_handles->ssl) == 1;
}

bool TlsSession::write(QByteArrayView plain)
{
    ERR_clear_error();
    if (plain.isEmpty())
        return true;
    // By default SSL_write() succeeds only once all the bytes are taken, so there is no partial
    // count to resume from. The records land in the outgoing buffer, not on the wire.
    const int written = SSL_write(m_handles->ssl, plain.data(), int(plain.size()));
    if (written == int(plain.size()))
        return true;
    failWith(QStringLiteral("the request could not be encrypted"));
    return false;
}

TlsSession::Progress TlsSession::read(QByteArray *plain)
{
    // Once the alert was seen, later calls repeat Closed without asking OpenSSL again.
    if (m_closeAlert)
        return Progress::Closed;
    bool readAny = false;
    char buffer[16 * 1024];
    // One SSL_read() returns at most one record's bytes, so the loop runs until the input is used
    // up. Records of 16384 and 100 bytes take three calls: two append, the third wants more input,
    // and the result is Ready. Bytes appended before a Closed or Failed stay in `plain`, so the
    // caller should look at it whatever is returned.
    for (;;) {
        ERR_clear_error();
        const int got = SSL_read(m_handles->ssl, buffer, int(sizeof buffer));
        if (got > 0) {
            plain->append(buffer, got);
            readAny = true;
            continue;
        }
        const int error = SSL_get_error(m_handles->ssl, got);
        if (error == SSL_ERROR_ZERO_RETURN) {
            m_closeAlert = true;
            return Progress::Closed;
        }
        if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
            if (m_handles->transportEnded) {
                m_error = QStringLiteral("the connection ended without the TLS close alert");
                return Progress::Failed;
            }
            return readAny ? Progress::Ready : Progress::Pending;
        }
        if (m_handles->transportEnded && isUnexpectedEof(error)) {
            ERR_clear_error();
            m_error = QStringLiteral("the connection ended without the TLS close alert");
            return Progress::Failed;
        }
        return failWith(QStringLiteral("the TLS connection failed"));
    }
}

QByteArray TlsSession::takeOutgoing()
{
    QByteArray out;
    const size_t pending = BIO_ctrl_pending(m_handles->outgoing);
    if (pending == 0)
        return out;
    out.resize(qsizetype(pending));
    const int got = BIO_read(m_handles->outgoing, out.data(), int(pending));
    // Trims the array to what was really read; a failed read gives an empty one.
    out.resize(got > 0 ? got : 0);
    return out;
}

QByteArray TlsSession::peerLeafDer() const
{
    X509 *leaf = SSL_get0_peer_certificate(m_handles->ssl);
    if (!leaf)
        return {};
    // The first call only measures the encoding, the second writes it.
    const int length = i2d_X509(leaf, nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, Qt::Uninitialized);
    // i2d_X509() moves the pointer it is given past the bytes written, so it gets a copy.
    auto *out = reinterpret_cast<unsigned char *>(der.data());
    if (i2d_X509(leaf, &out) != length)
        return {};
    return der;
}

QString TlsSession::leafProblem() const
{
    X509 *leaf = SSL_get0_peer_certificate(m_handles->ssl);
    if (!leaf)
        return QStringLiteral("the server sent no certificate");
    // A leaf that names itself as its issuer must carry a signature its own key verifies;
    // one issued by another certificate is judged by its fingerprint alone, whatever chain
    // comes with it.
    if (X509_NAME_cmp(X509_get_subject_name(leaf), X509_get_issuer_name(leaf)) != 0)
        return {};
    EVP_PKEY *key = X509_get0_pubkey(leaf);
    ERR_clear_error();
    // X509_verify() can return a negative value on error, so only 1 counts as verified. A key that
    // cannot be decoded is reported as a problem too.
    const bool holds = key && X509_verify(leaf, key) == 1;
    ERR_clear_error();
    return holds ? QString()
                 : QStringLiteral("its certificate names itself as issuer but its signature "
                                  "does not verify");
}

} // namespace scoutrel::http
