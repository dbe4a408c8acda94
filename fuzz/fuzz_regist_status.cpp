// Registration status replies: one character per recorder, whatever the bytes.
#include "FuzzPromises.h"
#include "http/ReplyParsers.h"

using namespace scoutrel::fuzz;
using namespace scoutrel::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The expected status is worked out straight from the raw bytes: the single character after
    // the first '=', so "a=10" must give "1".
    const QByteArray body = bodyOf(data, size);
    const QString status = parseRegistStatus(body);

    check(status.size() <= 1);
    const qsizetype equals = body.indexOf('=');
    // Returning here also keeps at(equals + 1) below inside the body.
    if (!isAsciiBody(body) || equals < 0 || equals + 1 == body.size()) {
        check(status.isEmpty());
        return 0;
    }
    const char next = body.at(equals + 1);
    // "a==1" must give an empty status, not "=".
    if (next == '=')
        check(status.isEmpty());
    else
        check(status == QString(QLatin1Char(next)));
    return 0;
}
