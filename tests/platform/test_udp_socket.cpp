// The socket semantics both engines build on, against real sockets inside the private
// test network.
#include "platform/UdpSocket.h"
#include "support/NetnsGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkDatagram>
#include <QTest>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

using scoutrel::UdpSocket;

namespace {

// One delegate call turned into a record. Fields that a kind has no use for keep empty values:
// datagram and from are filled for Received, error for the two failures, and Closed carries tag 0.
struct Event {
    enum Kind { Received, ReceiveFailed, Sent, SendFailed, Closed } kind;
    // Whole milliseconds since the Recorder's clock was last started: at construction, or at the
    // restart receiveTimeline makes just before it queues its receives.
    qint64 atMs;
    long tag;
    QByteArray datagram;
    QHostAddress from;
    SocketError error;
};

// Records every event with its time, and checks that none arrives from inside a call into
// the socket.
class Recorder : public scoutrel::UdpSocketDelegate {
public:
    QElapsedTimer clock;
    QList<Event> events;
    // A test raises this around its own calls into the socket. An event noted while it is up sets
    // reentered, which is not cleared again, so one check at the end of the test is enough.
    bool insideCall = false;
    bool reentered = false;
    // The handler's answer goes back to the socket: true lets the datagram complete the current
    // receive, false leaves that receive waiting. Tests replace it to queue further receives or to
    // delete the socket from inside the event.
    std::function<bool(UdpSocket *, const QByteArray &)> decide =
        [](UdpSocket *, const QByteArray &) { return true; };
    // Optional; runs once the failure is recorded and as the last step of the callback, so it may
    // delete the socket.
    std::function<void(UdpSocket *)> afterReceiveFailed;

    Recorder() { clock.start(); }
    // Accepts every datagram and queues the next receive, as the search does.
    void keepReceiving(int timeoutMs)
    {
        // The next receive is queued before the answer is given, so one is already waiting when
        // the accepted one completes. This only carries a chain on: a test must queue the first
        // receive itself. The time-out is captured by value because the handler outlives this
        // call.
        decide = [timeoutMs](UdpSocket *s, const QByteArray &) {
            s->receiveWithTimeout(timeoutMs, 0);
            return true;
        };
    }

    void note(Event event)
    {
        if (insideCall)
            reentered = true;
        events.append(std::move(event));
    }
    bool udpSocketDidReceive(UdpSocket *socket, const QByteArray &datagram, long tag,
                             const QHostAddress &fromHost, quint16) override
    {
        // Noted before the handler runs, so a handler that counts the Received events includes the
        // datagram it is looking at, and the record stands even if the handler deletes the socket.
        note({Event::Received, clock.elapsed(), tag, datagram, fromHost, {}});
        return decide(socket, datagram);
    }
    void udpSocketReceiveDidFail(UdpSocket *socket, long tag, const SocketError &error) override
    {
        note({Event::ReceiveFailed, clock.elapsed(), tag, {}, {}, error});
        if (afterReceiveFailed)
            afterReceiveFailed(socket);
    }
    void udpSocketDidSend(UdpSocket *, long tag) override
    {
        note({Event::Sent, clock.elapsed(), tag, {}, {}, {}});
    }
    void udpSocketSendDidFail(UdpSocket *, long tag, const SocketError &error) override
    {
        note({Event::SendFailed, clock.elapsed(), tag, {}, {}, error});
    }
    void udpSocketDidClose(UdpSocket *) override
    {
        note({Event::Closed, clock.elapsed(), 0, {}, {}, {}});
    }

    // Copies the matching events in the order they came, so a result stays valid while the event
    // loop adds more.
    QList<Event> of(Event::Kind kind) const
    {
        QList<Event> out;
        for (const Event &e : events)
            if (e.kind == kind)
                out.append(e);
        return out;
    }
};

// A plain Qt socket on the loopback address standing in for the far end.
struct Peer {
    // Bound to port 0, so the system picks a free port and peers do not clash with each other or
    // with the socket under test.
    QUdpSocket socket;
    Peer() { socket.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0); }
    void sendTo(const UdpSocket &to, const QByteArray &datagram)
    {
        socket.writeDatagram(datagram, QHostAddress(QStringLiteral("127.0.0.1")), to.localPort());
    }
    QList<QNetworkDatagram> drain()
    {
        QList<QNetworkDatagram> out;
        while (socket.hasPendingDatagrams())
            out.append(socket.receiveDatagram());
        return out;
    }
};

const QString kLoopback = QStringLiteral("127.0.0.1");

// Leaves exactly `free` descriptors to the process by lowering its limit and filling the
// rest, until destroyed.
class DescriptorsExhausted {
public:
    // With 10 as the highest open descriptor the limit becomes 74, so numbers up to 73 can be had.
    // The loop opens /dev/null until that fails, then closes the last `free` of them. Lowering the
    // limit first keeps the number of fillers small whatever the system allows.
    explicit DescriptorsExhausted(int free)
    {
        // An early return here or below leaves m_valid false, so the test must ask isValid()
        // before it relies on the shortage.
        if (::getrlimit(RLIMIT_NOFILE, &m_saved) != 0)
            return;
        rlimit low = m_saved;
        // Only the soft limit is lowered, and not above its old value. The hard limit stays, so
        // the destructor can raise the soft one again without special rights.
        low.rlim_cur = std::min<rlim_t>(m_saved.rlim_cur, rlim_t(highestOpen() + 64));
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0)
            return;
        m_lowered = true;
        for (;;) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_fillers.push_back(fd);
        }
        for (int i = 0; i < free && !m_fillers.empty(); ++i) {
            ::close(m_fillers.back());
            m_fillers.pop_back();
        }
        // The shortage counts only if the filling ended at the process's own limit (EMFILE, not
        // some other failure to open) and more fillers remain than the number given back.
        m_valid = errno == EMFILE && int(m_fillers.size()) > free;
    }
    // Also closes what takeBack() gathered, since that lands in the same list. The limit is
    // written back only if it was changed, as m_saved may otherwise hold nothing useful.
    ~DescriptorsExhausted()
    {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_lowered)
            ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    bool isValid() const { return m_valid; }
    // How many of `wanted` descriptors can be had now (they are kept).
    int takeBack(int wanted)
    {
        // Opening again what a failed bind should have released tests for leaks: with 3 left free,
        // a bind that kept one would let only 2 be had here. The descriptors stay in m_fillers, so
        // the table is full again afterwards.
        int got = 0;
        for (; got < wanted; ++got) {
            const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                break;
            m_fillers.push_back(fd);
        }
        return got;
    }

private:
    // Takes the descriptor numbers from the entry names in /proc/self/fd. Starting at 2 covers the
    // standard streams even when the listing gives nothing, which makes the lowest possible limit
    // 2 + 64 = 66.
    static int highestOpen()
    {
        int highest = 2;
        for (const QString &name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files))
            highest = std::max(highest, name.toInt());
        return highest;
    }
    rlimit m_saved{};
    bool m_lowered = false;
    bool m_valid = false;
    std::vector<int> m_fillers;
};

// The kernel's count of drops on each socket bound to `port` (/proc/net/udp).
QList<quint64> kernelDropsByPort(quint16 port)
{
    // The table is that of the process's own network namespace. A file that cannot be opened gives
    // an empty list, which the caller's check on the number of sockets catches.
    QFile file(QStringLiteral("/proc/self/net/udp"));
    QList<quint64> drops;
    if (!file.open(QIODevice::ReadOnly))
        return drops;
    // The table writes ports as four upper-case hex digits: 40000 is "9C40" and 9 is "0009", hence
    // the padding.
    const QByteArray wanted = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Columns are padded with spaces, so they are squeezed before the split. The second field
        // is the local "address:port" and the last one the drop count. The header has no colon in
        // its second field, so value(1) is empty there and the line is passed over, as are lines
        // too short to hold 13 fields.
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 13 || fields[1].split(':').value(1) != wanted)
            continue;
        drops.append(fields.last().toULongLong());
    }
    return drops;
}

// Gives -1 when the file cannot be opened and 0 when its text is no number, so a caller that
// expects a positive setting needs just one check, `> 0`.
int procInt(const char *path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().trimmed().toInt();
}

} // namespace

// Where a test holds a Recorder and its UdpSocket as locals, the Recorder comes first: locals are
// destroyed in reverse order, so the delegate outlives the socket that calls it. Keep that order
// in new tests.
class TestUdpSocket : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void receiveTimeline_data();
    void receiveTimeline();
    void eventsComeFromTheEventLoop();
    void replyNeverOvertakesItsSend();
    void datagramWaitsForAReceive();
    void datagramsArriveIntact_data();
    void datagramsArriveIntact();
    void burstIsReadWithoutLoss();
    void lostDatagramsAreCounted_data();
    void lostDatagramsAreCounted();
    void receiveBufferIsEnlarged();
    void closingWhileDatagramsPourIn();
    void closeDropsQueuedOperations();
    void sendRefusesBadInput_data();
    void sendRefusesBadInput();
    void bindsToTheGivenAddress();
    void bindFailureIsTheSendOutcome_data();
    void bindFailureIsTheSendOutcome();
    void bindFailsWhenNoDescriptorIsLeft_data();
    void bindFailsWhenNoDescriptorIsLeft();
    void bindFailsWhenNoThreadCanStart();
    void socketsOfOnePortReadAsOne();
    void socketsOfOnePortShareTheLoad();
    void broadcastNeedsTheOption();
    void sendTimesOutWhenTheBufferStaysFull();
    void deletingTheSocketInsideAnEventIsSafe_data();
    void deletingTheSocketInsideAnEventIsSafe();
};

// When each receive of a queue fails, given datagrams sent at set times that the receiver
// accepts or declines.
void TestUdpSocket::receiveTimeline_data()
{
    // Times are milliseconds from the moment the receives are queued. failAtMs lists the failures
    // expected, in order; receives that accepted datagrams complete do not appear in it.
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("queued");
    QTest::addColumn<QList<int>>("sendAtMs");
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QList<int>>("failAtMs");

    QTest::newRow("alone") << 200 << 1 << QList<int>{} << true << QList<int>{200};
    // The time-outs run one after another, not side by side: the second receive starts its 200 ms
    // when the first fails, so it fails at 200 + 200 = 400.
    QTest::newRow("queued one starts when current")
        << 200 << 2 << QList<int>{} << true << QList<int>{200, 400};
    // The datagram at 100 ms completes the first receive; the second starts its time-out then and
    // fails at 100 + 200 = 300.
    QTest::newRow("accepted datagram completes the current")
        << 200 << 2 << QList<int>{100} << true << QList<int>{300};
    // Declining neither completes the first receive nor restarts its time-out, so both failures
    // fall where they would with no datagram at all.
    QTest::newRow("declined datagram keeps it waiting")
        << 200 << 2 << QList<int>{100} << false << QList<int>{200, 400};
    // The datagrams at 50 and 100 ms use up the first two receives. The third becomes current at
    // 100 ms and fails at 300.
    QTest::newRow("two accepted, one left")
        << 200 << 3 << QList<int>{50, 100} << true << QList<int>{300};
}

void TestUdpSocket::receiveTimeline()
{
    QFETCH(int, timeoutMs);
    QFETCH(int, queued);
    QFETCH(QList<int>, sendAtMs);
    QFETCH(bool, accept);
    QFETCH(QList<int>, failAtMs);

    Recorder rec;
    rec.decide = [accept](UdpSocket *, const QByteArray &) { return accept; };
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(kLoopback)));
    Peer peer;
    // Restarted after the bind and the peer's setup, so that their time does not count towards the
    // expected failure times.
    rec.clock.restart();
    for (int i = 0; i < queued; ++i)
        socket.receiveWithTimeout(timeoutMs, 10 + i);
    // Precise timers, because Qt's default coarse ones may be off by some 5%, and a shift in the
    // sending time shifts the expected failure too. The peer's socket is the context object, so a
    // timer still pending when the test returns early dies with the peer.
    for (int at : sendAtMs)
        QTimer::singleShot(at, Qt::PreciseTimer, &peer.socket,
                           [&peer, &socket] { peer.sendTo(socket, QByteArrayLiteral("hello")); });

    const int last = failAtMs.isEmpty() ? 0 : failAtMs.last();
    QTest::qWait(last + timeoutMs); // long enough for one more failure, if any were due
    const QList<Event> fails = rec.of(Event::ReceiveFailed);
    QCOMPARE(fails.size(), failAtMs.size());
    for (int i = 0; i < fails.size(); ++i) {
        QCOMPARE(fails[i].error.code, 5);
        QCOMPARE(fails[i].error.domain, scoutrel::kUdpErrorDomain);
        // Up to 2 ms early allows for clock readings in whole milliseconds, and 80 ms late for a
        // busy machine: a failure expected at 300 passes from 298 to 380.
        QVERIFY2(fails[i].atMs >= failAtMs[i] - 2 && fails[i].atMs <= failAtMs[i] + 80,
                 qPrintable(QStringLiteral("failure %1 at %2 ms, expected %3 ms")
                                .arg(i)
                                .arg(fails[i].atMs)
                                .arg(failAtMs[i])));
    }
    // Tags follow the queue: accepted receives are used up first, in order.
    const int consumed = accept ? int(sendAtMs.size()) : 0;
    // Receives were tagged from 10 upwards. With three queued and two datagrams accepted, consumed
    // is 2, so the one failure must carry tag 12.
    for (int i = 0; i < fails.size(); ++i)
        QCOMPARE(fails[i].tag, long(10 + consumed + i));
    // A declined datagram was still reported, so the count matches what was sent whether or not
    // the handler accepted.
    QCOMPARE(rec.of(Event::Received).size(), sendAtMs.size());
    QVERIFY(!rec.reentered);
}

void TestUdpSocket::eventsComeFromTheEventLoop()
{
    Recorder rec;
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(kLoopback)));
    Peer peer;
    // The flag covers both calls. A receive with a time-out of 0 is due the moment it is made,
    // which makes it the likeliest to report straight from the call; it too must wait for the
    // event loop.
    rec.insideCall = true;
    QVERIFY(
        socket.sendData(QByteArrayLiteral("ping"), kLoopback, peer.socket.localPort(), 1000, 7));
    socket.receiveWithTimeout(0, 3);
    rec.insideCall = false;
    // No event loop has run since the calls, so nothing may have been reported yet.
    QVERIFY(rec.events.isEmpty());

    QTRY_COMPARE(rec.of(Event::Sent).size(), 1);
    QCOMPARE(rec.of(Event::Sent).first().tag, 7L);
    QTRY_COMPARE(rec.of(Event::ReceiveFailed).size(), 1);
    QTRY_VERIFY(peer.socket.hasPendingDatagrams());
    QCOMPARE(peer.drain().first().data(), QByteArrayLiteral("ping"));

    // The same rule for close(): the Closed event must come from a later turn of the loop, not
    // from within the call.
    rec.insideCall = true;
    socket.close();
    rec.insideCall = false;
    QTRY_COMPARE(rec.of(Event::Closed).size(), 1);
    QVERIFY(!rec.reentered);
}

// Datagrams sent to the socket's own port arrive while it is still sending; the reader
// thread hands them over at once, yet no datagram may be reported before the send that
// made it (a client that forgets old replies when its request went would lose its answer).
void TestUdpSocket::replyNeverOvertakesItsSend()
{
    // Repeated because the order depends on how the reader thread and the event loop happen to
    // interleave; one round could pass by luck.
    for (int round = 0; round < 10; ++round) {
        Recorder rec;
        rec.keepReceiving(2000);
        UdpSocket socket(&rec);
        QVERIFY(socket.bindToAddress(QHostAddress(kLoopback)));
        socket.receiveWithTimeout(2000, 0);
        constexpr int kSends = 50;
        // The datagram's text is the tag of its own send, so each arrival can be matched with the
        // send that made it.
        for (long tag = 0; tag < kSends; ++tag)
            QVERIFY(socket.sendData(QByteArray::number(qlonglong(tag)), kLoopback,
                                    socket.localPort(), 1000, tag));
        QTRY_COMPARE(rec.of(Event::Received).size(), kSends);
        QList<long> sent;
        // Walks the events in the order they were reported. "sent 0, sent 1, got 0" passes; "sent
        // 0, got 1" fails, because 1 is not yet among the sent tags.
        for (const Event &e : rec.events) {
            if (e.kind == Event::Sent)
                sent.append(e.tag);
            else if (e.kind == Event::Received)
                QVERIFY2(sent.contains(e.datagram.toLong()),
                         qPrintable(QStringLiteral("datagram %1 before its send")
                                        .arg(QString::fromLatin1(e.datagram))));
        }
    }
}

void TestUdpSocket::datagramWaitsForAReceive()
{
    Recorder rec;
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(kLoopback)));
    Peer peer;
    peer.sendTo(socket, QByteArrayLiteral("early"));
    // Lets the loop turn long enough for the datagram to be read. With no receive waiting it must
    // be kept, neither reported nor lost.
    QTest::qWait(50);
    QVERIFY(rec.events.isEmpty());

    // The datagram is already there, so this receive can be completed at once; the flag checks
    // that the event still does not come from inside the call.
    rec.insideCall = true;
    socket.receiveWithTimeout(1000, 1);
    rec.insideCall = false;
    QTRY_COMPARE(rec.of(Event::Received).size(), 1);
    QCOMPARE(rec.events.first().datagram, QByteArrayLiteral("early"));
    QCOMPARE(rec.events.first().from, QHostAddress(kLoopback));
    QVERIFY(!rec.reentered);
}

void TestUdpSocket::datagramsArriveIntact_data()
{
    QTest::addColumn<int>("size");
    // 65507 is the largest UDP payload over IPv4: 65535 less 20 bytes of IP header and 8 of UDP
    // header. 0 is a legal datagram to receive, though sendData refuses to send one.
    for (int size : {0, 1, 21, 342, 65507})
        QTest::addRow("%d bytes", size) << size;
}

void TestUdpSocket::datagramsArriveIntact()
{
    QFETCH(int, size);
    QByteArray payload(size, Qt::Uninitialized);
    // The bytes run 3, 10, 17 and so on and repeat only after 256 positions, so most cuts, shifts
    // or stale buffer contents show up in the comparison.
    for (int i = 0; i < size; ++i)
        payload[i] = char(i * 7 + 3);
    Recorder rec;
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(kLoopback)));
    // One receive for the payload and one for "after": the second datagram shows that an empty or
    // full-sized one does not end the reading or spill into the next.
    socket.receiveWithTimeout(2000, 0);
    socket.receiveWithTimeout(2000, 0);
    Peer peer;
    peer.sendTo(socket, payload);
    peer.sendTo(socket, QByteArrayLiteral("after"));
    QTRY_COMPARE(rec.of(Event::Received).size(), 2);
    QCOMPARE(rec.events[0].datagram, payload);
    QCOMPARE(rec.events[1].datagram, QByteArrayLiteral("after"));
}

// A burst sent while the receiver is busy must wait in the kernel buffer and all be read.
void TestUdpSocket::burstIsReadWithoutLoss()
{
    Recorder rec;
    rec.keepReceiving(3000);
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(kLoopback)));
    socket.receiveWithTimeout(3000, 0);
    // About 1.3 KB of buffer per small loopback datagram: send as many as the granted buffer
    // holds, up to the 2,000 replies of a search of 1,000 recorders.
    const int count = qMin(2000, socket.receiveBufferSize() / 1400);
    QVERIFY2(count >= 250, "receive buffer too small to be useful");
    Peer peer;
    QByteArray reply(342, 'r');
    // The event loop does not turn in this loop, so the delegate sees nothing until the whole
    // burst is out. The first four bytes carry the number, 7 as "0007", for the order check below.
    for (int i = 0; i < count; ++i) {
        reply.replace(0, 4, QByteArray::number(i).rightJustified(4, '0'));
        peer.sendTo(socket, reply);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rec.of(Event::Received).size(), count, 5000);
    const QList<Event> received = rec.of(Event::Received);
    for (int i = 0; i < count; ++i)
        QCOMPARE(received[i].datagram.left(4).toInt(), i); // handed over in arrival order
    QCOMPARE(socket.receiveStats().dropped(), quint64(0));
    qInfo("burst of %d datagrams read, receive buffer %d bytes", count, socket.receiveBufferSize());
}

// Every datagram sent is either handed out or counted as lost, whichever of the two bounds
// overflows: the kernel buffer (shrunk here, so the reader cannot keep up with large
// datagrams) or the datagrams held while no receive waits. The counts stay after close.
void TestUdpSocket::lostDatagramsAreCounted_data()
{
    QTest::addColumn<int>("receiveBuffer"); // 0: the socket's own large one
    QTest::addColumn<bool>("receiving");
    QTest::addColumn<bool>("byKernel"); // which count must show the loss
    QTest::newRow("kernel buffer full") << 4096 << true << true;
    QTest::newRow("held datagrams at their bound") << 0 << false << false;
}

void TestUdpSocket::lostDatagramsAreCounted()
{
    QFETCH(int, receiveBuffer);
    QFETCH(bool, receiving);
    QFETCH(bool, byKernel);
    Recorder rec;
    rec.keepReceiving(5000);
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(kLoopback)));
    if (receiveBuffer > 0)
        QVERIFY(socket.setReceiveBufferSize(receiveBuffer));
    if (receiving)
        socket.receiveWithTimeout(5000, 0);
    Peer peer;
    const QByteArray big(60000, 'b');
    // 16 MB of held datagrams is about 280 of these; the shrunk kernel buffer holds one.
    auto lostHere = [&] {
        const scoutrel::ReceiveStats now = socket.receiveStats();
        return byKernel ? now.kernelDrops : now.heldDrops;
    };
    // Counts each datagram sent, for the sum below. The loop looks for losses only between rounds
    // of 300, so it stops after the first round that shows one and after 20 rounds at the latest.
    int sent = 0;
    for (int round = 0; round < 20 && lostHere() == 0; ++round) {
        for (int i = 0; i < 300; ++i, ++sent)
            peer.sendTo(socket, big);
        // Gives the reader time to take in the round, so that the counts read after the loop are
        // settled; the final sum uses that one reading.
        QTest::qWait(50);
    }
    // Taken before the held datagrams are handed out. Nothing more is sent after this, so the
    // losses must not grow any further.
    const scoutrel::ReceiveStats lost = socket.receiveStats();
    QVERIFY2(lostHere() > 0, "nothing was lost: the bound was never reached");
    // With no receive queued until now, the datagrams were held. This one starts the chain, and
    // the handler queues the next receive at each event until all that was held is out.
    if (!receiving)
        socket.receiveWithTimeout(5000, 0);
    // With 300 sent and 20 lost, exactly 280 must be reported: fewer would be a loss nobody
    // counted, more a datagram counted twice.
    QTRY_COMPARE_WITH_TIMEOUT(quint64(rec.of(Event::Received).size()) + lost.dropped(),
                              quint64(sent), 5000);
    socket.close();
    QCOMPARE(socket.receiveStats().dropped(), lost.dropped());
    QCOMPARE(socket.receiveStats().receiveBuffer, lost.receiveBuffer);
}

void TestUdpSocket::receiveBufferIsEnlarged()
{
    // No delegate is needed, as this test waits for no event. Before the bind the reported size is
    // 0.
    UdpSocket socket(nullptr);
    QCOMPARE(socket.receiveBufferSize(), 0);
    QVERIFY(socket.bindToPort(0));
    const int cap = procInt("/proc/sys/net/core/rmem_max");
    QVERIFY(cap > 0);
    // Linux doubles what it grants; at least the system cap (or what was asked) is expected.
    const int expected = 2 * qMin(cap, UdpSocket::kWantedReceiveBuffer);
    QVERIFY2(socket.receiveBufferSize() >= expected,
             qPrintable(QStringLiteral("granted %1, expected at least %2")
                            .arg(socket.receiveBufferSize())
                            .arg(expected)));
    // A stock system's grant, as a benchmark asks for it.
    QVERIFY(socket.setReceiveBufferSize(212992));
    // The reported size is the doubled one, 2 * 212992, and it replaces what the bind had
    // obtained.
    QCOMPARE(socket.receiveStats().receiveBuffer, 425984);
}

// The reader thread ends with the socket while datagrams keep coming: nothing reaches the
// delegate after close, and destruction (also from inside a datagram's event) is clean.
void TestUdpSocket::closingWhileDatagramsPourIn()
{
    Peer peer;
    // Thirty lives give each of the three endings ten runs, since how the reader thread stands at
    // the end differs from run to run.
    for (int life = 0; life < 30; ++life) {
        Recorder rec;
        auto *socket = new UdpSocket(&rec);
        QVERIFY(socket->bindToAddress(QHostAddress(kLoopback)));
        const int endAfter = life % 3; // close, destroy, or destroy inside an event
        bool closed = false;
        rec.decide = [&](UdpSocket *s, const QByteArray &) {
            s->receiveWithTimeout(1000, 0);
            // The current datagram is already recorded, so this ends the socket inside its fifth
            // event. After the delete the handler touches only the test's own variables; the null
            // pointer tells the sending loop that the socket is gone.
            if (endAfter == 2 && rec.of(Event::Received).size() == 5) {
                delete s;
                socket = nullptr;
            }
            return true;
        };
        socket->receiveWithTimeout(1000, 0);
        // The pointer is checked on every pass because processEvents() may run the handler that
        // deletes the socket. The loop turns only every 50 datagrams, so a backlog is waiting
        // whenever it does.
        for (int i = 0; i < 200 && socket; ++i) {
            peer.sendTo(*socket, QByteArrayLiteral("flood"));
            if (i % 50 == 49)
                QCoreApplication::processEvents();
        }
        if (socket && endAfter == 0) {
            socket->close();
            closed = true;
        } else if (socket && endAfter == 1) {
            delete socket;
            socket = nullptr;
        }
        // The fifth event may not have come during the sending, so the test waits for it here.
        if (endAfter == 2)
            QTRY_VERIFY(socket == nullptr);
        // Datagrams may still be on their way at this point. The count must stay the same through
        // 20 more milliseconds of event loop.
        const qsizetype seen = rec.of(Event::Received).size();
        QTest::qWait(20);
        QVERIFY(closed || !socket);
        QCOMPARE(rec.of(Event::Received).size(), seen);
        if (endAfter == 2)
            QCOMPARE(seen, qsizetype(5));
        // Only the closed socket still exists here; after the other two endings the pointer is
        // null and this does nothing.
        delete socket;
    }
}

void TestUdpSocket::closeDropsQueuedOperations()
{
    Recorder rec;
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(kLoopback)));
    Peer peer;
    // Sets up work of each sort for close() to drop: a held datagram, two receives it could
    // complete or that could time out, and a send whose outcome has not been reported.
    peer.sendTo(socket, QByteArrayLiteral("held"));
    QTest::qWait(20);
    socket.receiveWithTimeout(30, 1);
    socket.receiveWithTimeout(30, 2);
    QVERIFY(socket.sendData(QByteArrayLiteral("x"), kLoopback, peer.socket.localPort(), 1000, 5));
    socket.close();
    // The second call must add nothing: a single Closed event is expected at the end.
    socket.close();
    QVERIFY(socket.isClosed());
    QVERIFY(!socket.sendData(QByteArrayLiteral("x"), kLoopback, peer.socket.localPort(), 1000, 6));
    // A receive queued after close must neither fail nor report. The 150 ms below outlast its 10
    // ms and the 30 + 30 ms of the two earlier receives.
    socket.receiveWithTimeout(10, 3);
    QTest::qWait(150);
    QCOMPARE(rec.events.size(), 1);
    QCOMPARE(rec.events.first().kind, Event::Closed);
    QCOMPARE(socket.localPort(), quint16(0));
}

void TestUdpSocket::sendRefusesBadInput_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QByteArray>("datagram");
    const QByteArray some = QByteArrayLiteral("abc");
    QTest::newRow("host name") << QStringLiteral("localhost") << some;
    QTest::newRow("empty host") << QString() << some;
    QTest::newRow("IPv6") << QStringLiteral("::1") << some;
    QTest::newRow("octet out of range") << QStringLiteral("10.0.0.300") << some;
    QTest::newRow("empty datagram") << kLoopback << QByteArray();
}

void TestUdpSocket::sendRefusesBadInput()
{
    QFETCH(QString, host);
    QFETCH(QByteArray, datagram);
    Recorder rec;
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(kLoopback)));
    // Bad input is refused by the return value alone. A false here means that no event follows for
    // this tag, so a caller must not wait for one.
    QVERIFY(!socket.sendData(datagram, host, 40000, 1000, 1));
    QTest::qWait(30);
    QVERIFY(rec.events.isEmpty());
}

void TestUdpSocket::bindsToTheGivenAddress()
{
    Recorder rec;
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(QStringLiteral("10.77.0.1")), 0));
    QCOMPARE(socket.localAddress(), QHostAddress(QStringLiteral("10.77.0.1")));
    QVERIFY(socket.localPort() != 0);
    QVERIFY(!socket.bindToPort(0)); // bound once, for good

    QUdpSocket far;
    QVERIFY(far.bind(QHostAddress::AnyIPv4, 0));
    QVERIFY(socket.sendData(QByteArrayLiteral("hi"), kLoopback, far.localPort(), 1000, 0));
    QTRY_VERIFY(far.hasPendingDatagrams());
    const QNetworkDatagram got = far.receiveDatagram();
    QCOMPARE(got.senderAddress(), QHostAddress(QStringLiteral("10.77.0.1")));
    QCOMPARE(quint16(got.senderPort()), socket.localPort());
}

void TestUdpSocket::bindFailureIsTheSendOutcome_data()
{
    QTest::addColumn<QHostAddress>("address");
    QTest::addColumn<int>("sockets");
    QTest::addColumn<int>("code");
    const QHostAddress loopback(kLoopback);
    // Code 1 goes with a well-formed IPv4 address this host does not have, however many sockets
    // are asked for. Code 2 goes with arguments that cannot be used: a null or IPv6 address, no
    // sockets, or one more than kMaxReceiveSockets.
    QTest::newRow("not a local address") << QHostAddress(QStringLiteral("10.99.0.1")) << 1 << 1;
    QTest::newRow("not a local address, several sockets")
        << QHostAddress(QStringLiteral("10.99.0.1")) << 4 << 1;
    QTest::newRow("no address") << QHostAddress() << 1 << 2;
    QTest::newRow("IPv6") << QHostAddress(QStringLiteral("::1")) << 1 << 2;
    QTest::newRow("no socket") << loopback << 0 << 2;
    QTest::newRow("more sockets than share a port")
        << loopback << UdpSocket::kMaxReceiveSockets + 1 << 2;
}

void TestUdpSocket::bindFailureIsTheSendOutcome()
{
    QFETCH(QHostAddress, address);
    QFETCH(int, sockets);
    QFETCH(int, code);
    Recorder rec;
    UdpSocket socket(&rec);
    QVERIFY(!socket.bindToAddress(address, 0, sockets));
    QCOMPARE(socket.localPort(), quint16(0));
    QUdpSocket far;
    QVERIFY(far.bind(QHostAddress(kLoopback), 0));
    // The send is taken on although the bind failed, and the bind's error arrives as this send's
    // failure. The socket must not quietly bind itself to another address to get the datagram out.
    QVERIFY(socket.sendData(QByteArrayLiteral("hi"), kLoopback, far.localPort(), 1000, 4));
    QTRY_COMPARE(rec.of(Event::SendFailed).size(), 1);
    const Event failed = rec.of(Event::SendFailed).first();
    QCOMPARE(failed.tag, 4L);
    QCOMPARE(failed.error.code, code);
    QVERIFY(!failed.error.description.isEmpty());
    QTest::qWait(30);
    QVERIFY(!far.hasPendingDatagrams()); // nothing went out from some other address
    QVERIFY(rec.of(Event::Sent).isEmpty());
}

// A bind that cannot start its reader (no descriptor left for the thread's stop signal, or
// for one of the sockets) fails with the system's reason and gives back what it took; a
// socket left deaf would otherwise never end its reader, and its destruction would hang.
void TestUdpSocket::bindFailsWhenNoDescriptorIsLeft_data()
{
    QTest::addColumn<int>("sockets");
    QTest::addColumn<int>("free"); // descriptors left to the bind
    QTest::addColumn<QString>("step");
    // Each socket takes one descriptor and the stop signal one more. One socket with one
    // descriptor left uses it up and finds none for the signal; three sockets with three left end
    // the same way.
    QTest::newRow("one socket, none for the stop signal")
        << 1 << 1 << QStringLiteral("stop signal");
    QTest::newRow("three sockets, none for the stop signal")
        << 3 << 3 << QStringLiteral("stop signal");
    // The first two sockets take both descriptors and the third cannot be opened, so the bind
    // fails a step earlier and must give back two.
    QTest::newRow("three sockets, the third missing")
        << 3 << 2 << QStringLiteral("Cannot open a socket");
}

void TestUdpSocket::bindFailsWhenNoDescriptorIsLeft()
{
    QFETCH(int, sockets);
    QFETCH(int, free);
    QFETCH(QString, step);
    Recorder rec;
    // On the heap so that the test can leave it undestroyed: if the bind wrongly succeeds, QFAIL
    // returns before the delete.
    auto *socket = new UdpSocket(&rec);
    bool bound = false;
    {
        // The block ends the shortage before the peer and the failed send below, which may need
        // descriptors of their own.
        DescriptorsExhausted exhausted(free);
        QVERIFY(exhausted.isValid());
        bound = socket->bindToAddress(QHostAddress(kLoopback), 0, sockets);
        if (!bound) // what a failed bind took is free again
            QCOMPARE(exhausted.takeBack(free), free);
    }
    if (bound) {
        // A reader that never started cannot be stopped: its destruction would not return.
        QFAIL("bound with no descriptor left for the reader");
    }
    QCOMPARE(socket->localPort(), quint16(0));
    Peer peer;
    QVERIFY(socket->sendData(QByteArrayLiteral("hi"), kLoopback, peer.socket.localPort(), 1000, 3));
    QTRY_COMPARE(rec.of(Event::SendFailed).size(), 1);
    const SocketError error = rec.of(Event::SendFailed).first().error;
    QCOMPARE(error.code, int(scoutrel::kUdpBadConfigError));
    QVERIFY2(error.description.contains(step), qPrintable(error.description));
    // The text must name the system's reason as well as the step, here the message for EMFILE, too
    // many open files.
    QVERIFY2(error.description.contains(QString::fromLocal8Bit(std::strerror(EMFILE))),
             qPrintable(error.description));
    delete socket;
    QVERIFY(peer.drain().isEmpty());
}

void TestUdpSocket::bindFailsWhenNoThreadCanStart()
{
    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_NPROC, &saved), 0);
    // Linux counts threads against this limit too, so a soft limit of 0 stops new ones. The hard
    // limit is kept so that the old value can be set again.
    rlimit none = saved;
    none.rlim_cur = 0;
    QCOMPARE(::setrlimit(RLIMIT_NPROC, &none), 0);
    // Tries a thread first, because a process with enough privileges is exempt from the limit. If
    // the thread starts, the shortage cannot be produced, the bind below is not attempted and the
    // test is skipped.
    bool threadStarted = true;
    try {
        std::thread([] {}).join();
    } catch (const std::system_error &) {
        threadStarted = false;
    }
    Recorder rec;
    UdpSocket socket(&rec);
    // The limit is restored right after the bind, before any check that could return early and
    // leave later tests unable to start their threads.
    const bool bound = !threadStarted && socket.bindToAddress(QHostAddress(kLoopback), 0, 2);
    ::setrlimit(RLIMIT_NPROC, &saved);
    if (threadStarted)
        QSKIP("this process starts threads whatever its limit (it has the system's rights)");
    QVERIFY(!bound);
    QVERIFY(socket.sendData(QByteArrayLiteral("hi"), kLoopback, 9, 1000, 1));
    QTRY_COMPARE(rec.of(Event::SendFailed).size(), 1);
    const QString why = rec.of(Event::SendFailed).first().error.description;
    QVERIFY2(why.contains(QStringLiteral("receive thread")), qPrintable(why));
    // EAGAIN is the error thread creation gives when the limit is reached, so its message must
    // appear in the reason.
    QVERIFY2(why.contains(QString::fromLocal8Bit(std::strerror(EAGAIN))), qPrintable(why));
}

// The sockets of one port: one port for all of them and nobody else, sends from it, and
// what arrives on any of them handed out whole and in the order it was sent.
void TestUdpSocket::socketsOfOnePortReadAsOne()
{
    Recorder rec;
    rec.keepReceiving(3000);
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(kLoopback), 0, 4));
    QVERIFY(socket.localPort() != 0);
    QCOMPARE(socket.receiveStats().sockets, 4);
    QUdpSocket intruder;
    // Four sockets share this port among themselves, yet an outsider asking for the same address
    // and port must be turned away.
    QVERIFY(!intruder.bind(QHostAddress(kLoopback), socket.localPort()));
    socket.receiveWithTimeout(3000, 0);

    Peer peer;
    const int count = 3000;
    QByteArray reply(342, 'r');
    for (int i = 0; i < count; ++i) {
        reply.replace(0, 4, QByteArray::number(i).rightJustified(4, '0'));
        peer.sendTo(socket, reply);
        // Every 500 datagrams the event loop gets 5 ms, so that what was read is handed on while
        // the burst continues.
        if (i % 500 == 499)
            QTest::qWait(5);
    }
    QTRY_COMPARE_WITH_TIMEOUT(rec.of(Event::Received).size(), count, 5000);
    const QList<Event> received = rec.of(Event::Received);
    // The numbers must run from 0 to 2999 without a gap, although neighbouring datagrams may have
    // come in on different sockets.
    for (int i = 0; i < count; ++i)
        QCOMPARE(received[i].datagram.left(4).toInt(), i);
    QCOMPARE(socket.receiveStats().dropped(), quint64(0));

    QVERIFY(
        socket.sendData(QByteArrayLiteral("back"), kLoopback, peer.socket.localPort(), 1000, 1));
    QTRY_COMPARE(rec.of(Event::Sent).size(), 1);
    QTRY_VERIFY(peer.socket.hasPendingDatagrams());
    // The reply comes from the shared port, whichever of the four sockets sent it.
    QCOMPARE(quint16(peer.socket.receiveDatagram().senderPort()), socket.localPort());
}

// One sender's burst is spread over the sockets of a port, not left to fill one of them:
// with buffers too small for the burst, the kernel drops on several sockets, and the
// socket counts the drops of all.
void TestUdpSocket::socketsOfOnePortShareTheLoad()
{
    Recorder rec;
    rec.keepReceiving(3000);
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToAddress(QHostAddress(kLoopback), 0, 4));
    QVERIFY(socket.setReceiveBufferSize(2048));
    socket.receiveWithTimeout(3000, 0);
    Peer peer;
    const QByteArray big(60000, 'b');
    // About 24 MB in all, far beyond four buffers this small, and sent without a turn of the event
    // loop.
    for (int i = 0; i < 400; ++i)
        peer.sendTo(socket, big);
    QTRY_VERIFY_WITH_TIMEOUT(socket.receiveStats().kernelDrops > 0, 5000);
    // Lets the last datagrams be read or dropped, so that the kernel's table and the socket's own
    // count, read one after the other below, agree.
    QTest::qWait(100);
    const QList<quint64> drops = kernelDropsByPort(socket.localPort());
    QCOMPARE(drops.size(), 4);
    quint64 sum = 0;
    QStringList perSocket;
    for (quint64 d : drops) {
        sum += d;
        perSocket.append(QString::number(d));
    }
    // Two sockets with drops are enough to show that the burst did not all go to one; an even
    // spread over the four is not required.
    QVERIFY2(std::count_if(drops.cbegin(), drops.cend(), [](quint64 d) { return d > 0; }) >= 2,
             qPrintable(QStringLiteral("drops per socket: %1").arg(perSocket.join(u' '))));
    QCOMPARE(socket.receiveStats().kernelDrops, sum);
    // If the kernel dropped 150 of the 400, the other 250 must all be reported: the sockets'
    // counts leave no datagram out.
    QTRY_COMPARE_WITH_TIMEOUT(quint64(rec.of(Event::Received).size()) + sum, quint64(400), 5000);
}

void TestUdpSocket::broadcastNeedsTheOption()
{
    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress::AnyIPv4, 0, QUdpSocket::ShareAddress));
    const QString broadcast = QStringLiteral("255.255.255.255");

    Recorder off;
    UdpSocket quiet(&off);
    // Broadcasting is on unless switched off, as the second socket shows by never asking for it.
    // The send is still accepted here; the system's refusal arrives as a SendFailed event.
    QVERIFY(quiet.enableBroadcast(false));
    QVERIFY(quiet.bindToPort(0));
    QVERIFY(quiet.sendData(QByteArrayLiteral("no"), broadcast, listener.localPort(), 1000, 1));
    QTRY_COMPARE(off.of(Event::SendFailed).size(), 1);
    QCOMPARE(off.of(Event::SendFailed).first().error.code, int(scoutrel::kUdpOtherError));

    Recorder on;
    UdpSocket loud(&on);
    QVERIFY(loud.bindToPort(0));
    QVERIFY(loud.sendData(QByteArrayLiteral("yes"), broadcast, listener.localPort(), 1000, 1));
    QTRY_COMPARE(on.of(Event::Sent).size(), 1);
    QTRY_VERIFY(listener.hasPendingDatagrams());
    QCOMPARE(listener.receiveDatagram().data(), QByteArrayLiteral("yes"));
}

// Datagrams to an address nobody answers for wait in the neighbour queue and keep the tiny
// send buffer full, so the next send cannot be handed to the kernel in time.
void TestUdpSocket::sendTimesOutWhenTheBufferStaysFull()
{
    Recorder rec;
    UdpSocket socket(&rec);
    QVERIFY(socket.bindToPort(0));
    // The system raises so small a request to its own minimum, so a datagram or two may still fit;
    // that is why the test does not fix which of the three sends fail.
    QVERIFY(socket.setSendBufferSize(1));
    // Off the local 10.77 range, reached over t0 by the default route.
    const QString nobody = QStringLiteral("10.99.0.99");
    const QByteArray datagram(1000, 'x');
    for (long tag = 1; tag <= 3; ++tag)
        QVERIFY(socket.sendData(datagram, nobody, 40000, 120, tag));
    // Each send ends in exactly one outcome, so sent and failed together make 3.
    QTRY_COMPARE(rec.of(Event::SendFailed).size() + rec.of(Event::Sent).size(), 3);
    const QList<Event> failed = rec.of(Event::SendFailed);
    QVERIFY(!failed.isEmpty());
    for (const Event &e : failed) {
        QCOMPARE(e.error.code, 4);
        // The clock has run since the Recorder was made, before the sends, so no time-out of 120
        // ms can show earlier than that; 5 ms are allowed for timer rounding.
        QVERIFY(e.atMs >= 115);
    }
    QCOMPARE(failed.last().tag, 3L); // sends keep their order
}

void TestUdpSocket::deletingTheSocketInsideAnEventIsSafe_data()
{
    QTest::addColumn<bool>("onReceive");
    QTest::newRow("in the datagram handler") << true;
    QTest::newRow("in the receive failure") << false;
}

void TestUdpSocket::deletingTheSocketInsideAnEventIsSafe()
{
    QFETCH(bool, onReceive);
    Recorder rec;
    auto *socket = new UdpSocket(&rec);
    QVERIFY(socket->bindToAddress(QHostAddress(kLoopback)));
    if (onReceive) {
        // Deletes through the pointer the event passes in and clears the test's own, which is what
        // the wait below looks for. The handler lives in the Recorder, so it survives the delete.
        rec.decide = [&socket](UdpSocket *s, const QByteArray &) {
            delete s;
            socket = nullptr;
            return true;
        };
    } else {
        rec.afterReceiveFailed = [&socket](UdpSocket *s) {
            delete s;
            socket = nullptr;
        };
    }
    // Leaves three receives queued when the first event deletes the socket. In the failure case
    // they would have run out at 40, 60 and 80 ms, well within the 100 ms waited below.
    for (int i = 0; i < 4; ++i)
        socket->receiveWithTimeout(onReceive ? 1000 : 20, i);
    Peer peer;
    if (onReceive) {
        peer.sendTo(*socket, QByteArrayLiteral("one"));
        // A second datagram is on its way when the first one's event deletes the socket, so that a
        // delivery loop which carried on would show.
        peer.sendTo(*socket, QByteArrayLiteral("two"));
    }
    QTRY_VERIFY(socket == nullptr);
    QTest::qWait(100);
    // Just the event that did the deleting: no second datagram, no further failure and no Closed
    // event either.
    QCOMPARE(rec.events.size(), 1);
}

QTEST_GUILESS_MAIN(TestUdpSocket)
#include "test_udp_socket.moc"
