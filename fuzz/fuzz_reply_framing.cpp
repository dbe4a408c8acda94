// The HTTP client's reading of a reply's framing: however the bytes are split into reads, the
// reader comes to the same end, never holds more body than its limit, and a failed or
// complete reader takes nothing more.
#include "FuzzPromises.h"
#include "http/HttpWire.h"

using namespace scoutrel::fuzz;
using namespace scoutrel::http;

namespace {

constexpr qint64 kLimit = 4096;

struct End {
    ReplyReader::State state;
    ReplyReader::Fault fault;
    int status;
    QByteArray body;
};

// Feeds `bytes` in reads of `step` bytes (all at once for 0), then ends the connection as
// `finish` says (0: not at all, 1: surely, 2: without a sure end).
End read(QByteArrayView bytes, qsizetype step, int finish)
{
    ReplyReader reader(kLimit);
    if (step == 0) {
        reader.feed(bytes);
    } else {
        for (qsizetype at = 0; at < bytes.size(); at += step)
            reader.feed(bytes.sliced(at, qMin(step, bytes.size() - at)));
    }
    check(reader.body().size() <= kLimit);
    if (finish) {
        const ReplyReader::State state = reader.finish(finish == 1);
        check(state == ReplyReader::State::Done || state == ReplyReader::State::Failed);
    }
    const bool ended =
        reader.state() == ReplyReader::State::Done || reader.state() == ReplyReader::State::Failed;
    check((reader.state() == ReplyReader::State::Failed) ==
          (reader.fault() != ReplyReader::Fault::None));
    check(reader.faultText().isEmpty() == (reader.fault() == ReplyReader::Fault::None));
    if (ended) {
        const QByteArray before = reader.body();
        const ReplyReader::State state = reader.state();
        check(reader.feed("HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx") == state);
        check(reader.body() == before);
    }
    return {reader.state(), reader.fault(), reader.status(), reader.body()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte chooses the size of the reads and the end; the rest is the reply.
    const qsizetype step = data[0] & 0x1F;
    const int finish = (data[0] >> 5) % 3;
    const QByteArray bytes = bodyOf(data + 1, size - 1);
    const End whole = read(bytes, 0, finish);
    const End pieces = read(bytes, step == 0 ? 1 : step, finish);
    check(whole.state == pieces.state);
    check(whole.fault == pieces.fault);
    check(whole.status == pieces.status);
    if (whole.state == ReplyReader::State::Done)
        check(whole.body == pieces.body);
    return 0;
}
