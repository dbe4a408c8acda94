// The search of many recorders under a stock system's receive-buffer limit: each search
// socket asks for 212,992 bytes, so the kernel grants 425,984, what an unprivileged process
// gets from a stock Debian. burst_responder answers as the recorders would, from one host or
// from many at once, or floods the search with distinct forged replies. The searches use the
// search's own number of sockets per port; the one of 25 hosts runs again with a single socket
// per port, for comparison.
// Per run: recorders found, rounds, replies lost, wall time to the pass's end, CPU time of
// every thread, peak memory, and the longest the main thread was held (the gap between ticks
// of a 5 ms timer, and how much of it the main thread itself was busy). Runs inside the test
// network namespace (scripts/bench.sh); bounded in runs and time. Arguments: runs per
// scenario (10), the receive time-out in ms (1000, a shorter quiet window than the real 6 s
// so that ten runs take seconds).
#include "flow/SearchFlow.h"
#include "support/NetnsGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sys/resource.h>

namespace {

using scoutrel::SearchFlow;
using scoutrel::Timing;

struct Run {
    qsizetype found = 0;
    SearchDevice::PassReport report;
    double wallS = 0;
    double cpuS = 0;
    long peakKb = 0;
    double longestStallMs = 0;
    double longestBusyMs = 0; // of the main thread's own work between two ticks
};

double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long statusKb(const char *field)
{
    QFile file(QStringLiteral("/proc/self/status"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// The peak resident size starts again from the present one.
void resetPeak()
{
    QFile file(QStringLiteral("/proc/self/clear_refs"));
    if (file.open(QIODevice::WriteOnly))
        file.write("5");
}

Run search(const Timing &timing)
{
    resetPeak();
    Run run;
    const double cpu = cpuSeconds();
    QElapsedTimer clock;
    clock.start();
    {
        SearchFlow flow(timing);
        QEventLoop loop;
        // Ticks that come late show how long the main thread was busy with something else.
        // What the main thread itself spent between them tells its own work from the
        // machine's other threads taking its turn.
        QElapsedTimer sinceTick;
        double cpuAtTick = threadCpuMs();
        auto tick = [&] {
            run.longestStallMs =
                std::max(run.longestStallMs, double(sinceTick.nsecsElapsed()) / 1e6);
            run.longestBusyMs = std::max(run.longestBusyMs, threadCpuMs() - cpuAtTick);
            sinceTick.restart();
            cpuAtTick = threadCpuMs();
        };
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        QObject::connect(&ticker, &QTimer::timeout, &loop, tick);
        sinceTick.start();
        ticker.start(5);
        QObject::connect(&flow, &SearchFlow::found, &loop, [&](const QList<TKelvaroReply> &r) {
            tick(); // the end of the pass, up to here, is main-thread work too
            run.found = r.size();
            loop.quit();
        });
        QObject::connect(&flow, &SearchFlow::noDeviceFound, &loop, &QEventLoop::quit);
        QObject::connect(&flow, &SearchFlow::failed, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit); // never longer than this
        flow.performReadyToSearch();
        loop.exec();
        run.report = flow.lastPassReport();
    }
    run.wallS = double(clock.nsecsElapsed()) / 1e9;
    run.cpuS = cpuSeconds() - cpu;
    run.peakKb = statusKb("VmHWM:");
    return run;
}

bool startResponder(QProcess &responder, const QStringList &arguments)
{
    const QString program =
        QCoreApplication::applicationDirPath() + QStringLiteral("/burst_responder");
    responder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    responder.start(program, arguments);
    if (!responder.waitForStarted(5000) || !responder.waitForReadyRead(10000))
        return false;
    return responder.readLine().trimmed() == "ready";
}

const char *boundText(SearchDevice::Bound bound)
{
    switch (bound) {
    case SearchDevice::Bound::RecorderLimit:
        return "recorder bound";
    case SearchDevice::Bound::TimeLimit:
        return "time bound";
    case SearchDevice::Bound::None:
        break;
    }
    return "receive time-out";
}

struct Scenario {
    const char *title;
    int recorders;
    int hosts;
    int reasks;
    int sockets; // per search port
};

// `runs` searches of the scenario's recorders; true when all were found in every run.
bool recordersScenario(const Scenario &scenario, int runs, int receiveTimeoutMs)
{
    const int recorders = scenario.recorders;
    std::printf("-- %s: %d recorders from %d host(s), %d ask(s) again at most, %d socket(s) per "
                "port, %d runs\n",
                scenario.title, recorders, scenario.hosts, scenario.reasks, scenario.sockets, runs);
    QProcess responder;
    if (!startResponder(responder, {QStringLiteral("--recorders"), QString::number(recorders),
                                    QStringLiteral("--hosts"), QString::number(scenario.hosts),
                                    QStringLiteral("--seconds"), QStringLiteral("300")})) {
        std::printf("   the responder did not start\n");
        return false;
    }
    Timing timing;
    timing.receiveTimeoutMs = receiveTimeoutMs;
    timing.sendTimeoutMs = receiveTimeoutMs;
    timing.searchReasks = scenario.reasks;
    // Each socket of a port is granted a stock system's cap.
    timing.searchReceiveBufferBytes = scoutrel::kStockReceiveBufferCap * scenario.sockets;
    timing.searchReceiveSockets = scenario.sockets;
    int complete = 0;
    int oneRound = 0;
    quint64 lost = 0;
    double longestWall = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = search(timing);
        complete += run.found == recorders ? 1 : 0;
        oneRound += run.found == recorders && run.report.rounds == 1 ? 1 : 0;
        lost += run.report.lostInAll;
        longestWall = std::max(longestWall, run.wallS);
        std::printf(
            "   run %2d: found %4lld of %d; rounds %d; replies lost %llu (last round %llu%s); "
            "buffer %d B x %d; wall %.2f s; cpu %.3f s; longest stall %.1f ms (busy %.1f ms); "
            "peak memory %ld KB\n",
            i + 1, qlonglong(run.found), recorders, run.report.rounds, run.report.lostInAll,
            run.report.lostInLastRound, run.report.lossesRecovered ? ", recovered" : "",
            run.report.receiveBuffer, run.report.receiveSockets, run.wallS, run.cpuS,
            run.longestStallMs, run.longestBusyMs, run.peakKb);
        std::fflush(stdout);
    }
    std::printf("   all %d found in %d of %d runs, in one round in %d; %llu replies lost in all; "
                "longest search %.2f s\n",
                recorders, complete, runs, oneRound, lost, longestWall);
    responder.kill();
    responder.waitForFinished(2000);
    return complete == runs;
}

// Floods that reach the recorder bound: what keeping 50,000 recorders costs, in CPU and in
// the longest hold of the main thread.
void floodScenario(int replies, int hosts, int sockets, int runs)
{
    std::printf("-- flood: %d distinct forged replies from %d hosts, %d socket(s) per port, %d "
                "runs\n",
                replies, hosts, sockets, runs);
    Timing timing;
    timing.receiveTimeoutMs = 1000;
    timing.sendTimeoutMs = 1000;
    timing.searchReceiveBufferBytes = scoutrel::kStockReceiveBufferCap * sockets;
    timing.searchReceiveSockets = sockets;
    for (int i = 0; i < runs; ++i) {
        // The responder floods the first request it hears: a fresh one for each run.
        QProcess responder;
        if (!startResponder(responder, {QStringLiteral("--recorders"), QStringLiteral("0"),
                                        QStringLiteral("--flood"), QString::number(replies),
                                        QStringLiteral("--hosts"), QString::number(hosts),
                                        QStringLiteral("--seconds"), QStringLiteral("120")})) {
            std::printf("   the responder did not start\n");
            return;
        }
        const long before = statusKb("VmRSS:");
        const Run run = search(timing);
        std::printf("   run %d: kept %lld recorders, ended by the %s after %.2f s; cpu %.3f s; "
                    "longest stall %.1f ms (busy %.1f ms); peak memory %ld KB (%ld KB before the "
                    "search); replies lost %llu\n",
                    i + 1, qlonglong(run.found), boundText(run.report.bound), run.wallS, run.cpuS,
                    run.longestStallMs, run.longestBusyMs, run.peakKb, before,
                    run.report.lostInAll);
        std::fflush(stdout);
        responder.kill();
        responder.waitForFinished(2000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    scoutrel::test::requirePrivateNetworkNamespace();
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qBound(1, std::atoi(argv[1]), 10) : 10;
    const int receiveTimeoutMs = argc > 2 ? qBound(200, std::atoi(argv[2]), 6000) : 1000;
    const int reasks = Timing{}.searchReasks;
    const int sockets = Timing{}.searchReceiveSockets;
    bool ok = recordersScenario({"one host", 1000, 1, reasks, sockets}, runs, receiveTimeoutMs);
    ok = recordersScenario({"25 hosts at once", 1000, 25, reasks, sockets}, runs,
                           receiveTimeoutMs) &&
         ok;
    recordersScenario({"25 hosts at once, never asked again", 1000, 25, 0, sockets}, runs,
                      receiveTimeoutMs);
    if (sockets != 1) {
        recordersScenario({"25 hosts at once, a single socket per port", 1000, 25, reasks, 1}, runs,
                          receiveTimeoutMs);
    }
    floodScenario(1000000, 25, sockets, std::min(runs, 3));
    return ok ? 0 : 1;
}
