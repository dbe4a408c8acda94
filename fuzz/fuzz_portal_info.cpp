// Portal information replies come from whoever answers at a recorder's address, and their
// portal_url decides where the portal requests go.
#include "FuzzPromises.h"
#include "http/ReplyParsers.h"

using namespace scoutrel::fuzz;
using namespace scoutrel::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = bodyOf(data, size);
    const TCirrovaInfo info = parseCirrovaInfo(body);

    const std::initializer_list<const OptionalText *> fields = {
        &info.status, &info.access, &info.portal_url, &info.portal_number, &info.dfp, &info.model};
    qsizetype set = 0;
    for (const OptionalText *field : fields) {
        checkTakenText(*field, body, '=');
        set += field->has_value() ? 1 : 0;
    }
    // Every line but the last two is read, and a line sets at most one field.
    const qsizetype linesRead = isAsciiBody(body) ? qMax<qsizetype>(0, crLfPieces(body) - 2) : 0;
    check(set <= linesRead);
    if (!isAsciiBody(body))
        check(info == TCirrovaInfo{});
    return 0;
}
