// scoutrel-cli verify and set-lan on a terminal: the password is asked for without echo, and
// a refused one is asked for again. Runs the CLI on a pseudo-terminal, inside the private
// test network, against scoutrel-sim.
#include "CliRun.h"
#include "Simulator.h"
#include "TerminalRun.h"
#include "support/NetnsGuard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

using scoutrel::test::recorder;
using scoutrel::test::runOnTerminal;
using scoutrel::test::Simulator;
using scoutrel::test::TerminalRun;

namespace {

// Runs the command-line program on a pseudo-terminal once for each row of a table, against one
// simulated recorder with a known password, and checks what a person at that terminal would see. A
// row gives the recorder's version, the command, the lines to type, and the expected exit code,
// number of prompts and text. The test function starts a new simulator for its row, hands the
// typed lines to the terminal run and judges the transcript that comes back.
const QString kMac = QStringLiteral("00:11:22:33:44:55");
const QByteArray kPrompt = QByteArrayLiteral("Password for admin: ");

} // namespace

class TestCliConfigPrompt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void prompt_asksWithoutEcho_data();
    void prompt_asksWithoutEcho();
};

void TestCliConfigPrompt::initTestCase()
{
    scoutrel::test::requirePrivateNetworkNamespace();
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI not set");
}

void TestCliConfigPrompt::prompt_asksWithoutEcho_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("prompts");
    QTest::addColumn<QByteArray>("shown");

    const QStringList verify{QStringLiteral("verify"), kMac};
    const QStringList setLan{QStringLiteral("set-lan"), kMac, QStringLiteral("--dhcp")};
    // The newline is part of each answer, as the Enter key would be; the password itself ends
    // before it.
    const QByteArray right = QByteArrayLiteral("Tr0ub4dor\n");
    const QByteArray wrong = QByteArrayLiteral("guessed1\n");
    QTest::newRow("verify, v1.5") << QStringLiteral("1.5") << verify << QList<QByteArray>{right}
                                  << 0 << 1 << QByteArrayLiteral("Accepted");
    // verify asks once: a refused answer ends it with exit code 3 after one prompt, where set-lan
    // below asks again.
    QTest::newRow("verify, wrong")
        << QStringLiteral("1") << verify << QList<QByteArray>{wrong} << 3 << 1
        << QByteArrayLiteral("The user name or password was refused. Try again.");
    // The default credentials are tried first; the prompt comes only when they are refused,
    // and again after each refusal.
    QTest::newRow("set-lan, wrong then right")
        << QStringLiteral("1.5") << setLan << QList<QByteArray>{wrong, right} << 0 << 2
        << QByteArrayLiteral("accepted the new settings");
    // The right password waits as a fourth answer. If set-lan asked a fourth time it would be
    // accepted and exit with 0, so exit code 3 with 3 prompts shows that it gives up after the
    // third refusal.
    QTest::newRow("set-lan, three wrong")
        << QStringLiteral("1") << setLan << QList<QByteArray>{wrong, wrong, wrong, right} << 3 << 3
        << QByteArrayLiteral("The user name or password was refused. Try again.");
}

void TestCliConfigPrompt::prompt_asksWithoutEcho()
{
    QFETCH(QString, version);
    QFETCH(QStringList, arguments);
    QFETCH(QList<QByteArray>, answers);
    QFETCH(int, exitCode);
    QFETCH(int, prompts);
    QFETCH(QByteArray, shown);

    QJsonObject record = recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"), kMac,
                                  QStringLiteral("10.77.0.50"), version);
    // Must stay the same text as `right` in the data function, without its newline, or no row
    // could succeed.
    record.insert(QStringLiteral("password"), QStringLiteral("Tr0ub4dor"));
    record.insert(QStringLiteral("dhcpPool"), QJsonArray{QStringLiteral("10.77.0.200")});
    Simulator sim;
    QVERIFY2(sim.start({record}, {QStringLiteral("--apply-delay-ms"), QStringLiteral("100")}),
             qPrintable(sim.error));

    const TerminalRun run = runOnTerminal(arguments, {kPrompt}, answers);
    const QString transcript = QString::fromUtf8(run.transcript);
    QVERIFY2(run.exitCode == exitCode, qPrintable(transcript));
    QCOMPARE(run.prompts, prompts);
    QVERIFY2(run.transcript.contains(shown), qPrintable(transcript));
    // Nothing typed shows on the terminal.
    QVERIFY2(!run.transcript.contains("Tr0ub4dor") && !run.transcript.contains("guessed1"),
             qPrintable(transcript));
}

QTEST_GUILESS_MAIN(TestCliConfigPrompt)
#include "test_cli_config_prompt.moc"
