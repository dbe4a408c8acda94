// The simulator decides from rtnetlink link dumps whether packets could leave its namespace;
// whatever the dumps hold, a dump is read only as far as it reaches, and an interface that
// is up and leads out (one that is no loopback and no veth, or a veth into a namespace that
// cannot be read) always keeps the simulator from answering.
//
// The input is the dumps: each is two bytes of length (little-endian), then its bytes. The
// first is this namespace's; namespace id N is the dump N + 1.
#include "FuzzPromises.h"
#include "SimNetworkScope.h"

using namespace scoutrel::sim;
using scoutrel::fuzz::check;

namespace {

QList<QByteArray> dumpsOf(const uint8_t *data, size_t size)
{
    QList<QByteArray> dumps;
    size_t at = 0;
    while (at + 2 <= size) {
        const size_t length = qMin<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        // A copy, so the messages start aligned as the kernel's do.
        dumps.append(QByteArray(reinterpret_cast<const char *>(data) + at + 2, qsizetype(length)));
        at += 2 + length;
    }
    return dumps;
}

std::optional<QList<NetworkLink>> parsed(const QByteArray &dump)
{
    bool done = false;
    QString why;
    const auto links = parseLinkDump(dump, &done, &why);
    if (!links)
        check(!why.isEmpty());
    else
        for (const NetworkLink &link : *links)
            check(!link.name.contains(QChar(0)) && !link.kind.contains(QChar(0)));
    return links;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QList<QByteArray> dumps = dumpsOf(data, size);
    if (dumps.isEmpty())
        return 0;
    const std::optional<QList<NetworkLink>> here = parsed(dumps.first());
    if (!here)
        return 0;
    const LinkReader readOther = [&](int id) -> std::optional<QList<NetworkLink>> {
        if (id < 0 || qsizetype(id) + 1 >= dumps.size())
            return std::nullopt;
        return parsed(dumps[id + 1]);
    };
    const QStringList leaving = linksLeavingNamespace(*here, readOther);

    for (const NetworkLink &link : *here) {
        if (!link.up || link.loopback)
            continue;
        if (link.kind != QLatin1String("veth"))
            check(!leaving.isEmpty());
        else if (link.peerNamespace && !readOther(*link.peerNamespace))
            check(!leaving.isEmpty());
    }
    return 0;
}
