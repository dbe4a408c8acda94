// Camera discovery replies: one camera per line, fields by position.
#include "FuzzPromises.h"
#include "http/ReplyParsers.h"

using namespace scoutrel::fuzz;
using namespace scoutrel::http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = bodyOf(data, size);
    bool overLimit = false;
    const QList<TCameraInfo> cameras = parseCameraDiscovery(body, &overLimit);

    // Every CR LF piece but the last is a camera, up to the bound of what a recorder lists.
    const qsizetype linesRead = isAsciiBody(body) ? crLfPieces(body) - 1 : 0;
    check(cameras.size() == qMin<qsizetype>(linesRead, kMaxCameras));
    check(overLimit == (linesRead > kMaxCameras));
    for (const TCameraInfo &c : cameras) {
        const std::initializer_list<const OptionalText *> fields = {
            &c.isAdded,  &c.ip,       &c.mac,      &c.brandName,   &c.modelName,
            &c.userName, &c.passWord, &c.protocol, &c.protocolType};
        check(c.isAdded.has_value());
        checkPresentInOrder(fields);
        for (const OptionalText *field : fields)
            checkTakenText(*field, body, ';');
    }
    return 0;
}
