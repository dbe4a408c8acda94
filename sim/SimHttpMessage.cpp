/*
 * Parses HTTP/1.x requests from raw bytes, writes replies, and decodes what requests carry:
 * percent escapes, form fields, Base64 and Basic credentials. parseRequest judges the request
 * line, then the headers, then the body length, and stops at the first fault with a status to
 * answer. The decoders build on each other, parseForm on percentDecode and strictUtf8,
 * basicCredentials on strictBase64 and strictUtf8, and give nothing at all for malformed input
 * rather than a partial result. The redact functions mask password values in query or form text
 * while leaving the rest as it was sent.
 */
#include "SimHttpMessage.h"

#include <QSet>
#include <QStringDecoder>

#include <algorithm>

namespace scoutrel::sim {

namespace {

// Compares plain ASCII ranges, so the locale has no say and bytes above 0x7F are refused.
bool isTokenChar(char c)
{
    static const QByteArrayView extra("!#$%&'*+-.^_`|~");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.contains(c);
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Header values: visible characters, spaces, tabs and bytes above 0x7F; no other control.
bool isFieldValue(QByteArrayView text)
{
    for (char c : text) {
        // Without the cast, a signed char would make bytes above 0x7F negative, and the control
        // test below would refuse them.
        const auto u = quint8(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F)
            return false;
    }
    return true;
}

bool isTargetChar(char c)
{
    // Leaves out the space as well, because it separates the parts of the request line.
    const auto u = quint8(c);
    return u > 0x20 && u < 0x7F;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Checks the request line once its end has arrived; fills method, target and version.
bool readRequestLine(QByteArrayView line, HttpRequest &request, QString *why)
{
    const qsizetype firstSpace = line.indexOf(' ');
    const qsizetype secondSpace = firstSpace < 0 ? -1 : line.indexOf(' ', firstSpace + 1);
    // Exactly two spaces are allowed. In "GET  / HTTP/1.1" they stand at 3, 4 and 6, so the third
    // one refuses the line.
    if (secondSpace < 0 || line.indexOf(' ', secondSpace + 1) >= 0) {
        *why = QStringLiteral("request line is not METHOD SP target SP version");
        return false;
    }
    const QByteArrayView method = line.first(firstSpace);
    const QByteArrayView target = line.sliced(firstSpace + 1, secondSpace - firstSpace - 1);
    const QByteArrayView version = line.sliced(secondSpace + 1);
    if (!isToken(method)) {
        *why = QStringLiteral("bad method");
        return false;
    }
    // Each part is stored as soon as it passes, so a request that fails later still shows the
    // parts that were good.
    request.method = method.toByteArray();
    if (target.isEmpty() || target.front() != '/' ||
        !std::all_of(target.begin(), target.end(), isTargetChar)) {
        *why = QStringLiteral("bad request target");
        return false;
    }
    request.target = target.toByteArray();
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        *why = QStringLiteral("not HTTP/1.0 or HTTP/1.1");
        return false;
    }
    request.version = version.toByteArray();
    return true;
}

} // namespace

QByteArray HttpRequest::path() const
{
    const qsizetype mark = target.indexOf('?');
    return mark < 0 ? target : target.left(mark);
}

std::optional<QByteArray> HttpRequest::query() const
{
    const qsizetype mark = target.indexOf('?');
    if (mark < 0)
        return std::nullopt;
    // "/a?" gives an empty query, which differs from the none that "/a" gives.
    return target.mid(mark + 1);
}

std::optional<QByteArray> HttpRequest::header(QByteArrayView lowerName) const
{
    // The first header of that name wins. Stored names are lower case already, so a name asked for
    // with capitals would never match.
    for (const auto &h : headers) {
        if (h.first == lowerName)
            return h.second;
    }
    return std::nullopt;
}

// Starts from the first byte on each call and remembers nothing, so the caller keeps appending to
// its buffer and passes all of it again. When more bytes are needed, the request holds whatever
// has been read so far; HttpConnection relies on this when it reports an abandoned request.
ParsedRequest parseRequest(QByteArrayView bytes)
{
    ParsedRequest out;
    auto fail = [&out](int status, const QString &why) {
        out.state = ParsedRequest::State::Failed;
        out.status = status;
        out.reason = why;
        return out;
    };

    // The request line is judged as soon as it is there, so that a stray binary stream (TLS
    // sent to the plain port, say) is refused at once rather than after the time-out.
    const qsizetype lineEnd = bytes.first(qMin(bytes.size(), kMaxHeaderBlock)).indexOf("\r\n");
    if (lineEnd < 0) {
        for (char c : bytes) {
            // CR is let through because its LF may still be on the way; a lone LF is refused.
            if (!isTargetChar(c) && c != ' ' && c != '\r')
                return fail(400, QStringLiteral("control byte in the request line"));
        }
        if (bytes.size() >= kMaxHeaderBlock)
            return fail(431, QStringLiteral("header block above 16 KiB"));
        return out;
    }
    QString why;
    if (!readRequestLine(bytes.first(lineEnd), out.request, &why))
        return fail(400, why);

    // The search starts at the beginning, not after the request line, so that a request without
    // headers is found too. For "GET / HTTP/1.0" followed by two line ends, lineEnd and blockEnd
    // are both 14, and the loop below starts at 16 and does not run.
    const qsizetype blockEnd = bytes.first(qMin(bytes.size(), kMaxHeaderBlock)).indexOf("\r\n\r\n");
    if (blockEnd < 0) {
        if (bytes.size() >= kMaxHeaderBlock)
            return fail(431, QStringLiteral("header block above 16 KiB"));
        return out;
    }

    std::optional<qint64> contentLength;
    bool hostSeen = false;
    bool transferEncoding = false;
    qsizetype at = lineEnd + 2;
    while (at < blockEnd + 2) {
        // Always finds a line end, since the last header's own CRLF stands at blockEnd.
        const qsizetype next = bytes.indexOf("\r\n", at);
        const QByteArrayView line = bytes.sliced(at, next - at);
        at = next + 2;
        // The split is at CRLF pairs only, so a single CR or LF would otherwise stay hidden inside
        // the line.
        if (line.contains('\n') || line.contains('\r'))
            return fail(400, QStringLiteral("bare CR or LF in a header line"));
        const qsizetype colon = line.indexOf(':');
        // A missing colon gives -1 and an empty name 0. The token check also refuses a space
        // before the colon and continuation lines that begin with a space or tab.
        if (colon <= 0 || !isToken(line.first(colon)))
            return fail(400, QStringLiteral("bad header line"));
        const QByteArrayView value = line.sliced(colon + 1).trimmed();
        if (!isFieldValue(value))
            return fail(400, QStringLiteral("control byte in a header value"));
        const QByteArray name = line.first(colon).toByteArray().toLower();
        if (name == "host") {
            if (hostSeen)
                return fail(400, QStringLiteral("two Host headers"));
            hostSeen = true;
        } else if (name == "transfer-encoding") {
            transferEncoding = true;
        } else if (name == "content-length") {
            // Digits only, so a sign is refused, and 18 of them always fit in a qint64, so the
            // conversion cannot overflow.
            const bool digits = !value.isEmpty() && value.size() <= 18 &&
                                std::all_of(value.begin(), value.end(),
                                            [](char c) { return c >= '0' && c <= '9'; });
            if (!digits)
                return fail(400, QStringLiteral("bad Content-Length"));
            const qint64 length = value.toLongLong();
            // Repeats are compared as numbers: "5" and "05" agree, "5" and "6" do not.
            if (contentLength && *contentLength != length)
                return fail(400, QStringLiteral("two different Content-Length headers"));
            contentLength = length;
        }
        out.request.headers.append({name, value.toByteArray()});
    }
    // Can only be judged after the loop, as Host may stand anywhere among the headers.
    if (out.request.version == "HTTP/1.1" && !hostSeen)
        return fail(400, QStringLiteral("HTTP/1.1 request without Host"));
    // Refused even next to a valid Content-Length, so the body's extent never depends on which of
    // the two headers is believed.
    if (transferEncoding)
        return fail(501, QStringLiteral("Transfer-Encoding is not supported"));
    const qint64 length = contentLength.value_or(0);
    // Judged from the announced length, so the refusal goes out without waiting for the body.
    if (length > kMaxBody)
        return fail(413, QStringLiteral("body above 64 KiB"));
    const qsizetype bodyStart = blockEnd + 4;
    // Without a Content-Length the length is 0 and the request is complete here. Bytes past the
    // announced length are left out of the body.
    if (bytes.size() - bodyStart < length)
        return out;
    out.request.body = bytes.sliced(bodyStart, length).toByteArray();
    out.state = ParsedRequest::State::Complete;
    return out;
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Content Too Large";
    case 415:
        return "Unsupported Media Type";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    default:
        return "Error";
    }
}

HttpResponse textResponse(int status, const QByteArray &body)
{
    HttpResponse r;
    r.status = status;
    // An empty body is replaced by the reason phrase, so a 404 without text says "Not Found".
    r.body = body.isEmpty() ? reasonPhrase(status) + "\r\n" : body;
    return r;
}

QByteArray writeResponse(const HttpResponse &response)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                     reasonPhrase(response.status) + "\r\n";
    out += "Content-Type: text/plain\r\n";
    // Counts the body's bytes after any replacement of an empty text, so it matches what is
    // appended below.
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n";
    for (const auto &h : response.headers)
        out += h.first + ": " + h.second + "\r\n";
    out += "\r\n";
    out += response.body;
    return out;
}

std::optional<QByteArray> percentDecode(QByteArrayView text, bool plusIsSpace)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both digits must be there: "%4" is refused, while "%41" gives 4 * 16 + 1 = 65, the
            // letter A.
            if (i + 2 >= text.size())
                return std::nullopt;
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high < 0 || low < 0)
                return std::nullopt;
            out.append(char(high * 16 + low));
            // Skips the two digits; the loop itself steps past the percent sign.
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.append(' ');
        } else {
            out.append(c);
        }
    }
    return out;
}

std::optional<FormFields> parseForm(QByteArrayView text)
{
    FormFields fields;
    qsizetype at = 0;
    while (at <= text.size()) {
        qsizetype end = text.indexOf('&', at);
        if (end < 0)
            end = text.size();
        const QByteArrayView pair = text.sliced(at, end - at);
        // After the last pair this becomes size + 1, which ends the loop.
        at = end + 1;
        // Empty pairs, as in "a=1&&b=2" or an empty text, are passed over and are no error.
        if (pair.isEmpty())
            continue;
        const qsizetype eq = pair.indexOf('=');
        // Decoding comes after splitting, so an escaped separator stays part of its value:
        // "a=1%262" is one field a with the value "1&2". A pair without an equals sign gets an
        // empty value.
        const auto name = percentDecode(eq < 0 ? pair : pair.first(eq), true);
        const auto value = percentDecode(eq < 0 ? QByteArrayView() : pair.sliced(eq + 1), true);
        if (!name || !value)
            return std::nullopt;
        // UTF-8 is checked on the decoded bytes, because one character can span several escapes,
        // as in "%C3%A9".
        const auto nameText = strictUtf8(*name);
        const auto valueText = strictUtf8(*value);
        if (!nameText || !valueText)
            return std::nullopt;
        fields.append({*nameText, *valueText});
    }
    return fields;
}

std::optional<QString> field(const FormFields &fields, const QString &name)
{
    // With repeated names the first field counts.
    for (const auto &f : fields) {
        if (f.first == name)
            return f.second;
    }
    return std::nullopt;
}

std::optional<QString> strictUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end an error instead of holding it back for a next
    // call. The other flag keeps a leading byte order mark in the text rather than dropping it.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless |
                                                       QStringConverter::Flag::ConvertInitialBom);
    const QString text = decoder(bytes);
    // Meaningful only now: the decoder converts when its result is assigned to the string.
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

std::optional<QByteArray> strictBase64(QByteArrayView text)
{
    // Text without its padding is refused here; empty text passes and decodes to nothing.
    if (text.size() % 4 != 0)
        return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (alphabet)
            continue;
        // Padding: only in the last two places, and nothing but padding after it.
        if (c != '=' || i < text.size() - 2 || (i == text.size() - 2 && text.back() != '='))
            return std::nullopt;
    }
    // By default fromBase64 skips characters it does not know, which is why the loop above has to
    // refuse them first.
    return QByteArray::fromBase64(text.toByteArray());
}

std::optional<BasicCredentials> basicCredentials(QByteArrayView headerValue)
{
    const qsizetype space = headerValue.indexOf(' ');
    // The scheme name is matched in any case, so "BASIC" is accepted too.
    if (space < 0 || headerValue.first(space).toByteArray().toLower() != "basic")
        return std::nullopt;
    const auto decoded = strictBase64(headerValue.sliced(space + 1).trimmed());
    if (!decoded)
        return std::nullopt;
    // The first colon divides the two: "admin:a:b" is user "admin" with password "a:b". A user
    // name therefore cannot hold a colon, but a password can.
    const qsizetype colon = decoded->indexOf(':');
    if (colon < 0)
        return std::nullopt;
    const auto user = strictUtf8(decoded->left(colon));
    const auto password = strictUtf8(decoded->mid(colon + 1));
    if (!user || !password)
        return std::nullopt;
    return BasicCredentials{*user, *password};
}

QByteArray redactSecrets(QByteArrayView pairs)
{
    static const QSet<QByteArray> secret{"password", "pass", "device_password", "password_verify"};
    QList<QByteArray> out;
    for (const QByteArray &pair : pairs.toByteArray().split('&')) {
        const qsizetype eq = pair.indexOf('=');
        // Without an equals sign there is no value to mask, so the piece is kept whole.
        if (eq < 0) {
            out << pair;
            continue;
        }
        const QByteArray rawName = pair.left(eq);
        // The name is compared decoded and in lower case, so "p%61ss=x" is recognised as "pass"
        // and comes out as "p%61ss=***". A name with a broken escape is compared as it stands.
        const QByteArray name = percentDecode(rawName, true).value_or(rawName).toLower();
        out << (secret.contains(name) ? rawName + "=***" : pair);
    }
    return out.join('&');
}

QByteArray redactTarget(QByteArrayView target)
{
    const qsizetype mark = target.indexOf('?');
    if (mark < 0)
        return target.toByteArray();
    // Only the part after the question mark is masked; the path is returned unchanged.
    return target.first(mark + 1).toByteArray() + redactSecrets(target.sliced(mark + 1));
}

} // namespace scoutrel::sim
