// Storage information replies come from whoever answers at a recorder's address.
#include "FuzzPromises.h"
#include "http/ReplyParsers.h"

using namespace scoutrel::fuzz;
using namespace scoutrel::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = bodyOf(data, size);
    const THddInfo info = parseHddInfo(body);

    for (const OptionalText *field : {&info.storageid, &info.type, &info.deviceName,
                                      &info.modelName, &info.usedPartition, &info.partitions})
        checkTakenText(*field, body, '=');
    // An absent count differs from the text "0" too, so a reply without one must come out as
    // checked; just the exact text "0" clears the flag.
    check(info.checked == (info.partitions != QStringLiteral("0")));

    // Every line but the last two is read, and a line adds at most one partition.
    const qsizetype linesRead = isAsciiBody(body) ? qMax<qsizetype>(0, crLfPieces(body) - 2) : 0;
    // With five pieces in an ASCII body at most three partitions may come out. One or no piece
    // would give a negative bound, so it is held at 0.
    check(info.partitionInfos.size() <= linesRead);
    check(info.partitionInfos.size() <= kMaxPartitionsPerSlot);
    for (const TPartition &p : info.partitionInfos) {
        checkPresentInOrder(
            {&p.capacity, &p.usedSpace, &p.FreeSpace, &p.Recordable, &p.status, &p.fileSystem});
        check(p.capacity.has_value());
        for (const OptionalText *field :
             {&p.capacity, &p.usedSpace, &p.FreeSpace, &p.Recordable, &p.status, &p.fileSystem}) {
            checkTakenText(*field, body, '=');
            check(!field->value_or(QString()).contains(u','));
        }
    }

    // A body with a byte outside ASCII must be dropped whole. The expected value still has checked
    // set, because no count of "0" was taken from it.
    if (!isAsciiBody(body)) {
        THddInfo nothing;
        nothing.checked = true;
        check(info == nothing);
    }
    return 0;
}
