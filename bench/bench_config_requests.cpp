// Time to build each configuration request, above all the version 1.5 ones with their digest
// and cipher: the figures show that the security costs nothing a user could notice.
#include "config/ProtocolSettings.h"
#include "config/RequestV1.h"
#include "config/RequestV15.h"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

using namespace scoutrel;

// Builds the one recorder record that all the benchmarks below pass to their request builders, so
// their times differ by the request and not by the recorder. The empty braces zero every field not
// set here.
TKelvaroReply destination()
{
    TKelvaroReply record{};
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    const quint8 ip[4] = {10, 77, 0, 50};
    std::memcpy(record.mac, mac, 6);
    std::memcpy(record.ip, ip, 4);
    // Five bytes copy the letters without a terminator; the zeros left by the braces above end the
    // name.
    std::memcpy(record.nvrName, "Lobby", 5);
    return record;
}

const QString kUser = QStringLiteral("admin");
const QString kPassword = QStringLiteral("demo1234");

void BM_VerifyUserV15(benchmark::State &state)
{
    const TKelvaroReply dest = destination();
    // Fetched before the loop, so whatever the first use of the shared settings costs stays out of
    // the time.
    const ProtocolSettings &settings = ProtocolSettings::shared();
    // Goes up with each request, so no two neighbours are equal; as a quint16 it returns to 0
    // after 65535.
    quint16 seq = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            verifyUserRequestV15(dest, seq++, kUser, kPassword, {1700000000, 1}, settings));
}
BENCHMARK(BM_VerifyUserV15);

void BM_SetBaseNetworkV15(benchmark::State &state)
{
    const TKelvaroReply dest = destination();
    const ProtocolSettings &settings = ProtocolSettings::shared();
    // The same record fills both record parameters; the sequence number and the time stay fixed,
    // so each pass builds from equal input.
    for (auto _ : state)
        benchmark::DoNotOptimize(
            setBaseNetworkRequestV15(dest, 1, kUser, kPassword, dest, {1700000000, 1}, settings));
}
BENCHMARK(BM_SetBaseNetworkV15);

void BM_ChangeUserV15(benchmark::State &state)
{
    const TKelvaroReply dest = destination();
    const ProtocolSettings &settings = ProtocolSettings::shared();
    // Gives each request a time of its own, one microsecond after the last.
    qint32 usec = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(changeUserRequestV15(
            dest, kUser, kPassword, kUser, QStringLiteral("new"), {1700000000, usec++}, settings));
}
BENCHMARK(BM_ChangeUserV15);

// The plain forms, for comparison.
void BM_VerifyUserV1(benchmark::State &state)
{
    const TKelvaroReply dest = destination();
    for (auto _ : state)
        benchmark::DoNotOptimize(verifyUserRequestV1(dest, kUser, kPassword));
}
BENCHMARK(BM_VerifyUserV1);

void BM_SetBaseNetworkV1(benchmark::State &state)
{
    const TKelvaroReply dest = destination();
    for (auto _ : state)
        benchmark::DoNotOptimize(setBaseNetworkRequestV1(dest, kUser, kPassword, dest));
}
BENCHMARK(BM_SetBaseNetworkV1);

} // namespace

BENCHMARK_MAIN();
