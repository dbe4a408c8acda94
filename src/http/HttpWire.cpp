/*
 * Builds the bytes of one HTTP/1.1 request and reads the one reply with a state machine that can
 * be fed in pieces of any size. feed() appends to m_pending; readHead() and then readBody()
 * consume it from the front as far as whole lines or body bytes go, and an incomplete rest waits
 * for the next call. endOfHead() joins the two halves: it decides from the status and the gathered
 * headers how the body ends. Refusals go through fail(), after which the helpers return false and
 * their callers return at once. finish() has to follow when the connection ends, because a body
 * with neither length nor chunks completes only there.
 */
#include "http/HttpWire.h"

#include "ScoutrelVersion.h"

namespace scoutrel::http {

namespace {

// Bounds a chunk's size line together with its extensions, which are skipped unread.
constexpr qsizetype kMaxChunkLine = 1024;
constexpr int kMaxChunkSizeDigits = 15; // 2^60: no overflow, far above any limit

// Compares against ASCII ranges, so the answer does not depend on the locale and bytes above 0x7F
// are refused.
bool isTokenChar(char c)
{
    static const QByteArrayView extra("!#$%&'*+-.^_`|~");
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           extra.contains(c);
}

// An empty text is no token, so a header needs a name before its colon.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text) {
        if (!isTokenChar(c))
            return false;
    }
    return true;
}

// Field values and reason phrases: visible characters, spaces, tabs and bytes above 0x7F.
bool isFieldText(QByteArrayView text)
{
    for (const char c : text) {
        // The cast matters where char is signed: byte 0xE9 would be negative there and count as
        // below 0x20, while as quint8 it is 233 and passes.
        const auto u = quint8(c);
        if ((u < 0x20 && c != '\t') || u == 0x7F)
            return false;
    }
    return true;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The value of one hex digit in either case, or -1, which readChunks() takes as a malformed size.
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

// Strips spaces and tabs only. The result is a view into the same bytes, so their owner must
// outlive it.
QByteArrayView trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

// A decimal length of up to 18 digits; -1 otherwise.
qint64 decimalLength(QByteArrayView text)
{
    // Eighteen nines are still below 2^63, so the sum below cannot overflow. Signs are not digits:
    // "+5" and "-5" both give -1.
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (!isDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// Makes bytes from the server fit for an error text: at most the first 40, with everything outside
// printable ASCII shown as "?", so no control character reaches a log or a dialog.
QString printableDetail(QByteArrayView text)
{
    QString out;
    for (const char c : text.first(qMin<qsizetype>(text.size(), 40))) {
        const auto u = quint8(c);
        out += (u >= 0x20 && u < 0x7F) ? QChar(char16_t(u)) : QChar(u'?');
    }
    return out;
}

// Uses a larger unit only when it divides evenly, so the text is exact: 33554432 gives "32 MiB",
// 2048 gives "2 KiB", and 1536 stays "1536 bytes".
QString sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024 && bytes % (1024 * 1024) == 0)
        return QStringLiteral("%1 MiB").arg(bytes / (1024 * 1024));
    if (bytes >= 1024 && bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 bytes").arg(bytes);
}

} // namespace

QByteArray requestBytes(QByteArrayView method, const QUrl &url, const HeaderList &headers,
                        const QByteArray &body)
{
    // The fully encoded form is plain ASCII, so toLatin1() loses nothing, and a space in the path
    // goes out as %20 instead of splitting the request line.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    // The request line needs a target even when the URL stops after the host.
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    const int defaultPort = url.scheme() == QLatin1String("https") ? 443 : 80;
    // port() is -1 when the URL names none. The port is written only when it differs from the
    // scheme's own: 8080 is added for http, 80 is not, but 80 on an https URL is.
    if (url.port() != -1 && url.port() != defaultPort)
        host += ':' + QByteArray::number(url.port());

    QByteArray out;
    // Room for the head as well as the body; a longer head only makes the buffer grow.
    out.reserve(256 + body.size());
    out += method;
    out += ' ' + target + " HTTP/1.1\r\n";
    out += "Host: " + host + "\r\n";
    // Names and values go out verbatim, so the list must not repeat a header that this function
    // writes itself.
    for (const auto &header : headers)
        out += header.first + ": " + header.second + "\r\n";
    // A POST with an empty body still announces "Content-Length: 0", which tells the server that
    // there is nothing to wait for.
    if (!body.isEmpty() || method == "POST")
        out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "User-Agent: Scoutrel/" SCOUTREL_VERSION "\r\n";
    out += "Accept-Encoding: identity\r\n";
    // The second CR LF is the empty line that ends the head; the body must follow it directly.
    out += "Connection: close\r\n\r\n";
    out += body;
    return out;
}

ReplyReader::ReplyReader(qint64 maxBody) : m_maxBody(maxBody) {}

// The one way into Failed. It returns the new state so that finish() can pass it straight on, and
// drops the unread bytes, since feed() takes nothing more after this.
ReplyReader::State ReplyReader::fail(Fault fault, QString detail)
{
    m_state = State::Failed;
    m_fault = fault;
    m_detail = std::move(detail);
    m_pending.clear();
    return m_state;
}

ReplyReader::State ReplyReader::feed(QByteArrayView bytes)
{
    // An empty piece returns before m_receivedAny is set, so it does not count as an answer in the
    // text for a closed connection.
    if (m_state == State::Done || m_state == State::Failed || bytes.isEmpty())
        return m_state;
    m_receivedAny = true;
    m_pending.append(bytes);
    // Two separate tests rather than an else: one piece may hold the end of the head and the start
    // of the body, and readHead() leaves that start in m_pending.
    if (m_state == State::Head)
        readHead();
    if (m_state == State::Body)
        readBody();
    return m_state;
}

ReplyReader::State ReplyReader::finish(bool sure)
{
    switch (m_state) {
    case State::Done:
    case State::Failed:
        return m_state;
    case State::Head:
        return fail(Fault::Closed,
                    m_receivedAny ? QStringLiteral("in the reply's head") : QString());
    case State::Body:
        break;
    }
    // Here the end of the connection is the only sign of completeness, so an unsure end cannot be
    // told from a body cut short.
    if (m_framing == Framing::UntilClose) {
        if (!sure)
            return fail(Fault::ClosedUnsure);
        m_state = State::Done;
        return m_state;
    }
    if (m_framing == Framing::Length)
        return fail(
            Fault::Closed,
            QStringLiteral("after %1 of %2 body bytes").arg(m_body.size()).arg(m_contentLength));
    return fail(Fault::Closed, QStringLiteral("in a chunked body"));
}

// False means either that the line is incomplete or that the reply has just failed. Callers return
// in both cases, and m_state tells which it was.
bool ReplyReader::takeLine(QByteArray *line, qsizetype limit, Fault tooLong)
{
    const qsizetype end = m_pending.indexOf('\n');
    if (end < 0) {
        // An unfinished line fails as soon as it passes the limit, so a server that never sends a
        // line end cannot make m_pending grow without bound.
        if (m_pending.size() > limit)
            fail(tooLong, QStringLiteral("a line over %1 bytes").arg(limit));
        return false;
    }
    // The same limit for a line that arrived whole. It counts a "\r" but not the "\n".
    if (end > limit) {
        fail(tooLong, QStringLiteral("a line over %1 bytes").arg(limit));
        return false;
    }
    qsizetype length = end;
    // Accepts a bare "\n" as well as "\r\n" and removes one "\r" at most, so "\r\n" alone gives
    // the empty line.
    if (length > 0 && m_pending.at(length - 1) == '\r')
        --length;
    *line = m_pending.left(length);
    m_pending.remove(0, end + 1);
    return true;
}

void ReplyReader::readHead()
{
    while (m_state == State::Head) {
        if (!m_statusSeen) {
            // Garbage is told at its first bytes, not after a head's worth of it.
            static const QByteArrayView prefix("HTTP/");
            // Compares only as many bytes as have arrived: "HTT" is still possible and waits,
            // "SSH" fails at once.
            const qsizetype n = qMin(prefix.size(), m_pending.size());
            if (QByteArrayView(m_pending).first(n) != prefix.first(n)) {
                fail(Fault::NotHttp);
                return;
            }
        }
        const qsizetype before = m_pending.size();
        QByteArray line;
        // The limit is what the lines before have left of the head's budget, so it holds for the
        // head as a whole and not line by line.
        if (!takeLine(&line, kMaxReplyHeadBytes - m_headBytes, Fault::HeadTooLarge))
            return;
        // The difference in size counts the line end too: "Server: x" with CR LF adds 11.
        m_headBytes += before - m_pending.size();
        if (!m_statusSeen) {
            if (!readStatusLine(line))
                return;
            continue;
        }
        if (line.isEmpty()) {
            endOfHead();
            // After an interim reply the state is still Head, and the loop reads the next status
            // line; otherwise the loop condition ends it.
            continue;
        }
        if (++m_headerLines > kMaxReplyHeaderLines) {
            fail(Fault::HeadTooLarge,
                 QStringLiteral("over %1 header lines").arg(kMaxReplyHeaderLines));
            return;
        }
        if (!readHeaderLine(line))
            return;
    }
}

bool ReplyReader::readStatusLine(const QByteArray &line)
{
    // HTTP/1.x SP 3DIGIT [SP reason]
    const QByteArrayView view(line);
    // The size test comes first because it makes the fixed positions valid. In "HTTP/1.1 200 OK"
    // position 7 is the minor version, 9 to 11 are the status and 12 is the space before the
    // reason; "HTTP/1.1 200" without a reason passes too.
    if (view.size() < 12 || !view.startsWith("HTTP/1.") || !isDigit(view.at(7)) ||
        view.at(8) != ' ' || !isDigit(view.at(9)) || !isDigit(view.at(10)) ||
        !isDigit(view.at(11)) || (view.size() > 12 && view.at(12) != ' ') ||
        !isFieldText(view.sliced(12))) {
        // "HTTP/2 200" gets past the prefix test in readHead() and is told apart here as NotHttp,
        // while "HTTP/1.1 20" is a BadHead.
        fail(view.startsWith("HTTP/1.") ? Fault::BadHead : Fault::NotHttp,
             QStringLiteral("status line \"%1\"").arg(printableDetail(view)));
        return false;
    }
    m_status = (view.at(9) - '0') * 100 + (view.at(10) - '0') * 10 + (view.at(11) - '0');
    // Three digits can still spell a number such as 099.
    if (m_status < 100) {
        fail(Fault::BadHead, QStringLiteral("status %1").arg(m_status));
        return false;
    }
    m_statusSeen = true;
    return true;
}

bool ReplyReader::readHeaderLine(const QByteArray &line)
{
    const QByteArrayView view(line);
    // front() needs a line that is not empty; readHead() has already sent the empty one to
    // endOfHead().
    if (view.front() == ' ' || view.front() == '\t') {
        fail(Fault::BadHead, QStringLiteral("a folded header line"));
        return false;
    }
    const qsizetype colon = view.indexOf(':');
    // Zero or less covers both a missing colon and an empty name. A space before the colon fails
    // too, as it is no token character.
    if (colon <= 0 || !isToken(view.first(colon)) || !isFieldText(view.sliced(colon + 1))) {
        fail(Fault::BadHead, QStringLiteral("header line \"%1\"").arg(printableDetail(view)));
        return false;
    }
    const QByteArray name = view.first(colon).toByteArray().toLower();
    const QByteArrayView value = trimmed(view.sliced(colon + 1));
    if (name == "content-length") {
        // "5" or a list of one value repeated; anything else is no length.
        for (const QByteArrayView piece : QByteArrayView(value).toByteArray().split(',')) {
            const qint64 length = decimalLength(trimmed(piece));
            // Compares with the pieces and the Content-Length lines before: "5, 5" stays 5, "5, 6"
            // fails, and "5," fails because its last piece is empty.
            if (length < 0 || (m_contentLength >= 0 && length != m_contentLength)) {
                fail(Fault::BadLength, printableDetail(value));
                return false;
            }
            m_contentLength = length;
        }
    } else if (name == "transfer-encoding") {
        for (const QByteArray &piece : value.toByteArray().split(',')) {
            const QByteArray coding = trimmed(piece).toByteArray().toLower();
            // Chunked may be named once in the whole head. "gzip, chunked" fails at its first
            // piece, "chunked, chunked" at its second.
            if (coding != "chunked" || m_chunked) {
                fail(Fault::BadTransferCoding, printableDetail(value));
                return false;
            }
            m_chunked = true;
        }
    } else if (name == "content-encoding") {
        for (const QByteArray &piece : value.toByteArray().split(',')) {
            const QByteArray coding = trimmed(piece).toByteArray().toLower();
            if (!coding.isEmpty() && coding != "identity") {
                fail(Fault::Compressed, printableDetail(coding));
                return false;
            }
        }
    }
    return true;
}

void ReplyReader::endOfHead()
{
    // Must come before the test for interim replies, which would otherwise pass over 101 and wait
    // for another head.
    if (m_status == 101) {
        fail(Fault::Upgrade);
        return;
    }
    if (m_status < 200) {
        // An interim reply: the real one follows with a head of its own.
        m_statusSeen = false;
        // Framing headers of the interim reply must not carry over to the real one. m_headBytes
        // and m_headerLines do carry over, so an endless run of interim replies ends at the head's
        // limits.
        m_contentLength = -1;
        m_chunked = false;
        return;
    }
    // The two could name different ends for the body, so neither is believed.
    if (m_chunked && m_contentLength >= 0) {
        fail(Fault::BadTransferCoding, QStringLiteral("both chunked and a Content-Length"));
        return;
    }
    m_state = State::Body;
    // These statuses have no body, whatever length the head announced; waiting for one would hang
    // until the connection ends.
    if (m_status == 204 || m_status == 304) {
        m_state = State::Done;
        return;
    }
    if (m_chunked) {
        m_framing = Framing::Chunked;
        return;
    }
    if (m_contentLength >= 0) {
        // Checked before reserve(), so an announced length over the limit never costs its memory.
        if (m_contentLength > m_maxBody) {
            fail(Fault::BodyTooLarge);
            return;
        }
        m_framing = Framing::Length;
        m_body.reserve(m_contentLength);
        if (m_contentLength == 0)
            m_state = State::Done;
        return;
    }
    m_framing = Framing::UntilClose;
}

bool ReplyReader::appendBody(QByteArrayView bytes)
{
    // A body of exactly m_maxBody bytes still fits.
    if (m_body.size() + bytes.size() > m_maxBody) {
        fail(Fault::BodyTooLarge);
        return false;
    }
    m_body.append(bytes);
    return true;
}

void ReplyReader::readBody()
{
    switch (m_framing) {
    case Framing::None:
        return;
    case Framing::Length: {
        // With 10 bytes announced, 4 in m_body and 8 pending, 6 are taken and the other 2 are
        // dropped below.
        const qsizetype take = qMin<qint64>(m_contentLength - m_body.size(), m_pending.size());
        if (!appendBody(QByteArrayView(m_pending).first(take)))
            return;
        m_pending.clear(); // what follows the announced length is not part of the reply
        if (m_body.size() == m_contentLength)
            m_state = State::Done;
        return;
    }
    case Framing::UntilClose:
        // Never sets Done: only finish() can complete this framing.
        if (appendBody(m_pending))
            m_pending.clear();
        return;
    case Framing::Chunked:
        readChunks();
        return;
    }
}

void ReplyReader::readChunks()
{
    // One step per turn: Size, Data, DataEnd and back to Size, until a size of zero leads to
    // Trailers. Each step keeps its place in m_chunkPart, so a return for lack of bytes resumes
    // there.
    while (m_state == State::Body) {
        QByteArray line;
        switch (m_chunkPart) {
        case ChunkPart::Size: {
            if (!takeLine(&line, kMaxChunkLine, Fault::BadChunk))
                return;
            // 1*HEXDIG, then optional white space and extensions after ";".
            const qsizetype semicolon = line.indexOf(';');
            const QByteArrayView digits =
                trimmed(QByteArrayView(line).first(semicolon < 0 ? line.size() : semicolon));
            if (digits.isEmpty() || digits.size() > kMaxChunkSizeDigits) {
                fail(Fault::BadChunk, QStringLiteral("size \"%1\"").arg(printableDetail(line)));
                return;
            }
            qint64 size = 0;
            for (const char c : digits) {
                const int v = hexValue(c);
                if (v < 0) {
                    fail(Fault::BadChunk, QStringLiteral("size \"%1\"").arg(printableDetail(line)));
                    return;
                }
                // "1a" gives 1 * 16 + 10 = 26. The limit on digits above keeps this from
                // overflowing.
                size = size * 16 + v;
            }
            if (size == 0) {
                m_chunkPart = ChunkPart::Trailers;
                break;
            }
            // Refuses a chunk by its announced size, before its data arrives.
            if (m_body.size() + size > m_maxBody) {
                fail(Fault::BodyTooLarge);
                return;
            }
            m_chunkLeft = size;
            m_chunkPart = ChunkPart::Data;
            break;
        }
        case ChunkPart::Data: {
            const qsizetype take = qMin<qint64>(m_chunkLeft, m_pending.size());
            // m_chunkLeft is above zero in this step, so zero means that m_pending is used up.
            if (take == 0)
                return;
            if (!appendBody(QByteArrayView(m_pending).first(take)))
                return;
            m_pending.remove(0, take);
            m_chunkLeft -= take;
            if (m_chunkLeft == 0)
                m_chunkPart = ChunkPart::DataEnd;
            break;
        }
        case ChunkPart::DataEnd:
            // Only the line end may stand here, so two bytes are enough; three without a "\n"
            // already fail.
            if (!takeLine(&line, 2, Fault::BadChunk))
                return;
            if (!line.isEmpty()) {
                fail(Fault::BadChunk, QStringLiteral("no line end after a chunk"));
                return;
            }
            m_chunkPart = ChunkPart::Size;
            break;
        case ChunkPart::Trailers: {
            const qsizetype before = m_pending.size();
            // Trailers draw on what the head left of its byte and line budgets. They are checked
            // for form and then dropped.
            if (!takeLine(&line, kMaxReplyHeadBytes - m_headBytes, Fault::HeadTooLarge))
                return;
            m_headBytes += before - m_pending.size();
            if (line.isEmpty()) {
                m_state = State::Done;
                m_pending.clear();
                return;
            }
            if (++m_headerLines > kMaxReplyHeaderLines) {
                fail(Fault::HeadTooLarge,
                     QStringLiteral("over %1 header lines").arg(kMaxReplyHeaderLines));
                return;
            }
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)) ||
                !isFieldText(QByteArrayView(line).sliced(colon + 1))) {
                fail(Fault::BadChunk, QStringLiteral("a malformed trailer line"));
                return;
            }
            break;
        }
        }
    }
}

QString ReplyReader::faultText() const
{
    // Adds the detail in brackets when there is one, as in "the connection closed before the reply
    // was complete (after 3 of 10 body bytes)".
    auto with = [this](const QString &text) {
        return m_detail.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, m_detail);
    };
    switch (m_fault) {
    case Fault::None:
        return QString();
    case Fault::NotHttp:
        return with(QStringLiteral("the answer is not HTTP"));
    case Fault::BadHead:
        return with(QStringLiteral("the reply's head is malformed"));
    case Fault::HeadTooLarge:
        return with(QStringLiteral("the reply's head is too large"));
    case Fault::BadLength:
        return with(QStringLiteral("the reply's Content-Length is not a number"));
    case Fault::BadTransferCoding:
        return with(QStringLiteral("the reply uses a transfer coding this client does not read"));
    case Fault::BadChunk:
        return with(QStringLiteral("the reply's chunked body is malformed"));
    case Fault::Compressed:
        return with(QStringLiteral("the reply is compressed, which was not asked for"));
    case Fault::BodyTooLarge:
        return QStringLiteral("the reply is larger than the %1 such a reply may hold")
            .arg(sizeText(m_maxBody));
    case Fault::Upgrade:
        return QStringLiteral("the server switched protocols, which was not asked for");
    case Fault::Closed:
        return m_receivedAny ? with(QStringLiteral("the connection closed before the reply was "
                                                   "complete"))
                             : QStringLiteral("the connection closed without a reply");
    case Fault::ClosedUnsure:
        return QStringLiteral("the connection ended without the TLS close alert, so the reply "
                              "may be cut short");
    }
    return QString();
}

} // namespace scoutrel::http
