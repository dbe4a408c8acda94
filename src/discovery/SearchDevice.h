#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/SearchScope.h"
#include "discovery/TKelvaroReply.h"
#include "platform/HostInterfaces.h"
#include "platform/SocketError.h"
#include "platform/Timing.h"
#include "platform/UdpSocket.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>
#include <vector>

class SearchDevice;

// Receiver of the end of a search pass. The default body drops the event.
class SearchDeviceDelegate {
public:
    virtual ~SearchDeviceDelegate() = default;
    // Called when the pass is over: every socket either waited the whole receive time-out
    // without a new reply or failed. Code 5 is the normal end (at least one socket waited its
    // time-out; failures of the others are in failures()); any other code means every socket
    // failed, or there was no interface to send from. It is called again for every further
    // receive time-out until the delegate calls endSearch().
    virtual void onSearchEnd(SearchDevice *search, const SocketError &error)
    {
        (void)search;
        (void)error;
    }
};

// The broadcast search: one pass sends both search requests from a socket pair on every
// interface address in its scope and collects the replies whose model name contains the
// filter text, in order of arrival. Each of the pair is a group of sockets on one port
// (Timing::searchReceiveSockets), so that a burst of replies has the room of all their
// receive buffers. A round that lost replies to a full receive buffer is
// asked again within the pass, and a pass ends at its bounds however much still answers
// (Timing). Main thread only; the delegate is not owned and outlives this object.
class SearchDevice : protected scoutrel::UdpSocketDelegate {
public:
    // Which bound ended the pass, if one did.
    enum class Bound { None, RecorderLimit, TimeLimit };
    // What a pass met besides its records.
    struct PassReport {
        Bound bound = Bound::None;
        int rounds = 0;              // how often the requests went out in this pass
        quint64 lostInAll = 0;       // replies lost to the receive buffers over every round
        quint64 lostInLastRound = 0; // lost in the round that ended the pass: a recorder that
                                     // answered only then may be missing
        int receiveBuffer = 0;       // the smallest receive buffer a search socket was granted
        int receiveSockets = 0;      // the sockets that shared each search port
        QList<quint64> lostByRound;  // what each closed round lost, first round first
        // Replies were lost, yet every recorder that answered was heard: for each port that
        // lost some, one round's replies heard and lost together were no more than the
        // recorders that port heard over the pass (each answers every round), so none of them
        // can have come from a recorder never heard. Never set for a pass cut at a bound.
        bool lossesRecovered = false;
        // A pass of given addresses: how many, to how many of them the requests could not be
        // sent (the first failure is in failures()), and how long handing them over took.
        int targets = 0;
        int targetsUnsent = 0;
        qint64 sweepMs = 0;
    };

    explicit SearchDevice(SearchDeviceDelegate *delegate, scoutrel::Timing timing = {},
                          scoutrel::InterfaceLister interfaces = scoutrel::broadcastInterfaces);
    ~SearchDevice() override;
    SearchDevice(const SearchDevice &) = delete;
    SearchDevice &operator=(const SearchDevice &) = delete;

    // Applies to every reply received after the call; case-sensitive, anywhere in the name.
    void setFilterName(const QString &name);
    // The next passes end as soon as a recorder of each of these MACs (scoutrel::macKey) has
    // been kept, rather than once every socket has waited the receive time-out: a lookup of
    // recorders it names need not wait for the quiet after them. Both requests have gone out
    // on every interface by then. None: every pass runs to its time-out.
    void setEndWhenHeard(const QSet<quint64> &macs) { m_endWhenHeard = macs; }

    // One pass over every interface that is up and can broadcast, both request forms from a
    // socket pair bound to each of its addresses. True when every request was handed to its
    // socket; with no interface to send from, false, and the end follows with code 7.
    [[nodiscard]] bool startSearch();
    // The same narrowed to one local address (a null text: every interface).
    [[nodiscard]] bool startSearch(const QString &localAddress);
    [[nodiscard]] bool startSearch(const scoutrel::SearchScope &scope);
    // A pass of one version 1 socket bound to `localAddress` (a null text: any address, the
    // requests then leave by the default route), and a version 1.5 socket added to it.
    [[nodiscard]] bool startSearchWithLocalHost(const QString &localAddress = {});
    bool startSearchWithLocalHost15(const QString &localAddress = {});
    // Closes every socket; nothing more is reported for this pass.
    void endSearch();

    // The pass's records, one per recorder by its first reply; it also keeps that list, so a
    // second call gives the same.
    QList<TKelvaroReply> getReplyArray();
    static QList<TKelvaroReply> filterTheIdenticalNVR(const QList<TKelvaroReply> &replies);
    // Where the first kept reply of this recorder came from in the current pass, or nothing
    // when this pass has no reply from it.
    std::optional<scoutrel::ReplyOrigin> originOf(const TKelvaroReply &record) const;
    // The same for every recorder of the pass, by scoutrel::macKey of its MAC.
    const QHash<quint64, scoutrel::ReplyOrigin> &origins() const;
    // The current or last pass's bound, rounds and losses.
    const PassReport &passReport() const { return m_report; }
    // The sockets of the current pass that failed, in the order they failed.
    const QList<scoutrel::InterfaceFailure> &failures() const { return m_failures; }

    SearchDeviceDelegate *theDelegate() const { return m_theDelegate; }
    const scoutrel::Timing &timing() const { return m_timing; }
    const QString &deviceName() const { return m_deviceName; }
    const QList<TKelvaroReply> &replyArray() const { return m_replyArray; }
    // The interface addresses the current pass sends from, in order.
    QList<scoutrel::HostInterface> passInterfaces() const;
    // The first version 1 and version 1.5 sockets of the current pass, or none.
    const scoutrel::UdpSocket *socket() const { return firstSocket(false); }
    const scoutrel::UdpSocket *socket15() const { return firstSocket(true); }
    // Requests of the current pass of given addresses handed to its sockets so far.
    qint64 unicastRequestsSent() const { return m_sweep.handed; }

protected:
    bool udpSocketDidReceive(scoutrel::UdpSocket *socket, const QByteArray &datagram, long tag,
                             const QHostAddress &fromHost, quint16 fromPort) override;
    void udpSocketReceiveDidFail(scoutrel::UdpSocket *socket, long tag,
                                 const SocketError &error) override;
    void udpSocketSendDidFail(scoutrel::UdpSocket *socket, long tag,
                              const SocketError &error) override;
    void udpSocketDidSend(scoutrel::UdpSocket *socket, long tag) override;

private:
    enum class SocketState { Waiting, Quiet, Failed };
    struct PassSocket {
        std::unique_ptr<scoutrel::UdpSocket> socket;
        scoutrel::HostInterface where; // empty when bound to any address
        bool v15 = false;
        bool unicast = false; // of a pass of given addresses
        SocketState state = SocketState::Waiting;
        QHostAddress localAddress;  // as bound, for the origins of its replies
        size_t place = 0;           // index in m_places of its address
        QSet<quint64> heardInRound; // MACs of the replies it took, each once
    };
    // What the sockets of one local address heard over the rounds of a pass, per request
    // form (version 1, version 1.5): enough to tell whether the replies they lost could hide
    // a recorder.
    struct Place {
        QHostAddress address; // null: any address
        struct Round {
            qsizetype heard = 0;
            quint64 lost = 0;
        };
        struct Form {
            // The recorders that answer this form here, as far as any round showed: those
            // heard on its socket, and those whose reply on the other socket says they
            // answer both. At most the recorder bound.
            QSet<quint64> known;
            bool overflowed = false; // more than that: the counts prove nothing
            QList<Round> rounds;
        };
        Form forms[2]; // version 1, version 1.5
    };

    // The requests of a pass of given addresses, both to each address in turn.
    struct Sweep {
        QList<quint32> targets;
        qsizetype next = 0;      // the index of the next address to send to
        bool sending = false;    // requests still to send
        QElapsedTimer clock;     // from the first request
        QElapsedTimer sinceLast; // from the last request, once every one was handed over
        qint64 handed = 0;       // requests handed to the sockets
        qint64 sent = 0;         // of those, reported sent
        qint64 failed = 0;       // and reported failed
        QSet<quint32> unsentTo;  // the addresses of the failed ones
    };

    void beginPass();
    // Reports the end with `error` from the event loop, never from inside the call.
    void endLater(const SocketError &error);
    // `where` none: bound to any address. The socket broadcasts the request of its form,
    // or, `unicast`, sends nothing until the sweep does.
    [[nodiscard]] bool addSocket(const std::optional<scoutrel::HostInterface> &where, bool v15,
                                 bool unicast = false);
    bool startSweep(const scoutrel::SearchScope &scope);
    // Hands over the requests to every address due by now; the last one starts the wait.
    void sendDue();
    // Counts one failed request of the sweep; a sweep none of whose requests went fails.
    void sweepSendFailed(PassSocket &entry, long tag, const SocketError &error);
    void endIfNothingSent();
    // A unicast socket's receive timed out while the sweep was still sending, or less than
    // the receive time-out after its last request: it waits again for the rest of it.
    bool waitOutSweep(PassSocket &entry);
    scoutrel::ReplyOrigin originFor(const PassSocket &entry, const QHostAddress &fromHost) const;
    size_t placeOf(const QHostAddress &address);
    // Counts a reply for the socket's round and place.
    void hearOn(PassSocket &entry, const TKelvaroReply &record);
    // Whether the counts of every place that lost replies show that none hid a recorder.
    bool lossesRecovered() const;
    std::optional<scoutrel::HostInterface> whereFor(const QString &localAddress) const;
    PassSocket *find(const scoutrel::UdpSocket *socket);
    const scoutrel::UdpSocket *firstSocket(bool v15) const;
    void fail(PassSocket &entry, const SocketError &error);
    void endIfAllDone();
    void reportEnd(const SocketError &error);
    // Closes the round: adds what its sockets lost to the report, once; what it lost.
    quint64 closeRound();
    void askAgain();
    void endAtBound(Bound bound);
    // Every recorder of m_endWhenHeard has been kept: the pass ends as one that waited.
    void endWhenAllHeard();

    SearchDeviceDelegate *m_theDelegate;
    scoutrel::Timing m_timing;
    scoutrel::InterfaceLister m_interfaces;
    std::vector<PassSocket> m_sockets;
    std::vector<Place> m_places;
    QList<TKelvaroReply> m_replyArray;
    QHash<quint64, scoutrel::ReplyOrigin> m_origins; // by MAC, the first reply's
    QList<scoutrel::InterfaceFailure> m_failures;
    QString m_deviceName;
    QByteArray m_filterBytes;
    bool m_hasFilter = false;
    // Bumped by every new pass and by endSearch(): a queued end of an earlier pass is dropped.
    quint64 m_generation = 0;
    QObject m_eventContext; // posted events die with this object
    PassReport m_report;
    int m_reasksLeft = 0;
    bool m_roundClosed = false;
    Bound m_boundHit = Bound::None;
    QSet<quint64> m_endWhenHeard;
    QSet<quint64> m_notYetHeard; // of m_endWhenHeard, in this pass
    bool m_allHeard = false;
    // The pass's time bound; at once when the recorder bound is met, or every recorder of
    // m_endWhenHeard has been kept.
    QTimer m_passTimer;
    Sweep m_sweep;
    QTimer m_sweepTimer; // paces the sweep's requests
};
