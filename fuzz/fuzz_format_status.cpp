// Format progress replies decide whether the poll goes on.
#include "FuzzPromises.h"
#include "http/ReplyParsers.h"
#include "http/ReplyText.h"

using namespace scoutrel::fuzz;
using namespace scoutrel::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = bodyOf(data, size);
    const QString status = parseFormatStatus(body);

    checkTakenText(status, body);
    check(!status.contains(u'='));
    const QString line = firstLine(replyText(body));
    if (!status.isEmpty()) {
        check(line.contains(u'='));
        // The status must directly follow an equals sign in the first line: for a=50, 50 passes
        // and a does not.
        check(line.contains(u'=' + status));
    }
    if (!line.contains(u'='))
        check(status.isEmpty());
    // One byte above 0x7F anywhere, even past the first line, must leave the status empty.
    if (!isAsciiBody(body))
        check(status.isEmpty());
    return 0;
}
