// The window's live list ("Keep searching") over 1,000 simulated recorders for 10 passes:
// the window's memory growth, the longest event-loop pause and the CPU time of each pass
// (the process's, the known recorders file's thread with it). Once with a steady site, once
// with every recorder going after the fourth pass and coming back renamed after the seventh,
// so that every row turns missing, then back and changed. Runs inside the test network
// namespace only: the window searches the simulator for the recorders.
#include "WindowBench.h"
#include "ui/LiveSite.h"
#include "ui/WindowHarness.h"

#include <QCheckBox>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <ctime>

using namespace scoutrel;
using namespace scoutrel::test;

using scoutrel::bench::StallProbe;

namespace {

constexpr int kRecorders = 1000;
constexpr int kPasses = 10;
constexpr double kStallMs = 250.0;

double cpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double rssMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

QByteArray site(const QString &prefix)
{
    QList<QJsonObject> list;
    for (int i = 0; i < kRecorders; ++i) {
        const QString mac = QStringLiteral("02:00:00:00:%1:%2")
                                .arg(i / 256, 2, 16, QLatin1Char('0'))
                                .arg(i % 256, 2, 16, QLatin1Char('0'));
        const QString ip = QStringLiteral("10.77.%1.%2").arg(1 + i / 250).arg(2 + i % 250);
        list << recorder(
            QStringLiteral("%1-%2").arg(prefix).arg(i), mac, ip,
            {{QStringLiteral("netmask"), QStringLiteral("255.255.0.0")},
             {QStringLiteral("version"), i % 2 ? QStringLiteral("1.5") : QStringLiteral("1")}});
    }
    return recorders(list);
}

} // namespace

class WindowLiveBench : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { requirePrivateNetworkNamespace(); }

    void tenPasses_data()
    {
        QTest::addColumn<bool>("changes");
        QTest::newRow("steady site") << false;
        QTest::newRow("all go after pass 4, come back renamed after pass 7") << true;
    }

    void tenPasses()
    {
        QFETCH(bool, changes);
        WindowHarness h;
        Timing timing = fastTiming();
        timing.liveIntervalMs = 500;
        QVERIFY(h.open(site(QStringLiteral("Rec")), {QStringLiteral("--no-http")}, timing));
        QVERIFY(h.waitIdle(20000));
        QCOMPARE(h.window->numberOfRowsInTableView(), kRecorders);
        h.select(kRecorders / 2);
        QTest::qWait(1000); // the search's own follow-ups (the Cloud column's sweep) settle

        StallProbe probe;
        QList<double> cpu;
        double lastCpu = cpuMs();
        const double startRss = rssMb();
        double firstRss = 0;
        connect(&h.window->liveSite(), &LiveSite::listChanged, this, [&] {
            const double now = cpuMs();
            cpu << now - lastCpu;
            lastCpu = now;
            if (cpu.size() == 1)
                firstRss = rssMb();
            if (!changes)
                return;
            if (cpu.size() == 4) {
                h.sim.stop();
            } else if (cpu.size() == 7) {
                QVERIFY(h.sim.start(site(QStringLiteral("Moved")), {QStringLiteral("--no-http")}));
                probe.skipGap();
                lastCpu = cpuMs(); // the simulator's start is the test's
            }
        });
        h.widget<QCheckBox>("cbKeepSearching")->click();
        QTRY_VERIFY_WITH_TIMEOUT(cpu.size() >= kPasses, 60000);
        h.widget<QCheckBox>("cbKeepSearching")->click();
        const double endRss = rssMb();

        QCOMPARE(h.window->numberOfRowsInTableView(), kRecorders);
        QCOMPARE(h.list()->selectedRecord()->mac[5], quint8((kRecorders / 2) % 256));
        if (changes)
            QVERIFY(h.cell(0, 0).startsWith(QStringLiteral("Moved-")));
        QTRY_COMPARE(h.window->liveSite().pendingFileRequests(), 0);

        QList<double> sorted = cpu;
        std::sort(sorted.begin(), sorted.end());
        qInfo("%d passes over %d recorders: CPU per pass median %.1f ms, most %.1f ms; longest "
              "event-loop pause %.1f ms",
              int(cpu.size()), kRecorders, sorted.at(sorted.size() / 2), sorted.last(),
              probe.worstMs());
        qInfo("window memory: %.1f MB before, %.1f MB after the first pass, %.1f MB after the "
              "last (growth over the passes %.1f MB)",
              startRss, firstRss, endRss, endRss - firstRss);
        CHECK_TIME_GOAL(probe.worstMs() < kStallMs, "a live pass stalls the window");
        CHECK_TIME_GOAL(endRss - firstRss < 20.0, "the window grows pass after pass");
    }
};

QTEST_MAIN(WindowLiveBench)
#include "window_live_bench.moc"
