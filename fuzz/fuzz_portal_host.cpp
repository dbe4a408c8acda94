// The portal address comes from the recorder and decides where account passwords are sent:
// an accepted one must make exactly the URL the check promises, and a refusal must be safe to
// show.
#include "FuzzPromises.h"
#include "http/RequestText.h"

#include <QUrl>

using namespace scoutrel::fuzz;
using namespace scoutrel::http;

namespace {

void checkRefusalText(const QString &why)
{
    check(!why.isEmpty());
    check(why.size() <= 400);
    for (const QChar c : why)
        check(c.unicode() >= 0x20 && c.unicode() < 0x7F);
}

void checkPortalUrl(const QString &urlText, const QString &host, int port, const QString &path,
                    const QString &query)
{
    const QUrl url(urlText, QUrl::StrictMode);
    check(url.isValid());
    check(url.scheme() == QStringLiteral("http"));
    check(url.userInfo().isEmpty());
    check(url.host(QUrl::FullyEncoded) == host.toLower());
    check(url.port() == port);
    check(url.path() == path);
    check(url.query() == query);
    check(!url.hasFragment());
    check(redactUrl(urlText) == urlText);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // UTF-8 reaches every character; Latin-1 reaches every control byte as it stands.
    const QByteArray bytes = bodyOf(data, size);
    for (const QString &text : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
        const std::optional<QString> problem = portalHostProblem(OptionalText(text));
        if (problem) {
            checkRefusalText(*problem);
            continue;
        }
        check(!text.isEmpty() && text.size() <= 253 + 6);
        const qsizetype colon = text.indexOf(u':');
        const QString host = colon < 0 ? text : text.left(colon);
        const int port = colon < 0 ? -1 : text.mid(colon + 1).toInt();
        check(colon < 0 || (port >= 1 && port <= 65535));
        checkPortalUrl(portalSigninUrl(text), host, port, QStringLiteral("/account/"),
                       QStringLiteral("signin"));
        checkPortalUrl(portalAddUrl(text), host, port, QStringLiteral("/account/"),
                       QStringLiteral("add"));
        checkPortalUrl(portalSignupUrl(text), host, port, QStringLiteral("/signin"), QString());
    }
    checkRefusalText(portalHostProblem(std::nullopt).value_or(QString()));
    return 0;
}
