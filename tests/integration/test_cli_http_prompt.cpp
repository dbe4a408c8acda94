// scoutrel-cli's HTTP commands on a terminal: format asks before it erases and draws a progress
// bar; a cloud account's password is asked for without echo. On a pseudo-terminal, inside the
// private test network, against scoutrel-sim.
#include "CliRun.h"
#include "Simulator.h"
#include "TerminalRun.h"
#include "support/NetnsGuard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using scoutrel::test::recorder;
using scoutrel::test::runOnTerminal;
using scoutrel::test::Simulator;
using scoutrel::test::TerminalRun;

namespace {

const QString kMac = QStringLiteral("00:11:22:33:44:55");
// These strings are matched against what the command prints at the terminal, so a change to the
// command's wording has to be made here too. Tests pair each prompt with the answer at the same
// position in the list of answers.
const QByteArray kPasswordPrompt = "Password for admin on the recorder: ";
const QByteArray kErasePrompt = "Type yes to go on: ";
const QByteArray kAccountPrompt = "Password of the cloud account ";

// Counts the log entries whose target is a format request. A log that cannot be opened gives -1,
// which matches neither 0 nor 1, so a missing log fails the test rather than passing for "nothing
// was erased". QVERIFY cannot be used in here, because it returns without a value.
int formatRequests(const QString &logPath)
{
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    // The log holds one JSON object per line. The piece after the last newline does not parse, so
    // its object is empty, its target is an empty string and it adds 0.
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        // The question mark belongs to the prefix: it ends the path, so a longer path that merely
        // starts the same way is not counted.
        count += entry.value(QStringLiteral("target"))
                         .toString()
                         .startsWith(QLatin1String("/config/storageformat?"))
                     ? 1
                     : 0;
    }
    return count;
}

} // namespace

// Qt Test calls each _data() function first and then runs the test of the same name once per row,
// so the two names must stay in step. The tests share no simulator: each one starts its own as a
// local variable.
class TestCliHttpPrompt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void format_asksBeforeItErases_data();
    void format_asksBeforeItErases();
    void cloudAccount_asksForTheAccountPasswordWithoutEcho();
    void unknownMac_isSaidBeforeAnyPassword_data();
    void unknownMac_isSaidBeforeAnyPassword();
    void cloudRegister_asksBeforeSendingToThePortal_data();
    void cloudRegister_asksBeforeSendingToThePortal();
    void cloudStatus_showsItsProgressAtATerminalOnly();

private:
    QJsonObject lobby() const;
};

// Runs before the other tests, and a failure here keeps them from running. The namespace check
// comes first, ahead of anything that could open a socket.
void TestCliHttpPrompt::initTestCase()
{
    scoutrel::test::requirePrivateNetworkNamespace();
    // An unset variable and a path with no file behind it both fail here, instead of as a puzzling
    // exit code in each test.
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI not set");
}

// The recorder most commands here are aimed at. It is built anew on each call, so a test can
// change its copy without touching another test.
QJsonObject TestCliHttpPrompt::lobby() const
{
    QJsonObject r = recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"), kMac,
                             QStringLiteral("10.77.0.50"), QStringLiteral("1"));
    // Must stay the string the tests type at kPasswordPrompt. They also search the transcript for
    // it, so it should not be a word the command could print for another reason.
    r.insert(QStringLiteral("password"), QStringLiteral("Tr0ub4dor"));
    r.insert(QStringLiteral("formatStep"), 50);
    return r;
}

// Each row gives the typed answer, the exit code, the number of format requests the recorder
// should get and a text the terminal must show.
void TestCliHttpPrompt::format_asksBeforeItErases_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("formats");
    QTest::addColumn<QByteArray>("shown");
    // The row asks for the finished bar, so it is not enough that the recorder accepts the
    // request: the command has to follow the format to its end.
    QTest::newRow("yes") << QByteArray("yes\n") << 0 << 1
                         << QByteArray("[####################] 100%");
    QTest::newRow("no") << QByteArray("no\n") << 5 << 0 << QByteArray("Nothing was erased.");
    // Byte 4 is Ctrl-D. Typed at the start of a line, a terminal turns it into end of input, which
    // has to count as a refusal and not as consent.
    QTest::newRow("end of input") << QByteArray("\x04") << 5 << 0
                                  << QByteArray("Nothing was erased.");
}

void TestCliHttpPrompt::format_asksBeforeItErases()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(int, formats);
    QFETCH(QByteArray, shown);
    Simulator sim;
    // The log is switched on because the last check reads it: the number of format requests is
    // taken from the recorder's side, not from what the command says of itself.
    QVERIFY2(sim.start(QJsonArray{lobby()}, {QStringLiteral("--log"), sim.logPath()}),
             qPrintable(sim.error));
    // The password is sent at the first prompt and the row's answer at the second. In the "no" row
    // that makes "Tr0ub4dor" and then "no".
    const TerminalRun run = runOnTerminal(
        {QStringLiteral("format"), kMac, QStringLiteral("--disk"), QStringLiteral("1")},
        {kPasswordPrompt, kErasePrompt}, {QByteArray("Tr0ub4dor\n"), answer});
    const QString transcript = QString::fromUtf8(run.transcript);
    QVERIFY2(run.exitCode == exitCode, qPrintable(transcript));
    // Both prompts are expected in the refusing rows too: the question about erasing comes after
    // the password, not in place of it.
    QCOMPARE(run.prompts, 2);
    // The text stops inside the parenthesis, so only the disk number and its model are pinned and
    // whatever follows the model may change.
    QVERIFY2(run.transcript.contains("This erases every recording on disk 1 (WD40PURZ"),
             qPrintable(transcript));
    QVERIFY2(run.transcript.contains(shown), qPrintable(transcript));
    // A terminal with echo on would copy the typed password into the transcript, so its absence
    // shows that echo was off while it was typed.
    QVERIFY(!run.transcript.contains("Tr0ub4dor"));
    QCOMPARE(formatRequests(sim.logPath()), formats);
}

void TestCliHttpPrompt::cloudAccount_asksForTheAccountPasswordWithoutEcho()
{
    Simulator sim;
    QVERIFY2(sim.start(QJsonArray{lobby()}), qPrintable(sim.error));
    // Becomes XDG_DATA_HOME for this one run, so that what the command stores there goes into a
    // folder that is deleted when the test returns.
    QTemporaryDir data;
    const TerminalRun run = runOnTerminal(
        {QStringLiteral("cloud-account"), kMac, QStringLiteral("--email"), QStringLiteral("a@b.c")},
        {kPasswordPrompt, kAccountPrompt},
        {QByteArray("Tr0ub4dor\n"), QByteArray("s3cr3t-cl0ud\n")}, 20000,
        {{"XDG_DATA_HOME", data.path().toLocal8Bit()}});
    const QString transcript = QString::fromUtf8(run.transcript);
    QVERIFY2(run.exitCode == 0, qPrintable(transcript));
    QCOMPARE(run.prompts, 2);
    QVERIFY2(run.transcript.contains("is stored on Lobby"), qPrintable(transcript));
    // Two secrets are typed at two separate prompts, and each is looked for by itself: echo turned
    // off for the first says nothing about the second.
    QVERIFY(!run.transcript.contains("Tr0ub4dor"));
    QVERIFY(!run.transcript.contains("s3cr3t-cl0ud"));
}

// The rows leave out the MAC, which the test puts in. Each names a command that takes a recorder's
// MAC.
void TestCliHttpPrompt::unknownMac_isSaidBeforeAnyPassword_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("disks") << QStringList{QStringLiteral("disks")};
    QTest::newRow("cloud-account") << QStringList{
        QStringLiteral("cloud-account"), QStringLiteral("--email"), QStringLiteral("a@b.c")};
    QTest::newRow("verify") << QStringList{QStringLiteral("verify")};
}

void TestCliHttpPrompt::unknownMac_isSaidBeforeAnyPassword()
{
    QFETCH(QStringList, arguments);
    Simulator sim;
    QVERIFY2(sim.start(QJsonArray{lobby()}), qPrintable(sim.error));
    arguments.insert(1, QStringLiteral("00:11:22:33:44:99"));
    // kPasswordPrompt and kAccountPrompt both begin with "Password", so this one word would catch
    // either of them. The count of 0 below is the real check, and the answer is there only to be
    // typed if a prompt does come.
    const TerminalRun run = runOnTerminal(arguments, {"Password"}, {QByteArray("Tr0ub4dor\n")});
    const QString transcript = QString::fromUtf8(run.transcript);
    QVERIFY2(run.exitCode == 1, qPrintable(transcript));
    QCOMPARE(run.prompts, 0);
    QVERIFY2(transcript.contains(QLatin1String("no recorder with MAC 00:11:22:33:44:99")),
             qPrintable(transcript));
}

// The question ends in [y/N], so an empty line must count as no. The last column is how many
// requests the log should show at the portal.
void TestCliHttpPrompt::cloudRegister_asksBeforeSendingToThePortal_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("posts");
    QTest::newRow("y") << QByteArray("y\n") << 0 << 2;
    QTest::newRow("Enter: no") << QByteArray("\n") << 5 << 0;
    QTest::newRow("no") << QByteArray("no\n") << 5 << 0;
}

void TestCliHttpPrompt::cloudRegister_asksBeforeSendingToThePortal()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, exitCode);
    QFETCH(int, posts);
    // The e-mail and password here must equal the ones given on the command line and typed at the
    // prompt, and the address must equal the one in the question below.
    const QJsonObject portal{
        {QStringLiteral("address"), QStringLiteral("10.77.0.9:8081")},
        {QStringLiteral("accounts"),
         QJsonArray{QJsonObject{{QStringLiteral("email"), QStringLiteral("a@b.c")},
                                {QStringLiteral("password"), QStringLiteral("s3cr3t-cl0ud")},
                                {QStringLiteral("first"), QStringLiteral("A")},
                                {QStringLiteral("last"), QStringLiteral("B")}}}}};
    Simulator sim;
    QVERIFY2(sim.startDocument(QJsonObject{{QStringLiteral("recorders"), QJsonArray{lobby()}},
                                           {QStringLiteral("portal"), portal}},
                               {QStringLiteral("--log"), sim.logPath()}),
             qPrintable(sim.error));
    const QByteArray question = "Send the account's e-mail and password to the portal "
                                "10.77.0.9:8081 over plain HTTP? [y/N] ";
    const TerminalRun run =
        runOnTerminal({QStringLiteral("cloud-register"), kMac, QStringLiteral("--email"),
                       QStringLiteral("a@b.c")},
                      {kPasswordPrompt, kAccountPrompt, question},
                      {QByteArray("Tr0ub4dor\n"), QByteArray("s3cr3t-cl0ud\n"), answer});
    const QString transcript = QString::fromUtf8(run.transcript);
    QVERIFY2(run.exitCode == exitCode, qPrintable(transcript));
    // The question about the portal comes last, after both passwords, so even a refused run meets
    // three prompts.
    QCOMPARE(run.prompts, 3);
    int sent = 0;
    QFile log(sim.logPath());
    QVERIFY(log.open(QIODevice::ReadOnly));
    // Recorder entries carry another value for "server", and the empty piece after the last
    // newline carries none, so neither is counted. A total of 0 in the refusing rows shows that no
    // request reached the portal.
    for (const QByteArray &line : log.readAll().split('\n'))
        sent += QJsonDocument::fromJson(line).object().value(QStringLiteral("server")).toString() ==
                        QLatin1String("portal")
                    ? 1
                    : 0;
    QCOMPARE(sent, posts);
}

void TestCliHttpPrompt::cloudStatus_showsItsProgressAtATerminalOnly()
{
    // A second recorder with a MAC and an address of its own, so that the progress line has two to
    // count.
    QJsonObject yard = recorder(QStringLiteral("Yard"), QStringLiteral("XRV-2000"),
                                QStringLiteral("00:11:22:33:44:66"), QStringLiteral("10.77.0.51"),
                                QStringLiteral("1"));
    Simulator sim;
    QVERIFY2(sim.start(QJsonArray{lobby(), yard}), qPrintable(sim.error));
    // No prompts are listed because the command is expected to finish without asking for anything.
    const TerminalRun run = runOnTerminal({QStringLiteral("cloud-status")}, {}, {});
    const QString transcript = QString::fromUtf8(run.transcript);
    QVERIFY2(run.exitCode == 0, qPrintable(transcript));
    QVERIFY2(transcript.contains(QLatin1String("Asked 2 of 2 recorders")), qPrintable(transcript));
    QVERIFY2(transcript.contains(QLatin1String("00:11:22:33:44:66")), qPrintable(transcript));

    // The same command again, this time without a terminal. Progress meant for a person would
    // clutter a script's error stream, so "Asked" must not turn up there.
    const scoutrel::test::CliRun piped = scoutrel::test::runCli(
        {QStringLiteral("cloud-status"), QStringLiteral("--time-scale-ms-per-second"),
         QStringLiteral("50")});
    QCOMPARE(piped.exitCode, 0);
    QVERIFY2(!piped.err.contains("Asked"), piped.err.constData());
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCliHttpPrompt)
#include "test_cli_http_prompt.moc"
