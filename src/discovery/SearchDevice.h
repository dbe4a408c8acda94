#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/SearchScope.h"
#include "discovery/TKelvaroReply.h"
#include "platform/HostInterfaces.h"
#include "platform/SocketError.h"
#include "platform/Timing.h"
#include "platform/UdpSocket.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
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
        (void)search; (void)error;
    }
};

// The broadcast search: one pass sends both search requests from a socket pair on every
// interface address in its scope and collects the replies whose model name contains the
// filter text, in order of arrival. A round that lost replies to a full receive buffer is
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
        QList<quint64> lostByRound;  // what each closed round lost, first round first
    };

    explicit SearchDevice(SearchDeviceDelegate *delegate, scoutrel::Timing timing = {},
                          scoutrel::InterfaceLister interfaces = scoutrel::broadcastInterfaces);
    ~SearchDevice() override;
    SearchDevice(const SearchDevice &) = delete;
    SearchDevice &operator=(const SearchDevice &) = delete;

    // Applies to every reply received after the call; case-sensitive, anywhere in the name.
    void setFilterName(const QString &name);

    // One pass over every interface that is up and can broadcast, both request forms from a
    // socket pair bound to each of its addresses. True when every request was handed to its
    // socket; with no interface to send from, false, and the end follows with code 7.
    bool startSearch();
    // The same narrowed to one local address (a null text: every interface).
    bool startSearch(const QString &localAddress);
    bool startSearch(const scoutrel::SearchScope &scope);
    // A pass of one version 1 socket bound to `localAddress` (a null text: any address, the
    // requests then leave by the default route), and a version 1.5 socket added to it.
    bool startSearchWithLocalHost(const QString &localAddress = {});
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

protected:
    bool udpSocketDidReceive(scoutrel::UdpSocket *socket, const QByteArray &datagram, long tag,
                             const QHostAddress &fromHost, quint16 fromPort) override;
    void udpSocketReceiveDidFail(scoutrel::UdpSocket *socket, long tag,
                                 const SocketError &error) override;
    void udpSocketSendDidFail(scoutrel::UdpSocket *socket, long tag,
                              const SocketError &error) override;

private:
    enum class SocketState { Waiting, Quiet, Failed };
    struct PassSocket {
        std::unique_ptr<scoutrel::UdpSocket> socket;
        scoutrel::HostInterface where;  // empty when bound to any address
        bool v15 = false;
        SocketState state = SocketState::Waiting;
    };

    void beginPass();
    // `where` none: bound to any address.
    bool addSocket(const std::optional<scoutrel::HostInterface> &where, bool v15);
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

    SearchDeviceDelegate *m_theDelegate;
    scoutrel::Timing m_timing;
    scoutrel::InterfaceLister m_interfaces;
    std::vector<PassSocket> m_sockets;
    QList<TKelvaroReply> m_replyArray;
    QHash<quint64, scoutrel::ReplyOrigin> m_origins;  // by MAC, the first reply's
    QList<scoutrel::InterfaceFailure> m_failures;
    QString m_deviceName;
    QByteArray m_filterBytes;
    bool m_hasFilter = false;
    // Bumped by every new pass and by endSearch(): a queued end of an earlier pass is dropped.
    quint64 m_generation = 0;
    QObject m_eventContext;  // posted events die with this object
    PassReport m_report;
    int m_reasksLeft = 0;
    bool m_roundClosed = false;
    Bound m_boundHit = Bound::None;
    QTimer m_passTimer;  // the pass's time bound; at once when the recorder bound is met
};
