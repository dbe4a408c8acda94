#pragma once

// The simulator for a test: writes its recorders file, starts scoutrel-sim on it, waits for
// its ready line and stops it when the test is done; reads back its log. Only used inside the
// private test network (the test programs check that they run there).
#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtGlobal>

namespace scoutrel::test {

// scoutrel-sim: SCOUTREL_SIM, which every test gets, else the one this build made.
inline QString simulatorProgram()
{
    const QString fromEnvironment = qEnvironmentVariable("SCOUTREL_SIM");
#ifdef SCOUTREL_SIM_FALLBACK
    if (fromEnvironment.isEmpty())
        return QStringLiteral(SCOUTREL_SIM_FALLBACK);
#endif
    return fromEnvironment;
}

// A recorder of the recorders file, as most tests want one: a /24 network with its gateway at
// 10.77.0.1, HTTP on port 80, a fixed address.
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

class Simulator {
public:
    Simulator() = default;
    ~Simulator() { stop(); }
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Starts the simulator with these recorders, a whole recorders file ("recorders",
    // "portal", ...), or the file's text as it stands, and these options; false (with
    // `error` set) when it does not come up within ten seconds. It logs every datagram and
    // request to logPath() unless the options name a log of their own.
    bool start(const QJsonArray &recorders, const QStringList &options = {})
    {
        return startDocument(QJsonObject{{QStringLiteral("recorders"), recorders}}, options);
    }
    bool startDocument(const QJsonObject &document, const QStringList &options = {})
    {
        return start(QJsonDocument(document).toJson(), options);
    }
    bool start(const QByteArray &fileText, const QStringList &options = {})
    {
        m_fileText = fileText;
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

    QString logPath() const
    {
        const qsizetype at = m_options.indexOf(QStringLiteral("--log"));
        if (at >= 0 && at + 1 < m_options.size())
            return m_options.at(at + 1);
        return dir.filePath(QStringLiteral("sim.log"));
    }
    // The log's lines, and each as its JSON object, in order.
    QList<QByteArray> logLines() const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = log.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    QList<QJsonObject> log() const
    {
        QList<QJsonObject> entries;
        for (const QByteArray &line : logLines()) {
            const QJsonDocument document = QJsonDocument::fromJson(line);
            if (document.isObject())
                entries.append(document.object());
        }
        return entries;
    }

    QString error;
    QByteArray readyLine; // "scoutrel-sim: ready PORT N"
    // The simulator's standard error goes to the test's own, so that a flood of warnings can
    // never fill a pipe nobody reads; a test of those warnings sets this false before start()
    // and reads them from `process`.
    bool forwardStandardError = true;
    // Without the forwarding: what the simulator wrote to its standard error before it was
    // ready (or failed to be).
    QByteArray standardError;
    // Set before start(): the simulator runs in this network namespace (a file for
    // `nsenter --net=`), such as one side of the test network's two networks.
    QString networkNamespace;
    // Files the recorders file names (certificates, say) go here, beside it.
    QTemporaryDir dir;
    QProcess process;

private:
    bool launch()
    {
        error.clear();
        readyLine.clear();
        standardError.clear();
        if (!dir.isValid()) {
            error = QStringLiteral("no temporary folder");
            return false;
        }
        process.setProcessChannelMode(forwardStandardError ? QProcess::ForwardedErrorChannel
                                                           : QProcess::SeparateChannels);
        const QString config = dir.filePath(QStringLiteral("recorders.json"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly) || file.write(m_fileText) != m_fileText.size()) {
            error = QStringLiteral("cannot write %1").arg(config);
            return false;
        }
        file.close();
        // Strict: a version 1.5 recorder takes only its own form, so a client that sends it
        // the version 1 form gets no answer and cannot pass.
        QStringList arguments{QStringLiteral("--config"), config, QStringLiteral("--run-seconds"),
                              QStringLiteral("120"), QStringLiteral("--strict-v15")};
        if (!m_options.contains(QStringLiteral("--log")))
            arguments << QStringLiteral("--log") << logPath();
        arguments += m_options;
        if (networkNamespace.isEmpty())
            process.start(simulatorProgram(), arguments);
        else
            process.start(
                QStringLiteral("nsenter"),
                QStringList{QStringLiteral("--net=") + networkNamespace, simulatorProgram()} +
                    arguments);
        if (!process.waitForStarted(5000)) {
            error = QStringLiteral("cannot start %1: %2")
                        .arg(simulatorProgram(), process.errorString());
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        while (clock.elapsed() < 10000) {
            process.waitForReadyRead(100);
            out += process.readAllStandardOutput();
            const qsizetype ready = out.indexOf("scoutrel-sim: ready");
            if (ready >= 0 && out.indexOf('\n', ready) >= 0) {
                readyLine = out.mid(ready, out.indexOf('\n', ready) - ready).trimmed();
                if (!forwardStandardError)
                    standardError = process.readAllStandardError();
                return true;
            }
            if (process.state() == QProcess::NotRunning)
                break;
        }
        if (!forwardStandardError)
            standardError = process.readAllStandardError();
        error = QStringLiteral("the simulator did not report ready: %1%2")
                    .arg(QString::fromUtf8(out), QString::fromUtf8(standardError));
        return false;
    }

    QByteArray m_fileText;
    QStringList m_options;
};

} // namespace scoutrel::test
