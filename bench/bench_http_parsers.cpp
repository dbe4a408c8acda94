// What the HTTP client's reply parsers cost per line: a storage slot, the portal information,
// and camera lists up to 10,000 cameras. items_per_second counts reply lines.
#include "http/ReplyParsers.h"

#include <QByteArray>

#include <benchmark/benchmark.h>

namespace {

using namespace scoutrel::http;

const QByteArray kStorage = "storageid=1\r\ntype=SATA\r\ndevicename=sda\r\nmodelname=WD40PURZ\r\n"
                            "usedpartition=0\r\npartitions=2\r\n"
                            "partitioninfo0=3815447,1522000,2293447,1,normal,ext4\r\n"
                            "partitioninfo1=1907723,0,1907723,1,normal,ext4\r\n\r\n";
// Must match the lines of kStorage, as the per-line figure is worked out from it; the empty line
// at the end is not counted.
constexpr int kStorageLines = 8;

const QByteArray kPortal = "status=1\r\naccess=1\r\nportal_url=cloud.example.net:8081\r\n"
                           "portal_number=T001122334455\r\nportal_dfp=4f3c2a19be07d5e1\r\n"
                           "model=XRV-4000\r\n\r\n";
// Like kStorageLines, follows the text above by hand: six fields, without the closing empty line.
constexpr int kPortalLines = 6;

QByteArray cameraList(int count)
{
    QByteArray body;
    // The longest line at 10,000 cameras takes 66 bytes, so 72 for each spares the body from
    // growing while it is filled.
    body.reserve(count * 72);
    for (int i = 0; i < count; ++i) {
        // Starting the number at 0x100000 gives it six hex digits even for camera 0, so the colons
        // inserted at 2 and then 5 split it into three pairs. The second position already allows
        // for the first colon.
        body += QByteArray::number(i % 2) + ";10.77." + QByteArray::number(1 + i / 254) + '.' +
                QByteArray::number(1 + i % 254) + ";aa:bb:cc:" +
                QByteArray::number(0x100000 + i, 16).right(6).insert(2, ':').insert(5, ':') +
                ";Acme;C-" + QByteArray::number(i % 40) + ";admin;cam" + QByteArray::number(i) +
                ";onvif;1\r\n";
    }
    return body;
}

void BM_StorageReply(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseHddInfo(kStorage));
    state.SetItemsProcessed(state.iterations() * kStorageLines);
}
BENCHMARK(BM_StorageReply);

void BM_PortalInformation(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(parseCirrovaInfo(kPortal));
    state.SetItemsProcessed(state.iterations() * kPortalLines);
}
BENCHMARK(BM_PortalInformation);

void BM_FormatProgress(benchmark::State &state)
{
    const QByteArray body = "percent=75\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseFormatStatus(body));
    // The body is a single line, so iterations and lines are the same number.
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatProgress);

void BM_PortalSignIn(benchmark::State &state)
{
    const QByteArray body = "success:9f86d081884c7d659a2feaa0c55ad015\r\n";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseCirrovaSignin(body));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PortalSignIn);

void BM_CameraList(benchmark::State &state)
{
    const int cameras = int(state.range(0));
    // Built before the loop, so only the parsing is timed.
    const QByteArray body = cameraList(cameras);
    for (auto _ : state) {
        const QList<TCameraInfo> list = parseCameraDiscovery(body);
        // A parser that dropped or split lines would give a misleading time, so a wrong count
        // marks the run as failed.
        if (list.size() != cameras)
            state.SkipWithError("wrong camera count");
        benchmark::DoNotOptimize(list);
    }
    state.SetItemsProcessed(state.iterations() * cameras);
    state.SetBytesProcessed(state.iterations() * body.size());
}
// Three sizes show whether the cost per line stays level as the list grows.
BENCHMARK(BM_CameraList)->Arg(16)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
