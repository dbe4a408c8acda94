// scoutrel-cli apply-plan against scoutrel-sim inside the private test network.
#include "SiteRun.h"
#include "support/NetnsGuard.h"
#include "support/RecorderChangeLock.h"

#include <QTemporaryDir>
#include <QTest>

using namespace scoutrel::test;

namespace {

// Runs the command-line tool's apply-plan with CSV plans and checks the exit code, the printed
// result and, where recorders are simulated, which requests reached them. Those tests follow one
// path: a Simulator is started with its recorders, writePlan() stores the plan in a temporary
// folder, siteCli() runs the command, and rowsByMac() or simLog() makes the outcome searchable.
// The simulator has to be up before the command runs, and its log is read only afterwards. The
// usage test starts no simulator, because its command lines must be turned down before recorders
// matter. The MACs here tie fixture, plan, output and log together.
const QString kLobby = QStringLiteral("00:11:22:33:44:55");
const QString kYard = QStringLiteral("00:11:22:33:44:66");
const QString kOffice = QStringLiteral("00:11:22:33:44:77");
const QString kDock = QStringLiteral("00:11:22:33:44:88");
const QString kGate = QStringLiteral("00:11:22:33:44:99");
const QString kSame = QStringLiteral("00:11:22:33:44:aa");
const QString kAbsent = QStringLiteral("00:11:22:33:44:bb");

// Lobby and Yard trade addresses, Office leaves DHCP, Dock goes to DHCP, Gate refuses every
// password it is given, Same already has its row's settings, and nobody answers for Absent.
QJsonArray site()
{
    QJsonObject office = siteRecorder(QStringLiteral("Office"), kOffice,
                                      QStringLiteral("10.77.0.200"), QStringLiteral("1"));
    // Starting on DHCP makes the "no" in Office's dhcp column a real change: the recorder goes
    // from .200 by DHCP to a fixed .62. Without this key the row would only move an address.
    office.insert(QStringLiteral("dhcp"), 1);
    // In a run that supplies demo1234, Yard has exactly that password, Gate has another one, and
    // the rest are given none. Lobby holds .50 and Yard .51, each the address the plan gives to
    // the other, so the plan can only be accepted if both moves are judged together.
    return {siteRecorder(QStringLiteral("Lobby"), kLobby, QStringLiteral("10.77.0.50"),
                         QStringLiteral("1")),
            siteRecorder(QStringLiteral("Yard"), kYard, QStringLiteral("10.77.0.51"),
                         QStringLiteral("1.5"), QStringLiteral("demo1234")),
            office,
            siteRecorder(QStringLiteral("Dock"), kDock, QStringLiteral("10.77.0.53"),
                         QStringLiteral("1"), QString(), QStringLiteral("10.77.0.201")),
            siteRecorder(QStringLiteral("Gate"), kGate, QStringLiteral("10.77.0.52"),
                         QStringLiteral("1"), QStringLiteral("other")),
            siteRecorder(QStringLiteral("Same"), kSame, QStringLiteral("10.77.0.54"),
                         QStringLiteral("1.5"))};
}

// The dhcp column is spelled several ways on purpose (0, Fixed, no, DHCP). Same's MAC ends in
// upper-case AA while kSame is lower case, so looking its row up by kSame works only if the
// command prints MACs in lower case. The blank line still counts: header 1, Lobby 2, Yard 3,
// Office 4, blank 5, Dock 6. Inserting a row shifts the line numbers the first test expects.
const QByteArray kSitePlan = "name,mac,dhcp,ip,netmask,gateway\r\n"
                             "Lobby,00:11:22:33:44:55,0,10.77.0.51,255.255.255.0,10.77.0.1\r\n"
                             "Yard,00:11:22:33:44:66,Fixed,10.77.0.50,255.255.255.0,10.77.0.1\r\n"
                             "Office,00:11:22:33:44:77,no,10.77.0.62,255.255.255.0,10.77.0.1\r\n"
                             "\r\n"
                             "Dock,00:11:22:33:44:88,DHCP,,,\r\n"
                             "Gate,00:11:22:33:44:99,0,10.77.0.63,255.255.255.0,10.77.0.1\r\n"
                             "Same,00:11:22:33:44:AA,0,10.77.0.54,255.255.255.0,10.77.0.1\r\n"
                             "Absent,00:11:22:33:44:bb,0,10.77.0.65,255.255.255.0,10.77.0.1\r\n";

// Written without text mode, so the plan's line endings reach the command byte for byte. The file
// is closed when this returns, before the command reads it. The path is valid only while dir
// lives, and a second call with the same dir replaces the first plan.
QString writePlan(const QTemporaryDir &dir, const QByteArray &plan)
{
    const QString path = dir.filePath(QStringLiteral("plan.csv"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(plan);
    return path;
}

// Indexes the command's JSON array by each row's "mac". Output that is not a JSON array gives an
// empty hash, and a repeated MAC keeps only its last row, so a comparison of the hash size also
// shows up lost or doubled rows.
QHash<QString, QJsonObject> rowsByMac(const QString &json)
{
    QHash<QString, QJsonObject> rows;
    for (const QJsonValue &value : QJsonDocument::fromJson(json.toUtf8()).array())
        rows.insert(value.toObject().value(QStringLiteral("mac")).toString(), value.toObject());
    return rows;
}

} // namespace

// Keeps no members: each test that needs recorders starts its own Simulator with a fresh folder,
// so settings changed by one test cannot leak into the next and the order of the tests does not
// matter.
class TestCliPlan : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before the tests and skips them all if a check here fails. An unset
    // variable reads as an empty path, which does not exist, so it fails here with a clear message
    // instead of in every test.
    void initTestCase()
    {
        requirePrivateNetworkNamespace();
        QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI not set");
        QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM not set");
    }

    // The whole site from one plan: each row changed by the shared apply, in parallel, one
    // countdown, then proven by a search; rows that refuse, have nothing to do or were not
    // found are said so, and nothing is sent to those.
    void plan_appliedInParallelAndProven()
    {
        // Declared before sim and therefore destroyed after it: the folder with the log is removed
        // only once the simulator object is gone.
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("sim.log"));
        Simulator sim;
        QVERIFY2(sim.start(site(), {QStringLiteral("--apply-delay-ms"), QStringLiteral("100"),
                                    QStringLiteral("--log"), log}),
                 qPrintable(sim.error));
        // Five rows ask for a change (Lobby, Yard, Office, Dock and Gate) but only three may run
        // at once, so the limit is lower than the work there is.
        const SiteRun run = siteCli({QStringLiteral("apply-plan"), writePlan(dir, kSitePlan),
                                     QStringLiteral("--password-stdin"), QStringLiteral("--json"),
                                     QStringLiteral("--parallel"), QStringLiteral("3")},
                                    "demo1234\n");
        QVERIFY2(run.exitCode == 2, qPrintable(run.describe())); // Gate and Absent
        const QHash<QString, QJsonObject> rows = rowsByMac(run.out);
        // One result for each of the seven recorders in the plan; the blank line must not yield a
        // row of its own.
        QCOMPARE(rows.size(), 7);
        const QHash<QString, QString> status{
            {kLobby, QStringLiteral("verified")},  {kYard, QStringLiteral("verified")},
            {kOffice, QStringLiteral("verified")}, {kDock, QStringLiteral("verified")},
            {kGate, QStringLiteral("refused")},    {kSame, QStringLiteral("unchanged")},
            {kAbsent, QStringLiteral("not-found")}};
        // A row missing from the output gives an empty object and so an empty status, which fails
        // here with its MAC in the message.
        for (auto it = status.cbegin(); it != status.cend(); ++it)
            QVERIFY2(rows.value(it.key()).value(QStringLiteral("status")).toString() == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ") + run.out));
        // Lobby shows the three views of one row: "before" is its old address .50, "after" the
        // planned .51, and "seen" what the closing search found. Only "seen" proves that the
        // recorder moved.
        const QJsonObject lobby = rows.value(kLobby);
        QCOMPARE(lobby.value(QStringLiteral("line")).toInt(), 2);
        QCOMPARE(lobby.value(QStringLiteral("name")).toString(), QStringLiteral("Lobby"));
        QCOMPARE(
            lobby.value(QStringLiteral("before")).toObject().value(QStringLiteral("ip")).toString(),
            QStringLiteral("10.77.0.50"));
        QCOMPARE(
            lobby.value(QStringLiteral("after")).toObject().value(QStringLiteral("ip")).toString(),
            QStringLiteral("10.77.0.51"));
        QCOMPARE(
            lobby.value(QStringLiteral("seen")).toObject().value(QStringLiteral("ip")).toString(),
            QStringLiteral("10.77.0.51"));
        QCOMPARE(rows.value(kDock).value(QStringLiteral("line")).toInt(), 6); // after a blank line
        // Under DHCP the plan has no address to promise, so "after" must carry an explicit null. A
        // missing key would be undefined, which does not equal null.
        QCOMPARE(
            rows.value(kDock).value(QStringLiteral("after")).toObject().value(QStringLiteral("ip")),
            QJsonValue(QJsonValue::Null));
        // Nothing was found to describe, yet the key has to be there: isNull() is false for a
        // missing one.
        QVERIFY(rows.value(kAbsent).value(QStringLiteral("before")).isNull());
        QVERIFY(
            rows.value(kGate)
                .value(QStringLiteral("message"))
                .toString()
                .contains(QStringLiteral("refuses the default account and the password given")));
        // One countdown of 40 protocol seconds at least.
        QVERIFY2(run.elapsedMs >= 40 * kSiteMsPerSecond,
                 qPrintable(QString::number(run.elapsedMs)));

        // What the recorders show now, and what went out: settings only to the changed rows,
        // each in its own protocol's form after its checks.
        const QHash<QString, QJsonObject> now = recordersNow();
        QCOMPARE(now.value(kLobby).value(QStringLiteral("ip")).toString(),
                 QStringLiteral("10.77.0.51"));
        QCOMPARE(now.value(kYard).value(QStringLiteral("ip")).toString(),
                 QStringLiteral("10.77.0.50"));
        QCOMPARE(now.value(kOffice).value(QStringLiteral("dhcp")).toInt(), 0);
        // The plan leaves Dock's address empty; .201 is the second address its fixture was given,
        // the one it shows once it is on DHCP.
        QCOMPARE(now.value(kDock).value(QStringLiteral("ip")).toString(),
                 QStringLiteral("10.77.0.201"));
        // Still the starting address, not the planned .63: a refused row leaves its recorder as it
        // was.
        QCOMPARE(now.value(kGate).value(QStringLiteral("ip")).toString(),
                 QStringLiteral("10.77.0.52"));
        const QList<QJsonObject> wire = simLog(log);
        // Exactly one settings request (162) per changed recorder: a second would mean that a row
        // was applied twice or sent again.
        for (const QString &mac : {kLobby, kYard, kOffice, kDock})
            QCOMPARE(requestsIn(wire, 162, mac), 1);
        // Three different reasons lead to zero here: Gate fails its password check first, Same has
        // nothing to change, and Absent was never found.
        for (const QString &mac : {kGate, kSame, kAbsent})
            QCOMPARE(requestsIn(wire, 162, mac), 0);
        QCOMPARE(requestsIn(wire, 163, kYard), 2); // the default account, then the password
        // Counts cannot be negative, so a sum of zero proves both are zero: no password is tried
        // on a recorder that will not be changed.
        QCOMPARE(requestsIn(wire, 163, kSame) + requestsIn(wire, 163, kAbsent), 0);
    }

    // Every row proven: exit 0, the table and its summary line.
    void plan_allVerified_exitZeroWithTable()
    {
        QTemporaryDir dir;
        Simulator sim;
        QVERIFY2(sim.start(site(), {QStringLiteral("--apply-delay-ms"), QStringLiteral("100")}),
                 qPrintable(sim.error));
        // Uses only the required-looking columns, without name or dhcp, and bare line feeds where
        // the site plan has CR LF; both forms have to read. Lobby's new .70 is used by no recorder
        // in site().
        const QByteArray plan = "mac,ip,netmask,gateway\n"
                                "00:11:22:33:44:55,10.77.0.70,255.255.255.0,10.77.0.1\n"
                                "00:11:22:33:44:aa,10.77.0.54,255.255.255.0,10.77.0.1\n";
        const SiteRun run = siteCli({QStringLiteral("apply-plan"), writePlan(dir, plan)});
        // An unchanged row counts as success: it already has what the plan asks for, so it does
        // not raise the exit code.
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        QVERIFY2(run.out.contains(QStringLiteral("2 rows: 1 verified, 1 unchanged\n")),
                 qPrintable(run.describe()));
        // Exactly one line of standard output may name Lobby's MAC, so progress lines about a
        // recorder must not be mixed into the table. That line has to hold the old settings, the
        // new ones and the status.
        const QStringList lobby = run.out.split(u'\n').filter(kLobby);
        QCOMPARE(lobby.size(), 1);
        QVERIFY2(lobby[0].contains(QStringLiteral("10.77.0.50/255.255.255.0 gw 10.77.0.1")) &&
                     lobby[0].contains(QStringLiteral("10.77.0.70/255.255.255.0 gw 10.77.0.1")) &&
                     lobby[0].contains(QStringLiteral("verified")),
                 qPrintable(lobby[0]));
    }

    // A settings request whose answer is lost: the recorder took the settings all the same,
    // and the row says both.
    void plan_unansweredSettings_saysWhatTheSearchSaw()
    {
        QTemporaryDir dir;
        Simulator sim;
        QJsonObject lobby = siteRecorder(QStringLiteral("Lobby"), kLobby,
                                         QStringLiteral("10.77.0.50"), QStringLiteral("1"));
        // Makes the simulator take the settings but lose the answer, so the command can learn the
        // outcome only from its later search.
        lobby.insert(QStringLiteral("fault"), QStringLiteral("settings-lost"));
        QVERIFY2(sim.start({lobby}, {QStringLiteral("--apply-delay-ms"), QStringLiteral("100")}),
                 qPrintable(sim.error));
        // The options come before the plan here and after it elsewhere, so PLAN is accepted in
        // either position.
        const SiteRun run =
            siteCli({QStringLiteral("apply-plan"), QStringLiteral("--json"),
                     writePlan(dir, "mac,dhcp,ip,netmask,gateway\n"
                                    "00:11:22:33:44:55,0,10.77.0.71,255.255.255.0,10.77.0.1\n")});
        // Finding the planned settings does not turn the row into a success: without an answer the
        // run still exits 2, and only the message tells the user that the change took hold.
        QVERIFY2(run.exitCode == 2, qPrintable(run.describe()));
        const QJsonObject row = rowsByMac(run.out).value(kLobby);
        QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("unanswered"));
        QVERIFY2(row.value(QStringLiteral("message"))
                     .toString()
                     .contains(QStringLiteral("found it with the planned settings")),
                 qPrintable(run.out));
    }

    // A dry run says what would happen and sends no configuration request.
    void dryRun_sendsNothing()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("sim.log"));
        Simulator sim;
        QVERIFY2(sim.start(site(), {QStringLiteral("--log"), log}), qPrintable(sim.error));
        const SiteRun run = siteCli({QStringLiteral("apply-plan"), writePlan(dir, kSitePlan),
                                     QStringLiteral("--dry-run"), QStringLiteral("--json")});
        // The exit code stays 0 although Absent is not found; the same plan applied for real exits
        // 2.
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const QHash<QString, QJsonObject> rows = rowsByMac(run.out);
        QCOMPARE(rows.value(kLobby).value(QStringLiteral("status")).toString(),
                 QStringLiteral("change"));
        // Gate would refuse, but a dry run tries no password and so can only report the change
        // that is planned.
        QCOMPARE(rows.value(kGate).value(QStringLiteral("status")).toString(),
                 QStringLiteral("change"));
        QCOMPARE(rows.value(kSame).value(QStringLiteral("status")).toString(),
                 QStringLiteral("unchanged"));
        QCOMPARE(rows.value(kAbsent).value(QStringLiteral("status")).toString(),
                 QStringLiteral("not-found"));
        const QList<QJsonObject> wire = simLog(log);
        QCOMPARE(requestsIn(wire, 162) + requestsIn(wire, 163), 0);
    }

    // Refusals: nothing is sent, each problem is named with its line.
    void refusals_sendNothing_data()
    {
        QTest::addColumn<QByteArray>("plan");
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("said"); // on standard error
        QTest::newRow("a plan that does not read")
            << QByteArray(
                   "mac,ip,netmask,gateway\n00:11:22:33:44:55,10.77.0.0,255.255.255.0,10.77.0.1\n"
                   "00:11:22:33:44:55,10.77.0.61,255.255.255.0,10.77.0.1\n")
            << QStringList() << 5
            << QStringList{QStringLiteral("line 2: Invalid IP Address"),
                           QStringLiteral("line 3: the MAC 00:11:22:33:44:55 is already on line 2"),
                           QStringLiteral("the plan is refused; nothing was sent")};
        // Gate holds .52 and has no row in this plan, so the address will not become free. In the
        // site plan Lobby may take Yard's .51 because Yard gives it up in the same plan.
        QTest::newRow("the address of a recorder the plan leaves")
            << QByteArray(
                   "mac,ip,netmask,gateway\n00:11:22:33:44:55,10.77.0.52,255.255.255.0,10.77.0.1\n")
            << QStringList() << 5
            << QStringList{
                   QStringLiteral("line 2: Gate (00:11:22:33:44:99) already uses the address "
                                  "10.77.0.52")};
        // The gateway is .254 here because the row's own address is .1, the gateway used in the
        // other plans.
        QTest::newRow("this computer's address")
            << QByteArray("mac,ip,netmask,gateway\n00:11:22:33:44:55,10.77.0.1,255.255.255.0,10.77."
                          "0.254\n")
            << QStringList() << 5
            << QStringList{
                   QStringLiteral("line 2: The address 10.77.0.1 belongs to this computer")};
        // Zero is the value just below the accepted range. The plan itself is fine, so only the
        // option can cause the refusal; a bad command line exits 64, a bad plan 5.
        QTest::newRow("parallel out of range")
            << QByteArray("mac,dhcp\n00:11:22:33:44:55,1\n")
            << QStringList{QStringLiteral("--parallel"), QStringLiteral("0")} << 64
            << QStringList{QStringLiteral("--parallel takes 1 to 256")};
        // No input is passed to the command. That has to be an error and must not be taken for an
        // empty password.
        QTest::newRow("no password line")
            << QByteArray("mac,dhcp\n00:11:22:33:44:55,1\n")
            << QStringList{QStringLiteral("--password-stdin")} << 64
            << QStringList{QStringLiteral("found no line on standard input")};
    }

    void refusals_sendNothing()
    {
        QFETCH(QByteArray, plan);
        QFETCH(QStringList, extra);
        QFETCH(int, exitCode);
        QFETCH(QStringList, said);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("sim.log"));
        Simulator sim;
        QVERIFY2(sim.start(site(), {QStringLiteral("--log"), log}), qPrintable(sim.error));
        const SiteRun run =
            siteCli(QStringList{QStringLiteral("apply-plan"), writePlan(dir, plan)} + extra);
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
        for (const QString &text : said)
            QVERIFY2(run.err.contains(text), qPrintable(run.describe()));
        // Problems go to standard error only, so a caller that reads the result from standard
        // output gets nothing from a refused run.
        QVERIFY(run.out.isEmpty());
        const QList<QJsonObject> wire = simLog(log);
        // Neither settings (162) nor password checks (163) may go out, even where the refusal
        // depends on first having found the recorders.
        QCOMPARE(requestsIn(wire, 162) + requestsIn(wire, 163), 0);
    }

    void usage_beforeAnything_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("said");
        QTest::newRow("no plan") << QStringList{QStringLiteral("apply-plan")}
                                 << QStringLiteral("give exactly one PLAN");
        QTest::newRow("a missing file")
            << QStringList{QStringLiteral("apply-plan"), QStringLiteral("/nonexistent/plan.csv")}
            << QStringLiteral("cannot read /nonexistent/plan.csv");
        // Neither a nor b is meant to be read: the number of plans is checked before any file is
        // opened, so the complaint is about the count.
        QTest::newRow("two plans")
            << QStringList{QStringLiteral("apply-plan"), QStringLiteral("a"), QStringLiteral("b")}
            << QStringLiteral("give exactly one PLAN");
    }

    // Runs without a simulator, so a command that went on to look for recorders would not give the
    // expected message and exit code 64.
    void usage_beforeAnything()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, said);
        const SiteRun run = siteCli(arguments);
        QVERIFY2(run.exitCode == 64, qPrintable(run.describe()));
        QVERIFY2(run.err.contains(said), qPrintable(run.describe()));
    }

    // A recorder another process is changing: the plan takes none of its recorders and sends
    // nothing.
    void busyRecorder_planSendsNothing()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("sim.log"));
        Simulator sim;
        QVERIFY2(sim.start(site(), {QStringLiteral("--log"), log}), qPrintable(sim.error));
        // These bytes are kYard written out and have to change with it. The lock object must stay
        // in scope until siteCli() returns, or the command would find Yard free.
        const scoutrel::RecorderChangeLock held =
            scoutrel::RecorderChangeLock::tryTake({0x00, 0x11, 0x22, 0x33, 0x44, 0x66});
        QVERIFY(held.held());
        // Yard is the second row, after Lobby. All locks therefore have to be taken before the
        // first request, or Lobby would already have been contacted when the run stops with exit
        // code 6.
        const SiteRun run = siteCli({QStringLiteral("apply-plan"), writePlan(dir, kSitePlan),
                                     QStringLiteral("--password-stdin")},
                                    "demo1234\n");
        QVERIFY2(run.exitCode == 6, qPrintable(run.describe()));
        QVERIFY2(run.err.contains(QStringLiteral("another change of %1 is running").arg(kYard)),
                 qPrintable(run.describe()));
        const QList<QJsonObject> wire = simLog(log);
        QCOMPARE(requestsIn(wire, 162) + requestsIn(wire, 163), 0);
    }
};

// Needs only a core application, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCliPlan)
#include "test_cli_plan.moc"
