#include "discovery/SearchDevice.h"

#include "discovery/DeviceRecord.h"
#include "discovery/Protocol.h"
#include "platform/Log.h"

#include <QHostAddress>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <climits>

using scoutrel::HostInterface;
using scoutrel::UdpSocket;

namespace {

quint64 macKey(const TKelvaroReply &record)
{
    return scoutrel::macKey(record.mac);
}

SocketError passTimeout()
{
    return scoutrel::makeSocketError(scoutrel::kUdpReceiveTimeoutError,
                                     QStringLiteral("Receive operation timed out"));
}

} // namespace

SearchDevice::SearchDevice(SearchDeviceDelegate *delegate, scoutrel::Timing timing,
                           scoutrel::InterfaceLister interfaces)
    : m_theDelegate(delegate), m_timing(timing), m_interfaces(std::move(interfaces))
{
    m_passTimer.setSingleShot(true);
    m_passTimer.setTimerType(Qt::PreciseTimer);
    m_passTimer.callOnTimeout([this] {
        if (m_allHeard && m_boundHit == Bound::None)
            endWhenAllHeard();
        else
            endAtBound(m_boundHit == Bound::None ? Bound::TimeLimit : m_boundHit);
    });
    m_sweepTimer.setTimerType(Qt::PreciseTimer);
    m_sweepTimer.callOnTimeout([this] { sendDue(); });
}

SearchDevice::~SearchDevice() = default;

void SearchDevice::setFilterName(const QString &name)
{
    m_deviceName = name;
    m_filterBytes = name.toUtf8();
    m_hasFilter = true;
}

bool SearchDevice::startSearch()
{
    return startSearch(scoutrel::SearchScope{});
}

bool SearchDevice::startSearch(const QString &localAddress)
{
    return startSearch(scoutrel::SearchScope{QString(), localAddress});
}

bool SearchDevice::startSearch(const scoutrel::SearchScope &scope)
{
    beginPass();
    if (!scope.targets.isEmpty())
        return startSweep(scope);
    const scoutrel::InterfaceChoice choice =
        scoutrel::chooseInterfaces(m_interfaces ? m_interfaces() : QList<HostInterface>{}, scope);
    if (choice.chosen.isEmpty()) {
        endLater(scoutrel::makeSocketError(scoutrel::kUdpNoInterfaceError, choice.problem));
        return false;
    }
    bool all = true;
    for (HostInterface where : choice.chosen) {
        if (where.name.isEmpty())
            where.name = scoutrel::interfaceNameOf(where.address);
        // As in a pass of one pair: the version 1.5 half only once the version 1 one went.
        all = addSocket(where, false) && addSocket(where, true) && all;
    }
    return all;
}

void SearchDevice::endLater(const SocketError &error)
{
    // Reported like any end, from the event loop, never from inside the call that started it.
    const quint64 generation = m_generation;
    QMetaObject::invokeMethod(
        &m_eventContext,
        [this, generation, error] {
            if (generation == m_generation)
                reportEnd(error);
        },
        Qt::QueuedConnection);
}

bool SearchDevice::startSweep(const scoutrel::SearchScope &scope)
{
    // From the local address asked for, or the first of the interface named; else from any
    // address, each request leaving by the route to its own address.
    std::optional<HostInterface> where;
    if (!scope.localAddress.isNull() || !scope.interfaceName.isEmpty()) {
        const scoutrel::InterfaceChoice choice = scoutrel::chooseInterfaces(
            m_interfaces ? m_interfaces() : QList<HostInterface>{},
            scoutrel::SearchScope{scope.interfaceName, scope.localAddress});
        if (choice.chosen.isEmpty()) {
            endLater(scoutrel::makeSocketError(scoutrel::kUdpNoInterfaceError, choice.problem));
            return false;
        }
        where = choice.chosen.first();
        if (where->name.isEmpty())
            where->name = scoutrel::interfaceNameOf(where->address);
    }
    m_sweep.targets = scope.targets;
    m_sweep.sending = true;
    m_report.targets = int(scope.targets.size());
    m_reasksLeft = 0;
    (void)addSocket(where, false, true);
    (void)addSocket(where, true, true);
    const int rate = m_timing.unicastSearchAddressesPerSecond;
    // The pass's bound counts from the last request, so a long sweep keeps its whole wait.
    const qint64 sweepMs = rate > 0 ? (scope.targets.size() - 1) * 1000 / rate : 0;
    m_passTimer.start(int(std::min<qint64>(m_timing.searchPassLimitMs + sweepMs, INT_MAX)));
    m_sweep.clock.start();
    qCDebug(scoutrel::lcDiscovery)
        << "search of" << scope.targets.size() << "addresses by unicast," << rate << "a second";
    sendDue();
    if (m_sweep.sending)
        m_sweepTimer.start(std::clamp(rate > 0 ? 1000 / rate : 1, 1, 50));
    return m_sweep.handed > 0;
}

void SearchDevice::sendDue()
{
    if (!m_sweep.sending)
        return;
    const int rate = m_timing.unicastSearchAddressesPerSecond;
    const qsizetype all = m_sweep.targets.size();
    // By the clock rather than by ticks, so a late tick catches up instead of slowing down.
    const qsizetype due =
        rate > 0 ? qsizetype(std::min<qint64>(all, 1 + m_sweep.clock.elapsed() * rate / 1000))
                 : all;
    while (m_sweep.next < due) {
        const QString host = QHostAddress(m_sweep.targets[m_sweep.next]).toString();
        for (PassSocket &entry : m_sockets) {
            if (!entry.unicast || entry.state == SocketState::Failed)
                continue;
            // The tag is the address's index, so a failure says which address it was.
            if (entry.socket->sendData(
                    entry.v15 ? scoutrel::searchRequestV15() : scoutrel::searchRequestV1(), host,
                    devicePort, m_timing.sendTimeoutMs, long(m_sweep.next)))
                ++m_sweep.handed;
        }
        ++m_sweep.next;
    }
    if (m_sweep.next < all)
        return;
    m_sweep.sending = false;
    m_sweepTimer.stop();
    m_sweep.sinceLast.start();
    m_report.sweepMs = m_sweep.clock.elapsed();
    qCDebug(scoutrel::lcDiscovery)
        << "search requests to" << all << "addresses handed over in" << m_report.sweepMs << "ms";
    endIfNothingSent();
}

void SearchDevice::sweepSendFailed(PassSocket &entry, long tag, const SocketError &error)
{
    ++m_sweep.failed;
    if (tag >= 0 && tag < m_sweep.targets.size())
        m_sweep.unsentTo.insert(m_sweep.targets[tag]);
    m_report.targetsUnsent = int(m_sweep.unsentTo.size());
    // The first failure stands for the others: a sweep without a route fails alike 4,096 times.
    if (m_failures.isEmpty())
        m_failures.append(scoutrel::InterfaceFailure{entry.where.name, entry.where.address, error});
    endIfNothingSent();
}

void SearchDevice::endIfNothingSent()
{
    if (m_sweep.sending || m_sweep.sent > 0 || m_sweep.failed < m_sweep.handed)
        return;
    // Not one request went out: nothing can answer, and waiting would only hide why.
    for (PassSocket &entry : m_sockets) {
        if (entry.unicast && entry.state != SocketState::Failed) {
            entry.state = SocketState::Failed;
            entry.socket->close();
        }
    }
    if (m_sweep.handed == 0) {
        // No socket took a request, so no send event will come; and this may be the start.
        endLater(scoutrel::makeSocketError(scoutrel::kUdpOtherError,
                                           QStringLiteral("no search request could be handed "
                                                          "to a socket")));
        return;
    }
    endIfAllDone();
}

bool SearchDevice::waitOutSweep(PassSocket &entry)
{
    if (!entry.unicast)
        return false;
    const qint64 quiet = m_sweep.sending ? 0 : m_sweep.sinceLast.elapsed();
    if (quiet >= m_timing.receiveTimeoutMs)
        return false;
    entry.socket->receiveWithTimeout(int(m_timing.receiveTimeoutMs - quiet), 0);
    return true;
}

scoutrel::ReplyOrigin SearchDevice::originFor(const PassSocket &entry,
                                              const QHostAddress &fromHost) const
{
    scoutrel::ReplyOrigin origin{entry.where.name, entry.localAddress, fromHost};
    if (!entry.unicast)
        return origin;
    origin.reached = scoutrel::ReplyOrigin::Reach::Unicast;
    if (origin.localAddress.isNull() || origin.localAddress.toIPv4Address() == 0) {
        // Bound to any address: the address the route to the recorder leaves from is the one
        // its reply came back to.
        origin.localAddress = scoutrel::localAddressToward(fromHost);
        origin.interfaceName = scoutrel::interfaceNameOf(origin.localAddress);
    }
    return origin;
}

bool SearchDevice::startSearchWithLocalHost(const QString &localAddress)
{
    beginPass();
    return addSocket(whereFor(localAddress), false);
}

bool SearchDevice::startSearchWithLocalHost15(const QString &localAddress)
{
    return addSocket(whereFor(localAddress), true);
}

std::optional<HostInterface> SearchDevice::whereFor(const QString &localAddress) const
{
    if (localAddress.isNull())
        return std::nullopt;
    const QHostAddress address(localAddress);
    return HostInterface{scoutrel::interfaceNameOf(address), address, QHostAddress()};
}

void SearchDevice::beginPass()
{
    // The earlier sockets go with their queued operations; they can no longer feed this pass.
    ++m_generation;
    m_sockets.clear();
    m_places.clear();
    m_replyArray.clear();
    m_origins.clear();
    m_failures.clear();
    m_report = PassReport{};
    m_report.rounds = 1;
    m_reasksLeft = m_timing.searchReasks;
    m_roundClosed = false;
    m_boundHit = Bound::None;
    m_notYetHeard = m_endWhenHeard;
    m_allHeard = false;
    m_sweepTimer.stop();
    m_sweep = Sweep{};
    m_passTimer.start(m_timing.searchPassLimitMs);
}

void SearchDevice::endWhenAllHeard()
{
    if (m_sockets.empty())
        return; // the pass is over already
    closeRound();
    qCDebug(scoutrel::lcDiscovery) << "search pass ended early: every recorder sought answered";
    reportEnd(scoutrel::makeSocketError(scoutrel::kUdpReceiveTimeoutError,
                                        QStringLiteral("Every recorder sought has answered")));
}

void SearchDevice::askAgain()
{
    // Fresh sockets with fresh loss counts where the round's sockets were (those that failed
    // aside); the records found so far stay, and the replies of recorders already found fall
    // away as duplicates. The old sockets go from inside one of their own events.
    ++m_report.rounds;
    m_roundClosed = false;
    std::vector<std::pair<std::optional<HostInterface>, bool>> again;
    for (const PassSocket &entry : m_sockets) {
        if (entry.state == SocketState::Failed)
            continue;
        again.emplace_back(entry.where.address.isNull() ? std::nullopt
                                                        : std::optional<HostInterface>(entry.where),
                           entry.v15);
    }
    m_sockets.clear();
    // A socket that cannot send says so through its send's failure, as in the first round.
    for (const auto &[where, v15] : again)
        (void)addSocket(where, v15);
}

quint64 SearchDevice::closeRound()
{
    if (m_roundClosed)
        return m_report.lostInLastRound;
    m_roundClosed = true;
    quint64 lost = 0;
    for (const PassSocket &entry : m_sockets) {
        const scoutrel::ReceiveStats stats = entry.socket->receiveStats();
        lost += stats.dropped();
        m_places[entry.place].forms[entry.v15].rounds.append(
            {entry.heardInRound.size(), stats.dropped()});
        if (stats.receiveBuffer > 0 &&
            (m_report.receiveBuffer == 0 || stats.receiveBuffer < m_report.receiveBuffer))
            m_report.receiveBuffer = stats.receiveBuffer;
        m_report.receiveSockets = std::max(m_report.receiveSockets, stats.sockets);
    }
    m_report.lostInAll += lost;
    m_report.lostInLastRound = lost;
    m_report.lostByRound.append(lost);
    m_report.lossesRecovered = lossesRecovered();
    return lost;
}

bool SearchDevice::lossesRecovered() const
{
    if (m_report.lostInAll == 0 || m_boundHit != Bound::None)
        return false;
    // Every recorder answers every round, so a round's replies on a socket, heard and lost
    // together, number its recorders there. When that is no more than those known to answer
    // there, every reply of the round came from a known recorder, and none answered unheard.
    auto accounted = [](const Place::Form &form) {
        const bool lost = std::any_of(form.rounds.cbegin(), form.rounds.cend(),
                                      [](const Place::Round &round) { return round.lost > 0; });
        if (!lost)
            return true;
        return !form.overflowed &&
               std::any_of(form.rounds.cbegin(), form.rounds.cend(), [&](const Place::Round &r) {
                   return quint64(r.heard) + r.lost <= quint64(form.known.size());
               });
    };
    return std::all_of(m_places.cbegin(), m_places.cend(), [&](const Place &place) {
        return accounted(place.forms[0]) && accounted(place.forms[1]);
    });
}

size_t SearchDevice::placeOf(const QHostAddress &address)
{
    for (size_t i = 0; i < m_places.size(); ++i) {
        if (m_places[i].address == address)
            return i;
    }
    m_places.push_back(Place{address, {}});
    return m_places.size() - 1;
}

void SearchDevice::endAtBound(Bound bound)
{
    if (m_sockets.empty())
        return; // the pass is over already
    m_boundHit = bound;
    m_report.bound = bound;
    closeRound();
    // Whatever still answers is shut out: the pass is over for good.
    endSearch();
    const QString why =
        bound == Bound::RecorderLimit
            ? QStringLiteral("The search stopped at %1 recorders").arg(m_timing.searchRecorderLimit)
            : QStringLiteral("The search stopped after %1 s")
                  .arg(m_timing.searchPassLimitMs / 1000.0);
    reportEnd(scoutrel::makeSocketError(scoutrel::kUdpReceiveTimeoutError, why));
}

bool SearchDevice::addSocket(const std::optional<HostInterface> &where, bool v15, bool unicast)
{
    PassSocket entry;
    entry.socket = std::make_unique<UdpSocket>(static_cast<scoutrel::UdpSocketDelegate *>(this));
    entry.where = where.value_or(HostInterface{});
    entry.v15 = v15;
    entry.unicast = unicast;
    entry.place = placeOf(entry.where.address);
    UdpSocket &socket = *entry.socket;
    m_sockets.push_back(std::move(entry));
    // Bind and broadcast failures are not reported here: the socket remembers them and they
    // come back as the send's failure. Bound to an interface's address, the limited broadcast
    // leaves by that interface rather than by the default route.
    int sockets = std::clamp(m_timing.searchReceiveSockets, 1, UdpSocket::kMaxReceiveSockets);
    const int room = m_timing.searchReceiveBufferBytes;
    if (room > 0) {
        // A buffer that one stock socket holds needs no other socket beside it.
        const int cap = scoutrel::kStockReceiveBufferCap;
        sockets = std::clamp(room / cap + (room % cap != 0 ? 1 : 0), 1, sockets);
    }
    (void)socket.bindToAddress(where ? where->address : QHostAddress(QHostAddress::AnyIPv4), 0,
                               sockets);
    m_sockets.back().localAddress = socket.localAddress();
    // A socket of given addresses never broadcasts: a target that is a broadcast address
    // fails to send instead of reaching a whole network.
    (void)socket.enableBroadcast(!unicast);
    // The buffer granted, whatever was asked, shows in the pass report.
    if (room > 0)
        (void)socket.setReceiveBufferSize(room / sockets);
    socket.receiveWithTimeout(m_timing.receiveTimeoutMs, 0);
    if (unicast)
        return true; // the sweep sends
    return socket.sendData(v15 ? scoutrel::searchRequestV15() : scoutrel::searchRequestV1(),
                           QString::fromLatin1(scoutrel::kBroadcastHost), devicePort,
                           m_timing.sendTimeoutMs, 0);
}

void SearchDevice::endSearch()
{
    // Closed sockets report nothing more, and none of their events can reach a later pass.
    ++m_generation;
    m_passTimer.stop();
    m_sweepTimer.stop();
    m_sweep.sending = false;
    for (PassSocket &entry : m_sockets)
        entry.socket->close();
    m_sockets.clear();
}

QList<TKelvaroReply> SearchDevice::getReplyArray()
{
    // Already one record per recorder: a reply joins the array only when its MAC is new to
    // the pass (m_origins), so filtering it again would only copy it.
    return m_replyArray;
}

QList<TKelvaroReply> SearchDevice::filterTheIdenticalNVR(const QList<TKelvaroReply> &replies)
{
    QList<TKelvaroReply> result;
    result.reserve(replies.size());
    QSet<quint64> seen;
    seen.reserve(replies.size());
    for (const TKelvaroReply &record : replies) {
        const quint64 key = macKey(record);
        if (seen.contains(key))
            continue;
        seen.insert(key);
        result.append(record);
    }
    return result;
}

const QHash<quint64, scoutrel::ReplyOrigin> &SearchDevice::origins() const
{
    return m_origins;
}

std::optional<scoutrel::ReplyOrigin> SearchDevice::originOf(const TKelvaroReply &record) const
{
    const auto found = m_origins.constFind(macKey(record));
    if (found == m_origins.constEnd())
        return std::nullopt;
    return *found;
}

QList<HostInterface> SearchDevice::passInterfaces() const
{
    QList<HostInterface> result;
    for (const PassSocket &entry : m_sockets) {
        if (!entry.v15)
            result.append(entry.where);
    }
    return result;
}

SearchDevice::PassSocket *SearchDevice::find(const UdpSocket *socket)
{
    for (PassSocket &entry : m_sockets) {
        if (entry.socket.get() == socket)
            return &entry;
    }
    return nullptr;
}

const UdpSocket *SearchDevice::firstSocket(bool v15) const
{
    for (const PassSocket &entry : m_sockets) {
        if (entry.v15 == v15)
            return entry.socket.get();
    }
    return nullptr;
}

bool SearchDevice::udpSocketDidReceive(UdpSocket *socket, const QByteArray &datagram, long,
                                       const QHostAddress &fromHost, quint16)
{
    PassSocket *entry = socket ? find(socket) : nullptr;
    if (!entry || entry->state == SocketState::Failed || m_boundHit != Bound::None)
        return false;
    // The wait starts again only for an accepted reply, but the next receive is queued
    // whatever becomes of this one.
    socket->receiveWithTimeout(m_timing.receiveTimeoutMs, 0);
    // Which record rule applies depends on the socket, never on the datagram's own header.
    const std::optional<TKelvaroReply> record =
        entry->v15 ? scoutrel::recordFromV15Reply(datagram) : scoutrel::recordFromV1Reply(datagram);
    if (!record)
        return false; // too short to be a reply: never read past its end
    hearOn(*entry, *record);
    const quint64 key = macKey(*record);
    if (m_hasFilter && !scoutrel::modelNameContains(*record, m_filterBytes))
        return false;
    // Only a recorder's first reply is kept: a sender that repeats itself costs no memory.
    if (!m_origins.contains(key)) {
        if (m_origins.size() >= m_timing.searchRecorderLimit) {
            // One more recorder than the bound: the pass ends from the event loop, keeping
            // the records so far.
            m_boundHit = Bound::RecorderLimit;
            m_passTimer.start(0);
            return false;
        }
        m_replyArray.append(*record);
        m_origins.insert(key, originFor(*entry, fromHost));
        if (m_notYetHeard.remove(key) && m_notYetHeard.isEmpty()) {
            // From the event loop, like every end of a pass.
            m_allHeard = true;
            m_passTimer.start(0);
        }
    }
    entry->state = SocketState::Waiting;
    return true;
}

void SearchDevice::hearOn(PassSocket &entry, const TKelvaroReply &record)
{
    // Counted whatever the filter says: a lost reply may be any device's that answers. The
    // sets stay within the recorder bound, so a flood of forged replies costs no more.
    const quint64 mac = macKey(record);
    auto know = [&](Place::Form &form) {
        if (form.overflowed || form.known.contains(mac))
            return;
        if (form.known.size() >= m_timing.searchRecorderLimit)
            form.overflowed = true;
        else
            form.known.insert(mac);
    };
    Place &place = m_places[entry.place];
    know(place.forms[entry.v15]);
    // A version 1.5 recorder answers both requests: heard on either socket, it is one that
    // the other socket hears from as well.
    if (entry.v15 || scoutrel::isVersion15(record))
        know(place.forms[!entry.v15]);
    if (entry.heardInRound.size() < m_timing.searchRecorderLimit)
        entry.heardInRound.insert(mac);
}

void SearchDevice::udpSocketReceiveDidFail(UdpSocket *socket, long, const SocketError &error)
{
    PassSocket *entry = find(socket);
    if (!entry || entry->state == SocketState::Failed)
        return;
    if (error.isReceiveTimeout() && waitOutSweep(*entry))
        return;
    if (error.isReceiveTimeout())
        entry->state = SocketState::Quiet;
    else
        fail(*entry, error);
    endIfAllDone();
}

void SearchDevice::udpSocketSendDidFail(UdpSocket *socket, long tag, const SocketError &error)
{
    PassSocket *entry = find(socket);
    if (!entry || entry->state == SocketState::Failed)
        return;
    if (entry->unicast) {
        sweepSendFailed(*entry, tag, error);
        return;
    }
    fail(*entry, error);
    endIfAllDone();
}

void SearchDevice::udpSocketDidSend(UdpSocket *socket, long)
{
    const PassSocket *entry = find(socket);
    if (entry && entry->unicast)
        ++m_sweep.sent;
}

void SearchDevice::fail(PassSocket &entry, const SocketError &error)
{
    entry.state = SocketState::Failed;
    // Its receive would only end the pass later by its time-out: nothing more can come.
    entry.socket->close();
    const scoutrel::InterfaceFailure failure{entry.where.name, entry.where.address, error};
    // Both sockets of an address usually fail alike; one note says it.
    for (const scoutrel::InterfaceFailure &known : std::as_const(m_failures)) {
        if (known.localAddress == failure.localAddress &&
            known.interfaceName == failure.interfaceName &&
            known.error.description == failure.error.description)
            return;
    }
    m_failures.append(failure);
}

void SearchDevice::endIfAllDone()
{
    if (m_sockets.empty())
        return;
    bool anyQuiet = false;
    for (const PassSocket &entry : m_sockets) {
        if (entry.state == SocketState::Waiting)
            return;
        anyQuiet = anyQuiet || entry.state == SocketState::Quiet;
    }
    if (anyQuiet) {
        // The round is over. When the kernel dropped replies, the recorders are asked again:
        // they all answer again, and those missed the first time may be heard now.
        if (!m_roundClosed && closeRound() > 0 && m_reasksLeft > 0) {
            --m_reasksLeft;
            askAgain();
            return;
        }
        m_passTimer.stop();
        reportEnd(passTimeout());
        return;
    }
    // Every socket failed: the pass failed, and the error says where and why.
    QStringList reasons;
    for (const scoutrel::InterfaceFailure &failure : std::as_const(m_failures))
        reasons.append(scoutrel::describeFailure(failure));
    const int code =
        m_failures.isEmpty() ? int(scoutrel::kUdpOtherError) : m_failures.first().error.code;
    reportEnd(scoutrel::makeSocketError(code, reasons.join(QStringLiteral("; "))));
}

void SearchDevice::reportEnd(const SocketError &error)
{
    // The delegate may end the pass, start another or destroy this object: nothing here may
    // be touched after the call.
    if (m_theDelegate)
        m_theDelegate->onSearchEnd(this, error);
}
