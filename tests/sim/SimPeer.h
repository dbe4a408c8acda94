#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

// The simulator as a separate process, and a plain UDP socket that talks to it, for tests
// that run inside the test network namespace only.
namespace scoutrel::simtest {

inline QString simPath()
{
    const QByteArray fromEnv = qgetenv("SCOUTREL_SIM");
    return fromEnv.isEmpty() ? QStringLiteral(SCOUTREL_SIM_FALLBACK)
                             : QString::fromLocal8Bit(fromEnv);
}

class SimProcess {
public:
    SimProcess() = default;
    SimProcess(const SimProcess &) = delete;
    SimProcess &operator=(const SimProcess &) = delete;
    ~SimProcess() { stop(); }

    // Writes the JSON to a file of its own, starts the simulator on it and waits for its ready
    // line. False (with stderr in `error`) when it does not come up within 5 s.
    bool start(const QByteArray &json, const QStringList &extra = {})
    {
        QFile config(dir.filePath(QStringLiteral("recorders.json")));
        if (!config.open(QIODevice::WriteOnly) || config.write(json) != json.size())
            return false;
        config.close();
        // Strict: a version 1.5 recorder takes only its own form, so a client that sends it
        // the version 1 form gets no answer and cannot pass.
        QStringList args{QStringLiteral("--config"),      config.fileName(),
                         QStringLiteral("--log"),         logPath(),
                         QStringLiteral("--run-seconds"), QStringLiteral("60"),
                         QStringLiteral("--strict-v15")};
        process.start(simPath(), args + extra);
        if (!process.waitForStarted(5000))
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine() && clock.elapsed() < 5000 &&
               process.state() == QProcess::Running)
            process.waitForReadyRead(100);
        readyLine = process.readLine().trimmed();
        error = process.readAllStandardError();
        return readyLine.startsWith("scoutrel-sim: ready ");
    }

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    QString logPath() const { return dir.filePath(QStringLiteral("requests.jsonl")); }

    QList<QByteArray> logLines() const
    {
        QFile log(logPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = log.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }

    QTemporaryDir dir;
    QProcess process;
    QByteArray readyLine;
    QByteArray error;
};

// A client socket on a port of its own, broadcasting to the recorders' port.
class Client {
public:
    Client()
    {
        socket.bind(QHostAddress::AnyIPv4, 0);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(4 << 20));
    }

    void send(const QByteArray &datagram, quint16 port = 62976)
    {
        QCOMPARE(socket.writeDatagram(datagram, QHostAddress::Broadcast, port),
                 qint64(datagram.size()));
    }

    // Everything that arrives within `ms`, or until `count` datagrams are in.
    QList<QNetworkDatagram> collect(int ms, int count = -1)
    {
        QList<QNetworkDatagram> got;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && (count < 0 || got.size() < count)) {
            if (!socket.hasPendingDatagrams())
                socket.waitForReadyRead(int(qMax<qint64>(1, ms - clock.elapsed())));
            while (socket.hasPendingDatagrams())
                got << socket.receiveDatagram();
        }
        return got;
    }

    QUdpSocket socket;
};

} // namespace scoutrel::simtest
