// scoutrel-cli's storage, cloud and camera commands against scoutrel-sim's recorders and
// portal inside the private test network: each command's main path and its refusals, the
// certificate pin, and that no secret reaches an output or the simulator's log.
#include "CliRun.h"
#include "Simulator.h"
#include "support/NetnsGuard.h"
#include "support/RecorderChangeLock.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using scoutrel::test::recorder;
using scoutrel::test::Simulator;

namespace {

// Runs the command-line program as a separate process against simulated recorders and a simulated
// portal, and judges it by its exit code, its two output streams and the simulator's own log of
// what reached it. A JSON document describes the simulated site; a new simulator serves it for
// each test function and each data row, and a few tests replace it with a site of their own.
// Commands within one test share that simulator and one data folder, so a later command sees what
// an earlier one changed or pinned. The log is cumulative within a test unless the simulator is
// restarted, so the order of commands matters to the checks that read it.
constexpr int kMsPerSecond = 50; // the search's 6 s windows take 300 ms
const QString kLobby = QStringLiteral("00:11:22:33:44:55");
const QString kYard = QStringLiteral("00:11:22:33:44:66");
// The "&" and "=" would split a query string if the password were sent without percent-encoding,
// so a command that forgets to encode it fails to sign in.
const QString kYardPassword = QStringLiteral("y&rd=pw");
// A bare "+" in a query is commonly read as a space. The address must therefore travel as
// ann%2Blee%40example.com, which the cloud-account test looks for.
const QString kAccount = QStringLiteral("ann+lee@example.com");
const QString kAccountPassword = QStringLiteral("cl0ud&secret");

// The result of one finished command, with both streams decoded as UTF-8. The exit code starts at
// -1, which none of the tests expects, so a result nobody filled in cannot pass for a success.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Gives the text shown when a check fails. Both streams go into one arg() call, which fills %2 and
// %3 in a single pass. With two chained calls, a "%2B" in the standard output would itself be
// taken for a place marker, and the error text would land in the middle of it.
QString describe(const Run &run)
{
    return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(run.exitCode).arg(run.out, run.err);
}

// Describes a camera as the recorder has discovered it but not yet added it (isAdded "0"). All
// cameras made here share one MAC, brand and model, so the tests tell them apart by address. The
// program's JSON names the account fields userName and passWord, not user and password as here.
QJsonObject camera(const QString &ip, const QString &user, const QString &password)
{
    return QJsonObject{{QStringLiteral("isAdded"), QStringLiteral("0")},
                       {QStringLiteral("ip"), ip},
                       {QStringLiteral("mac"), QStringLiteral("aa:bb:cc:00:00:01")},
                       {QStringLiteral("brand"), QStringLiteral("Acme")},
                       {QStringLiteral("model"), QStringLiteral("C1")},
                       {QStringLiteral("user"), user},
                       {QStringLiteral("password"), password},
                       {QStringLiteral("protocol"), QStringLiteral("onvif")},
                       {QStringLiteral("protocolType"), QStringLiteral("1")}};
}

// Lobby: version 1, admin with the empty password, HTTP on 80, one disk. Yard: version 1.5,
// admin / kYardPassword, HTTP on 8080, two disks and two cameras. A portal with one account.
QJsonObject sites(const QJsonValue &yardPortalUrl = QJsonValue())
{
    // Lobby comes first and Yard second in the recorders array; cameras_emptyPasswordShownAsEmpty
    // relies on that order when it edits Yard at index 1.
    QJsonObject lobby = recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"), kLobby,
                                 QStringLiteral("10.77.0.50"), QStringLiteral("1"));
    QJsonObject yard = recorder(QStringLiteral("Yard"), QStringLiteral("XRV-4000"), kYard,
                                QStringLiteral("10.77.0.51"), QStringLiteral("1.5"));
    yard.insert(QStringLiteral("password"), kYardPassword);
    yard.insert(QStringLiteral("httpPort"), 8080);
    // The figures agree with each other: 1000 used and 1906723 free make the capacity of 1907723.
    // A format is later recognised by the used space falling from 1000 to 0.
    const QJsonObject partition{{QStringLiteral("capacity"), QStringLiteral("1907723")},
                                {QStringLiteral("usedSpace"), QStringLiteral("1000")},
                                {QStringLiteral("freeSpace"), QStringLiteral("1906723")},
                                {QStringLiteral("recordable"), QStringLiteral("1")},
                                {QStringLiteral("status"), QStringLiteral("normal")},
                                {QStringLiteral("fileSystem"), QStringLiteral("ext4")}};
    // The id is a letter while the command line counts disks from 1, so a test can tell whether
    // the program translated the number: disk 2 must become storageid=b, not storageid=2.
    auto disk = [&](const QString &id, const QString &model) {
        return QJsonObject{{QStringLiteral("storageid"), id},
                           {QStringLiteral("type"), QStringLiteral("SATA")},
                           {QStringLiteral("devicename"), QStringLiteral("sd") + id},
                           {QStringLiteral("modelname"), model},
                           {QStringLiteral("usedpartition"), QStringLiteral("0")},
                           {QStringLiteral("partitions"), QStringLiteral("1")},
                           {QStringLiteral("partitionInfos"), QJsonArray{partition}}};
    };
    yard.insert(QStringLiteral("storage"),
                QJsonArray{disk(QStringLiteral("a"), QStringLiteral("WD20PURZ")),
                           disk(QStringLiteral("b"), QStringLiteral("ST2000VX"))});
    // Each step adds 50 percent, so a format reports 50 and then 100. The format test expects
    // exactly those two progress lines and has to change with this value.
    yard.insert(QStringLiteral("formatStep"), 50);
    yard.insert(
        QStringLiteral("cameras"),
        QJsonArray{
            camera(QStringLiteral("10.77.1.20"), QStringLiteral("root"), QStringLiteral("c4m&1")),
            camera(QStringLiteral("10.77.1.21"), QStringLiteral("admin"), QStringLiteral("x"))});
    // A default-constructed QJsonValue is null, so without an argument no portalInfo is set and
    // the simulator's own portal address stands. A caller that passes an address has it put into
    // Yard's record only.
    if (!yardPortalUrl.isNull())
        yard.insert(QStringLiteral("portalInfo"),
                    QJsonObject{{QStringLiteral("portal_url"), yardPortalUrl}});
    // The tests that register expect recorders to name this same address, and they sign in with
    // this account.
    const QJsonObject portal{
        {QStringLiteral("address"), QStringLiteral("10.77.0.9:8081")},
        {QStringLiteral("accounts"),
         QJsonArray{QJsonObject{{QStringLiteral("email"), kAccount},
                                {QStringLiteral("password"), kAccountPassword},
                                {QStringLiteral("first"), QStringLiteral("Ann")},
                                {QStringLiteral("last"), QStringLiteral("Lee")}}}}};
    return QJsonObject{{QStringLiteral("recorders"), QJsonArray{lobby, yard}},
                       {QStringLiteral("portal"), portal}};
}

// Reads the log as one JSON object per line. The piece after the last newline, and any line that
// is not a complete object, fails to parse as an object and is dropped. A file that cannot be
// opened gives an empty list, the same as a log without entries.
QList<QJsonObject> readLog(const QString &path)
{
    QList<QJsonObject> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonDocument document = QJsonDocument::fromJson(line);
        if (document.isObject())
            entries << document.object();
    }
    return entries;
}

// The request targets of the HTTP requests in the log, in order.
QStringList httpTargets(const QList<QJsonObject> &log)
{
    QStringList targets;
    for (const QJsonObject &entry : log) {
        // Entries without a target are passed over, so the result can be compared as a plain list
        // of requests.
        if (entry.contains(QStringLiteral("target")))
            targets << entry.value(QStringLiteral("target")).toString();
    }
    return targets;
}

} // namespace

// Qt Test calls the private slots: initTestCase() once, then init() and cleanup() around each test
// function, and around each row where a function has a table. A slot whose name ends in _data
// fills the table of the slot named before it. The two members are rebuilt in init(), so no test
// depends on what another left behind.
class TestCliHttp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void disks_listsBothSlots();
    void format_erasesTheChosenDiskWithProgress();
    void format_refusesWithoutConsentOrDisk_data();
    void format_refusesWithoutConsentOrDisk();
    void refusals_haveTheirOwnExitCodes_data();
    void refusals_haveTheirOwnExitCodes();
    void cloudStatus_sweepsEveryRecorderAndSeesEnable();
    void cloudStatus_goesOnPastRecordersThatCannotAnswer();
    void portalInfo_printsTheRecordFields();
    void cloudAccount_pinsTheCertificateAndRefusesAChangedOne();
    void cloudRegister_signsInAndAddsTheRecorder();
    void cloudRegister_signUpAndRefusals();
    void cloudRegister_badPortalAddressSendsNothing();
    void cameras_addAndDelete();
    void secrets_neverShown();
    void cloudRegister_sendsOnlyWhenToldToThePortalNamed_data();
    void cloudRegister_sendsOnlyWhenToldToThePortalNamed();
    void changes_waitForNoOtherChangeOfTheRecorder_data();
    void changes_waitForNoOtherChangeOfTheRecorder();
    void cameras_emptyPasswordShownAsEmpty();
    void secretsFromStdin_leaveTheRestOfTheInputUnread_data();
    void secretsFromStdin_leaveTheRestOfTheInputUnread();

private:
    Run cli(QStringList arguments, const QByteArray &input = {}) const;

    std::unique_ptr<QTemporaryDir> m_home; // the trust file's folder
    // Held by pointer so that a test can put another simulator in its place. The assignment
    // destroys the one init() started before start() is called on the new one.
    std::unique_ptr<Simulator> m_sim;
};

// Checks the surroundings before anything is run. When a check fails here, Qt Test runs none of
// the test functions, so a missing program gives one clear message and not a failure in every
// test.
void TestCliHttp::initTestCase()
{
    scoutrel::test::requirePrivateNetworkNamespace();
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI not set");
    QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM not set");
}

// Gives the coming test an empty data folder and a fresh site. Replacing m_home destroys the
// previous QTemporaryDir, which removes its folder and with it the pinned certificates. If the
// simulator does not start, the test function is not run.
void TestCliHttp::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_sim = std::make_unique<Simulator>();
    QVERIFY2(m_sim->startDocument(sites(), {QStringLiteral("--log"), m_sim->logPath()}),
             qPrintable(m_sim->error));
}

// Runs after a failed test as well, so the simulator does not outlive its test. The data folder
// stays until the next init() replaces it or the test object is destroyed.
void TestCliHttp::cleanup()
{
    m_sim.reset();
}

// Runs one command to its end and returns its result. The list must not be empty, since its first
// element is the command name. XDG_DATA_HOME points to m_home, which keeps the user's real data
// folder out of the test and lets a pin made by one call be found by the next. The input is given
// whole: with --password-stdin its first line is the recorder's password, and an account's or a
// camera's password follows on the next.
Run TestCliHttp::cli(QStringList arguments, const QByteArray &input) const
{
    if (arguments.first() != QLatin1String("trust")) // the one command with no network
        arguments << QStringLiteral("--time-scale-ms-per-second") << QString::number(kMsPerSecond);
    const scoutrel::test::CliRun ran = scoutrel::test::runCli(
        arguments, input, 60000, {{QStringLiteral("XDG_DATA_HOME"), m_home->path()}});
    return {ran.exitCode, QString::fromUtf8(ran.out), QString::fromUtf8(ran.err)};
}

// Reads Yard as JSON, with its password, and Lobby as a table, without one. Between them they
// cover a recorder with both slots filled and one with its second slot empty.
void TestCliHttp::disks_listsBothSlots()
{
    const Run run = cli({QStringLiteral("disks"), kYard, QStringLiteral("--json"),
                         QStringLiteral("--password-stdin")},
                        kYardPassword.toUtf8() + '\n');
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QJsonArray disks = QJsonDocument::fromJson(run.out.toUtf8()).array();
    QCOMPARE(disks.size(), 2);
    const QJsonObject first = disks.at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("storageid")).toString(), QStringLiteral("a"));
    QCOMPARE(first.value(QStringLiteral("modelName")).toString(), QStringLiteral("WD20PURZ"));
    QCOMPARE(first.value(QStringLiteral("checked")).toBool(), true);
    const QJsonObject partition =
        first.value(QStringLiteral("partitionInfos")).toArray().at(0).toObject();
    // The program's key spelling is its own: the simulator is given freeSpace and modelname, and
    // the output must say FreeSpace and modelName. Scripts that read the JSON depend on these
    // exact names.
    QCOMPARE(partition.value(QStringLiteral("FreeSpace")).toString(), QStringLiteral("1906723"));
    QCOMPARE(partition.value(QStringLiteral("fileSystem")).toString(), QStringLiteral("ext4"));

    const Run table = cli({QStringLiteral("disks"), kLobby});
    QVERIFY2(table.exitCode == 0, qPrintable(describe(table)));
    // Lobby has one disk, yet the empty second slot must still get its line in the table.
    QVERIFY2(table.out.contains(QLatin1String("Disk 2")) &&
                 table.out.contains(QLatin1String("no disk")),
             qPrintable(table.out));
}

// Formats Yard's second disk, then checks three things in turn: the progress printed, the one
// erase request in the log, and the state of both disks read back by a new command.
void TestCliHttp::format_erasesTheChosenDiskWithProgress()
{
    const Run run =
        cli({QStringLiteral("format"), kYard, QStringLiteral("--disk"), QStringLiteral("2"),
             QStringLiteral("--yes"), QStringLiteral("--password-stdin")},
            kYardPassword.toUtf8() + '\n');
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // The whole list is compared, so a repeated, missing or extra progress line fails, and so does
    // a wrong order.
    QCOMPARE(run.out.split(u'\n').filter(QStringLiteral("disk 2:")),
             QStringList({QStringLiteral("disk 2: 50"), QStringLiteral("disk 2: 100")}));
    const QStringList targets = httpTargets(readLog(m_sim->logPath()));
    // The "?" in the filter matters: it keeps the storageformatpoll requests out, whose names
    // begin with the same letters. What remains must be a single request, for id b.
    QCOMPARE(targets.filter(QStringLiteral("storageformat?")),
             QStringList{QStringLiteral("/config/storageformat?storageid=b&partition=0&fs=2")});

    // The second disk is empty now; the first is as it was.
    const Run after = cli({QStringLiteral("disks"), kYard, QStringLiteral("--json"),
                           QStringLiteral("--password-stdin")},
                          kYardPassword.toUtf8() + '\n');
    const QJsonArray disks = QJsonDocument::fromJson(after.out.toUtf8()).array();
    // Reads the used space of one disk's first partition. An index outside an array gives an
    // undefined JSON value and then an empty string, so a missing disk fails the comparison below
    // and does not crash the test.
    auto used = [&](int i) {
        return disks.at(i)
            .toObject()
            .value(QStringLiteral("partitionInfos"))
            .toArray()
            .at(0)
            .toObject()
            .value(QStringLiteral("usedSpace"))
            .toString();
    };
    QCOMPARE(used(0), QStringLiteral("1000"));
    QCOMPARE(used(1), QStringLiteral("0"));
}

// Each row must stop before the erase. Missing consent and a disk number out of range are errors
// of usage (64); a valid number whose slot is empty is found out only from the recorder and has
// its own code (5).
void TestCliHttp::format_refusesWithoutConsentOrDisk_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::newRow("no --yes and no terminal")
        << QStringList{QStringLiteral("format"), kLobby, QStringLiteral("--disk"),
                       QStringLiteral("1")}
        << 64 << QStringLiteral("--yes");
    QTest::newRow("a slot without a disk")
        << QStringList{QStringLiteral("format"), kLobby, QStringLiteral("--disk"),
                       QStringLiteral("2"), QStringLiteral("--yes")}
        << 5 << QStringLiteral("holds no disk");
    QTest::newRow("disk 3") << QStringList{QStringLiteral("format"), kLobby,
                                           QStringLiteral("--disk"), QStringLiteral("3"),
                                           QStringLiteral("--yes")}
                            << 64 << QStringLiteral("1 or 2");
}

void TestCliHttp::format_refusesWithoutConsentOrDisk()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const Run run = cli(arguments);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(says), qPrintable(run.err));
    // Here the filter has no "?", so neither an erase request nor a poll for one may be in the
    // log.
    QVERIFY(
        httpTargets(readLog(m_sim->logPath())).filter(QStringLiteral("storageformat")).isEmpty());
}

// The rows fix the exit codes that scripts rely on: 1 for a recorder that is not found, 2 for an
// error answer from it, 3 for refused credentials and 64 for a wrong command line. Each row also
// gives words that the message must contain.
void TestCliHttp::refusals_haveTheirOwnExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    const QStringList stdinPassword{QStringLiteral("--password-stdin")};
    QTest::newRow("wrong password")
        << (QStringList{QStringLiteral("disks"), kYard} + stdinPassword) << QByteArray("wrong\n")
        << 3 << QStringLiteral("refused the user name or password");
    QTest::newRow("cloud-enable, wrong password")
        << (QStringList{QStringLiteral("cloud-enable"), kYard} + stdinPassword)
        << QByteArray("wrong\n") << 3 << QStringLiteral("refused the user name or password");
    QTest::newRow("camera-del, wrong password")
        << (QStringList{QStringLiteral("camera-del"), kYard, QStringLiteral("--slot"),
                        QStringLiteral("1")} +
            stdinPassword)
        << QByteArray("wrong\n") << 3 << QStringLiteral("refused the user name or password");
    // The password is right here, so the refusal comes from the request itself: nothing is in slot
    // 9, the recorder answers 400, and that must not be reported as a credentials error.
    QTest::newRow("camera-del, an empty slot")
        << (QStringList{QStringLiteral("camera-del"), kYard, QStringLiteral("--slot"),
                        QStringLiteral("9")} +
            stdinPassword)
        << (kYardPassword.toUtf8() + '\n') << 2 << QStringLiteral("answered HTTP 400");
    // No password is given, so only the user name differs from Lobby's working default
    // credentials.
    QTest::newRow("wrong user") << QStringList{QStringLiteral("portal-info"), kLobby,
                                               QStringLiteral("--user"), QStringLiteral("guest")}
                                << QByteArray() << 3
                                << QStringLiteral("refused the user name or password");
    QTest::newRow("unknown MAC") << QStringList{QStringLiteral("cameras"),
                                                QStringLiteral("00:11:22:33:44:99")}
                                 << QByteArray() << 1 << QStringLiteral("no recorder with MAC");
    QTest::newRow("not a MAC") << QStringList{QStringLiteral("cloud-enable"), QStringLiteral("x")}
                               << QByteArray() << 64 << QStringLiteral("not a MAC");
    // The recorder has reported a password for this camera, but with the user root. Naming the
    // user op without a password of its own must be refused, not completed with root's password.
    QTest::newRow("camera-add, another user but no password")
        << (QStringList{QStringLiteral("camera-add"), kYard, QStringLiteral("--slot"),
                        QStringLiteral("3"), QStringLiteral("--camera"),
                        QStringLiteral("10.77.1.20"), QStringLiteral("--camera-user"),
                        QStringLiteral("op")} +
            stdinPassword)
        << (kYardPassword.toUtf8() + '\n') << 64 << QStringLiteral("--camera-password-stdin");
    // The single newline is Lobby's empty recorder password. The input ends there, so the
    // account's password is what is missing, and the message must say which one.
    QTest::newRow("no account password")
        << QStringList{QStringLiteral("cloud-account"), kLobby, QStringLiteral("--email"), kAccount,
                       QStringLiteral("--password-stdin")}
        << QByteArray("\n") << 64 << QStringLiteral("cloud account's password");
}

void TestCliHttp::refusals_haveTheirOwnExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const Run run = cli(arguments, input);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(says), qPrintable(describe(run)));
    // A refusal writes to standard error alone, so a script that reads standard output never takes
    // an error text for data.
    QVERIFY(run.out.isEmpty());
}

// Asks for the cloud status before and after switching it on for Yard. The first call names no
// recorder and must list both; the second names three MACs, one of which does not exist.
void TestCliHttp::cloudStatus_sweepsEveryRecorderAndSeesEnable()
{
    const Run before = cli({QStringLiteral("cloud-status"), QStringLiteral("--json")});
    QVERIFY2(before.exitCode == 0, qPrintable(describe(before)));
    const QJsonArray rows = QJsonDocument::fromJson(before.out.toUtf8()).array();
    QCOMPARE(rows.size(), 2);
    for (const QJsonValue &row : rows)
        QCOMPARE(row.toObject().value(QStringLiteral("regStatus")).toString(), QStringLiteral("0"));

    const Run enable =
        cli({QStringLiteral("cloud-enable"), kYard, QStringLiteral("--password-stdin")},
            kYardPassword.toUtf8() + '\n');
    QVERIFY2(enable.exitCode == 0, qPrintable(describe(enable)));

    // Named recorders, in the order named; a MAC that is not there is reported, the rest shown.
    const Run after = cli({QStringLiteral("cloud-status"), kYard,
                           QStringLiteral("00:11:22:33:44:99"), kLobby, QStringLiteral("--json")});
    // The missing MAC decides the exit code (1), but the two rows for the recorders that were
    // found are still printed.
    QVERIFY2(after.exitCode == 1, qPrintable(describe(after)));
    const QJsonArray named = QJsonDocument::fromJson(after.out.toUtf8()).array();
    QCOMPARE(named.size(), 2);
    // Yard was named first, although Lobby is first in the simulated site, so this shows that rows
    // follow the command line. Only Yard was enabled, hence "1" here and "0" for Lobby.
    QCOMPARE(named.at(0).toObject().value(QStringLiteral("mac")).toString(), kYard);
    QCOMPARE(named.at(0).toObject().value(QStringLiteral("regStatus")).toString(),
             QStringLiteral("1"));
    QCOMPARE(named.at(1).toObject().value(QStringLiteral("regStatus")).toString(),
             QStringLiteral("0"));
    QVERIFY(after.err.contains(QLatin1String("00:11:22:33:44:99")));
    // The sweep asks without credentials.
    for (const QJsonObject &entry : readLog(m_sim->logPath())) {
        // The whole target is compared, so a request for the same page that carries a query is not
        // held to this check. A user that is absent from the entry and one that is null both count
        // as no credentials.
        if (entry.value(QStringLiteral("target")).toString() ==
            QLatin1String("/config/cirrovaregstatus"))
            QVERIFY(entry.value(QStringLiteral("user")).isNull() ||
                    entry.value(QStringLiteral("user")).isUndefined());
    }
}

void TestCliHttp::cloudStatus_goesOnPastRecordersThatCannotAnswer()
{
    // Attic's firmware lacks the commands; Far is on no network this host can reach, so its
    // connection fails; Lobby, after both, is still asked.
    QJsonObject attic = recorder(QStringLiteral("Attic"), QStringLiteral("XRV-1000"),
                                 QStringLiteral("00:11:22:33:44:01"), QStringLiteral("10.77.0.52"),
                                 QStringLiteral("1"));
    // The simulator answers these two commands with 404, which the program must put into words as
    // a command the recorder does not offer.
    attic.insert(QStringLiteral("missingCommands"),
                 QJsonArray{QStringLiteral("cirrovaregstatus"), QStringLiteral("cirrovaportal")});
    const QJsonObject far = recorder(QStringLiteral("Far"), QStringLiteral("XRV-1000"),
                                     QStringLiteral("00:11:22:33:44:02"),
                                     QStringLiteral("10.99.0.5"), QStringLiteral("1"));
    const QJsonObject lobby = recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"), kLobby,
                                       QStringLiteral("10.77.0.50"), QStringLiteral("1"));
    // No --log is passed, since this test reads no log and judges the output alone.
    m_sim = std::make_unique<Simulator>();
    QVERIFY2(m_sim->start(QJsonArray{attic, far, lobby}), qPrintable(m_sim->error));
    const Run run = cli({QStringLiteral("cloud-status"), QStringLiteral("00:11:22:33:44:01"),
                         QStringLiteral("00:11:22:33:44:02"), kLobby, QStringLiteral("--json")});
    // One failed recorder is enough for exit code 2, even though the last one answered. The three
    // rows show that the failures ended nothing early.
    QVERIFY2(run.exitCode == 2, qPrintable(describe(run)));
    const QJsonArray rows = QJsonDocument::fromJson(run.out.toUtf8()).array();
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).toObject().value(QStringLiteral("httpStatus")).toInt(), 404);
    QCOMPARE(rows.at(0).toObject().value(QStringLiteral("error")).toString(),
             QStringLiteral("the recorder does not offer this command"));
    // isNull() is true for a JSON null and false for a missing key, so the row has to carry
    // regStatus as null and may not leave it out. The same holds for the error of the third row.
    QVERIFY(rows.at(0).toObject().value(QStringLiteral("regStatus")).isNull());
    // Only the presence of a text is checked, because the words for a failed connection can depend
    // on the system.
    QVERIFY(!rows.at(1).toObject().value(QStringLiteral("error")).toString().isEmpty());
    QCOMPARE(rows.at(2).toObject().value(QStringLiteral("regStatus")).toString(),
             QStringLiteral("0"));
    QVERIFY(rows.at(2).toObject().value(QStringLiteral("error")).isNull());

    const Run portal = cli({QStringLiteral("portal-info"), QStringLiteral("00:11:22:33:44:01")});
    // Asked of a single recorder, the missing command has an exit code of its own (4), where the
    // sweep above reports 2 for it among other failures.
    QVERIFY2(portal.exitCode == 4, qPrintable(describe(portal)));
    QVERIFY(portal.err.contains(QLatin1String("does not offer this command")));
    QVERIFY(portal.out.isEmpty());
}

void TestCliHttp::portalInfo_printsTheRecordFields()
{
    const Run run = cli({QStringLiteral("portal-info"), kLobby, QStringLiteral("--json")});
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    const QJsonObject info = QJsonDocument::fromJson(run.out.toUtf8()).object();
    QCOMPARE(info.value(QStringLiteral("portal_url")).toString(), QStringLiteral("10.77.0.9:8081"));
    // The number is a "T" followed by the recorder's MAC without its colons: 00:11:22:33:44:55
    // gives T001122334455. The registration test expects Yard's number in the same form.
    QCOMPARE(info.value(QStringLiteral("portal_number")).toString(),
             QStringLiteral("T001122334455"));
    QCOMPARE(info.value(QStringLiteral("dfp")).toString().size(), 16);
    QCOMPARE(info.value(QStringLiteral("model")).toString(), QStringLiteral("XRV-2000"));
}

// Follows one pin through its life: made on first contact, refused when the certificate changes,
// replaced by a fingerprint given on the command line, and forgotten. The steps build on each
// other through the trust file in m_home, so their order cannot be changed.
void TestCliHttp::cloudAccount_pinsTheCertificateAndRefusesAChangedOne()
{
    // The leading newline is Lobby's empty recorder password; the account's password is the second
    // line.
    const QByteArray secrets = "\n" + kAccountPassword.toUtf8() + '\n';
    const QStringList store{QStringLiteral("cloud-account"), kLobby, QStringLiteral("--email"),
                            kAccount, QStringLiteral("--password-stdin")};
    const Run first = cli(store, secrets);
    QVERIFY2(first.exitCode == 0, qPrintable(describe(first)));
    QVERIFY2(first.err.contains(QLatin1String("pinned")), qPrintable(first.err));
    const QStringList targets = httpTargets(readLog(m_sim->logPath()));
    // Checks the encoding and the log's masking together: "+" became %2B and "@" became %40, while
    // the password stands as ***.
    QVERIFY2(targets.contains(QStringLiteral(
                 "/config/cirrovareginfo?email=ann%2Blee%40example.com&password=***&status=1")),
             qPrintable(targets.join(u'\n')));

    const Run shown = cli({QStringLiteral("trust"), kLobby});
    QVERIFY2(shown.exitCode == 0, qPrintable(describe(shown)));
    // A SHA-256 digest has 32 bytes: 64 hexadecimal digits and the 31 colons between them make 95
    // characters.
    const QRegularExpression fingerprint(QStringLiteral("SHA256:[0-9A-F:]{95}"));
    const QString pinned = fingerprint.match(shown.out).captured();
    QVERIFY2(!pinned.isEmpty(), qPrintable(shown.out));

    // A restarted simulator makes a new certificate: refused, both fingerprints named.
    QVERIFY2(m_sim->restart(), qPrintable(m_sim->error));
    const Run changed = cli(store, secrets);
    QVERIFY2(changed.exitCode == 2, qPrintable(describe(changed)));
    QVERIFY2(changed.err.contains(pinned), qPrintable(changed.err));
    // Exactly two fingerprints, the pinned one and the one now presented, so that a user can
    // compare them. The loop below relies on both being in this text.
    QCOMPARE(changed.err.count(fingerprint), 2);
    QVERIFY(changed.err.contains(QLatin1String("--forget")));
    // The account's details must not have gone out under the changed certificate. The first run
    // did send such a request, so this check needs the restarted simulator to have begun a new
    // log.
    QVERIFY(
        httpTargets(readLog(m_sim->logPath())).filter(QStringLiteral("cirrovareginfo")).isEmpty());

    // The camera discovery of the same recorder meets the same pin.
    const Run cameras = cli({QStringLiteral("cameras"), kLobby});
    QCOMPARE(cameras.exitCode, 2);

    // The new certificate's fingerprint, given, replaces the pin: no "first contact" then.
    QString presented;
    // The message names both fingerprints in no order that the test relies on; the one that
    // differs from the pin is the new certificate's.
    for (auto it = fingerprint.globalMatch(changed.err); it.hasNext();) {
        const QString seen = it.next().captured();
        if (seen != pinned)
            presented = seen;
    }
    QVERIFY2(!presented.isEmpty(), qPrintable(changed.err));
    // mid(7) cuts off the seven characters of "SHA256:", so the option gets the digits and colons
    // alone.
    const Run replaced =
        cli(store + QStringList{QStringLiteral("--fingerprint"), presented.mid(7)}, secrets);
    QVERIFY2(replaced.exitCode == 0, qPrintable(describe(replaced)));
    QVERIFY2(replaced.err.contains(QLatin1String("replaces the one pinned")),
             qPrintable(replaced.err));
    QVERIFY2(!replaced.err.contains(QLatin1String("first HTTPS contact")),
             qPrintable(replaced.err));
    // This restart makes the pin stale once more. Without it the next store would succeed whether
    // or not --forget had removed anything.
    QVERIFY2(m_sim->restart(), qPrintable(m_sim->error));

    const Run forget = cli({QStringLiteral("trust"), kLobby, QStringLiteral("--forget")});
    QVERIFY2(forget.exitCode == 0, qPrintable(describe(forget)));
    const Run again = cli(store, secrets);
    QVERIFY2(again.exitCode == 0, qPrintable(describe(again)));
    // Nothing was ever pinned for this MAC, so there is nothing to show, and the code is 1 as for
    // a recorder that is not found.
    const Run gone = cli({QStringLiteral("trust"), QStringLiteral("00:11:22:33:44:77")});
    QCOMPARE(gone.exitCode, 1);
}

// Registers Yard with an account the portal already knows. The recorder's password must be the
// first line of the input and the account's the second; swapped, the recorder would refuse its
// own.
void TestCliHttp::cloudRegister_signsInAndAddsTheRecorder()
{
    const Run run = cli({QStringLiteral("cloud-register"), QStringLiteral("--yes"), kYard,
                         QStringLiteral("--email"), kAccount, QStringLiteral("--password-stdin")},
                        kYardPassword.toUtf8() + '\n' + kAccountPassword.toUtf8() + '\n');
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(QLatin1String("10.77.0.9:8081")), qPrintable(run.err));
    QVERIFY2(run.out.contains(QLatin1String("T001122334466")), qPrintable(run.out));
    QList<QJsonObject> portal;
    for (const QJsonObject &entry : readLog(m_sim->logPath())) {
        // The portal's requests are picked out by their method, so the questions put to the
        // recorder before them are not counted.
        if (entry.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
            portal << entry;
    }
    // Exactly two, and in this order: the account signs in first, and the recorder is added under
    // that sign-in.
    QCOMPARE(portal.size(), 2);
    QCOMPARE(portal.at(0).value(QStringLiteral("target")).toString(),
             QStringLiteral("/account/?signin"));
    QCOMPARE(portal.at(1).value(QStringLiteral("target")).toString(),
             QStringLiteral("/account/?add"));
}

// Tries a wrong account password, then a new account, then an incomplete command line, all against
// the same simulator.
void TestCliHttp::cloudRegister_signUpAndRefusals()
{
    const Run wrong = cli({QStringLiteral("cloud-register"), QStringLiteral("--yes"), kLobby,
                           QStringLiteral("--email"), kAccount, QStringLiteral("--password-stdin")},
                          "\nnot-the-password\n");
    QVERIFY2(wrong.exitCode == 3, qPrintable(describe(wrong)));
    QVERIFY2(wrong.err.contains(QLatin1String("the portal refused")), qPrintable(wrong.err));

    const Run signUp =
        cli({QStringLiteral("cloud-register"), QStringLiteral("--yes"), kLobby,
             QStringLiteral("--email"), QStringLiteral("new@example.com"),
             QStringLiteral("--sign-up"), QStringLiteral("--first"), QStringLiteral("Bo"),
             QStringLiteral("--last"), QStringLiteral("Ek"), QStringLiteral("--password-stdin")},
            "\nfresh-pw\n");
    QVERIFY2(signUp.exitCode == 0, qPrintable(describe(signUp)));
    QStringList posts;
    for (const QJsonObject &entry : readLog(m_sim->logPath())) {
        if (entry.value(QStringLiteral("method")).toString() == QLatin1String("POST"))
            posts << entry.value(QStringLiteral("target")).toString();
    }
    // The log still holds the failed attempt: its sign-in comes first, with no add after it. The
    // new account then makes the other two requests, and no separate sign-in is seen between
    // creating it and adding the recorder.
    QCOMPARE(posts, QStringList({QStringLiteral("/account/?signin"), QStringLiteral("/signin"),
                                 QStringLiteral("/account/?add")}));

    // The sign-up lacks --first and --last, and there is no password either, so this is an error
    // of usage.
    const Run usage = cli({QStringLiteral("cloud-register"), QStringLiteral("--yes"), kLobby,
                           QStringLiteral("--email"), kAccount, QStringLiteral("--sign-up")});
    QCOMPARE(usage.exitCode, 64);
}

void TestCliHttp::cloudRegister_badPortalAddressSendsNothing()
{
    m_sim = std::make_unique<Simulator>();
    // The address has a scheme, a path and a query around the host and port of the portal that is
    // really running. If the program cut out the usable part and went on, the portal would receive
    // the sign-in and the log would show a POST.
    QVERIFY2(m_sim->startDocument(sites(QStringLiteral("http://10.77.0.9:8081/steal?x=1")),
                                  {QStringLiteral("--log"), m_sim->logPath()}),
             qPrintable(m_sim->error));
    const Run run = cli({QStringLiteral("cloud-register"), QStringLiteral("--yes"), kYard,
                         QStringLiteral("--email"), kAccount, QStringLiteral("--password-stdin")},
                        kYardPassword.toUtf8() + '\n' + kAccountPassword.toUtf8() + '\n');
    QVERIFY2(run.exitCode == 5, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(QLatin1String("nothing was sent")), qPrintable(run.err));
    for (const QJsonObject &entry : readLog(m_sim->logPath()))
        QVERIFY(entry.value(QStringLiteral("method")).toString() != QLatin1String("POST"));
}

void TestCliHttp::cameras_addAndDelete()
{
    const QByteArray password = kYardPassword.toUtf8() + '\n';
    const Run list = cli({QStringLiteral("cameras"), kYard, QStringLiteral("--json"),
                          QStringLiteral("--password-stdin")},
                         password);
    QVERIFY2(list.exitCode == 0, qPrintable(describe(list)));
    const QJsonArray cameras = QJsonDocument::fromJson(list.out.toUtf8()).array();
    QCOMPARE(cameras.size(), 2);
    // Without --show-passwords a password that is set appears as three asterisks, in JSON too.
    QCOMPARE(cameras.at(0).toObject().value(QStringLiteral("passWord")).toString(),
             QStringLiteral("***"));

    // The reported account goes to the recorder as it was reported, "&" and all.
    const Run add = cli({QStringLiteral("camera-add"), kYard, QStringLiteral("--slot"),
                         QStringLiteral("3"), QStringLiteral("--camera"),
                         QStringLiteral("10.77.1.20"), QStringLiteral("--password-stdin")},
                        password);
    QVERIFY2(add.exitCode == 0, qPrintable(describe(add)));
    // Lists the cameras anew on each call, with their passwords in clear text, since the checks
    // below compare them letter by letter.
    auto camerasNow = [&] {
        const Run run =
            cli({QStringLiteral("cameras"), kYard, QStringLiteral("--json"),
                 QStringLiteral("--show-passwords"), QStringLiteral("--password-stdin")},
                password);
        return QJsonDocument::fromJson(run.out.toUtf8()).array();
    };
    QJsonObject added = camerasNow().at(0).toObject();
    QCOMPARE(added.value(QStringLiteral("isAdded")).toString(), QStringLiteral("1"));
    QCOMPARE(added.value(QStringLiteral("passWord")).toString(), QStringLiteral("c4m&1"));

    // Another account for it: the camera's password on the next line of standard input.
    const Run other =
        cli({QStringLiteral("camera-add"), kYard, QStringLiteral("--slot"), QStringLiteral("3"),
             QStringLiteral("--camera"), QStringLiteral("10.77.1.20"),
             QStringLiteral("--camera-user"), QStringLiteral("op"),
             QStringLiteral("--camera-password-stdin"), QStringLiteral("--password-stdin")},
            password + "n3w=p&ss\n");
    // Slot 3 is already taken by this same camera. The second add must succeed and replace the
    // account, not be turned away.
    QVERIFY2(other.exitCode == 0, qPrintable(describe(other)));
    added = camerasNow().at(0).toObject();
    QCOMPARE(added.value(QStringLiteral("userName")).toString(), QStringLiteral("op"));
    QCOMPARE(added.value(QStringLiteral("passWord")).toString(), QStringLiteral("n3w=p&ss"));

    // The recorder has not reported a camera at this address, so there is no entry to add: exit
    // code 5.
    const Run unknown = cli({QStringLiteral("camera-add"), kYard, QStringLiteral("--slot"),
                             QStringLiteral("4"), QStringLiteral("--camera"),
                             QStringLiteral("10.77.1.99"), QStringLiteral("--password-stdin")},
                            password);
    QVERIFY2(unknown.exitCode == 5, qPrintable(describe(unknown)));

    const Run del = cli({QStringLiteral("camera-del"), kYard, QStringLiteral("--slot"),
                         QStringLiteral("3"), QStringLiteral("--password-stdin")},
                        password);
    QVERIFY2(del.exitCode == 0, qPrintable(describe(del)));
    QCOMPARE(camerasNow().at(0).toObject().value(QStringLiteral("isAdded")).toString(),
             QStringLiteral("0"));
    // The number after avdevid is the slot as the user gave it, not an index counted from 0.
    QVERIFY(httpTargets(readLog(m_sim->logPath()))
                .contains(QStringLiteral("/config/delavdev?avdevid=3")));
}

// Uses --verbose, which prints the requests, because that is where a secret would be most likely
// to show.
void TestCliHttp::secrets_neverShown()
{
    const Run run = cli({QStringLiteral("cloud-register"), QStringLiteral("--yes"), kYard,
                         QStringLiteral("--email"), kAccount, QStringLiteral("--password-stdin"),
                         QStringLiteral("--verbose")},
                        kYardPassword.toUtf8() + '\n' + kAccountPassword.toUtf8() + '\n');
    QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    // Proves that the requests really were printed. Without this, the searches for secrets below
    // would also pass on an empty output.
    QVERIFY2(run.err.contains(QLatin1String("> POST http://10.77.0.9:8081/account/?signin")),
             qPrintable(run.err));
    QFile log(m_sim->logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QByteArray logText = log.readAll();
    for (const QString &secret : {kYardPassword, kAccountPassword}) {
        // A secret can show as typed or as it stands in a query: y&rd=pw is also looked for as
        // y%26rd%3Dpw. A search for the plain form alone would miss the second.
        for (const QByteArray &form : {secret.toUtf8(), QUrl::toPercentEncoding(secret)}) {
            QVERIFY2(!run.out.toUtf8().contains(form), qPrintable(run.out));
            QVERIFY2(!run.err.toUtf8().contains(form), qPrintable(run.err));
            QVERIFY2(!logText.contains(form), logText.constData());
        }
    }
    const Run account =
        cli({QStringLiteral("cloud-account"), kLobby, QStringLiteral("--email"), kAccount,
             QStringLiteral("--password-stdin"), QStringLiteral("--verbose")},
            "\n" + kAccountPassword.toUtf8() + '\n');
    QVERIFY2(account.exitCode == 0, qPrintable(describe(account)));
    // The program's own trace hides the email as well as the password, while the simulator's log
    // hides the password only.
    QVERIFY2(account.err.contains(QLatin1String("cirrovareginfo?email=***&password=***&status=1")),
             qPrintable(account.err));
    QVERIFY(!account.err.toUtf8().contains(QUrl::toPercentEncoding(kAccountPassword)));
}

// Portal traffic and every HTTP request the simulator logged.
struct Traffic {
    // These requests are counted in http too, so http is never smaller than portal.
    int portal = 0;
    int http = 0;
};

// Counts the log entries marked as HTTP. Searches are logged without that mark and are left out,
// so a command that only looked for its recorder counts as having sent nothing.
Traffic traffic(const QString &logPath)
{
    Traffic t;
    for (const QJsonObject &entry : readLog(logPath)) {
        if (!entry.value(QStringLiteral("http")).toBool())
            continue;
        ++t.http;
        if (entry.value(QStringLiteral("server")).toString() == QLatin1String("portal"))
            ++t.portal;
    }
    return t;
}

// The last two columns tell how far the command got. A faulty command line stops it before the
// recorder is asked, a portal that does not match stops it after that, and a match leads to two
// portal requests, the sign-in and the add.
void TestCliHttp::cloudRegister_sendsOnlyWhenToldToThePortalNamed_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<bool>("askedTheRecorder");
    QTest::addColumn<int>("portalRequests");
    QTest::newRow("no --yes, no terminal")
        << QStringList() << 64 << QStringLiteral("--yes") << false << 0;
    QTest::newRow("--portal as the recorder names it")
        << QStringList{QStringLiteral("--yes"), QStringLiteral("--portal"),
                       QStringLiteral("10.77.0.9:8081")}
        << 0 << QStringLiteral("through no proxy") << true << 2;
    // Ports are compared as numbers: 08081 is 8081, so this is the portal the recorder names.
    QTest::newRow("--portal with its port as 08081")
        << QStringList{QStringLiteral("--yes"), QStringLiteral("--portal"),
                       QStringLiteral("10.77.0.9:08081")}
        << 0 << QStringLiteral("10.77.0.9:8081") << true << 2;
    // A missing port means 80, not "whatever port the recorder names", so the address is refused
    // although the host is the same.
    QTest::newRow("--portal without its port: port 80, another portal")
        << QStringList{QStringLiteral("--yes"), QStringLiteral("--portal"),
                       QStringLiteral("10.77.0.9")}
        << 5 << QStringLiteral("names the portal 10.77.0.9:8081, not 10.77.0.9") << true << 0;
    QTest::newRow("--portal another host")
        << QStringList{QStringLiteral("--yes"), QStringLiteral("--portal"),
                       QStringLiteral("portal.example.com:8081")}
        << 5 << QStringLiteral("nothing was sent") << true << 0;
    QTest::newRow("--portal that is no host")
        << QStringList{QStringLiteral("--yes"), QStringLiteral("--portal"),
                       QStringLiteral("http://10.77.0.9:8081/")}
        << 64 << QStringLiteral("--portal takes HOST or HOST:PORT") << false << 0;
}

void TestCliHttp::cloudRegister_sendsOnlyWhenToldToThePortalNamed()
{
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(bool, askedTheRecorder);
    QFETCH(int, portalRequests);
    const Run run =
        cli(QStringList{QStringLiteral("cloud-register"), kYard, QStringLiteral("--email"),
                        kAccount, QStringLiteral("--password-stdin")} +
                options,
            kYardPassword.toUtf8() + '\n' + kAccountPassword.toUtf8() + '\n');
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe(run)));
    QVERIFY2(run.err.contains(says), qPrintable(describe(run)));
    const Traffic sent = traffic(m_sim->logPath());
    QCOMPARE(sent.portal, portalRequests);
    // Only whether the recorder was asked is checked, not how often, so the number of questions
    // may change without breaking the rows.
    QCOMPARE(sent.http > 0, askedTheRecorder);
}

// The argument lists leave out the recorder, because the test inserts Lobby's MAC after the
// command name. A new command that changes a recorder belongs here with true, one that only reads
// with false.
void TestCliHttp::changes_waitForNoOtherChangeOfTheRecorder_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("changes");
    const QString slot = QStringLiteral("--slot");
    QTest::newRow("format") << QStringList{QStringLiteral("format"), QStringLiteral("--disk"),
                                           QStringLiteral("1"), QStringLiteral("--yes")}
                            << true;
    QTest::newRow("cloud-enable") << QStringList{QStringLiteral("cloud-enable")} << true;
    QTest::newRow("cloud-account")
        << QStringList{QStringLiteral("cloud-account"), QStringLiteral("--email"), kAccount}
        << true;
    QTest::newRow("cloud-register")
        << QStringList{QStringLiteral("cloud-register"), QStringLiteral("--yes"),
                       QStringLiteral("--email"), kAccount}
        << true;
    QTest::newRow("camera-add") << QStringList{QStringLiteral("camera-add"), slot,
                                               QStringLiteral("1"), QStringLiteral("--camera"),
                                               QStringLiteral("10.77.1.20")}
                                << true;
    QTest::newRow("camera-del") << QStringList{QStringLiteral("camera-del"), slot,
                                               QStringLiteral("1")}
                                << true;
    // Reading takes no claim.
    QTest::newRow("disks") << QStringList{QStringLiteral("disks")} << false;
    QTest::newRow("cameras") << QStringList{QStringLiteral("cameras")} << false;
}

void TestCliHttp::changes_waitForNoOtherChangeOfTheRecorder()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, changes);
    // Another change of Lobby is running: its claim is held here, as that process would.
    const auto lobbyMac = std::array<unsigned char, 6>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    // The claim lasts as long as this object, so it must stay alive until the end of the test; a
    // temporary would give it up before the command starts.
    const scoutrel::RecorderChangeLock held = scoutrel::RecorderChangeLock::tryTake(lobbyMac);
    QVERIFY2(held.held(), qPrintable(held.reason()));
    // Index 1 is the place after the command name: "format --disk 1 --yes" becomes "format",
    // Lobby's MAC, "--disk 1 --yes".
    arguments.insert(1, kLobby);
    // Both lines are given to every command. Those that need no account password take the first,
    // empty one and leave the other.
    const Run run = cli(arguments + QStringList{QStringLiteral("--password-stdin")},
                        "\n" + kAccountPassword.toUtf8() + '\n');
    if (changes) {
        QVERIFY2(run.exitCode == 6, qPrintable(describe(run)));
        // The process named must be this test's own, since it holds the claim.
        QVERIFY2(run.err.contains(QStringLiteral("another change of %1 is running (process %2); "
                                                 "nothing was sent")
                                      .arg(kLobby)
                                      .arg(QCoreApplication::applicationPid())),
                 qPrintable(describe(run)));
        // Not even a reading request may go out: the claim is taken before the recorder is first
        // contacted over HTTP.
        QCOMPARE(traffic(m_sim->logPath()).http, 0);
    } else {
        QVERIFY2(run.exitCode == 0, qPrintable(describe(run)));
    }
    // Yard is another recorder: its changes go on.
    const Run yard =
        cli({QStringLiteral("cloud-enable"), kYard, QStringLiteral("--password-stdin")},
            kYardPassword.toUtf8() + '\n');
    // Lobby's claim is still held at this point, so the success shows that claims are kept for
    // each recorder separately.
    QVERIFY2(yard.exitCode == 0, qPrintable(describe(yard)));
}

// An empty password must be told apart from a hidden one: it is shown as empty, and the asterisks
// mean that a password is set.
void TestCliHttp::cameras_emptyPasswordShownAsEmpty()
{
    // Qt's JSON objects and arrays are values, so each level read here is a copy. The changed Yard
    // has to be put back into the array, and the array into the document, or the simulator would
    // get the old cameras.
    QJsonObject document = sites();
    QJsonArray recorders = document.value(QStringLiteral("recorders")).toArray();
    QJsonObject yard = recorders.at(1).toObject();
    yard.insert(QStringLiteral("cameras"),
                QJsonArray{camera(QStringLiteral("10.77.1.30"), QStringLiteral("admin"), QString()),
                           camera(QStringLiteral("10.77.1.31"), QStringLiteral("admin"),
                                  QStringLiteral("x"))});
    recorders.replace(1, yard);
    document.insert(QStringLiteral("recorders"), recorders);
    m_sim = std::make_unique<Simulator>();
    QVERIFY2(m_sim->startDocument(document), qPrintable(m_sim->error));
    const QByteArray password = kYardPassword.toUtf8() + '\n';
    const Run json = cli({QStringLiteral("cameras"), kYard, QStringLiteral("--json"),
                          QStringLiteral("--password-stdin")},
                         password);
    QVERIFY2(json.exitCode == 0, qPrintable(describe(json)));
    const QJsonArray cameras = QJsonDocument::fromJson(json.out.toUtf8()).array();
    QCOMPARE(cameras.at(0).toObject().value(QStringLiteral("passWord")).toString(), QString());
    QCOMPARE(cameras.at(1).toObject().value(QStringLiteral("passWord")).toString(),
             QStringLiteral("***"));
    const Run table =
        cli({QStringLiteral("cameras"), kYard, QStringLiteral("--password-stdin")}, password);
    QVERIFY2(table.exitCode == 0, qPrintable(describe(table)));
    const QStringList lines = table.out.split(u'\n');
    // The camera without a password must not add a second line with asterisks; the one that is
    // there belongs to the other camera.
    QCOMPARE(lines.filter(QStringLiteral("***")).size(), 1);
    QVERIFY2(lines.filter(QStringLiteral("***")).first().contains(QLatin1String("10.77.1.31")),
             qPrintable(table.out));
}

// One row reads a single secret and the other reads two in a row, the first of them empty. The
// second row would show a first read that swallows the line after it.
void TestCliHttp::secretsFromStdin_leaveTheRestOfTheInputUnread_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("secrets");
    QTest::newRow("the recorder's password")
        << QStringList{QStringLiteral("disks"), kYard} << (kYardPassword.toUtf8() + '\n');
    QTest::newRow("and the account's")
        << QStringList{QStringLiteral("cloud-account"), kLobby, QStringLiteral("--email"), kAccount}
        << ("\n" + kAccountPassword.toUtf8() + '\n');
}

// A secret is read up to its line end and no further: what follows stays for the next read,
// here a `cat` after the command, and no C library buffer holds it meanwhile.
void TestCliHttp::secretsFromStdin_leaveTheRestOfTheInputUnread()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, secrets);
    QProcess shell;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // This test starts the program through a shell and not through cli(), so it sets the data
    // folder itself; otherwise a pin would go to the user's own.
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home->path());
    shell.setProcessEnvironment(env);
    arguments << QStringLiteral("--password-stdin") << QStringLiteral("--time-scale-ms-per-second")
              << QString::number(kMsPerSecond);
    // The program's path becomes $0 and its arguments "$@", so the shell passes them on without
    // any further quoting. The program and cat inherit the same standard input one after the
    // other. Only the program's output is thrown away, which leaves the exit code and cat's copy
    // to be read.
    shell.start(QStringLiteral("sh"), QStringList{QStringLiteral("-c"),
                                                  QStringLiteral("\"$0\" \"$@\" >/dev/null; "
                                                                 "echo \"exit $?\"; cat"),
                                                  qEnvironmentVariable("SCOUTREL_CLI")} +
                                          arguments);
    QVERIFY(shell.waitForStarted(5000));
    shell.write(secrets + "the next line\nand the one after\n");
    // cat ends only when its input does. With the channel left open, the wait below would run its
    // full 60 seconds and fail.
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(60000));
    const QByteArray out = shell.readAllStandardOutput();
    // The comparison is exact: had the program read ahead, the start of the remaining lines would
    // be missing here, and had it stopped short, part of a secret would stand before them.
    QVERIFY2(out == "exit 0\nthe next line\nand the one after\n",
             out.constData() + QByteArray("\n") + shell.readAllStandardError());
}

QTEST_GUILESS_MAIN(TestCliHttp)
#include "test_cli_http.moc"
