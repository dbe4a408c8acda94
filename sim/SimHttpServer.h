#pragma once

#include "SimHttpConnection.h"
#include "SimLog.h"
#include "SimPortal.h"
#include "SimRecorder.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>
#include <memory>
#include <optional>

// The socket side of the recorders' HTTP interface and of the portal: one listener per
// recorder address and HTTP port, one per recorder address on 443 for HTTPS, one for the
// portal, each bound to its own address and never to every address. What to answer is left
// to answerRecorder and Portal.
namespace scoutrel::sim {

enum class ListenerKind { Http, Https, Portal };

class HttpListener : public QTcpServer {
    Q_OBJECT
public:
    using Accept = std::function<void(HttpListener *, qintptr)>;
    HttpListener(ListenerKind kind, Accept accept, QObject *parent = nullptr)
        : QTcpServer(parent), m_kind(kind), m_accept(std::move(accept))
    {}
    ListenerKind kind() const { return m_kind; }

protected:
    // The socket is made here, so that an HTTPS one is wrapped before any byte is read.
    void incomingConnection(qintptr descriptor) override { m_accept(this, descriptor); }

private:
    ListenerKind m_kind;
    Accept m_accept;
};

class SimHttpServer : public QObject {
    Q_OBJECT
public:
    using LogWriter = std::function<void(const HttpLogEntry &)>;

    // `recorders` is the UDP side's list, shared: a password changed over UDP counts here,
    // and a format started here shows on the next request. It outlives this server.
    SimHttpServer(QList<Recorder> *recorders, std::optional<PortalSettings> portal,
                  const QElapsedTimer *clock, LogWriter log, QObject *parent = nullptr);
    ~SimHttpServer() override;

    // Raises the open-file limit, loads the configured certificates and binds every
    // listener; false with the reason when any of that fails.
    [[nodiscard]] bool start(QString *why);
    // Listens at loopback addresses alone (the namespace lets packets out): a recorder or
    // portal elsewhere has no HTTP side. Before start.
    void setLoopbackOnly(bool loopbackOnly) { m_loopbackOnly = loopbackOnly; }
    // Moves the listeners after a recorder took a new address or HTTP port.
    void recordersChanged();
    int listenerCount() const { return int(m_listeners.size()); }

    static constexpr int kMaxConnections = 256;

private:
    using Endpoint = QPair<quint32, quint16>; // address, port

    QHash<Endpoint, ListenerKind> wantedListeners() const;
    [[nodiscard]] bool bindListeners(QString *why);
    void accept(HttpListener *listener, qintptr descriptor);
    std::optional<qsizetype> recorderAt(ListenerKind kind, quint32 address, quint16 port) const;
    std::optional<QSslConfiguration> tlsFor(qsizetype recorder, QString *why);
    HttpResponse answer(ListenerKind kind, std::optional<qsizetype> recorder,
                        const ParsedRequest &parsed, HttpLogEntry entry);
    void logAbandoned(const ParsedRequest &partial, const QString &why, HttpLogEntry entry);

    QList<Recorder> *m_recorders;
    std::optional<PortalSettings> m_portalSettings;
    std::unique_ptr<Portal> m_portal;
    const QElapsedTimer *m_clock;
    LogWriter m_log;
    QHash<Endpoint, HttpListener *> m_listeners;
    QHash<qsizetype, QSslConfiguration> m_tls; // by recorder index, made or loaded once
    int m_open = 0;
    bool m_loopbackOnly = false;
};

} // namespace scoutrel::sim
