// The search of many recorders under a stock system's receive-buffer limit: each search
// socket asks for 212,992 bytes, so the kernel grants 425,984, what an unprivileged process
// gets from a stock Debian. burst_responder answers as the recorders would, from one host or
// from many at once, or floods the search with distinct forged replies. Per run: recorders
// found, rounds, replies lost, wall time to the pass's end, CPU time of every thread, peak
// memory. Runs inside the test network namespace (scripts/bench.sh); bounded in runs and time.
#include "flow/SearchFlow.h"
#include "support/NetnsGuard.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>

namespace {

using scoutrel::SearchFlow;
using scoutrel::Timing;

constexpr int kStockReceiveBuffer = 212992;  // net.core.rmem_max of a stock Debian

struct Run {
    qsizetype found = 0;
    SearchDevice::PassReport report;
    double wallS = 0;
    double cpuS = 0;
    long peakKb = 0;
};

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
        QObject::connect(&flow, &SearchFlow::found, &loop, [&](const QList<TKelvaroReply> &r) {
            run.found = r.size();
            loop.quit();
        });
        QObject::connect(&flow, &SearchFlow::noDeviceFound, &loop, &QEventLoop::quit);
        QObject::connect(&flow, &SearchFlow::failed, &loop, &QEventLoop::quit);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);  // never longer than this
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
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/burst_responder");
    responder.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    responder.start(program, arguments);
    if (!responder.waitForStarted(5000) || !responder.waitForReadyRead(10000))
        return false;
    return responder.readLine().trimmed() == "ready";
}

const char *boundText(SearchDevice::Bound bound)
{
    switch (bound) {
    case SearchDevice::Bound::RecorderLimit: return "recorder bound";
    case SearchDevice::Bound::TimeLimit: return "time bound";
    case SearchDevice::Bound::None: break;
    }
    return "no bound";
}

// Ten searches of `recorders` answering from `hosts` hosts; true when all found in all runs.
bool recordersScenario(const char *title, int recorders, int hosts, int reasks, int runs)
{
    std::printf("-- %s: %d recorders from %d host(s), %d ask(s) again at most, %d runs\n", title,
                recorders, hosts, reasks, runs);
    QProcess responder;
    if (!startResponder(responder, {QStringLiteral("--recorders"), QString::number(recorders),
                                    QStringLiteral("--hosts"), QString::number(hosts),
                                    QStringLiteral("--seconds"), QStringLiteral("300")})) {
        std::printf("   the responder did not start\n");
        return false;
    }
    Timing timing;
    timing.receiveTimeoutMs = 1000;  // a shorter quiet window than 6 s: ten runs in seconds
    timing.sendTimeoutMs = 1000;
    timing.searchReasks = reasks;
    timing.searchReceiveBufferBytes = kStockReceiveBuffer;
    int complete = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = search(timing);
        complete += run.found == recorders ? 1 : 0;
        std::printf("   run %2d: found %4lld of %d; rounds %d; replies lost %llu (last round %llu); "
                    "buffer %d B; wall %.2f s; cpu %.3f s; peak memory %ld KB\n",
                    i + 1, qlonglong(run.found), recorders, run.report.rounds,
                    run.report.lostInAll, run.report.lostInLastRound, run.report.receiveBuffer,
                    run.wallS, run.cpuS, run.peakKb);
        std::fflush(stdout);
    }
    std::printf("   all %d found in %d of %d runs\n", recorders, complete, runs);
    responder.kill();
    responder.waitForFinished(2000);
    return complete == runs;
}

void floodScenario(int replies, int hosts)
{
    std::printf("-- flood: %d distinct forged replies from %d hosts\n", replies, hosts);
    QProcess responder;
    if (!startResponder(responder, {QStringLiteral("--recorders"), QStringLiteral("0"),
                                    QStringLiteral("--flood"), QString::number(replies),
                                    QStringLiteral("--hosts"), QString::number(hosts),
                                    QStringLiteral("--seconds"), QStringLiteral("120")})) {
        std::printf("   the responder did not start\n");
        return;
    }
    Timing timing;
    timing.receiveTimeoutMs = 1000;
    timing.sendTimeoutMs = 1000;
    timing.searchReceiveBufferBytes = kStockReceiveBuffer;
    const long before = statusKb("VmRSS:");
    const Run run = search(timing);
    std::printf("   kept %lld recorders, ended by the %s after %.2f s; cpu %.3f s; peak memory "
                "%ld KB (%ld KB before the search); replies lost %llu\n",
                qlonglong(run.found), boundText(run.report.bound), run.wallS, run.cpuS,
                run.peakKb, before, run.report.lostInAll);
    responder.kill();
    responder.waitForFinished(2000);
}

}  // namespace

int main(int argc, char **argv)
{
    scoutrel::test::requirePrivateNetworkNamespace();
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? qBound(1, std::atoi(argv[1]), 10) : 10;
    bool ok = recordersScenario("one host", 1000, 1, Timing{}.searchReasks, runs);
    ok = recordersScenario("25 hosts at once", 1000, 25, Timing{}.searchReasks, runs) && ok;
    recordersScenario("25 hosts at once, never asked again", 1000, 25, 0, runs);
    floodScenario(400000, 25);
    return ok ? 0 : 1;
}
