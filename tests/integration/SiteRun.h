#pragma once

// What the site commands' tests share: scoutrel-cli at the scaled time with some standard
// input, the simulator's log read back, and a search of what the recorders show now. Only
// used inside the private test network.
#include "CliRun.h"
#include "Simulator.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace scoutrel::test {

constexpr int kSiteMsPerSecond = 50; // 6 s windows take 300 ms, the countdown 2 s

struct SiteRun {
    int exitCode = -1;
    QString out;
    QString err;
    qint64 elapsedMs = 0;
    QString describe() const
    {
        return QStringLiteral("exit %1\nout: %2\nerr: %3").arg(exitCode).arg(out, err);
    }
};

inline SiteRun siteCli(QStringList arguments, const QByteArray &input = {}, int limitMs = 90000)
{
    arguments << QStringLiteral("--time-scale-ms-per-second") << QString::number(kSiteMsPerSecond);
    const CliRun ran = runCli(arguments, input, limitMs);
    return {ran.exitCode, QString::fromUtf8(ran.out), QString::fromUtf8(ran.err), ran.elapsedMs};
}

// The simulator's log: one object per datagram it received.
inline QList<QJsonObject> simLog(const QString &path)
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

// The configuration requests of operation `op` in the log, to the recorder `mac` (any when
// empty).
inline int requestsIn(const QList<QJsonObject> &log, int op, const QString &mac = QString())
{
    int n = 0;
    for (const QJsonObject &entry : log) {
        if (entry.value(QStringLiteral("op")).toInt() == op &&
            (mac.isEmpty() || entry.value(QStringLiteral("to")).toString() == mac))
            ++n;
    }
    return n;
}

// The recorders as a search finds them now, by MAC.
inline QHash<QString, QJsonObject> recordersNow()
{
    const CliRun run = runCli({QStringLiteral("search"), QStringLiteral("--json"),
                               QStringLiteral("--receive-timeout-ms"), QStringLiteral("300")});
    QHash<QString, QJsonObject> byMac;
    for (const QJsonValue &value : QJsonDocument::fromJson(run.out).array())
        byMac.insert(value.toObject().value(QStringLiteral("mac")).toString(), value.toObject());
    return byMac;
}

// A recorder of the site: XRV-2000 at `ip`/24, gateway 10.77.0.1, with a password and a
// DHCP pool address of its own.
inline QJsonObject siteRecorder(const QString &name, const QString &mac, const QString &ip,
                                const QString &version, const QString &password = QString(),
                                const QString &pool = QString())
{
    QJsonObject r = recorder(name, QStringLiteral("XRV-2000"), mac, ip, version);
    r.insert(QStringLiteral("password"), password);
    if (!pool.isEmpty())
        r.insert(QStringLiteral("dhcpPool"), QJsonArray{pool});
    return r;
}

} // namespace scoutrel::test
