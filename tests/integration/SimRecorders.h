#pragma once

// Runs scoutrel-sim for a test: writes its recorders file, starts it, waits for its ready
// line and stops it when the test is done. Only used inside the private test network.
#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

namespace scoutrel::test {

inline QJsonObject recorder(const QString &name, const QString &model, const QString &mac,
                            const QString &ip, const QString &version)
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("model"), model},
                       {QStringLiteral("mac"), mac},
                       {QStringLiteral("ip"), ip},
                       {QStringLiteral("netmask"), QStringLiteral("255.255.255.0")},
                       {QStringLiteral("gateway"), QStringLiteral("10.77.0.1")},
                       {QStringLiteral("httpPort"), 80},
                       {QStringLiteral("dhcp"), 0},
                       {QStringLiteral("version"), version}};
}

class SimRecorders {
public:
    SimRecorders() = default;
    ~SimRecorders() { stop(); }
    SimRecorders(const SimRecorders &) = delete;
    SimRecorders &operator=(const SimRecorders &) = delete;

    static QString program() { return qEnvironmentVariable("SCOUTREL_SIM"); }

    // Starts the simulator with these recorders and options; false (with `error` set) when
    // it does not come up within a few seconds.
    bool start(const QJsonArray &recorders, const QStringList &options = {})
    {
        return startDocument(QJsonObject{{QStringLiteral("recorders"), recorders}}, options);
    }

    // The same with a whole recorders file ("recorders", "portal", ...).
    bool startDocument(const QJsonObject &document, const QStringList &options = {})
    {
        m_document = document;
        m_options = options;
        return launch();
    }

    // Stops the simulator and starts it again from the same file: the recorders come back as
    // the file describes them, each with a freshly made HTTPS certificate.
    bool restart()
    {
        stop();
        return launch();
    }

    // The simulator's log file, written when `options` holds "--log" with logPath().
    QString logPath() const { return dir.filePath(QStringLiteral("sim.log")); }

private:
    bool launch()
    {
        if (!dir.isValid()) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        const QString config = dir.filePath(QStringLiteral("recorders.json"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write %1").arg(config);
            return false;
        }
        file.write(QJsonDocument(m_document).toJson());
        file.close();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Strict: a version 1.5 recorder takes only its own form, so a client that sends it
        // the version 1 form gets no answer and cannot pass.
        const QStringList arguments = QStringList{QStringLiteral("--config"), config,
                                                  QStringLiteral("--run-seconds"),
                                                  QStringLiteral("120"),
                                                  QStringLiteral("--strict-v15")} +
                                      m_options;
        if (networkNamespace.isEmpty())
            process.start(program(), arguments);
        else
            process.start(QStringLiteral("nsenter"),
                          QStringList{QStringLiteral("--net=") + networkNamespace, program()} +
                              arguments);
        if (!process.waitForStarted(5000)) {
            error = QStringLiteral("cannot start %1: %2").arg(program(), process.errorString());
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (clock.elapsed() < 10000) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            if (out.contains("scoutrel-sim: ready"))
                return true;
            if (process.state() == QProcess::NotRunning)
                break;
        }
        error = QStringLiteral("the simulator did not report ready: %1").arg(QString::fromUtf8(out));
        return false;
    }

public:
    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(3000)) {
            process.kill();
            process.waitForFinished(3000);
        }
    }

    QString error;
    // Set before start(): the simulator runs in this network namespace (a file for
    // `nsenter --net=`), such as one side of the test network's two networks.
    QString networkNamespace;

private:
    QTemporaryDir dir;
    QProcess process;
    QJsonObject m_document;
    QStringList m_options;
};

// The outcome of one scoutrel-cli run.
struct CliRun {
    int exitCode = -1;
    bool finished = false;
    QByteArray out;
    QByteArray err;
    qint64 elapsedMs = 0;
};

inline CliRun runCli(const QStringList &arguments, int limitMs = 30000)
{
    CliRun run;
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(qEnvironmentVariable("SCOUTREL_CLI"), arguments);
    run.finished = process.waitForStarted(5000) && process.waitForFinished(limitMs);
    if (!run.finished) {
        process.kill();
        process.waitForFinished(3000);
    }
    run.elapsedMs = clock.elapsed();
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

}  // namespace scoutrel::test
