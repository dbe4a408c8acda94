// The simulator's own check of where it runs, against the kernel: the test namespace reads as
// closed, and so does one with a veth into another closed namespace; once a link that could
// lead off the machine is up one namespace on (still a private one, so nothing leaves the
// machine even so), the simulator refuses to start, except on a loopback address.
#include "SimNetworkScope.h"
#include "sim/SimPeer.h"
#include "sim/SimTestFrames.h"
#include "support/NetnsGuard.h"

#include <QTcpSocket>
#include <QTest>

using namespace scoutrel::simtest;

namespace {

const QByteArray kRecorders = R"({"recorders": [
  {"name": "Lobby", "model": "XRV-2000", "mac": "00:11:22:33:44:55", "ip": "10.77.0.50",
   "netmask": "255.255.255.0", "gateway": "10.77.0.1", "httpPort": 80, "version": "1"}
]})";

QStringList leavingHere()
{
    QString why;
    const auto links = scoutrel::sim::readNetworkLinks(&why);
    if (!links)
        return {why};
    return scoutrel::sim::linksLeavingNamespace(*links, [](int id) {
        QString unread;
        return scoutrel::sim::readNetworkLinks(&unread, id);
    });
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, arguments);
    return process.waitForFinished(5000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

class TestSimNamespace : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void testNamespace_readsAsClosed();
    void vethIntoClosedNamespace_starts();
    void openNamespace_answersOnLoopbackAlone();
    void cleanupTestCase();

private:
    bool vethInto(QProcess &side, const QString &name);

    QProcess m_closedSide; // each holds a namespace of its own open
    QProcess m_openSide;
};

void TestSimNamespace::initTestCase()
{
    scoutrel::test::requirePrivateNetworkNamespace();
}

void TestSimNamespace::testNamespace_readsAsClosed()
{
    QString why;
    const auto links = scoutrel::sim::readNetworkLinks(&why);
    QVERIFY2(links, qPrintable(why));
    QHash<QString, scoutrel::sim::NetworkLink> byName;
    for (const auto &link : *links)
        byName.insert(link.name, link);
    QVERIFY(byName.value(QStringLiteral("lo")).loopback);
    const auto t0 = byName.value(QStringLiteral("t0"));
    const auto t1 = byName.value(QStringLiteral("t1"));
    QCOMPARE(t0.kind, QStringLiteral("veth"));
    QVERIFY(t0.up && !t0.peerNamespace);
    QCOMPARE(t0.peerIndex, t1.index);
    QCOMPARE(t1.peerIndex, t0.index);
    QCOMPARE(leavingHere(), QStringList{});

    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders, {QStringLiteral("--no-http")}), qPrintable(sim.error));
}

bool TestSimNamespace::vethInto(QProcess &side, const QString &name)
{
    return run(QStringLiteral("ip"),
               {QStringLiteral("link"), QStringLiteral("add"), name + u'0', QStringLiteral("type"),
                QStringLiteral("veth"), QStringLiteral("peer"), QStringLiteral("name"), name + u'1',
                QStringLiteral("netns"), QString::number(side.processId())}) &&
           run(QStringLiteral("ip"),
               {QStringLiteral("link"), QStringLiteral("set"), name + u'0', QStringLiteral("up")});
}

// A veth into a namespace of its own, as the two-network tests have for each network, leaves
// the namespace closed: the simulator starts.
void TestSimNamespace::vethIntoClosedNamespace_starts()
{
    m_closedSide.start(QStringLiteral("unshare"),
                       {QStringLiteral("--net"), QStringLiteral("sleep"), QStringLiteral("60")});
    QVERIFY(m_closedSide.waitForStarted(5000));
    QTest::qWait(200); // until sleep runs in its namespace
    QVERIFY(vethInto(m_closedSide, QStringLiteral("v")));
    QCOMPARE(leavingHere(), QStringList{});
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders, {QStringLiteral("--no-http")}), qPrintable(sim.error));
}

// One namespace further on, something other than a veth is up: packets could leave there.
void TestSimNamespace::openNamespace_answersOnLoopbackAlone()
{
    // A bridge where the kernel has them, else another kind of link that is no veth.
    m_openSide.start(QStringLiteral("unshare"),
                     {QStringLiteral("--net"), QStringLiteral("sh"), QStringLiteral("-c"),
                      QStringLiteral("{ ip link add x9 type bridge || ip link add x9 type ifb || "
                                     "ip tuntap add dev x9 mode tap; } 2>/dev/null && "
                                     "ip link set x9 up && exec sleep 60")});
    QVERIFY(m_openSide.waitForStarted(5000));
    QTest::qWait(200);
    if (m_openSide.state() == QProcess::NotRunning)
        QSKIP("this kernel makes no bridge, ifb or tap link in a namespace");
    QVERIFY(vethInto(m_openSide, QStringLiteral("w")));
    QCOMPARE(leavingHere(), QStringList{QStringLiteral("x9 beyond w0")});

    const QList<QStringList> refused{
        {},
        {QStringLiteral("--listen-address"), QStringLiteral("10.77.0.1")},
    };
    for (const QStringList &options : refused) {
        scoutrel::test::Simulator sim;
        sim.forwardStandardError = false;
        QVERIFY2(!sim.start(kRecorders, options), sim.readyLine.constData());
        if (sim.process.state() != QProcess::NotRunning)
            QVERIFY(sim.process.waitForFinished(5000));
        QCOMPARE(sim.process.exitCode(), 1);
        const QByteArray said = sim.standardError + sim.process.readAllStandardError();
        QVERIFY2(said.contains("refusing to answer") && said.contains("x9 beyond w0"),
                 said.constData());
    }

    scoutrel::test::Simulator sim;
    QVERIFY2(
        sim.start(kRecorders, {QStringLiteral("--listen-address"), QStringLiteral("127.0.0.1")}),
        qPrintable(sim.error));
    Client client;
    // A broadcast reaches no socket bound to loopback; a request to it is answered.
    client.send(kSearchV1);
    QCOMPARE(client.collect(300).size(), 0);
    QCOMPARE(client.socket.writeDatagram(kSearchV1, QHostAddress::LocalHost, 62976),
             qint64(kSearchV1.size()));
    const QList<QNetworkDatagram> replies = client.collect(1000, 1);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().data().size(), 334);
    // The recorder's HTTP side would listen at 10.77.0.50, which is no loopback address.
    QTcpSocket http;
    http.connectToHost(QStringLiteral("10.77.0.50"), 80);
    QVERIFY(!http.waitForConnected(1000));
}

void TestSimNamespace::cleanupTestCase()
{
    for (QProcess *side : {&m_closedSide, &m_openSide}) {
        side->kill();
        side->waitForFinished(2000);
    }
}

QTEST_MAIN(TestSimNamespace)
#include "test_sim_namespace.moc"
