// What monitoring reads of scoutrel-cli, against scoutrel-sim in the private test network:
// check's line and exit codes, and the files for Prometheus' textfile collector.
#include "CliRun.h"
#include "Simulator.h"
#include "support/NetnsGuard.h"
#include "support/PrometheusParser.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using scoutrel::test::CliRun;
using scoutrel::test::parsePrometheus;
using scoutrel::test::PrometheusSample;
using scoutrel::test::recorder;
using scoutrel::test::runCli;
using scoutrel::test::Simulator;

namespace {

// Used twice: as the command's receive timeout, and as the least time a search may report. 200 ms
// becomes 0.2 seconds in searchFileParsedBack().
constexpr int kT = 200;
const QString kLobby = QStringLiteral("00:11:22:33:44:55");
const QString kYard = QStringLiteral("00:11:22:33:44:66");
const QString kGone = QStringLiteral("00:11:22:33:44:99");

QStringList fast(QStringList arguments)
{
    return arguments << QStringLiteral("--receive-timeout-ms") << QString::number(kT);
}

// Lobby is at index 0, and tests that want only one recorder take that element. The name can be
// replaced to see how odd characters get through.
QJsonArray lobbyAndYard(const QString &lobbyName = QStringLiteral("Lobby"))
{
    return {recorder(lobbyName, QStringLiteral("XRV-2000"), kLobby, QStringLiteral("10.77.0.50"),
                     QStringLiteral("1.5")),
            recorder(QStringLiteral("Yard"), QStringLiteral("XRV-1"), kYard,
                     QStringLiteral("10.77.0.51"), QStringLiteral("1"))};
}

// ok is set to false before the file is opened, so an unreadable file and a failed parse look
// alike to the caller. Check ok before using the list: an empty list alone does not tell a failure
// from a file without samples.
QList<PrometheusSample> readMetrics(const QString &path, bool *ok)
{
    QFile file(path);
    *ok = false;
    return file.open(QIODevice::ReadOnly) ? parsePrometheus(file.readAll(), ok)
                                          : QList<PrometheusSample>{};
}

// Returns the first sample with this name, and with this MAC if one is given; leave the MAC out
// for metrics that are not about one recorder. The pointer leads into the caller's list, so it
// holds only as long as that list is neither changed nor destroyed. It is null when nothing
// matches.
const PrometheusSample *sample(const QList<PrometheusSample> &samples, const QString &name,
                               const QString &mac = QString())
{
    // The loop variable has to be a reference: the address of a copy would be dead as soon as the
    // function returned.
    for (const PrometheusSample &s : samples) {
        if (s.name == name && (mac.isEmpty() || s.labels.value(QStringLiteral("mac")) == mac))
            return &s;
    }
    return nullptr;
}

} // namespace

// m_files lasts as long as the test object and is shared by all its tests, so each kind of file
// has a name of its own. Unlike the known recorders, its contents are not cleared between tests.
class TestCliMonitoring : public QObject {
    Q_OBJECT
    QTemporaryDir m_files;

    // Opening for writing empties an existing file, so each row's plan fully replaces the one
    // before it. The file is closed on return, before the command reads it.
    QString file(const QString &name, const QByteArray &content)
    {
        const QString path = m_files.filePath(name);
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(content);
        return path;
    }

private slots:
    void initTestCase()
    {
        scoutrel::test::requirePrivateNetworkNamespace();
        QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI is not built");
        QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM is not built");
        QVERIFY(m_files.isValid());
    }
    // Forgets the known recorders before each test and each row. In checkStates() the name Yard
    // can therefore come only from what that same run heard, not from an earlier row.
    void init()
    {
        QDir(qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Scoutrel"))
            .removeRecursively();
    }

    // The exit code is the state Nagios, Icinga and Zabbix read; the one line says why.
    void checkStates_data()
    {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("line"); // the start of it
        const QByteArray header = "mac,name,dhcp,ip,netmask,gateway\n";
        // Agrees with the simulated Lobby in all its address fields, so on its own it never causes
        // a warning.
        const QByteArray lobby = "00:11:22:33:44:55,Lobby,0,10.77.0.50,255.255.255.0,10.77.0.1\n";
        // The name is left empty on purpose, so that a message about this recorder has to find the
        // name elsewhere.
        const QByteArray yard = "00:11:22:33:44:66,,0,10.77.0.51,255.255.255.0,10.77.0.1\n";
        // No simulated recorder has this MAC, so adding this line makes exactly one recorder
        // missing.
        const QByteArray gone = "00:11:22:33:44:99,Gone,1,,,\n";
        // After the bar comes performance data in the form value;warning;critical;minimum;maximum.
        // "missing=0;0;0;0;2" reads as none missing, both thresholds 0, and a range from 0 to 2
        // planned recorders.
        QTest::newRow("all there")
            << header + lobby + yard << QStringList{} << 0
            << QStringLiteral("SCOUTREL OK - 2 of 2 recorders found | found=2;;;0;2 "
                              "missing=0;0;0;0;2 off_plan=0;;;0;2");
        // Both thresholds are 0 by default and a state is reached when the count goes above its
        // threshold: 1 missing is more than 0, so critical wins and the exit code is 2.
        QTest::newRow("one missing")
            << header + lobby + yard + gone << QStringList{} << 2
            << QStringLiteral("SCOUTREL CRITICAL - 2 of 3 recorders found; missing: "
                              "Gone (00:11:22:33:44:99) |");
        // With --critical 1, one missing recorder is not above the critical threshold but is still
        // above the warning threshold of 0, so the exit code is 1.
        QTest::newRow("one missing, allowed to warn")
            << header + lobby + yard + gone
            << QStringList{QStringLiteral("--critical"), QStringLiteral("1")} << 1
            << QStringLiteral("SCOUTREL WARNING - 2 of 3 recorders found; missing: Gone");
        // One missing is above neither threshold, so the state is OK, but the line still names the
        // recorder.
        QTest::newRow("one missing, allowed")
            << header + lobby + yard + gone
            << QStringList{QStringLiteral("--warning"), QStringLiteral("1"),
                           QStringLiteral("--critical"), QStringLiteral("1")}
            << 0 << QStringLiteral("SCOUTREL OK - 2 of 3 recorders found; missing: Gone");
        // Named from the known recorders when the plan gives no name.
        QTest::newRow("not on its planned address")
            << header + lobby + "00:11:22:33:44:66,,0,10.77.0.61,255.255.255.0,10.77.0.1\n"
            << QStringList{} << 1
            << QStringLiteral("SCOUTREL WARNING - 2 of 2 recorders found; not as planned: Yard "
                              "(00:11:22:33:44:66): ip 10.77.0.51 instead of 10.77.0.61 |");
        // The test writes this to plan.csv as well, so the format is told by the content and not
        // by the file name. Yard answers but is not in this plan, and that does not change the
        // state.
        QTest::newRow("an export of search --json")
            << QByteArray("[{\"mac\": \"00:11:22:33:44:55\", \"ip\": \"10.77.0.50\", \"dhcp\": 0}]")
            << QStringList{} << 0 << QStringLiteral("SCOUTREL OK - 1 of 1 recorders found");
        // There is no MAC column, so no line can be tied to a recorder. That has to be UNKNOWN,
        // not a plan with nothing missing.
        QTest::newRow("a plan that is no plan") << QByteArray("name\nLobby\n") << QStringList{} << 3
                                                << QStringLiteral("SCOUTREL UNKNOWN - ");
        QTest::newRow("a wrong threshold")
            << header + lobby << QStringList{QStringLiteral("--warning"), QStringLiteral("some")}
            << 3 << QStringLiteral("SCOUTREL UNKNOWN - --warning takes");
        // With critical at 1 and warning at 2, the warning state could never be reached, so the
        // pair is refused.
        QTest::newRow("critical below warning")
            << header + lobby
            << QStringList{QStringLiteral("--warning"), QStringLiteral("2"),
                           QStringLiteral("--critical"), QStringLiteral("1")}
            << 3 << QStringLiteral("SCOUTREL UNKNOWN - --critical is less than --warning");
        // A wrong option ends in 3 here, because a monitoring system takes the exit code for a
        // state and 3 is its "unknown".
        QTest::newRow("an unknown option")
            << header + lobby << QStringList{QStringLiteral("--fast")} << 3
            << QStringLiteral("SCOUTREL UNKNOWN - a wrong command line");
        // A failed search gives 3 and not 2, since 2 would be read as CRITICAL and raise an alarm
        // about recorders that nobody looked for.
        QTest::newRow("the search fails")
            << header + lobby
            << QStringList{QStringLiteral("--local-address"), QStringLiteral("10.99.0.1")} << 3
            << QStringLiteral("SCOUTREL UNKNOWN - the search failed");
    }
    void checkStates()
    {
        QFETCH(QByteArray, plan);
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, line);
        Simulator sim;
        QVERIFY2(sim.start(lobbyAndYard()), qPrintable(sim.error));
        const QString path = file(QStringLiteral("plan.csv"), plan);
        // The row's options come after the plan's path, and fast() adds the receive timeout behind
        // them.
        const CliRun run = runCli(
            fast(QStringList{QStringLiteral("check"), QStringLiteral("--expect"), path} + options));
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, exitCode);
        // Exactly one line is wanted, in the failing states as well, so the reason for a failure
        // must not add a second line to standard output.
        QCOMPARE(run.out.count('\n'), 1);
        // Only the start is compared, so a row can stop before the performance data or before
        // wording that may change.
        QVERIFY2(run.out.startsWith(line.toUtf8()), run.out.constData());
        if (exitCode == 3)
            QVERIFY2(!run.err.isEmpty(), "the reason goes to standard error too");
    }

    // Neither row needs a simulator: one has no plan and the other names a file that is not there.
    // Both must end in 3, so there is no column for the exit code.
    void checkWithoutAFile_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("line");
        QTest::newRow("no --expect")
            << QStringList{} << QStringLiteral("SCOUTREL UNKNOWN - --expect FILE is needed");
        QTest::newRow("no such file")
            << QStringList{QStringLiteral("--expect"), QStringLiteral("/nonexistent/plan.csv")}
            << QStringLiteral("SCOUTREL UNKNOWN - cannot read /nonexistent/plan.csv");
    }
    void checkWithoutAFile()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, line);
        const CliRun run = runCli(QStringList{QStringLiteral("check")} + arguments, 5000);
        QCOMPARE(run.exitCode, 3);
        QVERIFY2(run.out.startsWith(line.toUtf8()), run.out.constData());
    }

    // What a scraper reads: each recorder heard up, a known one not heard down, with its
    // labels as the recorder sent them, whatever they hold.
    void searchFileParsedBack()
    {
        const QString name = QStringLiteral("Lobby \"east\" \\ 2");
        {
            // This first run makes both recorders known. The block then ends its simulator, so
            // that Yard is silent in the run that writes the file.
            Simulator sim;
            QVERIFY2(sim.start(lobbyAndYard()), qPrintable(sim.error));
            QCOMPARE(runCli(fast({QStringLiteral("search")})).exitCode, 0);
        }
        Simulator sim;
        // Lobby answers with a new name this time, so the label checked below must come from the
        // fresh reply and not from the name remembered before.
        QVERIFY2(sim.start({lobbyAndYard(name)[0]}), qPrintable(sim.error));
        const QString path = m_files.filePath(QStringLiteral("search.prom"));
        const CliRun run =
            runCli(fast({QStringLiteral("search"), QStringLiteral("--prometheus"), path}));
        QCOMPARE(run.exitCode, 0);
        bool ok = false;
        const QList<PrometheusSample> samples = readMetrics(path, &ok);
        QVERIFY(ok);
        const PrometheusSample *lobby =
            sample(samples, QStringLiteral("scoutrel_recorder_up"), kLobby);
        // The pointer is null when the sample is missing, so this check has to come before the
        // values are read.
        QVERIFY(lobby);
        QCOMPARE(lobby->value, 1.0);
        QCOMPARE(lobby->labels.value(QStringLiteral("name")), name);
        QCOMPARE(lobby->labels.value(QStringLiteral("ip")), QStringLiteral("10.77.0.50"));
        QCOMPARE(lobby->labels.value(QStringLiteral("model")), QStringLiteral("XRV-2000"));
        const PrometheusSample *yard =
            sample(samples, QStringLiteral("scoutrel_recorder_up"), kYard);
        QVERIFY(yard);
        QCOMPARE(yard->value, 0.0);
        // Counts only the recorders heard. The file has an up sample for Yard too, but with the
        // value 0.
        QCOMPARE(sample(samples, QStringLiteral("scoutrel_recorders_found"))->value, 1.0);
        const double duration =
            sample(samples, QStringLiteral("scoutrel_search_duration_seconds"))->value;
        // A search listens for its whole receive timeout, so it cannot take less than 0.2 seconds.
        // The upper limit is generous, and would catch a duration written in milliseconds, such as
        // 200.
        QVERIFY2(duration >= kT / 1000.0 && duration < 10, qPrintable(QString::number(duration)));
        QCOMPARE(sample(samples, QStringLiteral("scoutrel_search_replies_lost_total"))->type,
                 QStringLiteral("counter"));
        QCOMPARE(sample(samples, QStringLiteral("scoutrel_search_success"))->value, 1.0);
        // The pattern would also match a temporary file with a longer name beside the real one, so
        // this shows that none is left behind.
        QCOMPARE(QDir(m_files.path()).entryList({QStringLiteral("search.prom*")}),
                 QStringList{QStringLiteral("search.prom")});

        // A search that cannot search says so, and writes the file all the same.
        const CliRun failed =
            runCli({QStringLiteral("search"), QStringLiteral("--prometheus"), path,
                    QStringLiteral("--local-address"), QStringLiteral("10.99.0.1")});
        QCOMPARE(failed.exitCode, 2);
        const QList<PrometheusSample> after = readMetrics(path, &ok);
        QVERIFY(ok);
        QCOMPARE(sample(after, QStringLiteral("scoutrel_search_success"))->value, 0.0);
        QCOMPARE(sample(after, QStringLiteral("scoutrel_recorder_up"), kLobby)->value, 0.0);

        const CliRun unwritable =
            runCli(fast({QStringLiteral("search"), QStringLiteral("--prometheus"),
                         QStringLiteral("/nonexistent/search.prom")}));
        // The simulator is still running, so here it is the file and not the search that fails.
        // The command must report that in its exit code, or a scraper's data would go stale
        // unnoticed.
        QCOMPARE(unwritable.exitCode, 2);
        QVERIFY2(unwritable.err.contains("cannot write /nonexistent/search.prom"),
                 unwritable.err.constData());
    }

    // watch writes the file after its passes: a recorder heard is up, a known one that no pass
    // of it heard is down, with the labels it had.
    void watchFileFollowsThePasses()
    {
        Simulator sim;
        QVERIFY2(sim.start({lobbyAndYard()[0]}), qPrintable(sim.error));
        const QString path = m_files.filePath(QStringLiteral("watch.prom"));
        // The limit on passes makes watch end by itself, which runCli() needs in order to return.
        // An interval of 0 avoids a wait between the two.
        const CliRun run =
            runCli(fast({QStringLiteral("watch"), QStringLiteral("--passes"), QStringLiteral("2"),
                         QStringLiteral("--interval"), QStringLiteral("0"),
                         QStringLiteral("--prometheus"), path}));
        QCOMPARE(run.exitCode, 0);
        bool ok = false;
        QList<PrometheusSample> samples = readMetrics(path, &ok);
        QVERIFY(ok);
        QCOMPARE(sample(samples, QStringLiteral("scoutrel_recorder_up"), kLobby)->value, 1.0);
        // Only the simulator goes away. The known recorders stay on disk, since init() does not
        // run in the middle of a test.
        sim.stop();
        const CliRun gone =
            runCli(fast({QStringLiteral("watch"), QStringLiteral("--passes"), QStringLiteral("1"),
                         QStringLiteral("--prometheus"), path}));
        QCOMPARE(gone.exitCode, 0);
        // Assigning a new list ends the life of the samples read before, so no pointer from
        // sample() is kept across this line.
        samples = readMetrics(path, &ok);
        QVERIFY(ok);
        // Known from the watch before: down, with its last labels.
        QCOMPARE(sample(samples, QStringLiteral("scoutrel_recorder_up"), kLobby)->value, 0.0);
        // Nothing answered in this run, so the name can only come from what the first watch
        // stored.
        QCOMPARE(sample(samples, QStringLiteral("scoutrel_recorder_up"), kLobby)
                     ->labels.value(QStringLiteral("name")),
                 QStringLiteral("Lobby"));
        QCOMPARE(sample(samples, QStringLiteral("scoutrel_recorders_found"))->value, 0.0);
    }
};

// A QCoreApplication is enough for these tests, since they only start processes and read files.
QTEST_GUILESS_MAIN(TestCliMonitoring)
#include "test_cli_monitoring.moc"
