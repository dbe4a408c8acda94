/*
 * Runs the HTTP and HTTPS side of the simulator: it keeps one listening socket per address and
 * port, and turns accepted connections into logged requests and replies. start checks the file
 * limit and TLS, loads the configured certificates and binds; recordersChanged must follow a
 * change of a recorder's address or port, to bring the listeners back in line. A connection goes
 * from accept, which finds its recorder by local address, to an HttpConnection that calls back
 * into answer or logAbandoned. The recorder list is shared with the caller, and answers change it
 * in place.
 */
#include "SimHttpServer.h"

#include "SimBytes.h"
#include "SimHttpRecorder.h"
#include "SimNetworkScope.h"
#include "SimTls.h"

#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace scoutrel::sim {

namespace {

quint32 addressOf(const QByteArray &quad)
{
    return quint32(quint8(quad[0])) << 24 | quint32(quint8(quad[1])) << 16 |
           quint32(quint8(quad[2])) << 8 | quint32(quint8(quad[3]));
}

QString endpointText(const QHostAddress &address, quint16 port)
{
    return QStringLiteral("%1:%2").arg(QHostAddress(address.toIPv4Address()).toString()).arg(port);
}

// Files beyond the listeners: stdio, the UDP socket, the log, Qt's own.
constexpr rlim_t kSpareFiles = 64;

// Lifts the soft limit of open files to the hard one, then checks that it covers the listeners,
// kMaxConnections and the spare files: 100 listeners need 164 plus kMaxConnections. start calls
// this before binding, so a shortage shows as one clear message.
bool raiseFileLimit(qsizetype listeners, QString *why)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return true; // nothing to go by: binding tells
    if (limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
        // Read back, as setrlimit may have failed; the check below goes by the limit really in
        // force.
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t needed = rlim_t(listeners) + SimHttpServer::kMaxConnections + kSpareFiles;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed) {
        *why = QStringLiteral("%1 HTTP listeners and %2 connections need %3 open files, but the "
                              "limit is %4 (hard limit %5); raise it with ulimit -n, or serve UDP "
                              "alone with --no-http")
                   .arg(listeners)
                   .arg(SimHttpServer::kMaxConnections)
                   .arg(qulonglong(needed))
                   .arg(qulonglong(limit.rlim_cur))
                   .arg(qulonglong(limit.rlim_max));
        return false;
    }
    return true;
}

// QSslKey has to be told the algorithm, so an elliptic-curve key is tried first and RSA when that
// gives a null key. None when the certificate or the key does not parse.
std::optional<QSslConfiguration> configurationOf(const QByteArray &certificatePem,
                                                 const QByteArray &keyPem)
{
    const QSslCertificate certificate(certificatePem, QSsl::Pem);
    QSslKey key(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    if (key.isNull())
        key = QSslKey(keyPem, QSsl::Rsa, QSsl::Pem, QSsl::PrivateKey);
    if (certificate.isNull() || key.isNull())
        return std::nullopt;
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setLocalCertificate(certificate);
    c.setPrivateKey(key);
    c.setPeerVerifyMode(QSslSocket::VerifyNone);
    return c;
}

} // namespace

// The list and the clock are borrowed and must outlive the server. The portal exists only when
// settings are given; the body reads the member because the parameter has been moved from.
SimHttpServer::SimHttpServer(QList<Recorder> *recorders, std::optional<PortalSettings> portal,
                             const QElapsedTimer *clock, LogWriter log, QObject *parent)
    : QObject(parent), m_recorders(recorders), m_portalSettings(std::move(portal)), m_clock(clock),
      m_log(std::move(log))
{
    if (m_portalSettings)
        m_portal = std::make_unique<Portal>(m_portalSettings->accounts);
}

SimHttpServer::~SimHttpServer() = default;

bool SimHttpServer::start(QString *why)
{
    if (!raiseFileLimit(wantedListeners().size(), why))
        return false;
    if (!QSslSocket::supportsSsl()) {
        *why = QStringLiteral("TLS is not available to Qt (%1), so the recorders cannot serve "
                              "HTTPS; --no-http serves UDP alone")
                   .arg(QSslSocket::activeBackend());
        return false;
    }
    // Certificates from files are loaded up front, so a bad file stops the start instead of a
    // later connection. Recorders without one get theirs in tlsFor.
    for (qsizetype i = 0; i < m_recorders->size(); ++i) {
        const HttpState &h = m_recorders->at(i).http;
        if (h.tlsCertificateFile.isEmpty())
            continue;
        QFile certificate(h.tlsCertificateFile), key(h.tlsKeyFile);
        if (!certificate.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) {
            *why = QStringLiteral("recorder %1: cannot read %2 or %3")
                       .arg(i)
                       .arg(h.tlsCertificateFile, h.tlsKeyFile);
            return false;
        }
        const auto configuration = configurationOf(certificate.readAll(), key.readAll());
        if (!configuration) {
            *why = QStringLiteral("recorder %1: %2 and %3 are not a PEM certificate and key")
                       .arg(i)
                       .arg(h.tlsCertificateFile, h.tlsKeyFile);
            return false;
        }
        m_tls.insert(i, *configuration);
    }
    return bindListeners(why);
}

// A failure here is printed, not returned: the listeners that did bind go on serving, and the
// endpoints that failed are tried again at the next change.
void SimHttpServer::recordersChanged()
{
    QString why;
    if (!bindListeners(&why))
        std::fprintf(stderr, "scoutrel-sim: %s\n", qPrintable(why));
}

// Maps each address and port to the kind of server wanted there. Insertion order settles clashes:
// the portal first, then HTTPS, then HTTP, and a taken endpoint is never replaced. Recorders that
// share an endpoint share its listener, and recorderAt picks one per connection.
QHash<SimHttpServer::Endpoint, ListenerKind> SimHttpServer::wantedListeners() const
{
    QHash<Endpoint, ListenerKind> wanted;
    if (m_portalSettings)
        wanted.insert({addressOf(m_portalSettings->ip), m_portalSettings->port},
                      ListenerKind::Portal);
    // A recorder without an address (0.0.0.0) has no HTTP interface: listening there would
    // listen on every address. HTTPS goes first, so that it keeps 443 against an HTTP port
    // set to 443 over UDP.
    for (const Recorder &r : std::as_const(*m_recorders)) {
        const quint32 address = addressOf(r.ip);
        if (address != 0 && !wanted.contains({address, kHttpsPort}))
            wanted.insert({address, kHttpsPort}, ListenerKind::Https);
    }
    for (const Recorder &r : std::as_const(*m_recorders)) {
        const quint32 address = addressOf(r.ip);
        if (address != 0 && r.httpPort != 0 && !wanted.contains({address, r.httpPort}))
            wanted.insert({address, r.httpPort}, ListenerKind::Http);
    }
    return wanted;
}

// Closes listeners no longer wanted or of another kind, keeps matching ones untouched, then opens
// what is lacking. Closing comes first so that an endpoint changing from HTTP to HTTPS has its
// port free again. Endpoints skipped as not loopback or not on this host do not make the result
// false.
bool SimHttpServer::bindListeners(QString *why)
{
    const QHash<Endpoint, ListenerKind> wanted = wantedListeners();
    for (auto it = m_listeners.begin(); it != m_listeners.end();) {
        const auto want = wanted.constFind(it.key());
        if (want != wanted.constEnd() && *want == it.value()->kind()) {
            ++it;
            continue;
        }
        it.value()->close();
        it.value()->deleteLater();
        it = m_listeners.erase(it);
    }
    bool allBound = true;
    QStringList notLoopback;
    for (auto it = wanted.constBegin(); it != wanted.constEnd(); ++it) {
        if (m_listeners.contains(it.key()))
            continue;
        if (m_loopbackOnly && !isLoopbackAddress(it.key().first)) {
            notLoopback << endpointText(QHostAddress(it.key().first), it.key().second);
            continue;
        }
        auto *listener = new HttpListener(
            it.value(), [this](HttpListener *l, qintptr fd) { accept(l, fd); }, this);
        const QHostAddress address(it.key().first);
        if (!listener->listen(address, it.key().second)) {
            const QString text =
                QStringLiteral("cannot listen on %1 (%2): %3")
                    .arg(endpointText(address, it.key().second),
                         QLatin1String(it.value() == ListenerKind::Portal  ? "portal"
                                       : it.value() == ListenerKind::Https ? "HTTPS"
                                                                           : "HTTP"),
                         listener->errorString());
            // Read before the listener is deleted. The portal is left out, so for it an address
            // this host lacks counts as a failure.
            const bool foreign =
                listener->serverError() == QAbstractSocket::SocketAddressNotAvailableError &&
                it.value() != ListenerKind::Portal;
            delete listener;
            if (foreign) {
                // A recorder placed on a network this host is not on (files made for the
                // window's address checks have them) keeps its UDP side and has no HTTP one.
                std::fprintf(stderr, "scoutrel-sim: %s; that recorder serves no HTTP\n",
                             qPrintable(text));
                continue;
            }
            // Keeps the first failure's text and carries on, so one busy port does not stop the
            // rest.
            if (allBound)
                *why = text;
            allBound = false;
            continue;
        }
        m_listeners.insert(it.key(), listener);
    }
    if (!notLoopback.isEmpty()) {
        // QHash iterates in no fixed order; sorting keeps the message the same from run to run.
        notLoopback.sort();
        std::fprintf(stderr,
                     "scoutrel-sim: this namespace lets packets out, so HTTP listens on loopback "
                     "addresses alone; nothing listens at %s\n",
                     qPrintable(notLoopback.join(QStringLiteral(", "))));
    }
    return allBound;
}

// Plain HTTP must match the port too, but HTTPS goes by address alone: of two recorders at one
// address with ports 80 and 8080, the first in the list gets the HTTPS connections.
std::optional<qsizetype> SimHttpServer::recorderAt(ListenerKind kind, quint32 address,
                                                   quint16 port) const
{
    for (qsizetype i = 0; i < m_recorders->size(); ++i) {
        const Recorder &r = m_recorders->at(i);
        if (addressOf(r.ip) == address && (kind == ListenerKind::Https || r.httpPort == port))
            return i;
    }
    return std::nullopt;
}

// Looks first in m_tls, keyed by position in the list, which start filled for recorders with
// certificate files. A failure is not stored, so the next connection tries again.
std::optional<QSslConfiguration> SimHttpServer::tlsFor(qsizetype recorder, QString *why)
{
    const auto known = m_tls.constFind(recorder);
    if (known != m_tls.constEnd())
        return *known;
    // Made at the first HTTPS connection, so that a thousand recorders start at once.
    const auto identity = makeSelfSignedIdentity(quadText(m_recorders->at(recorder).ip), why);
    if (!identity)
        return std::nullopt;
    const auto configuration = configurationOf(identity->certificatePem, identity->keyPem);
    if (!configuration) {
        *why = QStringLiteral("Qt refused the certificate made for it");
        return std::nullopt;
    }
    m_tls.insert(recorder, *configuration);
    return configuration;
}

// Owns the descriptor from the start: each early exit closes it, directly until
// setSocketDescriptor succeeds and through the socket's destructor afterwards.
void SimHttpServer::accept(HttpListener *listener, qintptr descriptor)
{
    // The same cap that raiseFileLimit counted descriptors for.
    if (m_open >= kMaxConnections) {
        ::close(int(descriptor));
        return;
    }
    const ListenerKind kind = listener->kind();
    const bool tls = kind == ListenerKind::Https;
    QTcpSocket *socket = tls ? new QSslSocket : new QTcpSocket;
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(int(descriptor));
        return;
    }
    std::optional<qsizetype> recorder;
    if (kind != ListenerKind::Portal) {
        recorder = recorderAt(kind, socket->localAddress().toIPv4Address(), socket->localPort());
        if (!recorder) {
            delete socket; // the recorder moved away since this connection was queued
            return;
        }
    }
    if (tls) {
        QString why;
        const auto configuration = tlsFor(*recorder, &why);
        if (!configuration) {
            std::fprintf(stderr, "scoutrel-sim: no certificate for %s: %s\n",
                         qPrintable(quadText(m_recorders->at(*recorder).ip)), qPrintable(why));
            delete socket;
            return;
        }
        auto *ssl = static_cast<QSslSocket *>(socket);
        // The configuration has to be in place before the handshake starts.
        ssl->setSslConfiguration(*configuration);
        ssl->startServerEncryption();
    }

    // Filled now, because a socket no longer reports its peer once disconnected.
    HttpLogEntry entry;
    entry.from = endpointText(socket->peerAddress(), socket->peerPort());
    entry.to = endpointText(socket->localAddress(), socket->localPort());
    entry.scheme = tls ? QStringLiteral("https") : QStringLiteral("http");
    entry.server =
        kind == ListenerKind::Portal ? QStringLiteral("portal") : QStringLiteral("recorder");
    if (recorder)
        entry.recorder = m_recorders->at(*recorder).mac;
    // The callbacks hold copies of the entry and the recorder's index, so positions in the list
    // must not shift while a connection is open.
    auto *connection = new HttpConnection(
        socket, tls,
        [this, kind, recorder, entry](const ParsedRequest &parsed) {
            return answer(kind, recorder, parsed, entry);
        },
        [this, entry](const ParsedRequest &partial, const QString &why) {
            logAbandoned(partial, why, entry);
        },
        this);
    // Counted only after the early exits, and undone by finished, which has to come exactly once
    // per connection to keep the cap right.
    ++m_open;
    connect(connection, &HttpConnection::finished, this, [this] { --m_open; });
}

// Completes its own copy of the entry and logs it before the reply is returned. A request that
// failed to parse gets the parser's status and never reaches the portal or a recorder. For the
// recorder kinds the index is set, as accept drops connections without one.
HttpResponse SimHttpServer::answer(ListenerKind kind, std::optional<qsizetype> recorder,
                                   const ParsedRequest &parsed, HttpLogEntry entry)
{
    const HttpRequest &request = parsed.request;
    entry.ms = m_clock->elapsed();
    entry.method = request.method;
    entry.target = request.target;
    entry.cookie = request.header("cookie").has_value();
    HttpResponse response;
    if (parsed.state == ParsedRequest::State::Failed) {
        response = textResponse(parsed.status, parsed.reason.toUtf8() + "\r\n");
        entry.note = parsed.reason;
    } else if (kind == ListenerKind::Portal) {
        const PortalAnswer a = m_portal->answer(request, *m_recorders);
        response = a.response;
        entry.form = a.form;
    } else {
        const RecorderAnswer a =
            answerRecorder((*m_recorders)[*recorder], request,
                           kind == ListenerKind::Https ? Scheme::Https : Scheme::Http);
        response = a.response;
        entry.user = a.user;
        entry.authOk = a.authOk;
    }
    // A held reply still carries a status, 200 by default, that is never sent, so it stays out of
    // the log.
    if (response.held)
        entry.note = QStringLiteral("held without an answer");
    else
        entry.status = response.status;
    m_log(entry);
    return response;
}

// Leaves the status unset, as no reply is made here; method and target may be empty when little
// had been read.
void SimHttpServer::logAbandoned(const ParsedRequest &partial, const QString &why,
                                 HttpLogEntry entry)
{
    entry.ms = m_clock->elapsed();
    entry.method = partial.request.method;
    entry.target = partial.request.target;
    entry.note = why;
    m_log(entry);
}

} // namespace scoutrel::sim
