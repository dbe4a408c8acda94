// The simulator's HTTP side reads whatever a connection sends, a piece at a time: a request
// that reads whole is never refused at an earlier piece, what it reads keeps the limits, and
// the log never shows a password field's value.
#include "FuzzPromises.h"
#include "SimHttpMessage.h"

#include <QSet>

using namespace scoutrel::sim;
using scoutrel::fuzz::check;

namespace {

bool sameRequest(const HttpRequest &a, const HttpRequest &b)
{
    return a.method == b.method && a.target == b.target && a.version == b.version &&
           a.headers == b.headers && a.body == b.body;
}

void checkComplete(const HttpRequest &request)
{
    check(!request.method.isEmpty());
    check(request.target.startsWith('/'));
    check(request.version == "HTTP/1.1" || request.version == "HTTP/1.0");
    check(request.body.size() <= kMaxBody);
    for (const auto &header : request.headers) {
        check(!header.first.isEmpty() && header.first == header.first.toLower());
        check(!header.second.contains('\r') && !header.second.contains('\n'));
    }
    const qsizetype length = request.header("content-length").value_or("0").toLongLong();
    check(request.body.size() == length);
}

// Fields whose names read as a password carry "***" once the text is redacted.
void checkRedaction(QByteArrayView pairs)
{
    if (!parseForm(pairs))
        return;
    const auto redacted = parseForm(redactSecrets(pairs));
    check(redacted.has_value());
    static const QSet<QString> secret{QStringLiteral("password"), QStringLiteral("pass"),
                                      QStringLiteral("device_password"),
                                      QStringLiteral("password_verify")};
    for (const auto &[name, value] : *redacted) {
        bool asciiName = true;
        for (const QChar c : name)
            asciiName = asciiName && c.unicode() < 0x80;
        if (asciiName && secret.contains(name.toLower()))
            check(value == QStringLiteral("***") || value.isEmpty());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ParsedRequest whole = parseRequest(bytes);
    if (whole.state == ParsedRequest::State::Failed) {
        check(QList<int>{400, 413, 431, 501}.contains(whole.status));
        check(!whole.reason.isEmpty());
        return 0;
    }
    if (whole.state == ParsedRequest::State::Incomplete)
        return 0;
    checkComplete(whole.request);

    // The connection may have delivered any first piece of it before the rest.
    const qsizetype cut = size > 0 ? qsizetype(data[0]) * qsizetype(size) / 256 : 0;
    const ParsedRequest early = parseRequest(bytes.first(cut));
    check(early.state != ParsedRequest::State::Failed);
    if (early.state == ParsedRequest::State::Complete)
        check(sameRequest(early.request, whole.request));

    const std::optional<QByteArray> query = whole.request.query();
    if (query)
        checkRedaction(*query);
    checkRedaction(whole.request.body);
    if (const auto authorization = whole.request.header("authorization")) {
        const auto credentials = basicCredentials(*authorization);
        if (credentials)
            check(!credentials->user.contains(u':'));
    }
    return 0;
}
