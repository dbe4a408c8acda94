// scoutrel-cli verify and set-lan against scoutrel-sim inside the private test network.
#include "CliRun.h"
#include "Simulator.h"
#include "support/NetnsGuard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <algorithm>

using scoutrel::test::recorder;
using scoutrel::test::Simulator;

namespace {

// The timed check of the countdown takes its lower limit from this value as well, so the command
// and the expectation change together. The command accepts 1 to 1000.
constexpr int kMsPerSecond = 50; // 6 s windows take 300 ms, the countdown 2 s
// Some expected messages further down spell this MAC out as text, so they have to change along
// with it.
const QString kLobbyMac = QStringLiteral("00:11:22:33:44:55");

// A finished run with both streams decoded from UTF-8, so that tests can search them as text.
struct Run {
    // Outside the range of codes the tests expect, so a Run that was never filled in cannot pass
    // for a success.
    int exitCode = -1;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
};

// One scoutrel-cli run at the scaled time, with `input` on its standard input (closed after).
Run cli(QStringList arguments, const QByteArray &input = {}, bool scaled = true)
{
    // Left out for search, which is given a receive timeout of its own, and for the usage tests,
    // one of which passes its own value for this very option.
    if (scaled)
        arguments << QStringLiteral("--time-scale-ms-per-second") << QString::number(kMsPerSecond);
    const scoutrel::test::CliRun ran = scoutrel::test::runCli(arguments, input);
    // The values must follow the order of Run's fields. Swapped out and err would still compile,
    // since both are QString.
    return {ran.exitCode, QString::fromUtf8(ran.out), QString::fromUtf8(ran.err), ran.elapsedMs};
}

// Gives failed checks the whole result to print. The two streams go into a single arg() call,
// which fills both places at once; chained calls would take a "%3" inside the command's output for
// a place to fill.
QString describe(const Run &run)
{
    return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err);
}

// The recorder most tests work on, at 10.77.0.50. Without a password argument it is on its default
// account; with one, the default check is refused and the command needs the password from standard
// input.
QJsonObject lobby(const QString &version, const QString &password = QString())
{
    QJsonObject r = recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"), kLobbyMac,
                             QStringLiteral("10.77.0.50"), version);
    r.insert(QStringLiteral("password"), password);
    // A pool of one address makes the outcome of a change to DHCP predictable: the recorder has to
    // turn up at 10.77.0.200.
    r.insert(QStringLiteral("dhcpPool"), QJsonArray{QStringLiteral("10.77.0.200")});
    return r;
}

// A second recorder beside the one being changed, which must stay as it is.
QJsonObject bystander()
{
    // Differs from the Lobby in model and version. The model lets a test pick the Lobby's row out
    // of a table by "XRV-2000", and the version makes it the counterpart where both protocol forms
    // matter.
    return recorder(QStringLiteral("Yard"), QStringLiteral("XRV-4000"),
                    QStringLiteral("00:11:22:33:44:66"), QStringLiteral("10.77.0.51"),
                    QStringLiteral("1.5"));
}

// The simulator's log: one object per datagram it received.
QList<QJsonObject> readLog(const QString &path)
{
    QList<QJsonObject> entries;
    QFile file(path);
    // A log that cannot be opened reads as an empty list, the same as one without requests.
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // The text after the last line feed is empty and a line may be half written; neither
        // parses as an object, so both are passed over.
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            entries << document.object();
    }
    return entries;
}

// Picks the log entries of one operation, in the order in which they arrived. The tests use 161
// for searches, 163 for checks of an account and 162 for new settings.
QList<QJsonObject> requests(const QList<QJsonObject> &log, int op)
{
    QList<QJsonObject> found;
    for (const QJsonObject &entry : log) {
        // toInt() gives 0 for an entry without a number under "op", so such an entry matches none
        // of the operations asked for.
        if (entry.value(QStringLiteral("op")).toInt() == op)
            found << entry;
    }
    return found;
}

// The recorders as a search finds them now, by MAC.
QHash<QString, QJsonObject> searchNow()
{
    QHash<QString, QJsonObject> byMac;
    // Run without the time scale, as the receive timeout sets the length of this search directly.
    // The exit code is not looked at: a failed search gives an empty hash, and the caller's check
    // of a MAC or address then fails.
    const Run run = cli({QStringLiteral("search"), QStringLiteral("--json"),
                         QStringLiteral("--receive-timeout-ms"), QStringLiteral("300")},
                        {}, false);
    for (const QJsonValue &value : QJsonDocument::fromJson(run.out.toUtf8()).array())
        byMac.insert(value.toObject().value(QStringLiteral("mac")).toString(), value.toObject());
    return byMac;
}

} // namespace

// Each test starts a simulator with the recorders it needs, runs the real command as a process,
// and judges it by exit code and output. Most then read the simulator's log, which shows what was
// really sent: an output that says "accepted" proves less than one settings request with result 0.
// A method ending in _data supplies the rows for the method of the same name without that ending.
class TestCliConfig : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before the others and skips them all if it fails.
    void initTestCase();

    void setLan_searchFindsRecorderAtNewAddress_data();
    void setLan_searchFindsRecorderAtNewAddress();
    void setLan_wait_countsDownAndPrintsRecorderAsFound();
    void setLan_dhcpForDhcpRecorder_doesNothing();
    void setLan_unansweredSettings_saysWhereTheRecorderIs_data();
    void setLan_unansweredSettings_saysWhereTheRecorderIs();
    void setLan_lateCheck_stillSendsTheSettings();
    void setLan_twoAtOnce_onlyOneChangesTheRecorder();
    void setLan_wait_settingsThatDidNotTake_exitOne_data();
    void setLan_wait_settingsThatDidNotTake_exitOne();
    void setLan_refusals_exitThreeAndChangeNothing_data();
    void setLan_refusals_exitThreeAndChangeNothing();
    void verify_outcomes_data();
    void verify_outcomes();
    void lookupByMac_searchesUntilThatMacAnswers_data();
    void lookupByMac_searchesUntilThatMacAnswers();
    void credentials_tooLongForTheField_refusedNotCut();
    void engineLogs_switchedOnByTheRules_holdNoSecret();
    void usage_rejectedBeforeAnySearch_data();
    void usage_rejectedBeforeAnySearch();
};

void TestCliConfig::initTestCase()
{
    // Comes before anything is started, because the tests change the address of recorders on
    // whatever network they run in.
    scoutrel::test::requirePrivateNetworkNamespace();
    // exists() is false for the empty path of an unset variable, so that case is reported here
    // too.
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI not set");
    QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM not set");
}

void TestCliConfig::setLan_searchFindsRecorderAtNewAddress_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("password"); // the recorder's; "" takes the default check
    QTest::addColumn<QStringList>("change");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<int>("dhcp");

    // The address expected after this change is the one in the Lobby's pool; netmask and gateway
    // stay as recorder() set them.
    const QStringList toDhcp{QStringLiteral("--dhcp")};
    const QStringList toFixed{QStringLiteral("--ip"),      QStringLiteral("10.77.0.99"),
                              QStringLiteral("--netmask"), QStringLiteral("255.255.0.0"),
                              QStringLiteral("--gateway"), QStringLiteral("10.77.0.254")};
    QTest::newRow("v1 to DHCP") << QStringLiteral("1") << QString() << toDhcp
                                << QStringLiteral("10.77.0.200") << QStringLiteral("255.255.255.0")
                                << QStringLiteral("10.77.0.1") << 1;
    QTest::newRow("v1.5 to DHCP") << QStringLiteral("1.5") << QString() << toDhcp
                                  << QStringLiteral("10.77.0.200")
                                  << QStringLiteral("255.255.255.0") << QStringLiteral("10.77.0.1")
                                  << 1;
    // The two umlauts take two bytes each in UTF-8, so these 8 characters are 10 bytes: a password
    // whose length in characters and in bytes differ has to arrive unharmed.
    QTest::newRow("v1 to fixed, password")
        << QStringLiteral("1") << QStringLiteral("pässwörd") << toFixed
        << QStringLiteral("10.77.0.99") << QStringLiteral("255.255.0.0")
        << QStringLiteral("10.77.0.254") << 0;
    QTest::newRow("v1.5 to fixed, password")
        << QStringLiteral("1.5") << QStringLiteral("demo1234") << toFixed
        << QStringLiteral("10.77.0.99") << QStringLiteral("255.255.0.0")
        << QStringLiteral("10.77.0.254") << 0;
}

void TestCliConfig::setLan_searchFindsRecorderAtNewAddress()
{
    QFETCH(QString, version);
    QFETCH(QString, password);
    QFETCH(QStringList, change);
    QFETCH(QString, ip);
    QFETCH(QString, netmask);
    QFETCH(QString, gateway);
    QFETCH(int, dhcp);

    // Stands before the simulator so that the folder with the log is removed after the simulator
    // is gone.
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    Simulator sim;
    // The delay makes the recorder answer first and move 100 ms later, so the command gets its
    // answer from the old address.
    QVERIFY2(sim.start({lobby(version, password), bystander()},
                       {QStringLiteral("--apply-delay-ms"), QStringLiteral("100"),
                        QStringLiteral("--log"), logPath}),
             qPrintable(sim.error));

    QStringList arguments = QStringList{QStringLiteral("set-lan"), kLobbyMac} + change;
    QByteArray input;
    // An empty password column leaves out --password-stdin, and the command has to manage with the
    // default account.
    if (!password.isEmpty()) {
        arguments << QStringLiteral("--password-stdin");
        input = password.toUtf8() + '\n';
    }
    const Run run = cli(arguments, input);
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.out.contains(QStringLiteral("accepted the new settings")),
             qPrintable(describe(run)));

    // The wait must stay longer than the 100 ms of --apply-delay-ms above, or the search may still
    // find the old address.
    QTest::qWait(300); // the recorder takes the settings a moment after it answered
    const QHash<QString, QJsonObject> now = searchNow();
    // The recorder is looked up by MAC, as its address is what changed. On failure the MACs that
    // were found are printed.
    QVERIFY2(now.contains(kLobbyMac), qPrintable(QStringList(now.keys()).join(u' ')));
    const QJsonObject found = now.value(kLobbyMac);
    QCOMPARE(found.value(QStringLiteral("ip")).toString(), ip);
    QCOMPARE(found.value(QStringLiteral("netmask")).toString(), netmask);
    QCOMPARE(found.value(QStringLiteral("gateway")).toString(), gateway);
    QCOMPARE(found.value(QStringLiteral("dhcp")).toInt(), dhcp);
    // The name was not part of the change and must survive it, and the second recorder must not
    // have moved.
    QCOMPARE(found.value(QStringLiteral("name")).toString(), QStringLiteral("Lobby"));
    QCOMPARE(now.value(QStringLiteral("00:11:22:33:44:66")).value(QStringLiteral("ip")).toString(),
             QStringLiteral("10.77.0.51"));

    // On the wire: one settings request, in the recorder's own protocol form, after the
    // default check and (with a password) the check of the given one.
    const QList<QJsonObject> log = readLog(logPath);
    const QList<QJsonObject> checks = requests(log, 163);
    const QList<QJsonObject> settings = requests(log, 162);
    // In the row with "demo1234" the default check goes out first and is refused, then the given
    // password is checked: 2. A row without a password has its default check accepted: 1.
    QCOMPARE(checks.size(), password.isEmpty() ? 1 : 2);
    // Also guards the settings[0] below, as a failed QCOMPARE leaves the test.
    QCOMPARE(settings.size(), 1);
    QCOMPARE(settings[0].value(QStringLiteral("form")).toString(), version);
    // The -1 is what an entry without a result reads as. With the usual 0 a missing result would
    // look like success.
    QCOMPARE(settings[0].value(QStringLiteral("result")).toInt(-1), 0);
    // No --user was given, so the request has to name the default user.
    QCOMPARE(settings[0].value(QStringLiteral("user")).toString(), QStringLiteral("admin"));
    for (const QJsonObject &check : checks)
        QCOMPARE(check.value(QStringLiteral("form")).toString(), version);
}

void TestCliConfig::setLan_wait_countsDownAndPrintsRecorderAsFound()
{
    Simulator sim;
    QVERIFY2(sim.start({lobby(QStringLiteral("1.5"))},
                       {QStringLiteral("--apply-delay-ms"), QStringLiteral("100")}),
             qPrintable(sim.error));
    // --wait makes the command count down and then search for the recorder, where a run without it
    // ends after the recorder's answer.
    const Run run = cli({QStringLiteral("set-lan"), kLobbyMac, QStringLiteral("--ip"),
                         QStringLiteral("10.77.0.98"), QStringLiteral("--netmask"),
                         QStringLiteral("255.255.255.0"), QStringLiteral("--gateway"),
                         QStringLiteral("10.77.0.1"), QStringLiteral("--wait")});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // Every second of the countdown, from the text table, then the recorder where it went.
    const QString prefix = QStringLiteral("Please wait while the new settings take effect: ");
    // From 39 to 0 makes 40 lines, one per second of a 40 s countdown.
    for (int left = 39; left >= 0; --left) {
        const QString line = prefix + QString::number(left) + QStringLiteral(" seconds left\n");
        QVERIFY2(run.out.contains(line), qPrintable(line));
    }
    // Compares first occurrences, so the new address may not be printed anywhere before the
    // countdown is over. If it were missing, indexOf would give -1 and the check would fail.
    QVERIFY(run.out.indexOf(prefix + QStringLiteral("0 seconds left")) <
            run.out.indexOf(QStringLiteral("10.77.0.98")));
    QVERIFY2(run.out.contains(QStringLiteral("Found at 10.77.0.98.")), qPrintable(describe(run)));
    // The recorder's row as found, with the interface it answered on.
    const QStringList rows = run.out.split(u'\n').filter(QStringLiteral("XRV-2000"));
    // simplified() folds the padding between columns into single blanks, so the end of the row can
    // be compared without knowing the column widths. One row means that the recorder is not listed
    // at its old address as well.
    QVERIFY2(rows.size() == 1 && rows[0].simplified().endsWith(QStringLiteral(" t0 10.77.0.1")),
             qPrintable(describe(run)));
    // 40 seconds at 50 ms each are 2000 ms, so a countdown that printed its lines without waiting
    // would fail. There is no upper limit here, as the checks and the search add their own time.
    QVERIFY2(run.elapsedMs >= 40 * kMsPerSecond, qPrintable(QString::number(run.elapsedMs)));
}

// The recorder answers only the sixth check, refusing the default password; the typed one is
// then checked after the countdown would have run out. The settings still go out.
void TestCliConfig::setLan_lateCheck_stillSendsTheSettings()
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    Simulator sim;
    // The password makes the default check fail, so a second check is needed, which pushes the
    // settings request even later.
    QJsonObject slow = lobby(QStringLiteral("1"), QStringLiteral("pw"));
    // The recorder leaves five checks unanswered and answers the sixth, the last attempt the
    // command makes.
    slow.insert(QStringLiteral("fault"), QStringLiteral("silent:5"));
    QVERIFY2(sim.start({slow}, {QStringLiteral("--log"), logPath,
                                QStringLiteral("--apply-delay-ms"), QStringLiteral("100")}),
             qPrintable(sim.error));
    const Run run = cli(
        {QStringLiteral("set-lan"), kLobbyMac, QStringLiteral("--ip"), QStringLiteral("10.77.0.98"),
         QStringLiteral("--netmask"), QStringLiteral("255.255.255.0"), QStringLiteral("--gateway"),
         QStringLiteral("10.77.0.1"), QStringLiteral("--password-stdin"), QStringLiteral("--wait")},
        "pw\n");
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.out.contains(QLatin1String("Found at 10.77.0.98")), qPrintable(describe(run)));
    // One request exactly: the late check neither drops the settings nor sends them twice.
    QCOMPARE(requests(readLog(logPath), 162).size(), 1);
}

// Two installers change the same recorder at the same moment: one change goes out, the other
// says that one is running and sends nothing, rather than both printing "accepted".
void TestCliConfig::setLan_twoAtOnce_onlyOneChangesTheRecorder()
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    Simulator sim;
    QVERIFY2(sim.start({lobby(QStringLiteral("1")), bystander()},
                       {QStringLiteral("--apply-delay-ms"), QStringLiteral("100"),
                        QStringLiteral("--log"), logPath}),
             qPrintable(sim.error));
    // Started by hand because cli() returns when its process has ended, and two such calls would
    // run one after the other.
    QProcess first;
    QProcess second;
    // Ends with --ip so that each process adds just its own address. The time scale has to be
    // named here, as cli() is not there to add it.
    const QStringList common{QStringLiteral("set-lan"),
                             kLobbyMac,
                             QStringLiteral("--netmask"),
                             QStringLiteral("255.255.255.0"),
                             QStringLiteral("--gateway"),
                             QStringLiteral("10.77.0.1"),
                             QStringLiteral("--time-scale-ms-per-second"),
                             QString::number(kMsPerSecond),
                             QStringLiteral("--ip")};
    first.start(qEnvironmentVariable("SCOUTREL_CLI"),
                common + QStringList{QStringLiteral("10.77.0.61")});
    second.start(qEnvironmentVariable("SCOUTREL_CLI"),
                 common + QStringList{QStringLiteral("10.77.0.62")});
    // Both processes are already running at this point; the loop confirms that and closes their
    // standard input, so that neither can wait for a line.
    for (QProcess *process : {&first, &second}) {
        QVERIFY(process->waitForStarted(5000));
        process->closeWriteChannel();
    }
    for (QProcess *process : {&first, &second})
        QVERIFY(process->waitForFinished(60000));
    // Which of the two wins is not fixed, so the codes are sorted before they are compared: one 0
    // for the change made and one 6 for the run that found another change in progress.
    QList<int> codes{first.exitCode(), second.exitCode()};
    // readAll() gives standard output, the channel QProcess reads by default. The four streams are
    // joined because the messages may come from either process.
    const QString all = QString::fromUtf8(first.readAll() + first.readAllStandardError() +
                                          second.readAll() + second.readAllStandardError());
    std::sort(codes.begin(), codes.end());
    QVERIFY2(codes == QList<int>({0, 6}), qPrintable(all));
    QCOMPARE(all.count(QStringLiteral("accepted the new settings")), 1);
    QVERIFY2(all.contains(QStringLiteral("another change of %1 is running").arg(kLobbyMac)),
             qPrintable(all));
    // The messages could be right with two requests on the wire; the log settles it.
    QCOMPARE(requests(readLog(logPath), 162).size(), 1);
}

// Both kinds of change are tried, because with --dhcp the command is not told the address at which
// the recorder should turn up.
void TestCliConfig::setLan_wait_settingsThatDidNotTake_exitOne_data()
{
    QTest::addColumn<QStringList>("change");
    QTest::newRow("to DHCP") << QStringList{QStringLiteral("--dhcp")};
    QTest::newRow("to a fixed address") << QStringList{
        QStringLiteral("--ip"),          QStringLiteral("10.77.0.97"), QStringLiteral("--netmask"),
        QStringLiteral("255.255.255.0"), QStringLiteral("--gateway"),  QStringLiteral("10.77.0.1")};
}

// The recorder accepts, but takes its settings only long after the search that follows: the
// command must not say it is done.
void TestCliConfig::setLan_wait_settingsThatDidNotTake_exitOne()
{
    QFETCH(QStringList, change);
    Simulator sim;
    // 60 s is far longer than the scaled countdown of 2 s, so the search that follows still finds
    // the recorder with its old settings.
    QVERIFY2(sim.start({lobby(QStringLiteral("1"))},
                       {QStringLiteral("--apply-delay-ms"), QStringLiteral("60000")}),
             qPrintable(sim.error));
    const Run run = cli(QStringList{QStringLiteral("set-lan"), kLobbyMac} + change +
                        QStringList{QStringLiteral("--wait")});
    // Code 1 although the recorder said yes: with --wait the result depends on what the search
    // finds, not on the answer to the request.
    QVERIFY2(run.exitCode == 1, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(QLatin1String("did not take")), qPrintable(describe(run)));
    // The recorder does answer this search, at its old address, and that must not be reported as
    // the place it moved to.
    QVERIFY(!run.out.contains(QLatin1String("Found at")));
}

void TestCliConfig::setLan_unansweredSettings_saysWhereTheRecorderIs_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("wait");
    QTest::addColumn<int>("applyDelayMs");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Holds a line feed, so the two sentences have to follow each other directly in the output.
    const QString took = QStringLiteral("went unanswered, but the recorder took the new settings.\n"
                                        "Found at 10.77.0.98.");
    // The recorder takes the settings but its answer does not arrive. As the search then finds it
    // at the new address, the run counts as a success.
    QTest::newRow("answer lost, taken")
        << QStringLiteral("settings-lost") << true << 100 << 0 << took;
    // An answer that is cut short is treated like one that never came, with the same outcome.
    QTest::newRow("answer cut short, taken")
        << QStringLiteral("settings-cut") << true << 100 << 0 << took;
    // The code is 2 here, where a recorder that had accepted the settings and not taken them gives
    // 1: without an answer the command cannot tell whether the request arrived.
    QTest::newRow("answer lost, not yet taken when searched")
        << QStringLiteral("settings-lost") << true << 60000 << 2
        << QStringLiteral("the new settings did not take (the settings request went unanswered)");
    // Without --wait there is no search afterwards, so the command can say no more than that the
    // recorder may have taken them.
    QTest::newRow("answer lost, no --wait") << QStringLiteral("settings-lost") << false << 100 << 2
                                            << QStringLiteral("it may have taken them");
}

void TestCliConfig::setLan_unansweredSettings_saysWhereTheRecorderIs()
{
    QFETCH(QString, fault);
    QFETCH(bool, wait);
    QFETCH(int, applyDelayMs);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    QJsonObject record = lobby(QStringLiteral("1.5"));
    record.insert(QStringLiteral("fault"), fault);
    Simulator sim;
    QVERIFY2(sim.start({record, bystander()},
                       {QStringLiteral("--log"), logPath, QStringLiteral("--apply-delay-ms"),
                        QString::number(applyDelayMs), QStringLiteral("--no-http")}),
             qPrintable(sim.error));
    QStringList arguments{QStringLiteral("set-lan"),   kLobbyMac,
                          QStringLiteral("--ip"),      QStringLiteral("10.77.0.98"),
                          QStringLiteral("--netmask"), QStringLiteral("255.255.255.0"),
                          QStringLiteral("--gateway"), QStringLiteral("10.77.0.1")};
    if (wait)
        arguments << QStringLiteral("--wait");
    const Run run = cli(arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    // Both streams are joined because the expected text is on a different one depending on the
    // row.
    QVERIFY2((run.out + run.err).contains(message), qPrintable(describe(run)));
    QVERIFY2(run.err.contains(QLatin1String("did not answer the new settings")),
             qPrintable(describe(run)));
    // The general message for an unreachable recorder would mislead here, since the recorder
    // answered the search and the check just before.
    QVERIFY(!run.out.contains(QLatin1String("The recorder could not be reached.")));
    // The settings request is not repeated when no answer comes, unlike a check, which is tried
    // six times against a silent recorder.
    QCOMPARE(requests(readLog(logPath), 162).size(), 1);
}

void TestCliConfig::setLan_dhcpForDhcpRecorder_doesNothing()
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    QJsonObject record = lobby(QStringLiteral("1"));
    // Replaces the 0 that recorder() put there, so the recorder already is where --dhcp would take
    // it.
    record.insert(QStringLiteral("dhcp"), 1);
    Simulator sim;
    QVERIFY2(sim.start({record}, {QStringLiteral("--log"), logPath}), qPrintable(sim.error));
    const Run run = cli({QStringLiteral("set-lan"), kLobbyMac, QStringLiteral("--dhcp")});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY(run.out.contains(QStringLiteral("already takes its address by DHCP")));
    const QList<QJsonObject> log = readLog(logPath);
    // Shows that the log was written and the command did search; the zero in the next check would
    // mean little without it.
    QVERIFY(requests(log, 161).size() > 0);
    // Two sizes cannot cancel each other out, so a sum of 0 means neither a check nor a settings
    // request went out. The answer to the search was enough to decide.
    QCOMPARE(requests(log, 163).size() + requests(log, 162).size(), 0);
}

void TestCliConfig::setLan_refusals_exitThreeAndChangeNothing_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("extra");
    QTest::addColumn<QByteArray>("input");
    // How many account checks and how many settings requests the log must show. Together they tell
    // at which step the run stopped.
    QTest::addColumn<int>("checks");
    QTest::addColumn<int>("settingsRequests");
    QTest::addColumn<QString>("message");

    const QString wrong = QStringLiteral("The user name or password was refused. Try again.");
    const QStringList stdinPassword{QStringLiteral("--password-stdin")};
    // Nothing on standard input means that the default check is the one attempt, so the count is
    // 1.
    QTest::newRow("no password to give: default refused")
        << QStringLiteral("1") << QStringList() << QByteArray() << 1 << 0 << wrong;
    // Two checks: the default account first, then "nope". Both are refused, so no settings request
    // follows.
    QTest::newRow("wrong password, v1")
        << QStringLiteral("1") << stdinPassword << QByteArrayLiteral("nope\n") << 2 << 0 << wrong;
    QTest::newRow("wrong password, v1.5")
        << QStringLiteral("1.5") << stdinPassword << QByteArrayLiteral("nope\n") << 2 << 0 << wrong;
    // The checks always name admin; the settings request names the given user, whom this
    // recorder does not know, so it refuses the settings after accepting the check.
    QTest::newRow("settings refused after an accepted check")
        << QStringLiteral("1.5")
        << (stdinPassword + QStringList{QStringLiteral("--user"), QStringLiteral("bob")})
        << QByteArrayLiteral("s3cret\n") << 2 << 1
        << QStringLiteral("The recorder refused the new settings");
}

void TestCliConfig::setLan_refusals_exitThreeAndChangeNothing()
{
    QFETCH(QString, version);
    QFETCH(QStringList, extra);
    QFETCH(QByteArray, input);
    QFETCH(int, checks);
    QFETCH(int, settingsRequests);
    QFETCH(QString, message);

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    Simulator sim;
    // The recorder has the password "s3cret" in every row, so the default check always fails and
    // the row's own input decides the rest.
    QVERIFY2(sim.start({lobby(version, QStringLiteral("s3cret"))},
                       {QStringLiteral("--apply-delay-ms"), QStringLiteral("100"),
                        QStringLiteral("--log"), logPath}),
             qPrintable(sim.error));
    // The new address is a valid one, so the refusal can come from the account alone. --wait is
    // given to show that a refusal ends even a waiting run early.
    const Run run = cli(QStringList{QStringLiteral("set-lan"), kLobbyMac, QStringLiteral("--ip"),
                                    QStringLiteral("10.77.0.97"), QStringLiteral("--netmask"),
                                    QStringLiteral("255.255.255.0"), QStringLiteral("--gateway"),
                                    QStringLiteral("10.77.0.1"), QStringLiteral("--wait")} +
                            extra,
                        input);
    // A refusal ends the command at once: the countdown that began with the apply is not
    // waited out, and no search looks for a new address.
    QVERIFY2(run.exitCode == 3, qPrintable(describe(run)));
    QVERIFY2(run.out.contains(message), qPrintable(describe(run)));
    // This is the end of the countdown's last line. Earlier lines of it may have been printed, as
    // the countdown starts with the apply.
    QVERIFY2(!run.out.contains(QStringLiteral("take effect: 0 seconds")),
             qPrintable(describe(run)));
    QVERIFY2(!run.out.contains(QStringLiteral("Searching again")), qPrintable(describe(run)));

    // Longer than the 100 ms the simulator takes to apply settings, so a change that was accepted
    // by mistake would be visible in the search below.
    QTest::qWait(300);
    const QList<QJsonObject> log = readLog(logPath);
    QCOMPARE(requests(log, 163).size(), checks);
    QCOMPARE(requests(log, 162).size(), settingsRequests);
    // The final proof that nothing changed: the recorder still answers at the address it started
    // with.
    QCOMPARE(searchNow().value(kLobbyMac).value(QStringLiteral("ip")).toString(),
             QStringLiteral("10.77.0.50"));
}

void TestCliConfig::verify_outcomes_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("recorderPassword");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QByteArray>("input"); // with --password-stdin when not empty
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // The number of check requests in the log. verify sends one when it gets an answer, and with a
    // password from standard input it does not try the default account first, as set-lan does.
    QTest::addColumn<int>("checks");

    const QString ok = QStringLiteral("Accepted");
    const QString wrong = QStringLiteral("The user name or password was refused. Try again.");
    const QString failed = QStringLiteral("The recorder could not be reached.");
    QTest::newRow("v1 default credentials") << QStringLiteral("1") << QString() << QString()
                                            << kLobbyMac << QByteArray() << 0 << ok << 1;
    QTest::newRow("v1.5 default credentials") << QStringLiteral("1.5") << QString() << QString()
                                              << kLobbyMac << QByteArray() << 0 << ok << 1;
    QTest::newRow("v1.5 default refused")
        << QStringLiteral("1.5") << QStringLiteral("pw") << QString() << kLobbyMac << QByteArray()
        << 3 << wrong << 1;
    // The line ends with a carriage return and a line feed. Both have to be dropped, or the
    // recorder would be asked about "pw\r" and refuse it.
    QTest::newRow("v1 password from stdin")
        << QStringLiteral("1") << QStringLiteral("pw") << QString() << kLobbyMac
        << QByteArrayLiteral("pw\r\n") << 0 << ok << 1;
    QTest::newRow("v1.5 password from stdin")
        << QStringLiteral("1.5") << QStringLiteral("pw") << QString() << kLobbyMac
        << QByteArrayLiteral("pw\n") << 0 << ok << 1;
    // The line is the password byte for byte: a leading byte order mark is no exception,
    // so it is not the password "pw".
    QTest::newRow("v1 password from stdin, beginning with a byte order mark")
        << QStringLiteral("1") << QStringLiteral("pw") << QString() << kLobbyMac
        << QByteArrayLiteral("\xEF\xBB\xBF"
                             "pw\n")
        << 3 << wrong << 1;
    // Differs from "pw" in the case of one letter, so a comparison that ignored case would let it
    // through.
    QTest::newRow("v1.5 wrong password")
        << QStringLiteral("1.5") << QStringLiteral("pw") << QString() << kLobbyMac
        << QByteArrayLiteral("pW\n") << 3 << wrong << 1;
    // Without an answer the check is sent six times before the command gives up with 2, which
    // keeps "no answer" apart from the 3 of a refused password.
    QTest::newRow("silent recorder: six attempts")
        << QStringLiteral("1") << QString() << QStringLiteral("silent") << kLobbyMac << QByteArray()
        << 2 << failed << 6;
    // A frame that does not belong to the request arrives before the real answer. The count of 1
    // shows that it is skipped while the command goes on waiting, without sending the check again.
    QTest::newRow("stray frame first is not the answer")
        << QStringLiteral("1.5") << QString() << QStringLiteral("stray-first") << kLobbyMac
        << QByteArray() << 0 << ok << 1;
    // The simulator knows just the Lobby, so the search finds a recorder but not this one. No
    // check may go to the recorder that did answer.
    QTest::newRow("unknown MAC") << QStringLiteral("1") << QString() << QString()
                                 << QStringLiteral("00:11:22:33:44:99") << QByteArray() << 1
                                 << QStringLiteral("no recorder with MAC") << 0;
}

void TestCliConfig::verify_outcomes()
{
    QFETCH(QString, version);
    QFETCH(QString, recorderPassword);
    QFETCH(QString, fault);
    QFETCH(QString, mac);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, checks);

    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    QJsonObject record = lobby(version, recorderPassword);
    // The key is left out altogether for rows without a fault, so the recorder behaves normally.
    if (!fault.isEmpty())
        record.insert(QStringLiteral("fault"), fault);
    Simulator sim;
    QVERIFY2(sim.start({record}, {QStringLiteral("--log"), logPath}), qPrintable(sim.error));

    QStringList arguments{QStringLiteral("verify"), mac};
    // An empty input column means the default account. Passing the option with nothing to read
    // would be a usage error, as one of the usage rows shows.
    if (!input.isEmpty())
        arguments << QStringLiteral("--password-stdin");
    const Run run = cli(arguments, input);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    QVERIFY2((run.out + run.err).contains(message), qPrintable(describe(run)));
    const QList<QJsonObject> verifies = requests(readLog(logPath), 163);
    QCOMPARE(verifies.size(), checks);
    // Each attempt, repeats included, must use the form of the recorder's own version, which the
    // command learned from the search.
    for (const QJsonObject &entry : verifies)
        QCOMPARE(entry.value(QStringLiteral("form")).toString(), version);
}

void TestCliConfig::engineLogs_switchedOnByTheRules_holdNoSecret()
{
    // The engines' debug lines come on by QT_LOGGING_RULES alone; they name what was sent and
    // how it ended, never the password.
    const QString password = QStringLiteral("s3cret-Pa55");
    Simulator sim;
    QVERIFY2(sim.start({lobby(QStringLiteral("1.5"), password)}), qPrintable(sim.error));
    // Set in this process because the command inherits its environment when it starts.
    qputenv("QT_LOGGING_RULES", "scoutrel.*.debug=true");
    const Run run = cli({QStringLiteral("verify"), kLobbyMac, QStringLiteral("--password-stdin")},
                        password.toUtf8() + '\n');
    // Taken back before the first check: a failing QVERIFY2 leaves the method at once, and the
    // setting would then stay on for the tests that follow.
    qunsetenv("QT_LOGGING_RULES");
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // These three checks make sure that the lines are there at all; the search for the password
    // below would otherwise pass on an empty log.
    QVERIFY2(run.err.contains(QLatin1String("scoutrel.config: request 163 to 00:11:22:33:44:55")),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("scoutrel.config: exchange 163 ended: result 0")),
             qPrintable(run.err));
    QVERIFY2(run.err.contains(QLatin1String("scoutrel.flow: search pass 1")), qPrintable(run.err));
    QVERIFY(!run.err.contains(password));
    // Base64 would hide the password from a plain text search while anyone could turn it back, so
    // that form is ruled out as well.
    QVERIFY(!run.err.contains(QString::fromLatin1(password.toUtf8().toBase64())));
    // Without the rules, none of them.
    const Run quiet = cli({QStringLiteral("verify"), kLobbyMac, QStringLiteral("--password-stdin")},
                          password.toUtf8() + '\n');
    // The same command once more with the variable gone: standard error must hold no line of these
    // log categories.
    QVERIFY2(!quiet.err.contains(QLatin1String("scoutrel.")), qPrintable(quiet.err));
}

void TestCliConfig::lookupByMac_searchesUntilThatMacAnswers_data()
{
    // Beside the Lobby, which is looked for, two recorders answer: a pass that hears only
    // them must not end the search.
    QTest::addColumn<int>("lobbySkips");   // search requests of each form it leaves unanswered
    QTest::addColumn<QStringList>("loss"); // simulator options
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("passes"); // -1: as the losses fall
    const QString ok = QStringLiteral("Accepted");
    // Two searches go unanswered by the Lobby, so the third pass finds it, and the search stops
    // there although more passes are left.
    QTest::newRow("answers from the third pass") << 2 << QStringList{} << 0 << ok << 3;
    // The limit from the inside: five passes are missed and the sixth, the last one, still counts.
    QTest::newRow("answers in the sixth pass") << 5 << QStringList{} << 0 << ok << 6;
    // One more miss than the row above and the search gives up after six passes. The message
    // counts the two that did answer, Yard and Cellar, so the user can see that the network itself
    // works.
    QTest::newRow("silent for six passes: named as missing")
        << 6 << QStringList{} << 1
        << QStringLiteral("no recorder with MAC 00:11:22:33:44:55 among the 2 found") << 6;
    // Seeds under which the first pass that hears anyone misses the Lobby.
    for (const char *seed : {"1", "8", "11"}) {
        // How many passes the losses cost is not written down, hence the -1. The seed is passed on
        // so that the simulator's losses follow from it.
        QTest::newRow(qPrintable(
            QStringLiteral("half of all requests lost, seed %1").arg(QLatin1String(seed))))
            << 0
            << QStringList{QStringLiteral("--drop-fraction"), QStringLiteral("0.5"),
                           QStringLiteral("--seed"), QString::fromLatin1(seed)}
            << 0 << ok << -1;
    }
}

void TestCliConfig::lookupByMac_searchesUntilThatMacAnswers()
{
    QFETCH(int, lobbySkips);
    QFETCH(QStringList, loss);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(int, passes);
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    QJsonObject sought = lobby(QStringLiteral("1"));
    // Applies to the Lobby alone. The other two answer from the first pass on, which is what could
    // end the search too early.
    sought.insert(QStringLiteral("skipSearches"), lobbySkips);
    Simulator sim;
    QVERIFY2(sim.start({sought, bystander(),
                        recorder(QStringLiteral("Cellar"), QStringLiteral("XRV-2000"),
                                 QStringLiteral("00:11:22:33:44:77"), QStringLiteral("10.77.0.52"),
                                 QStringLiteral("1"))},
                       QStringList{QStringLiteral("--log"), logPath, QStringLiteral("--no-http")} +
                           loss),
             qPrintable(sim.error));
    const Run run = cli({QStringLiteral("verify"), kLobbyMac});
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    QVERIFY2((run.out + run.err).contains(message), qPrintable(describe(run)));
    // One version 1 search request per pass.
    int searched = 0;
    // A pass sends a search request in more than one form, so counting a single form gives the
    // number of passes. The comparison adds 1 for a match and 0 otherwise.
    for (const QJsonObject &entry : requests(readLog(logPath), 161))
        searched += entry.value(QStringLiteral("form")).toString() == QLatin1String("1");
    // With random losses a range is checked: more than one pass, since these seeds make the first
    // pass with any answer miss the Lobby, and at most the six that the command makes.
    if (passes >= 0)
        QCOMPARE(searched, passes);
    else
        QVERIFY2(searched > 1 && searched <= 6, qPrintable(QString::number(searched)));
}

// A version 1 recorder's credential fields hold 48 UTF-8 bytes: a longer password would be cut
// and another one checked. Version 1.5 sends the password as a digest, so its length is free.
void TestCliConfig::credentials_tooLongForTheField_refusedNotCut()
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("sim.log"));
    Simulator sim;
    // One recorder of each version, so that the same password can be tried against the limited
    // field and against the digest.
    QVERIFY2(
        sim.start({lobby(QStringLiteral("1")), bystander()}, {QStringLiteral("--log"), logPath}),
        qPrintable(sim.error));
    // 47 letters and one umlaut of two bytes make 48 characters but 49 bytes. A limit counted in
    // characters would let it through. The line feed ends the line and does not count.
    const QByteArray longPassword = QByteArray(47, 'x') + "\xc3\xa4\n"; // 49 bytes
    const Run v1 = cli({QStringLiteral("verify"), kLobbyMac, QStringLiteral("--password-stdin")},
                       longPassword);
    // The version is known from the search, so this refusal comes after searching but before any
    // check is sent.
    QVERIFY2(v1.exitCode == 64, qPrintable(describe(v1)));
    QVERIFY2(v1.err.contains(QLatin1String("49 bytes")), qPrintable(describe(v1)));
    const Run setLan = cli({QStringLiteral("set-lan"), kLobbyMac, QStringLiteral("--dhcp"),
                            QStringLiteral("--password-stdin")},
                           longPassword);
    QVERIFY2(setLan.exitCode == 64, qPrintable(describe(setLan)));
    // set-lan normally begins with a check of the default account. Even that one must not go out
    // when the given password cannot be used.
    QVERIFY(requests(readLog(logPath), 163).isEmpty());

    const Run v15 = cli({QStringLiteral("verify"), QStringLiteral("00:11:22:33:44:66"),
                         QStringLiteral("--password-stdin")},
                        longPassword);
    // 3 is the recorder's own refusal: the password was sent and is simply wrong, where the
    // version 1 recorder was never asked.
    QVERIFY2(v15.exitCode == 3, qPrintable(describe(v15)));
    // The log is shared by all three runs, so this single check is the one to the version 1.5
    // recorder.
    QCOMPARE(requests(readLog(logPath), 163).size(), 1);
}

void TestCliConfig::usage_rejectedBeforeAnySearch_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QByteArray>("input");

    const QString mac = kLobbyMac;
    // Builds a full set-lan call from address, netmask and gateway, so that a row can spoil one of
    // them and keep the others valid. The texts are passed on as they are, blanks and line feeds
    // included.
    auto fixed = [&](const char *ip, const char *mask, const char *gateway) {
        return QStringList{QStringLiteral("set-lan"),   mac,
                           QStringLiteral("--ip"),      QString::fromLatin1(ip),
                           QStringLiteral("--netmask"), QString::fromLatin1(mask),
                           QStringLiteral("--gateway"), QString::fromLatin1(gateway)};
    };
    // Well formed but not usable as the address of a recorder, so the message differs from the
    // "takes four" of the rows below, which are about the notation.
    QTest::newRow("bad address") << fixed("10.0.0.255", "255.0.0.0", "10.0.0.1")
                                 << QStringLiteral("Invalid IP Address") << QByteArray();
    // Addresses are four decimal octets and nothing else: a typo is named, never half read.
    QTest::newRow("three-piece netmask") << fixed("10.0.0.1", "255.0.0", "10.0.0.1")
                                         << QStringLiteral("--netmask takes four") << QByteArray();
    QTest::newRow("letters after the address") << fixed("10.77.9.9oops", "255.0.0.0", "10.0.0.1")
                                               << QStringLiteral("--ip takes four") << QByteArray();
    // Read as a number, 1e1 is 10, so a lenient parser would take this for 10.77.0.254.
    QTest::newRow("exponent in the gateway")
        << fixed("10.0.0.1", "255.0.0.0", "1e1.77.0.254") << QStringLiteral("--gateway takes four")
        << QByteArray();
    // One above the largest value that an octet can hold.
    QTest::newRow("octet 256") << fixed("10.0.0.1", "255.255.256.0", "10.0.0.1")
                               << QStringLiteral("--netmask takes four") << QByteArray();
    QTest::newRow("a blank before it") << fixed(" 10.0.0.1", "255.0.0.0", "10.0.0.1")
                                       << QStringLiteral("--ip takes four") << QByteArray();
    QTest::newRow("a sign") << fixed("10.0.0.1", "255.0.0.0", "10.0.+0.1")
                            << QStringLiteral("--gateway takes four") << QByteArray();
    QTest::newRow("a line feed after it") << fixed("10.0.0.1", "255.0.0.0\n", "10.0.0.1")
                                          << QStringLiteral("--netmask takes four") << QByteArray();
    QTest::newRow("gateway 255") << fixed("10.0.0.1", "255.0.0.0", "10.0.0.255")
                                 << QStringLiteral("Invalid Gateway") << QByteArray();
    // The inner brackets matter: they append --dhcp to the list of arguments. Without them it
    // would be streamed to the row as its second column.
    QTest::newRow("DHCP and a fixed address")
        << (fixed("10.0.0.1", "255.0.0.0", "10.0.0.1") << QStringLiteral("--dhcp"))
        << QStringLiteral("either --dhcp, all of") << QByteArray();
    QTest::newRow("address without netmask")
        << QStringList{QStringLiteral("set-lan"), mac, QStringLiteral("--ip"),
                       QStringLiteral("10.0.0.1")}
        << QStringLiteral("either --dhcp, all of") << QByteArray();
    QTest::newRow("neither") << QStringList{QStringLiteral("set-lan"), mac}
                             << QStringLiteral("either --dhcp, all of") << QByteArray();
    QTest::newRow("a free address and an address")
        << QStringList{QStringLiteral("set-lan"), mac, QStringLiteral("--free-address"),
                       QStringLiteral("--ip"), QStringLiteral("10.0.0.1")}
        << QStringLiteral("--free-address chooses the address and netmask") << QByteArray();
    // A gateway may go with --free-address, and it is held to the same range as in a fixed
    // address.
    QTest::newRow("a free address and a gateway out of range")
        << QStringList{QStringLiteral("set-lan"), mac, QStringLiteral("--free-address"),
                       QStringLiteral("--gateway"), QStringLiteral("10.0.0.255")}
        << QStringLiteral("Invalid Gateway") << QByteArray();
    // Every command that searches reads --target before it sends anything.
    QTest::newRow("--target that is no address")
        << QStringList{QStringLiteral("verify"), mac, QStringLiteral("--target"),
                       QStringLiteral("10.78.0.0/24x")}
        << QStringLiteral("--target: '10.78.0.0/24x' is neither an IPv4 address") << QByteArray();
    QTest::newRow("--target of the limited broadcast")
        << QStringList{QStringLiteral("set-lan"), mac, QStringLiteral("--dhcp"),
                       QStringLiteral("--target"), QStringLiteral("255.255.255.255")}
        << QStringLiteral("is a multicast, reserved or broadcast address") << QByteArray();
    // A /19 spans 8192 addresses; without the network and the broadcast address 8190 remain, more
    // than the 4096 allowed.
    QTest::newRow("--target of a /19")
        << QStringList{QStringLiteral("disks"), mac, QStringLiteral("--target"),
                       QStringLiteral("10.78.0.0/19")}
        << QStringLiteral("holds 8190 addresses; one search sends to at most 4096") << QByteArray();
    // Each /20 holds 4094 usable addresses and would pass alone. Together they are 8188, so the
    // limit has to apply to the sum of the targets.
    QTest::newRow("--target of two /20 together")
        << QStringList{QStringLiteral("verify"),   mac,
                       QStringLiteral("--target"), QStringLiteral("10.78.0.0/20"),
                       QStringLiteral("--target"), QStringLiteral("10.79.0.0/20")}
        << QStringLiteral("more than 4096, the most one search sends to") << QByteArray();
    QTest::newRow("not a MAC") << QStringList{QStringLiteral("verify"),
                                              QStringLiteral("00:11:22:33:44")}
                               << QStringLiteral("is not a MAC address") << QByteArray();
    // A line feed is easily overlooked by a pattern whose end anchor also matches before it.
    QTest::newRow("a line feed after the MAC")
        << QStringList{QStringLiteral("verify"), mac + u'\n'}
        << QStringLiteral("is not a MAC address") << QByteArray();
    QTest::newRow("password on the command line is no option")
        << QStringList{QStringLiteral("verify"), mac, QStringLiteral("--password"),
                       QStringLiteral("x")}
        << QStringLiteral("Unknown option") << QByteArray();
    // Standard input is closed without a single byte, which is not the same as an empty line:
    // there is no password to take, not even an empty one.
    QTest::newRow("--password-stdin with nothing on stdin")
        << QStringList{QStringLiteral("verify"), mac, QStringLiteral("--password-stdin")}
        << QStringLiteral("found no line") << QByteArray();
    // 0 is just below the range. The test body runs the command unscaled, so this is the one place
    // where the option is given.
    QTest::newRow("time scale out of range")
        << QStringList{QStringLiteral("set-lan"), mac, QStringLiteral("--dhcp"),
                       QStringLiteral("--time-scale-ms-per-second"), QStringLiteral("0")}
        << QStringLiteral("takes 1 to 1000") << QByteArray();
    // A password is refused, never altered: bytes that are not UTF-8 would reach the
    // recorder as other characters.
    QTest::newRow("verify, password not UTF-8")
        << QStringList{QStringLiteral("verify"), mac, QStringLiteral("--password-stdin")}
        << QStringLiteral("not valid UTF-8") << QByteArray("p\xe4ss\n");
    // Neither of these two bytes can occur anywhere in UTF-8, while the row above has a byte that
    // could begin a character but lacks the bytes that must follow it.
    QTest::newRow("set-lan, password not UTF-8")
        << QStringList{QStringLiteral("set-lan"), mac, QStringLiteral("--dhcp"),
                       QStringLiteral("--password-stdin")}
        << QStringLiteral("not valid UTF-8") << QByteArray("\xff\xfe\n");
    // Cut off in the middle: this byte announces a second one, and the line ends instead. The
    // three rows cover three commands that read a password.
    QTest::newRow("disks, password not UTF-8")
        << QStringList{QStringLiteral("disks"), mac, QStringLiteral("--password-stdin")}
        << QStringLiteral("not valid UTF-8") << QByteArray("\xc3\n");
}

void TestCliConfig::usage_rejectedBeforeAnySearch()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(QByteArray, input);

    // No simulator runs: a command that searched would take the six scaled passes.
    const Run run = cli(arguments, input, false);
    // The code for wrong usage, shared by every row; the message tells which rule was broken.
    QVERIFY2(run.exitCode == 64, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(message), qPrintable(describe(run)));
    // An exit code and a message could also come after a search in vain. The short time shows that
    // the arguments were judged first.
    QVERIFY2(run.elapsedMs < 3000, qPrintable(QString::number(run.elapsedMs)));
}

// Provides main() with a QCoreApplication, enough for processes and timers and without need of a
// display. The include after it brings in the code that moc generates for the Q_OBJECT class
// defined in this source file.
QTEST_GUILESS_MAIN(TestCliConfig)
#include "test_cli_config.moc"
