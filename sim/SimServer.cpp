/*
 * Runs the simulator's UDP side on one socket and starts the HTTP server beside it. Each datagram
 * goes through handle() to the search or the configuration handler, which fills in a log entry and
 * gives its reply frames to sendLater(); after their delay they join m_queue, which flush()
 * empties in order. Accepted changes go into m_recorders, the list the HTTP server also points to,
 * and are then saved. start() must come first: it starts the clock, opens the log and collects the
 * addresses that the handlers use.
 */
#include "SimServer.h"

#include "SimBytes.h"
#include "SimRequests.h"
#include "SimSendFrom.h"
#include "SimState.h"

#include <QNetworkInterface>
#include <QSaveFile>
#include <QSet>
#include <QTimer>
#include <QVariant>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace scoutrel::sim {

namespace {

struct Now {
    quint32 seconds;
    quint32 microseconds;
};

Now wallClock()
{
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(since).count();
    // 12,500,000 microseconds become 12 seconds and 500,000 microseconds.
    return {quint32(quint64(us / 1000000)), quint32(us % 1000000)};
}

} // namespace

SimServer::SimServer(Options options, QList<Recorder> recorders,
                     std::optional<PortalSettings> portal, QObject *parent)
    : QObject(parent), m_options(std::move(options)), m_recorders(std::move(recorders)),
      m_portal(std::move(portal)), m_random(m_options.seed)
{
    connect(&m_socket, &QUdpSocket::readyRead, this, &SimServer::readPending);
}

SimServer::~SimServer() = default;

bool SimServer::start(QString *why)
{
    // Started first, because log times are measured from here and the HTTP server shares this
    // clock.
    m_clock.start();
    if (!m_options.logFile.isEmpty()) {
        m_log.setFileName(m_options.logFile);
        // Truncated before the port is bound, so a start that fails at the bind has already
        // emptied the old log.
        if (!m_log.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *why = QStringLiteral("cannot write the log %1: %2")
                       .arg(m_options.logFile, m_log.errorString());
            return false;
        }
    }
    // ShareAddress is SO_REUSEADDR; Qt enables broadcast on every UDP socket it opens.
    const QHostAddress address = m_options.listenAddress.isEmpty()
                                     ? QHostAddress(QHostAddress::AnyIPv4)
                                     : QHostAddress(quadText(m_options.listenAddress));
    if (!m_socket.bind(address, m_options.port,
                       QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)) {
        *why = QStringLiteral("cannot bind UDP port %1 at %2: %3")
                   .arg(m_options.port)
                   .arg(address.toString(), m_socket.errorString());
        return false;
    }
    // Set after bind(), which creates the socket the option applies to. 1 << 20 is 1 MiB, room for
    // requests that arrive while others are being handled.
    m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(1 << 20));
    // What a search was sent to tells a broadcast from a request to one recorder's address.
    m_listenAddress = address.toIPv4Address();
    // Read once: the broadcast address of an interface that comes up later is not known, and a
    // search sent to it is taken as unicast.
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry &e : iface.addressEntries()) {
            if (!e.broadcast().isNull())
                m_broadcasts.insert(e.broadcast().toIPv4Address());
        }
    }
    if (!m_options.http)
        return true;
    // The server gets a pointer to the list, not a copy, so settings taken over UDP show there
    // too. Its log lines go to the same file.
    m_http = std::make_unique<SimHttpServer>(
        &m_recorders, m_portal, &m_clock,
        [this](const HttpLogEntry &entry) { writeLog(logLine(entry)); });
    m_http->setLoopbackOnly(m_options.loopbackOnly);
    return m_http->start(why);
}

void SimServer::readPending()
{
    // readyRead comes again only once every pending datagram has been read.
    while (m_socket.hasPendingDatagrams())
        handle(m_socket.receiveDatagram());
}

// Writes one log line for each datagram, ignored ones included. The line is written when the
// handler returns, so its reply count tells what was set up to be sent, not what has left.
void SimServer::handle(const QNetworkDatagram &datagram)
{
    LogEntry entry;
    entry.ms = m_clock.elapsed();
    const QByteArray data = datagram.data();
    entry.size = data.size();
    entry.from = QStringLiteral("%1:%2")
                     .arg(QHostAddress(datagram.senderAddress().toIPv4Address()).toString())
                     .arg(datagram.senderPort());
    QString why;
    const auto frame = parseRequest(data, &why);
    if (!frame) {
        entry.note = QStringLiteral("ignored: %1").arg(why);
    } else {
        entry.frame = frame;
        // Every other operation goes to handleConfig(), where decideConfig() ignores those it does
        // not know.
        if (frame->op == kOpSearch)
            handleSearch(*frame, datagram, entry);
        else
            handleConfig(*frame, datagram, entry);
    }
    writeLog(logLine(entry));
}

void SimServer::handleSearch(const RequestFrame &frame, const QNetworkDatagram &datagram,
                             LogEntry &entry)
{
    // Counted for each form apart and from 0, skipped searches included: with skipSearches at 2,
    // requests 0 and 1 go unanswered and request 2 is the first answered.
    const int request = m_searchesSeen[frame.form == Form::V1 ? 0 : 1]++;
    if (request < m_options.skipSearches) {
        entry.note = QStringLiteral("search skipped");
        return;
    }
    const Now now = wallClock();
    QList<Outgoing> frames;
    QMap<int, QList<Outgoing>> later; // by a recorder's own search reply delay
    int droppedCount = 0;
    // A search sent to one address reaches only the recorders there.
    const quint32 destination = datagram.destinationAddress().toIPv4Address();
    const bool forEvery = searchIsForEveryRecorder(destination, m_broadcasts, m_listenAddress);
    if (!forEvery)
        entry.note = QStringLiteral("by unicast");
    for (const Recorder &recorder : std::as_const(m_recorders)) {
        if (request < recorder.skipSearches)
            continue;
        if (!forEvery && !recorderIsAt(recorder, destination))
            continue;
        const auto reply = searchReply(recorder, frame.form, now.seconds, now.microseconds);
        if (!reply)
            continue;
        // Drawn for each recorder after the other filters, so only a reply that would have gone
        // out uses up a random number.
        if (dropped()) {
            ++droppedCount;
            continue;
        }
        const Outgoing out{*reply, recorderAddress(recorder)};
        QList<Outgoing> &to =
            recorder.searchReplyDelayMs > 0 ? later[recorder.searchReplyDelayMs] : frames;
        to << out;
        // Copies count as replies: three recorders give six.
        if (m_options.duplicateReplies)
            to << out;
    }
    qsizetype replies = frames.size();
    for (const QList<Outgoing> &delayed : std::as_const(later))
        replies += delayed.size();
    entry.answered = replies > 0;
    entry.replies = int(replies);
    if (droppedCount > 0)
        entry.note = (entry.note.isEmpty() ? QString() : entry.note + QStringLiteral("; ")) +
                     QStringLiteral("%1 recorders dropped it").arg(droppedCount);
    sendLater(frames, datagram.senderAddress(), quint16(datagram.senderPort()));
    // Recorders with the same delay share one entry and one timer. sendLater() adds the
    // server-wide delay to this one.
    for (auto at = later.cbegin(); at != later.cend(); ++at)
        sendLater(at.value(), datagram.senderAddress(), quint16(datagram.senderPort()), at.key());
}

void SimServer::handleConfig(const RequestFrame &frame, const QNetworkDatagram &datagram,
                             LogEntry &entry)
{
    entry.to = frame.destMac;
    qsizetype index = -1;
    for (qsizetype i = 0; i < m_recorders.size(); ++i) {
        // No break: if two recorders share a MAC, the last one gets the request.
        if (m_recorders[i].mac == frame.destMac)
            index = i;
    }
    if (index < 0) {
        entry.note = QStringLiteral("no recorder has this MAC");
        return;
    }
    const Recorder &recorder = m_recorders[index];
    if (!takesConfigurationFrom(recorder, datagram.senderAddress().toIPv4Address())) {
        entry.note = QStringLiteral("ignored: the sender is not on the recorder's own network");
        return;
    }
    const Decision d = decideConfig(recorder, frame, m_options.strictV15);
    entry.user = d.user;
    entry.passwordOk = d.passwordOk;
    entry.settings = d.settings;
    entry.note = d.note;
    // Unhandled requests stop here, so they neither use up a random number nor count towards the
    // fault below.
    if (!d.handled)
        return;
    if (dropped()) {
        entry.note = QStringLiteral("dropped");
        return;
    }
    // The recorder's own fault replaces the server-wide one. The counter belongs to the recorder's
    // place in the list and passes the number of requests before this one, 0 for the first.
    const std::optional<Fault> fault = faultForRequest(
        recorder.fault ? recorder.fault : m_options.fault, m_configRequestsSeen[index]++);
    ReplyHeader answer;
    answer.form = frame.form;
    answer.seq = frame.seq;
    answer.op = frame.op;
    answer.mac = recorder.mac;
    // Still the old address, even for accepted LAN settings, as those are taken later by a timer.
    answer.ip = recorder.ip;
    answer.retCode = d.result;
    answer.versionByte = recorder.versionByte();
    const Now now = wallClock();
    answer.seconds = now.seconds;
    answer.microseconds = now.microseconds;
    QList<Outgoing> frames;
    for (const QByteArray &f : framesUnderFault(answer, fault)) {
        frames << Outgoing{f, recorderAddress(recorder)};
        if (m_options.duplicateReplies)
            frames << frames.last();
    }
    // What the client is told, which a fault can make differ from the verdict. State changes below
    // need both to be 0, so a refused request never takes effect through a fault that reports
    // success.
    const quint16 sentResult = resultUnderFault(d.result, fault);
    entry.answered = !frames.isEmpty();
    entry.replies = int(frames.size());
    if (entry.answered)
        entry.result = sentResult;
    if (fault)
        entry.note = (entry.note.isEmpty() ? QString() : entry.note + QStringLiteral("; ")) +
                     QStringLiteral("fault %1").arg(faultText(*fault));
    sendLater(frames, datagram.senderAddress(), quint16(datagram.senderPort()));

    // A recorder that stays silent or reports a failure keeps its old state; one whose
    // answer only is lost on the way acts all the same.
    if ((!entry.answered && !actsUnanswered(fault)) || sentResult != 0 || d.result != 0)
        return;
    if (d.newUser && d.newPassword) {
        entry.newUser = d.newUser;
        // Takes effect at once, without the wait that LAN settings get: the next request is
        // checked against the new account even if this answer is still delayed.
        m_recorders[index].user = *d.newUser;
        m_recorders[index].password = *d.newPassword;
        saveState();
    }
    if (d.applySettings && d.settings) {
        // A copy, because the decision is gone when the timer fires. The timer keeps the
        // recorder's index, so the list must not be reordered or shortened meanwhile.
        const LanSettings settings = *d.settings;
        // The reply delay is added so that the wait starts when the answer is due: 500 ms of reply
        // delay and 2000 ms to apply make 2500 ms.
        QTimer::singleShot(m_options.replyDelayMs + m_options.applyDelayMs, Qt::PreciseTimer, this,
                           [this, index, settings] { takeSettings(index, settings); });
    }
}

bool SimServer::dropped()
{
    // Returns without a draw, so the random sequence does not move while dropping is off.
    if (m_options.dropFraction <= 0.0)
        return false;
    // Draws lie from 0 up to but not including 1, so a fraction of 1 drops every reply and 0.25
    // about one in four.
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    return draw(m_random) < m_options.dropFraction;
}

QHostAddress SimServer::recorderAddress(const Recorder &recorder)
{
    const QHostAddress address(quadText(recorder.ip));
    if (address.toIPv4Address() == 0 || m_unusableSources.contains(address.toIPv4Address()))
        return QHostAddress();
    return address;
}

void SimServer::sendLater(QList<Outgoing> frames, const QHostAddress &host, quint16 port,
                          int extraDelayMs)
{
    if (frames.isEmpty())
        return;
    if (m_options.loopbackOnly && !host.isLoopback())
        return; // never the case on a loopback socket; kept so that it stays so
    // Holds everything by value, since a timer may run it long after the caller has returned.
    auto enqueue = [this, frames = std::move(frames), host, port] {
        for (Outgoing f : frames) {
            f.host = host;
            f.port = port;
            m_queue.push_back(std::move(f));
        }
        flush();
    };
    const int delayMs = m_options.replyDelayMs + extraDelayMs;
    // Without a delay the frames are queued and sent before this returns. With one, the timer has
    // this object as its context and does not fire once it is destroyed.
    if (delayMs > 0)
        QTimer::singleShot(delayMs, Qt::PreciseTimer, this, enqueue);
    else
        enqueue();
}

void SimServer::flush()
{
    // Cleared first, so that a buffer found full in this pass can schedule the next one.
    m_flushScheduled = false;
    while (!m_queue.empty()) {
        Outgoing &out = m_queue.front();
        // Each recorder answers from its own address, as a real one does; the clients take
        // answers only from there.
        if (!out.from.isNull()) {
            const int error =
                sendFrom(int(m_socket.socketDescriptor()), out.datagram, out.from.toIPv4Address(),
                         out.host.toIPv4Address(), out.port);
            // The datagram stays at the front, so the retry sends it first and the order holds.
            if (error == EAGAIN || error == EWOULDBLOCK || error == ENOBUFS) {
                scheduleFlush();
                return;
            }
            if (error != 0) {
                // Not an address of this host: answer from whichever address the system picks.
                std::fprintf(stderr,
                             "scoutrel-sim: cannot send from %s (%s); sending from "
                             "the system's choice\n",
                             qPrintable(out.from.toString()), std::strerror(error));
                // Must come before out.from is cleared in the next line, or the null address would
                // be remembered. Later replies skip this source at once; frames already queued
                // with it fail once each.
                m_unusableSources.insert(out.from.toIPv4Address());
                out.from = QHostAddress();
                // Tries the same datagram again; with no source set it now takes the writeDatagram
                // branch, so this cannot loop.
                continue;
            }
        } else if (m_socket.writeDatagram(out.datagram, out.host, out.port) < 0) {
            const auto error = m_socket.error();
            if (error == QAbstractSocket::TemporaryError ||
                error == QAbstractSocket::SocketResourceError) {
                scheduleFlush();
                return;
            }
            // Other errors are reported and the datagram is given up below, so that one bad
            // destination does not hold up the queue.
            std::fprintf(stderr, "scoutrel-sim: send to %s:%u failed: %s\n",
                         qPrintable(out.host.toString()), unsigned(out.port),
                         qPrintable(m_socket.errorString()));
        }
        m_queue.pop_front();
    }
}

void SimServer::scheduleFlush()
{
    // The send buffer is full under a burst: try again in a moment.
    if (!m_flushScheduled) {
        // Keeps a single retry timer pending, however many sends find the buffer full.
        m_flushScheduled = true;
        QTimer::singleShot(1, this, &SimServer::flush);
    }
}

void SimServer::takeSettings(qsizetype index, const LanSettings &settings)
{
    // Collected when the settings are taken, not when they were requested, so addresses that
    // changed in between count. The recorder's own is left out.
    QSet<QByteArray> inUse;
    for (qsizetype i = 0; i < m_recorders.size(); ++i) {
        if (i != index)
            inUse.insert(m_recorders[i].ip);
    }
    Recorder &r = m_recorders[index];
    applySettings(r, settings, inUse);
    // Told only after the list holds the new values; there is no server when HTTP is off.
    if (m_http)
        m_http->recordersChanged();
    std::fprintf(stderr, "scoutrel-sim: %s now %s/%s gw %s dhcp %u\n", qPrintable(macText(r.mac)),
                 qPrintable(quadText(r.ip)), qPrintable(quadText(r.netmask)),
                 qPrintable(quadText(r.gateway)), unsigned(r.dhcp));
    saveState();
}

void SimServer::saveState()
{
    if (m_options.stateFile.isEmpty())
        return;
    // Whole or not at all: a simulator stopped mid-write leaves the last state.
    QSaveFile file(m_options.stateFile);
    // The steps stop at the first failure, and only commit() replaces the old file. A failure is
    // reported and no more: the change stays in memory and the simulator runs on.
    if (!file.open(QIODevice::WriteOnly) || file.write(stateToJson(m_recorders)) < 0 ||
        !file.commit())
        std::fprintf(stderr, "scoutrel-sim: cannot write the state file %s: %s\n",
                     qPrintable(m_options.stateFile), qPrintable(file.errorString()));
}

void SimServer::writeLog(const QByteArray &line)
{
    // The log is open only if a file was named at start, so without one this does nothing.
    if (!m_log.isOpen())
        return;
    m_log.write(line);
    // Flushed line by line, so the log can be followed while the simulator runs and keeps its
    // lines if the process is killed.
    m_log.flush();
}

} // namespace scoutrel::sim
