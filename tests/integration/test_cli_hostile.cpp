// scoutrel-cli against a recorder and a hostile neighbour that answers first in its name, or
// floods its searches, inside the private test network.
#include "CliRun.h"
#include "HostileSender.h"
#include "SearchFlooder.h"
#include "Simulator.h"
#include "flow/SearchWarnings.h"
#include "support/HMLocalization.h"
#include "support/NetnsGuard.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using scoutrel::test::HostileSender;
using scoutrel::test::Simulator;

namespace {

const QString kMac = QStringLiteral("00:11:22:33:44:55");
const QString kRecorderIp = QStringLiteral("10.77.0.50");

int requestsLogged(const QString &logPath, int op)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        count += entry.value(QStringLiteral("op")).toInt() == op ? 1 : 0;
    }
    return count;
}

} // namespace

class TestCliHostile : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void forgedAnswers_neverPassForTheRecorders_data();
    void forgedAnswers_neverPassForTheRecorders();
    void searchFlood_isToldAndNoSweepWorksThroughIt_data();
    void searchFlood_isToldAndNoSweepWorksThroughIt();
};

void TestCliHostile::initTestCase()
{
    scoutrel::test::requirePrivateNetworkNamespace();
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI not set");
    QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM not set");
}

void TestCliHostile::forgedAnswers_neverPassForTheRecorders_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("forgerAddress");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");

    const QString refused = QStringLiteral("The user name or password was refused. Try again.");
    const QString disagree = QStringLiteral("disagree");
    // The recorder refuses the default credentials; the forger accepts them first.
    QTest::newRow("set-lan, v1, forger on another host")
        << QStringLiteral("set-lan") << QStringLiteral("1") << QStringLiteral("10.77.0.99") << 3
        << refused;
    QTest::newRow("set-lan, v1.5, forger on another host")
        << QStringLiteral("set-lan") << QStringLiteral("1.5") << QStringLiteral("10.77.0.99") << 3
        << refused;
    QTest::newRow("verify, v1, forger on another host")
        << QStringLiteral("verify") << QStringLiteral("1") << QStringLiteral("10.77.0.99") << 3
        << refused;
    // A forger that sends from the recorder's own address is heard, and contradicted.
    QTest::newRow("set-lan, v1, forger with the recorder's address")
        << QStringLiteral("set-lan") << QStringLiteral("1") << kRecorderIp << 2 << disagree;
    QTest::newRow("verify, v1.5, forger with the recorder's address")
        << QStringLiteral("verify") << QStringLiteral("1.5") << kRecorderIp << 2 << disagree;
}

void TestCliHostile::forgedAnswers_neverPassForTheRecorders()
{
    QFETCH(QString, command);
    QFETCH(QString, version);
    QFETCH(QString, forgerAddress);
    QFETCH(int, exitCode);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    QJsonObject lobby = scoutrel::test::recorder(
        QStringLiteral("Lobby"), QStringLiteral("XRV-2000"), kMac, kRecorderIp, version);
    lobby.insert(QStringLiteral("password"), QStringLiteral("s3cret"));
    Simulator sim;
    // The recorder's own answer comes 100 ms after the request; the forger's at once.
    QVERIFY2(sim.start({lobby}, {QStringLiteral("--reply-delay-ms"), QStringLiteral("100"),
                                 QStringLiteral("--apply-delay-ms"), QStringLiteral("100"),
                                 QStringLiteral("--log"), logPath}),
             qPrintable(sim.error));
    HostileSender forger{QHostAddress(forgerAddress), 0};
    QVERIFY(forger.isListening());

    QStringList arguments{command, kMac, QStringLiteral("--time-scale-ms-per-second"),
                          QStringLiteral("50")};
    if (command == QLatin1String("set-lan"))
        arguments << QStringLiteral("--ip") << QStringLiteral("10.77.0.97")
                  << QStringLiteral("--netmask") << QStringLiteral("255.255.255.0")
                  << QStringLiteral("--gateway") << QStringLiteral("10.77.0.1");
    const scoutrel::test::CliRun run = scoutrel::test::runCli(arguments);
    const QString all = QString::fromUtf8(run.out + run.err);
    const QString describe = QStringLiteral("exit %1: %2").arg(run.exitCode).arg(all);

    QVERIFY2(forger.answersSent() >= 1, "the forger never answered");
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe));
    QVERIFY2(all.contains(message), qPrintable(describe));
    QVERIFY2(!all.contains(QStringLiteral("accepted")), qPrintable(describe));
    QVERIFY2(!all.contains(QStringLiteral("Accepted")), qPrintable(describe));
    // The forged acceptance never led to a settings request.
    QCOMPARE(requestsLogged(logPath, 162), 0);
}

void TestCliHostile::searchFlood_isToldAndNoSweepWorksThroughIt_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("asksRecorders");
    QTest::addColumn<bool>("boundMet"); // the pass meets its time bound
    QTest::newRow("cloud-status of all found")
        << QStringList{QStringLiteral("cloud-status")} << 2 << false << true;
    // A lookup of recorders it names ends as soon as they have answered: the flood after them
    // is not waited for, and what it forges is no reason to stop.
    QTest::newRow("cloud-status of one MAC")
        << QStringList{QStringLiteral("cloud-status"), kMac} << 0 << true << false;
    QTest::newRow("portal-info") << QStringList{QStringLiteral("portal-info"), kMac} << 0 << true
                                 << false;
}

// The search meets its time bound under a flood: every command that searches says so, as
// `search` does, and no sweep works through what the flood left.
void TestCliHostile::searchFlood_isToldAndNoSweepWorksThroughIt()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(bool, asksRecorders);
    QFETCH(bool, boundMet);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    Simulator sim;
    QVERIFY2(
        sim.start({scoutrel::test::recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"),
                                            kMac, kRecorderIp, QStringLiteral("1"))},
                  {QStringLiteral("--log"), logPath}),
        qPrintable(sim.error));
    // At 50 ms a second the pass's bound is 1.5 s; the flood lasts longer.
    scoutrel::test::SearchFlooder flood(std::chrono::milliseconds(2500));
    QVERIFY(flood.isListening());
    const scoutrel::test::CliRun run =
        scoutrel::test::runCli(arguments + QStringList{QStringLiteral("--time-scale-ms-per-second"),
                                                       QStringLiteral("50")});
    const QString describe = QStringLiteral("exit %1: %2%3")
                                 .arg(run.exitCode)
                                 .arg(QString::fromUtf8(run.out), QString::fromUtf8(run.err));
    if (boundMet)
        QVERIFY2(flood.repliesSent() > 100, qPrintable(describe));
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe));
    // The same text that `search` and the window show for a pass cut at its time bound.
    HMLocalization::sharedInstance()->setLanguage(QStringLiteral("en"));
    SearchDevice::PassReport cut;
    cut.bound = SearchDevice::Bound::TimeLimit;
    scoutrel::Timing scaled;
    scaled.searchPassLimitMs = 1500;
    const QStringList warnings = scoutrel::searchWarnings(cut, scaled);
    QCOMPARE(warnings.size(), 1);
    QCOMPARE(run.err.contains((QStringLiteral(": warning: ") + warnings.first()).toUtf8()),
             boundMet);
    int httpRequests = 0;
    QFile log(logPath);
    QVERIFY(log.open(QIODevice::ReadOnly));
    for (const QByteArray &line : log.readAll().split('\n'))
        httpRequests +=
            QJsonDocument::fromJson(line).object().value(QStringLiteral("http")).toBool();
    QCOMPARE(httpRequests > 0, asksRecorders);
    if (!asksRecorders)
        QVERIFY2(run.err.contains("no recorder was asked"), qPrintable(describe));
}

QTEST_GUILESS_MAIN(TestCliHostile)
#include "test_cli_hostile.moc"
