// scoutrel-cli verify and set-lan on a terminal: the password is asked for without echo, and
// a refused one is asked for again. Runs the CLI on a pseudo-terminal, inside the private
// test network, against scoutrel-sim.
#include "SimRecorders.h"
#include "support/NetnsGuard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QThread>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using scoutrel::test::recorder;
using scoutrel::test::SimRecorders;

namespace {

const QString kMac = QStringLiteral("00:11:22:33:44:55");
const QByteArray kPrompt = QByteArrayLiteral("Password for admin: ");

struct TerminalRun {
    int exitCode = -1;
    int prompts = 0;
    QByteArray transcript;  // everything the terminal showed
};

// Runs scoutrel-cli on a new pseudo-terminal and answers each password prompt with the next
// of `answers`, as a user typing would. Gives up after `limitMs`.
TerminalRun runOnTerminal(const QStringList &arguments, QList<QByteArray> answers,
                          int limitMs = 20000)
{
    const QByteArray program = qEnvironmentVariable("SCOUTREL_CLI").toLocal8Bit();
    std::vector<std::string> storage{program.toStdString()};
    for (const QString &a : arguments)
        storage.push_back(a.toStdString());
    storage.push_back("--time-scale-ms-per-second");
    storage.push_back("50");
    std::vector<char *> argv;
    for (std::string &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    TerminalRun run;
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return run;
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    QElapsedTimer clock;
    clock.start();
    qsizetype answeredUpTo = 0;
    while (clock.elapsed() < limitMs) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;  // the command has ended and closed its terminal
        run.transcript.append(buffer, n);
        const qsizetype at = run.transcript.indexOf(kPrompt, answeredUpTo);
        if (at >= 0) {
            ++run.prompts;
            answeredUpTo = at + kPrompt.size();
            const QByteArray answer = answers.isEmpty() ? QByteArrayLiteral("\x04") : answers.takeFirst();
            if (::write(master, answer.constData(), size_t(answer.size())) < 0)
                break;
        }
    }
    int status = 0;
    pid_t done = 0;
    for (int i = 0; i < 300 && done == 0; ++i) {
        done = ::waitpid(pid, &status, WNOHANG);
        if (done == 0)
            QThread::msleep(10);
    }
    if (done == 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        status = -1;
    }
    ::close(master);
    if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace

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
    const QByteArray right = QByteArrayLiteral("Tr0ub4dor\n");
    const QByteArray wrong = QByteArrayLiteral("guessed1\n");
    QTest::newRow("verify, v1.5") << QStringLiteral("1.5") << verify << QList<QByteArray>{right}
                                  << 0 << 1 << QByteArrayLiteral("Accepted");
    QTest::newRow("verify, wrong") << QStringLiteral("1") << verify << QList<QByteArray>{wrong}
                                   << 3 << 1
                                   << QByteArrayLiteral("Invalid Username/Password Combination");
    // The default credentials are tried first; the prompt comes only when they are refused,
    // and again after each refusal.
    QTest::newRow("set-lan, wrong then right")
        << QStringLiteral("1.5") << setLan << QList<QByteArray>{wrong, right} << 0 << 2
        << QByteArrayLiteral("accepted the new settings");
    QTest::newRow("set-lan, three wrong")
        << QStringLiteral("1") << setLan << QList<QByteArray>{wrong, wrong, wrong, right} << 3 << 3
        << QByteArrayLiteral("Invalid Username/Password Combination");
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
    record.insert(QStringLiteral("password"), QStringLiteral("Tr0ub4dor"));
    record.insert(QStringLiteral("dhcpPool"), QJsonArray{QStringLiteral("10.77.0.200")});
    SimRecorders sim;
    QVERIFY2(sim.start({record}, {QStringLiteral("--apply-delay-ms"), QStringLiteral("100")}),
             qPrintable(sim.error));

    const TerminalRun run = runOnTerminal(arguments, answers);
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
