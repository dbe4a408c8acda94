// Our sockets' events during a modal hold: none reaches a delegate while a hold is on; once
// the outermost hold ends they all come, in the order they came due. On loopback inside the
// private test network.
#include "platform/EventHold.h"
#include "platform/UdpSocket.h"
#include "support/NetnsGuard.h"

#include <QTest>
#include <QUdpSocket>

#include <functional>
#include <memory>

using scoutrel::EventHold;
using scoutrel::UdpSocket;

namespace {

const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));

// Each event as a line ("sent 7", "got a 1", "failed 1 5", "closed"), with what the delegate
// does on a datagram, and whether a hold was on when it came.
class Log : public scoutrel::UdpSocketDelegate {
public:
    QStringList lines;
    bool duringHold = false;
    bool accept = true;
    std::function<void(const QByteArray &)> onDatagram;

    bool udpSocketDidReceive(UdpSocket *, const QByteArray &datagram, long tag,
                             const QHostAddress &, quint16) override
    {
        note(QStringLiteral("got %1 %2").arg(QString::fromLatin1(datagram)).arg(tag));
        if (onDatagram)
            onDatagram(datagram);
        return accept;
    }
    void udpSocketReceiveDidFail(UdpSocket *, long tag, const SocketError &error) override
    {
        note(QStringLiteral("failed %1 %2").arg(tag).arg(error.code));
    }
    void udpSocketDidSend(UdpSocket *, long tag) override
    {
        note(QStringLiteral("sent %1").arg(tag));
    }
    void udpSocketDidClose(UdpSocket *) override { note(QStringLiteral("closed")); }

private:
    void note(const QString &line)
    {
        duringHold = duringHold || holding;
        lines << line;
    }

public:
    static inline bool holding = false; // the test's own view of its holds
};

struct Endpoint {
    Log log;
    std::unique_ptr<UdpSocket> socket = std::make_unique<UdpSocket>(&log);
    bool bound = socket->bindToAddress(kLoopback, 0);
};

void sendTo(const UdpSocket &to, const QByteArray &datagram)
{
    static QUdpSocket peer;
    peer.writeDatagram(datagram, kLoopback, to.localPort());
}

// The event loop turns for `ms` under a hold, as it does while a dialog is open.
void runUnderHold(int ms, const std::function<void()> &during = {})
{
    EventHold::Scope hold;
    Log::holding = true;
    if (during)
        during();
    QTest::qWait(ms);
    Log::holding = false;
}

} // namespace

class TestEventHold : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void eventsWaitForTheHoldAndComeInOrder()
    {
        Endpoint e;
        QVERIFY(e.bound);
        for (long tag = 1; tag <= 4; ++tag)
            e.socket->receiveWithTimeout(-1, tag);
        runUnderHold(300, [&] {
            QVERIFY(e.socket->sendData("out", kLoopback.toString(), e.socket->localPort() + 1, 1000,
                                       7));
            for (const char *datagram : {"a", "b", "c"})
                sendTo(*e.socket, datagram);
        });
        QVERIFY2(e.log.lines.isEmpty(), qPrintable(e.log.lines.join(u',')));
        QTRY_COMPARE(e.log.lines.size(), 4);
        sendTo(*e.socket, "d");
        QTRY_COMPARE(e.log.lines.size(), 5);
        QCOMPARE(e.log.lines, (QStringList{QStringLiteral("sent 7"), QStringLiteral("got a 1"),
                                           QStringLiteral("got b 2"), QStringLiteral("got c 3"),
                                           QStringLiteral("got d 4")}));
        QVERIFY(!e.log.duringHold);
    }

    // A receive's time-out that runs out during the hold waits with the datagrams: it fails
    // the receive only if no datagram that came before it completed that receive.
    void timeOutDueDuringTheHold_data()
    {
        QTest::addColumn<bool>("datagramFirst");
        QTest::addColumn<QStringList>("after");
        QTest::newRow("nothing came") << false << QStringList{QStringLiteral("failed 1 5")};
        // The next receive waits without a limit: a stale time-out must not fail it.
        QTest::newRow("a datagram came first") << true << QStringList{QStringLiteral("got a 1")};
    }
    void timeOutDueDuringTheHold()
    {
        QFETCH(bool, datagramFirst);
        QFETCH(QStringList, after);
        Endpoint e;
        QVERIFY(e.bound);
        e.socket->receiveWithTimeout(100, 1);
        e.socket->receiveWithTimeout(-1, 2);
        runUnderHold(400, [&] {
            if (datagramFirst)
                sendTo(*e.socket, "a");
        });
        QVERIFY(e.log.lines.isEmpty());
        QTRY_COMPARE(e.log.lines.size(), after.size());
        QTest::qWait(100);
        QCOMPARE(e.log.lines, after);
    }

    void nestedHoldsWaitForTheOutermost()
    {
        Endpoint e;
        QVERIFY(e.bound);
        e.socket->receiveWithTimeout(-1, 1);
        runUnderHold(100, [&] {
            sendTo(*e.socket, "a");
            runUnderHold(100);
            Log::holding = true; // the outer hold is still on
        });
        QTRY_COMPARE(e.log.lines, QStringList{QStringLiteral("got a 1")});
        QVERIFY(!e.log.duringHold);
    }

    // An event let through may run a modal run of its own: what still waited, waits for that
    // run's end too, and then comes in its order.
    void eventThatOpensAHoldKeepsTheRestWaiting()
    {
        Endpoint first, second;
        QVERIFY(first.bound && second.bound);
        first.socket->receiveWithTimeout(-1, 1);
        second.socket->receiveWithTimeout(-1, 1);
        second.socket->receiveWithTimeout(-1, 2);
        first.log.onDatagram = [](const QByteArray &) { runUnderHold(200); };
        runUnderHold(200, [&] {
            sendTo(*first.socket, "a");
            QTest::qWait(50);
            sendTo(*second.socket, "b");
        });
        QTRY_COMPARE(second.log.lines, QStringList{QStringLiteral("got b 1")});
        QCOMPARE(first.log.lines, QStringList{QStringLiteral("got a 1")});
        QVERIFY(!second.log.duringHold);
        // And the hold is over for good: the next datagram comes at once.
        sendTo(*second.socket, "c");
        QTRY_COMPARE(second.log.lines.size(), 2);
    }

    void eventsOfASocketDestroyedDuringTheHoldAreDropped()
    {
        Endpoint gone, kept;
        QVERIFY(gone.bound && kept.bound);
        gone.socket->receiveWithTimeout(-1, 1);
        kept.socket->receiveWithTimeout(-1, 1);
        runUnderHold(200, [&] {
            sendTo(*gone.socket, "a");
            sendTo(*kept.socket, "b");
            gone.socket->close();
            QTest::qWait(100);
            gone.socket.reset();
        });
        QTRY_COMPARE(kept.log.lines, QStringList{QStringLiteral("got b 1")});
        QTest::qWait(50);
        QCOMPARE(gone.log.lines, QStringList());
    }
};

QTEST_GUILESS_MAIN(TestEventHold)
#include "test_event_hold.moc"
