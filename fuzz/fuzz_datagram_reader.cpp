// The search's receive path: a reader thread drains a socket as datagrams arrive and holds
// them, up to a bound, until the main thread takes them. Whatever the burst, what is taken is
// every datagram that fitted under the bound, byte for byte and in the order sent, and every
// other one is counted as dropped, never lost in silence.
//
// The datagrams go through a socket pair of this process (AF_UNIX), not a network socket:
// nothing is sent anywhere. The input: one byte choosing the bound, then each datagram as two
// bytes of length (little-endian) and its bytes.
#include "FuzzPromises.h"
#include "platform/DatagramReader.h"

#include <chrono>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using scoutrel::DatagramReader;
using scoutrel::IncomingDatagram;
using scoutrel::fuzz::check;

namespace {

QList<QByteArray> burstOf(const uint8_t *data, size_t size)
{
    QList<QByteArray> burst;
    size_t at = 1;
    while (at + 2 <= size && burst.size() < 64) {
        const size_t length = qMin<size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
        burst.append(QByteArray(reinterpret_cast<const char *>(data) + at + 2, qsizetype(length)));
        at += 2 + length;
    }
    return burst;
}

struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { check(::socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds) == 0); }
    ~SocketPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype bound = qsizetype(data[0] + 1) * 64;
    const QList<QByteArray> burst = burstOf(data, size);

    // What the bound lets through when nothing is released meanwhile.
    QList<QByteArray> expected;
    qsizetype held = 0;
    for (const QByteArray &d : burst) {
        const qsizetype cost = d.size() + DatagramReader::kHeldOverhead;
        if (held + cost > bound)
            continue;
        held += cost;
        expected.append(d);
    }

    SocketPair pair;
    QString why;
    const auto started = DatagramReader::start(
        {pair.fds[1]}, bound, [] {}, &why);
    check(started != nullptr);
    DatagramReader &reader = *started;
    for (const QByteArray &d : burst)
        check(::send(pair.fds[0], d.constData(), size_t(d.size()), 0) == d.size());

    std::deque<IncomingDatagram> taken;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (qsizetype(taken.size()) + qsizetype(reader.heldDrops()) < burst.size()) {
        check(std::chrono::steady_clock::now() < deadline);
        std::this_thread::yield();
        reader.takeAll(taken);
    }
    reader.takeAll(taken);

    check(qsizetype(taken.size()) == expected.size());
    check(qsizetype(reader.heldDrops()) == burst.size() - expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        check(!taken[size_t(i)].error);
        check(taken[size_t(i)].data == expected[i]);
    }
    check(reader.kernelDrops() == 0);
    for (const IncomingDatagram &d : taken)
        reader.release(d);
    reader.stop();
    return 0;
}
