// Recorders that a broadcast does not reach: one network beyond a router, and recorders on
// this computer's own cable at addresses outside its network. Inside the router variant of
// the test network (tests/netns/netns-run.sh, SCOUTREL_NETNS_ROUTER): 10.77.0.1/24 here, a
// router at 10.77.0.254 that also holds the recorders of this network, and 10.78.0.0/24
// behind it.
#include "CliRun.h"
#include "Simulator.h"
#include "support/NetnsGuard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

using scoutrel::test::CliRun;
using scoutrel::test::recorder;
using scoutrel::test::runCli;
using scoutrel::test::Simulator;

namespace {

constexpr int kT = 300;                      // the scaled receive time-out of these runs
const QString kScale = QStringLiteral("50"); // ms a second for the commands that configure

QStringList fast(QStringList arguments)
{
    return arguments << QStringLiteral("--receive-timeout-ms") << QString::number(kT);
}

QStringList scaled(QStringList arguments)
{
    return arguments << QStringLiteral("--time-scale-ms-per-second") << kScale;
}

QJsonObject on(QJsonObject object, const char *gateway)
{
    object.insert(QStringLiteral("gateway"), QString::fromLatin1(gateway));
    return object;
}

// This network's recorders answer in the router's namespace, the others beyond it.
QJsonObject lobby()
{
    return on(recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"),
                       QStringLiteral("00:11:22:33:44:55"), QStringLiteral("10.77.0.50"),
                       QStringLiteral("1")),
              "10.77.0.254");
}

QJsonObject yard()
{
    QJsonObject r = on(recorder(QStringLiteral("Yard"), QStringLiteral("XRV-4000"),
                                QStringLiteral("00:11:22:33:44:77"), QStringLiteral("10.78.0.50"),
                                QStringLiteral("1.5")),
                       "10.78.0.254");
    r.insert(QStringLiteral("password"), QStringLiteral("pw"));
    return r;
}

QJsonObject shed()
{
    return on(recorder(QStringLiteral("Shed"), QStringLiteral("XRV-2000"),
                       QStringLiteral("00:11:22:33:44:88"), QStringLiteral("10.78.0.51"),
                       QStringLiteral("1")),
              "10.78.0.254");
}

// The records of a search --json by name.
QHash<QString, QJsonObject> byName(const CliRun &run)
{
    QHash<QString, QJsonObject> found;
    for (const QJsonValue &value : QJsonDocument::fromJson(run.out).array())
        found.insert(value.toObject().value(QStringLiteral("name")).toString(), value.toObject());
    return found;
}

QList<QJsonObject> logOf(const Simulator &sim)
{
    QFile file(sim.logPath());
    QList<QJsonObject> lines;
    if (!file.open(QIODevice::ReadOnly))
        return lines;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (!line.isEmpty())
            lines.append(QJsonDocument::fromJson(line).object());
    }
    return lines;
}

QString describe(const CliRun &run)
{
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3")
        .arg(run.exitCode)
        .arg(QString::fromUtf8(run.out), QString::fromUtf8(run.err));
}

} // namespace

class TestCliTarget : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void broadcastStaysHere_targetCrossesTheRouter();
    void configurationByUnicastAcrossTheRouter();
    void recorderThatTakesConfigurationFromItsOwnNetworkOnly_data();
    void recorderThatTakesConfigurationFromItsOwnNetworkOnly();
    void addressesThatCannotBeSentTo();
    void offSubnetRecorderIsMarkedAndMovedToAFreeAddress();
    void recordersOnOneAddressAreMarked();
};

void TestCliTarget::initTestCase()
{
    scoutrel::test::requirePrivateNetworkNamespace();
    QVERIFY2(!qEnvironmentVariable("SCOUTREL_NETNS_ROUTER_NS").isEmpty() &&
                 !qEnvironmentVariable("SCOUTREL_NETNS_BEYOND").isEmpty(),
             "the test network has no router (SCOUTREL_NETNS_ROUTER)");
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI is not built");
    QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM is not built");
}

// The broadcast finds this network's recorder alone; --target finds those beyond the router,
// each answering what was sent to its own address, reached by unicast and outside the network
// of the interface it answered on.
void TestCliTarget::broadcastStaysHere_targetCrossesTheRouter()
{
    Simulator beyond;
    beyond.networkNamespace = qEnvironmentVariable("SCOUTREL_NETNS_BEYOND");
    QVERIFY2(beyond.start({yard(), shed()}, {QStringLiteral("--log"), beyond.logPath()}),
             qPrintable(beyond.error));
    Simulator here;
    here.networkNamespace = qEnvironmentVariable("SCOUTREL_NETNS_ROUTER_NS");
    QVERIFY2(here.start({lobby()}), qPrintable(here.error));

    const CliRun broadcast = runCli(fast({QStringLiteral("search"), QStringLiteral("--json")}));
    QVERIFY2(broadcast.exitCode == 0, qPrintable(describe(broadcast)));
    const QHash<QString, QJsonObject> local = byName(broadcast);
    QCOMPARE(local.keys(), QStringList{QStringLiteral("Lobby")});
    QCOMPARE(local[QStringLiteral("Lobby")].value(QStringLiteral("reached")).toString(),
             QStringLiteral("broadcast"));
    QCOMPARE(local[QStringLiteral("Lobby")].value(QStringLiteral("onLocalNetwork")),
             QJsonValue(true));
    QVERIFY(logOf(beyond).isEmpty()); // no broadcast crossed the router

    const CliRun unicast =
        runCli(fast({QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("--target"),
                     QStringLiteral("10.78.0.0/24")}));
    QVERIFY2(unicast.exitCode == 0, qPrintable(describe(unicast)));
    const QHash<QString, QJsonObject> far = byName(unicast);
    QStringList names = far.keys();
    names.sort();
    QCOMPARE(names, (QStringList{QStringLiteral("Shed"), QStringLiteral("Yard")}));
    for (const QJsonObject &record : far) {
        QCOMPARE(record.value(QStringLiteral("reached")).toString(), QStringLiteral("unicast"));
        QCOMPARE(record.value(QStringLiteral("onLocalNetwork")), QJsonValue(false));
        QCOMPARE(record.value(QStringLiteral("sharedAddress")), QJsonValue(false));
        QCOMPARE(record.value(QStringLiteral("interface")).toString(), QStringLiteral("t0"));
        QCOMPARE(record.value(QStringLiteral("localAddress")).toString(),
                 QStringLiteral("10.77.0.1"));
    }
    // Both requests went to each of the 254 host addresses once (those to 10.78.0.254 reach
    // the router itself); only the two held by a recorder were answered, each by its own.
    const QList<QJsonObject> requests = logOf(beyond);
    QCOMPARE(requests.size(), 2 * 253);
    int answered = 0;
    for (const QJsonObject &request : requests) {
        QCOMPARE(request.value(QStringLiteral("from")).toString().section(u':', 0, 0),
                 QStringLiteral("10.77.0.1"));
        answered += request.value(QStringLiteral("replies")).toInt();
    }
    QCOMPARE(answered, 3); // Yard (version 1.5) answers both forms, Shed the first
    // The sweep is paced at 250 addresses a second: 254 take about a second.
    QVERIFY2(unicast.elapsedMs >= 1000, qPrintable(QString::number(unicast.elapsedMs)));

    const CliRun table = runCli(
        fast({QStringLiteral("search"), QStringLiteral("--target"), QStringLiteral("10.78.0.50")}));
    QVERIFY2(table.exitCode == 0, qPrintable(describe(table)));
    const QStringList lines = QString::fromUtf8(table.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(QLatin1String("Yard")) &&
                 lines[1].endsWith(QLatin1String("reached by unicast")),
             qPrintable(lines[1]));
}

// Found by unicast, a recorder is configured by unicast: its check and its new settings cross
// the router (no broadcast does), and the search after the countdown looks at its new address.
void TestCliTarget::configurationByUnicastAcrossTheRouter()
{
    Simulator beyond;
    beyond.networkNamespace = qEnvironmentVariable("SCOUTREL_NETNS_BEYOND");
    QVERIFY2(
        beyond.start({yard(), shed()}, {QStringLiteral("--apply-delay-ms"), QStringLiteral("100")}),
        qPrintable(beyond.error));
    const QStringList target{QStringLiteral("--target"), QStringLiteral("10.78.0.50"),
                             QStringLiteral("--password-stdin")};
    QProcess verify;
    verify.start(qEnvironmentVariable("SCOUTREL_CLI"),
                 scaled(QStringList{QStringLiteral("verify"), QStringLiteral("00:11:22:33:44:77")} +
                        target));
    verify.write("pw\n");
    verify.closeWriteChannel();
    QVERIFY(verify.waitForFinished(20000));
    QVERIFY2(verify.exitCode() == 0, verify.readAllStandardError().constData());
    QVERIFY(verify.readAllStandardOutput().contains("Accepted"));

    QProcess setLan;
    setLan.start(qEnvironmentVariable("SCOUTREL_CLI"),
                 scaled(QStringList{QStringLiteral("set-lan"), QStringLiteral("00:11:22:33:44:77"),
                                    QStringLiteral("--ip"), QStringLiteral("10.78.0.60"),
                                    QStringLiteral("--netmask"), QStringLiteral("255.255.255.0"),
                                    QStringLiteral("--gateway"), QStringLiteral("10.78.0.254"),
                                    QStringLiteral("--wait")} +
                        target));
    setLan.write("pw\n");
    setLan.closeWriteChannel();
    QVERIFY(setLan.waitForFinished(30000));
    const QByteArray out = setLan.readAllStandardOutput();
    QVERIFY2(setLan.exitCode() == 0, (out + setLan.readAllStandardError()).constData());
    QVERIFY2(out.contains("Found at 10.78.0.60."), out.constData());
}

// A recorder that takes configuration from its own network alone leaves a request routed in
// from here unanswered; the command says why that may be.
void TestCliTarget::recorderThatTakesConfigurationFromItsOwnNetworkOnly_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("verify") << QStringList{QStringLiteral("verify")};
    QTest::newRow("set-lan") << QStringList{QStringLiteral("set-lan"), QStringLiteral("--dhcp")};
}

void TestCliTarget::recorderThatTakesConfigurationFromItsOwnNetworkOnly()
{
    QFETCH(QStringList, arguments);
    QJsonObject guarded = shed();
    guarded.insert(QStringLiteral("configFromOwnNetworkOnly"), true);
    Simulator beyond;
    beyond.networkNamespace = qEnvironmentVariable("SCOUTREL_NETNS_BEYOND");
    QVERIFY2(beyond.start({guarded}), qPrintable(beyond.error));
    arguments.insert(1, QStringLiteral("00:11:22:33:44:88"));
    const CliRun run =
        runCli(scaled(arguments << QStringLiteral("--target") << QStringLiteral("10.78.0.51")));
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    QVERIFY2(run.out.contains("The recorder could not be reached."), qPrintable(describe(run)));
    QVERIFY2(run.out.contains("The recorder was reached by unicast and did not answer: it may take "
                              "configuration only from its own network."),
             qPrintable(describe(run)));
}

// An address the requests cannot go to (this network's broadcast address, which a search of
// given addresses never sends to) is told, and the others are searched all the same; when it
// is the only one, the search fails at once.
void TestCliTarget::addressesThatCannotBeSentTo()
{
    Simulator beyond;
    beyond.networkNamespace = qEnvironmentVariable("SCOUTREL_NETNS_BEYOND");
    QVERIFY2(beyond.start({yard()}), qPrintable(beyond.error));
    const CliRun some = runCli(fast({QStringLiteral("search"), QStringLiteral("--json"),
                                     QStringLiteral("--target"), QStringLiteral("10.77.0.255"),
                                     QStringLiteral("--target"), QStringLiteral("10.78.0.50")}));
    QVERIFY2(some.exitCode == 0, qPrintable(describe(some)));
    QCOMPARE(byName(some).keys(), QStringList{QStringLiteral("Yard")});
    QVERIFY2(some.err.contains("warning: the search requests to 1 of the 2 addresses could not be "
                               "sent (the first: any address: Cannot send to 10.77.0.255:62976: "
                               "Permission denied)"),
             qPrintable(describe(some)));
    QCOMPARE(some.err.count("could not be sent"), 1); // said once, not once a pass

    const CliRun none = runCli(fast(
        {QStringLiteral("search"), QStringLiteral("--target"), QStringLiteral("10.77.0.255")}));
    QVERIFY2(none.exitCode == 2, qPrintable(describe(none)));
    QVERIFY2(none.err.contains("the search failed: any address: Cannot send to 10.77.0.255:62976"),
             qPrintable(describe(none)));
    QVERIFY2(none.elapsedMs < 2 * kT, qPrintable(QString::number(none.elapsedMs)));
}

// A recorder on its factory address on this computer's cable answers the broadcast but lies
// outside the network: marked, and moved to the lowest free address of the network (not this
// computer's, not another recorder's, not the router's), by broadcast, without touching this
// computer's address. Found there, it is on the network.
void TestCliTarget::offSubnetRecorderIsMarkedAndMovedToAFreeAddress()
{
    QJsonObject factory = on(recorder(QStringLiteral("Factory"), QStringLiteral("XRV-2000"),
                                      QStringLiteral("00:11:22:33:44:99"),
                                      QStringLiteral("192.168.1.108"), QStringLiteral("1")),
                             "192.168.1.1");
    QJsonObject second = on(recorder(QStringLiteral("Second"), QStringLiteral("XRV-2000"),
                                     QStringLiteral("00:11:22:33:44:aa"),
                                     QStringLiteral("10.77.0.2"), QStringLiteral("1.5")),
                            "10.77.0.254");
    Simulator here;
    here.networkNamespace = qEnvironmentVariable("SCOUTREL_NETNS_ROUTER_NS");
    QVERIFY2(
        here.start({factory, second}, {QStringLiteral("--apply-delay-ms"), QStringLiteral("100")}),
        qPrintable(here.error));

    const CliRun before = runCli(fast({QStringLiteral("search"), QStringLiteral("--json")}));
    QVERIFY2(before.exitCode == 0, qPrintable(describe(before)));
    QCOMPARE(byName(before)[QStringLiteral("Factory")].value(QStringLiteral("onLocalNetwork")),
             QJsonValue(false));
    QCOMPARE(byName(before)[QStringLiteral("Factory")].value(QStringLiteral("reached")).toString(),
             QStringLiteral("broadcast"));
    QCOMPARE(byName(before)[QStringLiteral("Second")].value(QStringLiteral("onLocalNetwork")),
             QJsonValue(true));
    const CliRun table = runCli(fast({QStringLiteral("search")}));
    QVERIFY2(QString::fromUtf8(table.out).contains(QRegularExpression(
                 QStringLiteral("Factory .*not reachable from this computer\\n"))),
             table.out.constData());

    const CliRun moved =
        runCli(scaled({QStringLiteral("set-lan"), QStringLiteral("00:11:22:33:44:99"),
                       QStringLiteral("--free-address"), QStringLiteral("--wait")}),
               60000);
    QVERIFY2(moved.exitCode == 0, qPrintable(describe(moved)));
    // 10.77.0.1 is this computer, .2 the second recorder; the router is the gateway.
    QVERIFY2(moved.out.contains("Free address on t0: 10.77.0.3, netmask 255.255.255.0, gateway "
                                "10.77.0.254\n"),
             qPrintable(describe(moved)));
    QVERIFY2(moved.out.contains("Found at 10.77.0.3."), qPrintable(describe(moved)));

    const CliRun after = runCli(fast({QStringLiteral("search"), QStringLiteral("--json")}));
    const QJsonObject now = byName(after)[QStringLiteral("Factory")];
    QCOMPARE(now.value(QStringLiteral("ip")).toString(), QStringLiteral("10.77.0.3"));
    QCOMPARE(now.value(QStringLiteral("gateway")).toString(), QStringLiteral("10.77.0.254"));
    QCOMPARE(now.value(QStringLiteral("onLocalNetwork")), QJsonValue(true));

    // A recorder reached by unicast is not moved into this network: it lies beyond the router.
    Simulator beyond;
    beyond.networkNamespace = qEnvironmentVariable("SCOUTREL_NETNS_BEYOND");
    QVERIFY2(beyond.start({shed()}), qPrintable(beyond.error));
    const CliRun refused =
        runCli(scaled({QStringLiteral("set-lan"), QStringLiteral("00:11:22:33:44:88"),
                       QStringLiteral("--free-address"), QStringLiteral("--target"),
                       QStringLiteral("10.78.0.51")}));
    QVERIFY2(refused.exitCode == 2, qPrintable(describe(refused)));
    QVERIFY2(refused.err.contains("reached by unicast: its network lies beyond a router"),
             qPrintable(describe(refused)));
}

void TestCliTarget::recordersOnOneAddressAreMarked()
{
    QJsonObject twin = lobby();
    twin.insert(QStringLiteral("name"), QStringLiteral("Twin"));
    twin.insert(QStringLiteral("mac"), QStringLiteral("00:11:22:33:44:56"));
    Simulator here;
    here.networkNamespace = qEnvironmentVariable("SCOUTREL_NETNS_ROUTER_NS");
    QVERIFY2(here.start({lobby(), twin}), qPrintable(here.error));
    const CliRun run = runCli(fast({QStringLiteral("search"), QStringLiteral("--json")}));
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QHash<QString, QJsonObject> found = byName(run);
    QCOMPARE(found.size(), 2);
    for (const QJsonObject &record : found)
        QCOMPARE(record.value(QStringLiteral("sharedAddress")), QJsonValue(true));
    const CliRun table = runCli(fast({QStringLiteral("search")}));
    QCOMPARE(table.out.count("  address shared\n"), 2);
}

QTEST_GUILESS_MAIN(TestCliTarget)
#include "test_cli_target.moc"
