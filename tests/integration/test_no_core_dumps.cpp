// The window and scoutrel-cli hold passwords, so neither may leave a core file: both turn
// core dumps off before anything else. Run inside the private test network, because the
// window searches as it opens.
#include "support/NetnsGuard.h"

#include <QFile>
#include <QProcess>
#include <QTest>

#include <sys/resource.h>

namespace {

// The soft and hard core file size limits of a running process. prlimit, not /proc: the
// namespace has a process numbering of its own, which the host's /proc does not show.
QString coreLimitOf(qint64 pid)
{
    rlimit limit{};
    if (::prlimit(pid_t(pid), RLIMIT_CORE, nullptr, &limit) != 0)
        return QStringLiteral("unknown");
    auto text = [](rlim_t value) {
        return value == RLIM_INFINITY ? QStringLiteral("unlimited") : QString::number(value);
    };
    return text(limit.rlim_cur) + QLatin1Char(' ') + text(limit.rlim_max);
}

} // namespace

class TestNoCoreDumps : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }
    void programs_runWithoutCoreDumps_data();
    void programs_runWithoutCoreDumps();
};

void TestNoCoreDumps::programs_runWithoutCoreDumps_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    // verify waits for its password line before it sends anything.
    QTest::newRow("scoutrel-cli") << qEnvironmentVariable("SCOUTREL_CLI")
                                  << QStringList{QStringLiteral("verify"),
                                                 QStringLiteral("00:11:22:33:44:55"),
                                                 QStringLiteral("--password-stdin")};
    QTest::newRow("the window") << qEnvironmentVariable("SCOUTREL_APP") << QStringList();
}

void TestNoCoreDumps::programs_runWithoutCoreDumps()
{
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QVERIFY2(QFile::exists(program), qPrintable(program));
    // The test itself may dump, so the child does not inherit the limit it is checked for.
    QVERIFY(coreLimitOf(QCoreApplication::applicationPid()) != QLatin1String("0 0"));

    QProcess process;
    process.start(program, arguments);
    QVERIFY(process.waitForStarted(5000));
    // Long enough for main to have run its first lines.
    QTest::qWait(500);
    QCOMPARE(process.state(), QProcess::Running);
    const QString limit = coreLimitOf(process.processId());
    process.kill();
    process.waitForFinished(3000);
    QCOMPARE(limit, QStringLiteral("0 0"));
}

QTEST_GUILESS_MAIN(TestNoCoreDumps)
#include "test_no_core_dumps.moc"
