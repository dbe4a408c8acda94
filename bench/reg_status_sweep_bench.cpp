// The registration-status sweep in parallel lanes against scoutrel-sim inside the test
// network namespace, at the real time limits: 100 recorders of which the first 30 hold every
// request without an answer, and 1,000 that all answer, each in 16 lanes and (the answering
// ones) in one lane, the engine's sweep alone. Prints the figures; exit 1 when a recorder was
// not asked or answered as it should. Run by scripts/bench.sh.
#include "Simulator.h"
#include "flow/ParallelRegStatusSweep.h"
#include "support/NetnsGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QTextStream>

#include <cstring>

using scoutrel::ParallelRegStatusSweep;

namespace {

struct Site {
    QJsonArray recorders;
    QList<TKelvaroReply> records;
};

// `count` recorders at 10.77.(1 + i / 250).(1 + i % 250); the first `stalled` never answer.
Site makeSite(int count, int stalled)
{
    Site site;
    for (int i = 0; i < count; ++i) {
        TKelvaroReply r;
        std::memset(&r, 0, sizeof r);
        r.mac[0] = 0x02;
        r.mac[4] = quint8(i >> 8);
        r.mac[5] = quint8(i);
        r.ip[0] = 10;
        r.ip[1] = 77;
        r.ip[2] = quint8(1 + i / 250);
        r.ip[3] = quint8(1 + i % 250);
        r.httpPort[0] = 80;
        site.records.append(r);
        const QString mac = QStringLiteral("02:00:00:00:%1:%2")
                                .arg(i >> 8, 2, 16, QLatin1Char('0'))
                                .arg(i & 0xFF, 2, 16, QLatin1Char('0'));
        const QString ip = QStringLiteral("10.77.%1.%2").arg(1 + i / 250).arg(1 + i % 250);
        QJsonObject recorder = scoutrel::test::recorder(
            QStringLiteral("R%1").arg(i), QStringLiteral("XRV-2000"), mac, ip, QStringLiteral("1"));
        if (i < stalled)
            recorder.insert(QStringLiteral("stalledCommands"),
                            QJsonArray{QStringLiteral("cirrovaregstatus")});
        site.recorders.append(recorder);
    }
    return site;
}

// One sweep to its end: its wall time, and whether each row is as the site says.
bool sweep(const Site &site, int stalled, int lanes, const char *what)
{
    ParallelRegStatusSweep run(scoutrel::Timing{}, lanes);
    QEventLoop loop;
    QObject::connect(&run, &ParallelRegStatusSweep::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    run.start(site.records);
    loop.exec();
    const qint64 ms = clock.elapsed();
    int answered = 0;
    int failed = 0;
    for (const ParallelRegStatusSweep::Row &row : run.rows()) {
        answered += !row.error && row.httpStatus == 200 && row.regStatus == QLatin1String("0");
        failed += row.error.has_value();
    }
    QTextStream(stdout) << what << ": " << site.records.size() << " recorders (" << stalled
                        << " stalled) in " << run.lanesUsed() << " lane(s): " << ms / 1000.0
                        << " s; answered " << answered << ", failed " << failed << Qt::endl;
    return answered == site.records.size() - stalled && failed == stalled;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    scoutrel::test::requirePrivateNetworkNamespace();
    bool ok = true;
    {
        const Site site = makeSite(100, 30);
        scoutrel::test::Simulator sim;
        if (!sim.start(site.recorders)) {
            QTextStream(stderr) << sim.error << '\n';
            return 1;
        }
        ok = sweep(site, 30, ParallelRegStatusSweep::kMaxLanes, "stalls, 16 lanes") && ok;
    }
    {
        const Site site = makeSite(1000, 0);
        scoutrel::test::Simulator sim;
        if (!sim.start(site.recorders)) {
            QTextStream(stderr) << sim.error << '\n';
            return 1;
        }
        ok = sweep(site, 0, ParallelRegStatusSweep::kMaxLanes, "all answer, 16 lanes") && ok;
        ok = sweep(site, 0, 1, "all answer, one lane (the engine's sweep alone)") && ok;
    }
    return ok ? 0 : 1;
}
