#pragma once

#include "SimHttpServer.h"
#include "SimLog.h"
#include "SimOptions.h"
#include "SimPortal.h"
#include "SimRecorder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QSet>
#include <QUdpSocket>

#include <deque>
#include <memory>
#include <optional>
#include <random>

// The socket side of the simulator: one UDP socket on the recorders' port for all the
// recorders it serves, the delays, drops and duplicates, the deferred taking of new LAN
// settings and the log. What to answer is left to the pure functions of SimRequests. Unless
// --no-http, the recorders' HTTP interface and the portal run beside it (SimHttpServer), on
// the same recorders.
namespace scoutrel::sim {

class SimServer : public QObject {
    Q_OBJECT
public:
    SimServer(Options options, QList<Recorder> recorders,
              std::optional<PortalSettings> portal = std::nullopt, QObject *parent = nullptr);
    ~SimServer() override;

    // Binds (UDP, then the HTTP listeners) and opens the log; false with the reason when any
    // of that fails.
    bool start(QString *why);
    quint16 boundPort() const { return m_socket.localPort(); }
    int recorderCount() const { return int(m_recorders.size()); }

private:
    struct Outgoing {
        QByteArray datagram;
        QHostAddress from; // the answering recorder's address; null: the system's choice
        QHostAddress host = {};
        quint16 port = 0;
    };

    void readPending();
    void handle(const QNetworkDatagram &datagram);
    void handleSearch(const RequestFrame &frame, const QNetworkDatagram &datagram, LogEntry &entry);
    void handleConfig(const RequestFrame &frame, const QNetworkDatagram &datagram, LogEntry &entry);
    bool dropped();
    // The address a recorder answers from: its own, unless this host cannot send from it.
    QHostAddress recorderAddress(const Recorder &recorder);
    void sendLater(QList<Outgoing> frames, const QHostAddress &host, quint16 port,
                   int extraDelayMs = 0);
    void flush();
    void scheduleFlush();
    void takeSettings(qsizetype index, const LanSettings &settings);
    // The recorders' accounts and LAN settings to the state file, when there is one.
    void saveState();
    void writeLog(const QByteArray &line);

    Options m_options;
    QList<Recorder> m_recorders;
    std::optional<PortalSettings> m_portal;
    QUdpSocket m_socket;
    QFile m_log;
    QElapsedTimer m_clock;
    std::mt19937_64 m_random;
    int m_searchesSeen[2] = {0, 0};             // per request form
    QHash<qsizetype, int> m_configRequestsSeen; // per recorder index, for silent:N
    std::deque<Outgoing> m_queue;
    QSet<quint32> m_unusableSources; // recorder addresses this host cannot send from
    QSet<quint32> m_broadcasts;      // this host's broadcast addresses
    quint32 m_listenAddress = 0;     // the address the UDP socket is bound to; 0: any
    bool m_flushScheduled = false;
    // Last, so that it goes first: its connections write to the log and read the recorders.
    std::unique_ptr<SimHttpServer> m_http;
};

} // namespace scoutrel::sim
