#pragma once

// One run of scoutrel-cli (SCOUTREL_CLI) for a test: its exit code, what it printed and how
// long it took. runCli waits for it; runCliOnEventLoop lets this process's own servers (a
// scripted recorder, say) answer it meanwhile.
#include <QByteArray>
#include <QElapsedTimer>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTest>

namespace scoutrel::test {

struct CliRun {
    int exitCode = -1; // -1: it did not end by itself within the limit, or crashed
    bool finished = false;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;

    QString describe() const
    {
        return QStringLiteral("exit %1\nout: %2\nerr: %3")
            .arg(exitCode)
            .arg(QString::fromUtf8(out), QString::fromUtf8(err));
    }
};

// Variables set for the run beside the test's own environment (a folder of its own, say).
using CliEnvironment = QMap<QString, QString>;

namespace detail {

inline void startCli(QProcess &process, const QStringList &arguments,
                     const CliEnvironment &environment)
{
    if (!environment.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            env.insert(it.key(), it.value());
        process.setProcessEnvironment(env);
    }
    process.start(qEnvironmentVariable("SCOUTREL_CLI"), arguments);
}

inline CliRun endRun(QProcess &process, const QElapsedTimer &clock, bool finished)
{
    CliRun run;
    if (!finished) {
        process.kill();
        process.waitForFinished(3000);
    }
    run.finished = finished;
    run.elapsedMs = clock.elapsed();
    run.exitCode =
        finished && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

} // namespace detail

// `input` goes to its standard input, which is closed after it.
inline CliRun runCli(const QStringList &arguments, const QByteArray &input, int limitMs = 60000,
                     const CliEnvironment &environment = {})
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    detail::startCli(process, arguments, environment);
    const bool started = process.waitForStarted(5000);
    if (started) {
        process.write(input);
        process.closeWriteChannel();
    }
    return detail::endRun(process, clock, started && process.waitForFinished(limitMs));
}

inline CliRun runCli(const QStringList &arguments, int limitMs = 30000)
{
    return runCli(arguments, QByteArray(), limitMs);
}

inline CliRun runCliOnEventLoop(const QStringList &arguments, const QByteArray &input = {},
                                int limitMs = 30000, const CliEnvironment &environment = {})
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    detail::startCli(process, arguments, environment);
    if (!process.waitForStarted(5000))
        return detail::endRun(process, clock, false);
    process.write(input);
    process.closeWriteChannel();
    while (process.state() != QProcess::NotRunning && clock.elapsed() < limitMs)
        QTest::qWait(20);
    return detail::endRun(process, clock, process.state() == QProcess::NotRunning);
}

} // namespace scoutrel::test
