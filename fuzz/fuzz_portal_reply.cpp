// Portal replies to sign-in, sign-up and add: a success flag and a key that becomes a cookie.
#include "FuzzPromises.h"
#include "http/ReplyParsers.h"
#include "http/ReplyText.h"

using namespace scoutrel::fuzz;
using namespace scoutrel::http;

namespace {

void checkFailureOrKeyPiece(const PortalReply &reply, const QString &line, const QString &before,
                            const QByteArray &body)
{
    checkTakenText(reply.key, body);
    if (!reply.status) {
        check(reply.key == line);
        return;
    }
    check(!reply.key.contains(u':'));
    check(line.startsWith(before));
    const QStringView rest = QStringView(line).mid(before.size());
    check(rest.isEmpty() || rest.front() == u':');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = bodyOf(data, size);
    const QString line = firstLine(replyText(body));

    const PortalReply signin = parseCirrovaSignin(body);
    checkFailureOrKeyPiece(signin, line, QStringLiteral("success:") + signin.key, body);

    // The model prefix of the search, and one taken from the input so that other prefixes,
    // the empty one included, are tried too.
    const qsizetype prefixLength = size > 0 ? qsizetype(data[0] % 6) : 0;
    const QString inputPrefix = QString::fromLatin1(body.mid(1, prefixLength));
    for (const QString &prefix : {QStringLiteral("XRV-"), inputPrefix}) {
        const PortalReply add = parseCirrovaAdd(body, prefix);
        if (prefix.contains(u':') || prefix.contains(QStringLiteral("\r\n")))
            check(!add.status);
        checkFailureOrKeyPiece(add, line, add.key + u':' + prefix, body);
    }

    if (!isAsciiBody(body)) {
        check(signin == PortalReply{});
        check(parseCirrovaAdd(body, inputPrefix) == PortalReply{});
    }
    return 0;
}
