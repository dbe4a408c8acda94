#pragma once

#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// Runs scoutrel-sim with a recorder file for the length of a test; only inside the test
// network namespace. Reads back its per-datagram log.
namespace scoutrel::test {

class SimProcess {
public:
    ~SimProcess() { stop(); }

    // Starts the simulator and waits for its ready line; false when it did not come.
    bool start(const QByteArray &recordersJson, const QStringList &extraArgs = {})
    {
        const QString sim = qEnvironmentVariable("SCOUTREL_SIM");
        if (sim.isEmpty() || !m_dir.isValid())
            return false;
        QFile config(m_dir.filePath(QStringLiteral("recorders.json")));
        if (!config.open(QIODevice::WriteOnly) || config.write(recordersJson) < 0)
            return false;
        config.close();
        m_logPath = m_dir.filePath(QStringLiteral("sim.log"));
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Strict: a version 1.5 recorder takes only its own form, so a client that sends it
        // the version 1 form gets no answer and cannot pass.
        m_process.start(sim, QStringList{QStringLiteral("--config"), config.fileName(),
                                         QStringLiteral("--log"), m_logPath,
                                         QStringLiteral("--run-seconds"), QStringLiteral("120"),
                                         QStringLiteral("--strict-v15")} +
                                 extraArgs);
        if (!m_process.waitForStarted(5000))
            return false;
        while (m_process.waitForReadyRead(5000)) {
            m_output += m_process.readAll();
            if (m_output.contains("scoutrel-sim: ready "))
                return true;
        }
        return false;
    }

    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(3000))
            m_process.kill();
        m_process.waitForFinished(1000);
    }

    // Every datagram the simulator logged so far, in order.
    QList<QJsonObject> log() const
    {
        QList<QJsonObject> lines;
        QFile file(m_logPath);
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.trimmed().isEmpty())
                lines.append(QJsonDocument::fromJson(line).object());
        }
        return lines;
    }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_logPath;
    QByteArray m_output;
};

} // namespace scoutrel::test
