// What the receive path costs per datagram, from the kernel to the delegate's accept: a burst
// of search-sized replies already waiting in the kernel buffer, drained and handed out; and
// single replies, each sent and awaited, the cost of waking the receiver for one. Time is
// wall time, CPU is the whole process's (every thread's). Runs on loopback inside the test
// network namespace.
#include "platform/UdpSocket.h"
#include "support/NetnsGuard.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <QUdpSocket>

#include <benchmark/benchmark.h>
#include <cstdlib>

namespace {

using scoutrel::UdpSocket;

const QHostAddress kLoopback(QStringLiteral("127.0.0.1"));
const QByteArray kReply(342, 'r');

// Accepts every datagram and queues the next receive, as the search does.
class Counter : public scoutrel::UdpSocketDelegate {
public:
    qsizetype received = 0;
    qsizetype wanted = 0;
    QEventLoop *loop = nullptr;
    bool udpSocketDidReceive(UdpSocket *socket, const QByteArray &, long, const QHostAddress &,
                             quint16) override
    {
        socket->receiveWithTimeout(10000, 0);
        if (++received >= wanted && loop)
            loop->quit();
        return true;
    }
};

// Runs the event loop until `counter` has `wanted` datagrams, or two seconds have gone.
bool awaitCount(Counter &counter, qsizetype wanted)
{
    counter.wanted = wanted;
    if (counter.received >= wanted)
        return true;
    QEventLoop loop;
    counter.loop = &loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(2000);
    loop.exec();
    counter.loop = nullptr;
    return counter.received >= wanted;
}

// A receiving socket and the peer that sends to it, both on loopback.
struct Loopback {
    Counter counter;
    UdpSocket socket{&counter};
    QUdpSocket peer;
    Loopback()
    {
        if (!socket.bindToAddress(kLoopback))
            std::abort(); // a benchmark of a socket that is not bound measures nothing
        socket.receiveWithTimeout(10000, 0);
        peer.bind(kLoopback, 0);
    }
    void send() { peer.writeDatagram(kReply, kLoopback, socket.localPort()); }
};

void BM_DrainQueuedBurst(benchmark::State &state)
{
    const int burst = int(state.range(0));
    Loopback link;
    Counter &counter = link.counter;
    qsizetype total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < burst; ++i)
            link.send();
        total += burst;
        state.ResumeTiming();
        if (!awaitCount(counter, total)) {
            state.SkipWithError("datagrams lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * burst);
}
BENCHMARK(BM_DrainQueuedBurst)
    ->Arg(1000)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

void BM_OneReplyAtATime(benchmark::State &state)
{
    Loopback link;
    qsizetype total = 0;
    for (auto _ : state) {
        link.send();
        if (!awaitCount(link.counter, ++total)) {
            state.SkipWithError("datagram lost");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneReplyAtATime)->UseRealTime()->MeasureProcessCPUTime();

} // namespace

int main(int argc, char **argv)
{
    scoutrel::test::requirePrivateNetworkNamespace();
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
