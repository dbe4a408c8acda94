// Time per search reply of the work a search does for each datagram: the record from the
// datagram, the model-name filter and the removal of duplicates by MAC.
#include "discovery/DeviceRecord.h"
#include "discovery/Protocol.h"
#include "discovery/SearchDevice.h"
#include "support/UtilMethod.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

// Both replies of each recorder make 2,000 datagrams, and this is also the count that must be left
// once duplicates are gone. Recorder numbers must fit the two MAC bytes that reply() fills, so at
// most 65,536.
constexpr int kRecorders = 1000;

// The two replies of recorder `index` (version 1.5 form and version 1 form), as sent.
QByteArray reply(int index, bool v15)
{
    TKelvaroReply r;
    // Clears the whole struct, since its raw bytes become the datagram: without this, fields not
    // set below would carry leftover stack contents.
    std::memset(&r, 0, sizeof r);
    r.head[0] = r.head[1] = 0xFD;
    r.head[4] = 0xA1;
    r.head[18] = 3;
    // Copies eight letters without a terminator, which the cleared bytes supply. The name contains
    // "XRV-", the text the filters below look for.
    std::memcpy(r.modelName, "XRV-5000", 8);
    std::snprintf(r.nvrName, sizeof r.nvrName, "NVR-%04d", index + 1);
    r.mac[0] = 0x02;
    // The recorder's number, high byte first, makes the MAC distinct: index 999 gives 3 and 231,
    // so 02:00:00:00:03:e7. Both forms of one recorder's reply share it, which is what makes them
    // duplicates.
    r.mac[4] = quint8(index >> 8);
    r.mac[5] = quint8(index);
    const QByteArray whole(reinterpret_cast<const char *>(&r), sizeof r);
    // The version 1 form leaves out the bytes between the two header sizes: the shorter header is
    // joined to everything that follows the longer one.
    return v15 ? whole : whole.left(scoutrel::kHeaderSizeV1) + whole.mid(scoutrel::kHeaderSizeV15);
}

// Both replies of every recorder in one burst, as a search of 1,000 recorders receives them.
struct Burst {
    // The two lists run in step: entry i of the second tells which parser entry i of the first
    // needs, so they must be appended to together.
    QList<QByteArray> datagrams;
    QList<bool> onV15;
    Burst()
    {
        for (int i = 0; i < kRecorders; ++i) {
            // Recorder i's replies land side by side, at 2i in the version 1.5 form and at 2i + 1
            // in the version 1 form.
            for (bool v15 : {true, false}) {
                datagrams.append(reply(i, v15));
                onV15.append(v15);
            }
        }
    }
};

const Burst &burst()
{
    // Built on the first call and shared from then on. The benchmarks call this before their timed
    // loops, so building the datagrams is never measured.
    static const Burst b;
    return b;
}

// Parses and filters the burst outside any timing, as input for the two benchmarks that measure
// duplicate removal alone. Both records of a recorder are still in it.
QList<TKelvaroReply> acceptedRecords()
{
    QList<TKelvaroReply> out;
    const Burst &b = burst();
    for (qsizetype i = 0; i < b.datagrams.size(); ++i) {
        auto record = b.onV15[i] ? scoutrel::recordFromV15Reply(b.datagrams[i])
                                 : scoutrel::recordFromV1Reply(b.datagrams[i]);
        if (record && scoutrel::modelNameContains(*record, "XRV-"))
            out.append(*record);
    }
    return out;
}

void BM_RecordAndFilter(benchmark::State &state)
{
    const Burst &b = burst();
    for (auto _ : state) {
        QList<TKelvaroReply> kept;
        // Room for every datagram at once keeps the list's growth out of this figure; BM_WholePass
        // reserves nothing and so includes it.
        kept.reserve(b.datagrams.size());
        for (qsizetype i = 0; i < b.datagrams.size(); ++i) {
            auto record = b.onV15[i] ? scoutrel::recordFromV15Reply(b.datagrams[i])
                                     : scoutrel::recordFromV1Reply(b.datagrams[i]);
            if (record && scoutrel::modelNameContains(*record, "XRV-"))
                kept.append(*record);
        }
        benchmark::DoNotOptimize(kept.data());
    }
    state.SetItemsProcessed(state.iterations() * b.datagrams.size());
}
BENCHMARK(BM_RecordAndFilter)->Unit(benchmark::kMicrosecond);

void BM_FilterTheIdenticalNVR(benchmark::State &state)
{
    const QList<TKelvaroReply> records = acceptedRecords();
    for (auto _ : state) {
        const QList<TKelvaroReply> unique = SearchDevice::filterTheIdenticalNVR(records);
        benchmark::DoNotOptimize(unique.data());
        // A fast result counts only if it is right: exactly one record per MAC must remain.
        if (unique.size() != kRecorders)
            state.SkipWithError("duplicates left");
    }
    // Counts the records going in, not those kept, so that the figure compares directly with
    // BM_DuplicatesByMacText.
    state.SetItemsProcessed(state.iterations() * records.size());
}
BENCHMARK(BM_FilterTheIdenticalNVR)->Unit(benchmark::kMicrosecond);

// For comparison: every record against every kept one by MAC text, quadratic.
void BM_DuplicatesByMacText(benchmark::State &state)
{
    const QList<TKelvaroReply> records = acceptedRecords();
    for (auto _ : state) {
        QList<TKelvaroReply> unique;
        QStringList texts;
        for (const TKelvaroReply &r : records) {
            const QString text = UtilMethod::macToString(r.mac);
            // A linear scan of the texts kept so far. With each pair side by side, recorder i
            // costs i comparisons for its first record and i + 1 for its second, which adds up to
            // 1,000,000 for 1,000 recorders.
            if (!texts.contains(text)) {
                texts.append(text);
                unique.append(r);
            }
        }
        benchmark::DoNotOptimize(unique.data());
    }
    state.SetItemsProcessed(state.iterations() * records.size());
}
BENCHMARK(BM_DuplicatesByMacText)->Unit(benchmark::kMicrosecond);

// The whole per-pass work for the burst: what a search spends on 2,000 replies.
void BM_WholePass(benchmark::State &state)
{
    const Burst &b = burst();
    for (auto _ : state) {
        QList<TKelvaroReply> kept;
        for (qsizetype i = 0; i < b.datagrams.size(); ++i) {
            auto record = b.onV15[i] ? scoutrel::recordFromV15Reply(b.datagrams[i])
                                     : scoutrel::recordFromV1Reply(b.datagrams[i]);
            if (record && scoutrel::modelNameContains(*record, "XRV-"))
                kept.append(*record);
        }
        // Runs once over all the kept records, after the last datagram, and not once per datagram.
        const QList<TKelvaroReply> unique = SearchDevice::filterTheIdenticalNVR(kept);
        benchmark::DoNotOptimize(unique.data());
    }
    state.SetItemsProcessed(state.iterations() * b.datagrams.size());
}
BENCHMARK(BM_WholePass)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
