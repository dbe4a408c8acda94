// The simulator's HTTP reading and writing: request parsing within its limits, the strict
// decoders, the reply bytes and the redaction of what it logs.
#include "SimHttpMessage.h"
#include "SimLog.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace scoutrel::sim;

// Feeds literal bytes to the simulator's request parser, its percent, form, Base64 and Basic
// decoders, its reply writer and its log redaction, and compares the exact results. Most tests are
// pairs: a _data slot fills a table and the slot of the same name runs once per row, fetching
// columns by name and type. The optional type is declared to Qt's meta-type system here because
// two tables use it as a column, where an empty optional means "refused" and an optional holding
// an empty array means "valid, but nothing in it". The tests share no state, so their order
// doesn't matter.
Q_DECLARE_METATYPE(std::optional<QByteArray>)

class TestSimHttpMessage : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void parse_headersKeptInLowerCase();
    void parse_mangledRequestsNeverReadPastTheEnd();
    void percentDecode_data();
    void percentDecode();
    void form_data();
    void form();
    void base64_data();
    void base64();
    void basic_data();
    void basic();
    void response_bytes();
    void redact_data();
    void redact();
    void logLine_keepsNoSecret();
};

// The rows also fix how far parsing gets before it stops. The target stays empty while the request
// line is unfinished or malformed, and is already set when a later check fails, so a refused
// request can still have one. The body stays empty unless the request is complete, and the status
// is 0 unless it failed.
void TestSimHttpMessage::parse_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // These numbers are compared with the enumerators of ParsedRequest::State cast to int, so
    // reordering that enum breaks the table.
    QTest::addColumn<int>("state"); // 0 incomplete, 1 complete, 2 failed
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("GET 1.1") << QByteArray("GET /config/x?a=1 HTTP/1.1\r\nHost: h\r\n\r\n") << 1
                             << 0 << QByteArray("/config/x?a=1") << QByteArray();
    // Only 1.1 demands a Host header: the next row sends 1.1 without one and gets 400.
    QTest::newRow("1.0 needs no Host")
        << QByteArray("GET / HTTP/1.0\r\n\r\n") << 1 << 0 << QByteArray("/") << QByteArray();
    QTest::newRow("1.1 without Host") << QByteArray("GET / HTTP/1.1\r\nAccept: */*\r\n\r\n") << 2
                                      << 400 << QByteArray("/") << QByteArray();
    QTest::newRow("two Host headers") << QByteArray("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n")
                                      << 2 << 400 << QByteArray("/") << QByteArray();
    // An unfinished line is no error, since the rest may come with the next read.
    QTest::newRow("line not ended yet")
        << QByteArray("GET /con") << 0 << 0 << QByteArray() << QByteArray();
    QTest::newRow("headers not ended yet")
        << QByteArray("GET / HTTP/1.1\r\nHost: a\r\n") << 0 << 0 << QByteArray("/") << QByteArray();
    // The length 6 is given because the bytes hold a zero; without it the array would end after
    // four. There is no line end in them, yet the answer is 400 at once and not "incomplete", so
    // such a client isn't left waiting.
    QTest::newRow("TLS hello to the plain port")
        << QByteArray("\x16\x03\x01\x02\x00\x01", 6) << 2 << 400 << QByteArray() << QByteArray();
    QTest::newRow("two spaces") << QByteArray("GET  / HTTP/1.1\r\nHost: a\r\n\r\n") << 2 << 400
                                << QByteArray() << QByteArray();
    QTest::newRow("no version") << QByteArray("GET /\r\nHost: a\r\n\r\n") << 2 << 400
                                << QByteArray() << QByteArray();
    // The target is filled here but not in the "no version" row: this request line has its three
    // parts and only the version's value is refused.
    QTest::newRow("HTTP/2.0") << QByteArray("GET / HTTP/2.0\r\nHost: a\r\n\r\n") << 2 << 400
                              << QByteArray("/") << QByteArray();
    QTest::newRow("absolute target") << QByteArray("GET http://h/ HTTP/1.1\r\nHost: h\r\n\r\n") << 2
                                     << 400 << QByteArray() << QByteArray();
    QTest::newRow("method not a token") << QByteArray("G(T / HTTP/1.1\r\nHost: h\r\n\r\n") << 2
                                        << 400 << QByteArray() << QByteArray();
    QTest::newRow("header without colon")
        << QByteArray("GET / HTTP/1.1\r\nHost: h\r\nbroken\r\n\r\n") << 2 << 400 << QByteArray("/")
        << QByteArray();
    // The name must touch its colon; trimming the space instead would accept a header that another
    // reader may take for a different one.
    QTest::newRow("space before colon") << QByteArray("GET / HTTP/1.1\r\nHost : h\r\n\r\n") << 2
                                        << 400 << QByteArray("/") << QByteArray();
    // A line that starts with a space would continue the value before it; it is refused, not
    // joined.
    QTest::newRow("folded header") << QByteArray("GET / HTTP/1.1\r\nHost: h\r\nX: a\r\n b\r\n\r\n")
                                   << 2 << 400 << QByteArray("/") << QByteArray();
    // Only CR LF ends a header line. The lone LF neither starts a new header X nor passes as part
    // of Host's value.
    QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\r\nHost: h\nX: a\r\n\r\n") << 2 << 400
                             << QByteArray("/") << QByteArray();
    QTest::newRow("control byte in a value") << QByteArray("GET / HTTP/1.1\r\nHost: h\x01\r\n\r\n")
                                             << 2 << 400 << QByteArray("/") << QByteArray();
    QTest::newRow("body by Content-Length")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n\r\nhello") << 1 << 0
        << QByteArray("/p") << QByteArray("hello");
    // Content-Length alone decides where the body ends: 2 of the 5 bytes are taken, and "llo" is
    // neither an error nor part of the body.
    QTest::newRow("bytes after the body left alone")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\nhello") << 1 << 0
        << QByteArray("/p") << QByteArray("he");
    // 5 of 10 bytes are there, but the body stays empty: a partial one is not handed out.
    QTest::newRow("body still coming")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\n\r\nhello") << 0 << 0
        << QByteArray("/p") << QByteArray();
    // Without a length the request is complete at the blank line, so "hello" is not waited for,
    // nor returned.
    QTest::newRow("no Content-Length: no body")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\n\r\nhello") << 1 << 0 << QByteArray("/p")
        << QByteArray();
    // The whole value has to be a number; reading the leading 5 and ignoring the x would make this
    // request pass.
    QTest::newRow("Content-Length not a number")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 5x\r\n\r\nhello") << 2 << 400
        << QByteArray("/p") << QByteArray();
    QTest::newRow("Content-Length negative")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: -1\r\n\r\n") << 2 << 400
        << QByteArray("/p") << QByteArray();
    // Two lengths that disagree leave the end of the body open, so the request is refused. The
    // next row repeats one value, with the name in another case, and is accepted.
    QTest::newRow("two different Content-Length")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 1\r\nContent-Length: "
                      "2\r\n\r\nab")
        << 2 << 400 << QByteArray("/p") << QByteArray();
    QTest::newRow("the same Content-Length twice")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\ncontent-length: "
                      "2\r\n\r\nab")
        << 1 << 0 << QByteArray("/p") << QByteArray("ab");
    // The limit is inclusive: 65536 is still waited for, while 65537 in the next row gets 413 from
    // the header alone, before any of the body has arrived.
    QTest::newRow("body of 64 KiB is waited for")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 65536\r\n\r\n") << 0 << 0
        << QByteArray("/p") << QByteArray();
    QTest::newRow("body above 64 KiB")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 65537\r\n\r\n") << 2 << 413
        << QByteArray("/p") << QByteArray();
    // The value doesn't fit in 32 bits. It must be answered as too large (413), not wrap to a
    // small length or count as malformed (400).
    QTest::newRow("huge Content-Length")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999\r\n\r\n")
        << 2 << 413 << QByteArray("/p") << QByteArray();
    // Chunked bodies are not decoded, and the refusal comes from the header without looking at the
    // chunks.
    QTest::newRow("Transfer-Encoding")
        << QByteArray("POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\n") << 2
        << 501 << QByteArray("/p") << QByteArray();

    const QByteArray start = "GET / HTTP/1.1\r\nHost: h\r\nX: ";
    // Fills the block up to the limit, with 4 bytes kept for the closing CR LF CR LF. The start is
    // 28 bytes, so at 16384 that makes 16352 times 'a'. The limit therefore counts the blank line
    // too, and one more 'a' below tips it over.
    const QByteArray fits = start + QByteArray(kMaxHeaderBlock - start.size() - 4, 'a');
    QTest::newRow("header block of exactly 16 KiB")
        << (fits + "\r\n\r\n") << 1 << 0 << QByteArray("/") << QByteArray();
    QTest::newRow("header block one byte too long")
        << (fits + "a\r\n\r\n") << 2 << 431 << QByteArray("/") << QByteArray();
    // A block that has outgrown the limit is refused without waiting for its end; otherwise a
    // client that never sends the blank line could make the buffer grow on and on.
    QTest::newRow("16 KiB and no end") << (start + QByteArray(kMaxHeaderBlock, 'a')) << 2 << 431
                                       << QByteArray("/") << QByteArray();
    // The same limit holds while the first line is still open, so the target is empty here, unlike
    // in the row above.
    QTest::newRow("request line of 16 KiB")
        << ("GET /" + QByteArray(kMaxHeaderBlock, 'a')) << 2 << 431 << QByteArray() << QByteArray();
}

void TestSimHttpMessage::parse()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, state);
    QFETCH(int, status);
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, body);
    const ParsedRequest p = parseRequest(bytes);
    QCOMPARE(int(p.state), state);
    QCOMPARE(p.status, status);
    QCOMPARE(p.request.target, target);
    QCOMPARE(p.request.body, body);
    // Each refusal has to carry a reason; its wording is left free.
    if (state == 2)
        QVERIFY(!p.reason.isEmpty());
}

void TestSimHttpMessage::parse_headersKeptInLowerCase()
{
    // HOST is sent in capitals and looked up as "host", and the spaces around the cookie's value
    // are gone. The Content-Type is there without a Content-Length, which still makes a complete
    // request.
    const ParsedRequest p = parseRequest(
        "POST /account/?add HTTP/1.1\r\nHOST: 10.77.0.9:8081\r\nCookie:  cirrova=k1 \r\n"
        "Content-Type: application/x-www-form-urlencoded\r\n\r\n");
    QCOMPARE(int(p.state), int(ParsedRequest::State::Complete));
    QCOMPARE(p.request.method, QByteArray("POST"));
    QCOMPARE(p.request.version, QByteArray("HTTP/1.1"));
    QCOMPARE(p.request.path(), QByteArray("/account/"));
    // The query comes without its question mark, and the path ends before it.
    QCOMPARE(p.request.query(), std::optional<QByteArray>("add"));
    QCOMPARE(p.request.header("cookie"), std::optional<QByteArray>("cirrova=k1"));
    QCOMPARE(p.request.header("host"), std::optional<QByteArray>("10.77.0.9:8081"));
    QVERIFY(!p.request.header("authorization").has_value());
    // With no question mark the query is absent, not empty. Version 1.0 lets this short request do
    // without a Host.
    QVERIFY(!parseRequest("GET /x HTTP/1.0\r\n\r\n").request.query().has_value());
}

void TestSimHttpMessage::parse_mangledRequestsNeverReadPastTheEnd()
{
    // Every prefix of a real request, and the request with bytes changed, cut or repeated:
    // each is incomplete, complete or refused with one of the statuses, never more (the
    // sanitizer build catches any read past the end).
    const QByteArray request = "POST /account/?add HTTP/1.1\r\nHost: 10.77.0.9:8081\r\n"
                               "Content-Type: application/x-www-form-urlencoded\r\n"
                               "Cookie: cirrova=0123\r\nContent-Length: 25\r\n\r\n"
                               "client=wizard&dfp=ab&\r\n\r\n";
    // The body is exactly the 25 bytes announced (21 of form text and two CR LF), so even the
    // request short of its last byte must be incomplete. An early refusal of any valid beginning
    // would show up here too.
    for (qsizetype n = 0; n < request.size(); ++n)
        QVERIFY2(parseRequest(request.left(n)).state == ParsedRequest::State::Incomplete,
                 request.left(n).constData());
    QCOMPARE(int(parseRequest(request).state), int(ParsedRequest::State::Complete));

    // Bytes that mean something to the parser or are illegal in it. The literal is split because
    // "\xff0a" would be read as one longer hex escape. The length is given because of the zero
    // byte inside; 12 takes in the literal's closing zero as well.
    const QByteArray alphabet("\r\n :%\x00\x7f\xff"
                              "0aZ",
                              12);
    // A fixed seed makes each run try the same requests, so a failure can be repeated.
    quint32 seed = 7;
    // Unsigned arithmetic wraps at 32 bits by definition, and the capture by reference carries the
    // state from call to call. Seed 7 gives 1025555898 first, which leaves 2 modulo 4, so the
    // first round makes 1 + 2 = 3 edits.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int round = 0; round < 3000; ++round) {
        // Each round starts again from the good request; with edits piling up over 3000 rounds,
        // hardly any input would still get past the request line.
        QByteArray mangled = request;
        for (int edits = 1 + int(next() % 4); edits > 0; --edits) {
            const qsizetype at = qsizetype(next() % quint32(mangled.size()));
            switch (next() % 3) {
            case 0:
                mangled[at] = alphabet[qsizetype(next() % quint32(alphabet.size()))];
                break;
            case 1:
                // Cuts 1 to 8 bytes; a count that runs past the end removes only what is there.
                mangled.remove(at, 1 + qsizetype(next() % 8));
                break;
            default:
                // Repeats a stretch of 1 to 40 bytes in place, which can double a whole header
                // such as Host or Content-Length.
                mangled.insert(at, mangled.mid(at, 1 + qsizetype(next() % 40)));
            }
            // The next edit takes its position modulo the size, so an emptied request would divide
            // by zero.
            if (mangled.isEmpty())
                mangled = "x";
        }
        const ParsedRequest p = parseRequest(mangled);
        // The bytes are reported in hex because a mangled request may hold control characters and
        // zeros that would garble or cut the message.
        if (p.state == ParsedRequest::State::Failed)
            QVERIFY2(QList<int>({400, 413, 431, 501}).contains(p.status),
                     mangled.toHex().constData());
        // An edit may have changed the Content-Length, so the body must be within the limit and
        // also be found unaltered in what was sent.
        if (p.state == ParsedRequest::State::Complete)
            QVERIFY(p.request.body.size() <= kMaxBody && mangled.contains(p.request.body));
    }
}

void TestSimHttpMessage::percentDecode_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("plusIsSpace");
    QTest::addColumn<std::optional<QByteArray>>("decoded");
    QTest::newRow("at sign") << QByteArray("a%40b.c") << true << std::optional<QByteArray>("a@b.c");
    QTest::newRow("lower-case hex")
        << QByteArray("%2b%2F") << true << std::optional<QByteArray>("+/");
    // The flag decides only about a literal plus: a space in form text, itself elsewhere, as the
    // next row shows.
    QTest::newRow("plus in a form")
        << QByteArray("a+b") << true << std::optional<QByteArray>("a b");
    QTest::newRow("plus kept") << QByteArray("a+b") << false << std::optional<QByteArray>("a+b");
    // An encoded plus stays a plus although the flag is set. Decoding first and then turning each
    // plus into a space would give "a b".
    QTest::newRow("encoded plus") << QByteArray("a%2Bb") << true
                                  << std::optional<QByteArray>("a+b");
    QTest::newRow("empty") << QByteArray() << true << std::optional<QByteArray>(QByteArray());
    // %00 decodes to a real byte, so the result has length 1 and must not be treated as a C
    // string.
    QTest::newRow("zero byte") << QByteArray("%00") << true
                               << std::optional<QByteArray>(QByteArray(1, '\0'));
    // An unfinished or wrong escape makes the whole text fail; it isn't copied through as it
    // stands.
    QTest::newRow("one digit at the end")
        << QByteArray("a%4") << true << std::optional<QByteArray>();
    QTest::newRow("percent at the end") << QByteArray("a%") << true << std::optional<QByteArray>();
    QTest::newRow("not hex") << QByteArray("%zz") << true << std::optional<QByteArray>();
    // The 4 is a valid digit but g is not, so both must be checked before a byte is written.
    QTest::newRow("one hex digit then text")
        << QByteArray("%4g") << true << std::optional<QByteArray>();
}

void TestSimHttpMessage::percentDecode()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, plusIsSpace);
    QFETCH(std::optional<QByteArray>, decoded);
    // A null and an empty QByteArray compare equal, so the "empty" row proves that a value is
    // present and has no bytes, not which of the two it is.
    QCOMPARE(scoutrel::sim::percentDecode(text, plusIsSpace), decoded);
}

void TestSimHttpMessage::form_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("valid");
    // Pairs are listed in the order sent, and the comparison depends on it.
    QTest::addColumn<QStringList>("pairs"); // name=value, decoded
    QTest::newRow("empty pairs ignored")
        << QByteArray("a=1&&b=2&") << true
        << QStringList{QStringLiteral("a=1"), QStringLiteral("b=2")};
    // A name without = is kept with an empty value. Joined for comparison it looks the same as
    // "signin=".
    QTest::newRow("name alone") << QByteArray("signin") << true
                                << QStringList{QStringLiteral("signin=")};
    QTest::newRow("value holding =")
        << QByteArray("a=b=c") << true << QStringList{QStringLiteral("a=b=c")};
    // The plus between x and y becomes a space while %2B becomes a plus, so one value shows both
    // rules: "x y+z".
    QTest::newRow("e-mail and plus")
        << QByteArray("email=a%40b.c&password=x+y%2Bz") << true
        << QStringList{QStringLiteral("email=a@b.c"), QStringLiteral("password=x y+z")};
    QTest::newRow("UTF-8") << QByteArray("n=%C3%A9") << true
                           << QStringList{QStringLiteral("n=\u00e9")};
    QTest::newRow("encoded name") << QByteArray("na%6De=1") << true
                                  << QStringList{QStringLiteral("name=1")};
    // One bad pair refuses the form as a whole; the good a=1 before it is not returned.
    QTest::newRow("bad escape") << QByteArray("a=1&b=%ZZ") << false << QStringList{};
    QTest::newRow("bad escape in a name") << QByteArray("%G1=1") << false << QStringList{};
    // The escape itself is fine, but C3 alone is only the first half of a two-byte character, so
    // the check comes after the percent decoding.
    QTest::newRow("broken UTF-8") << QByteArray("n=%C3") << false << QStringList{};
    QTest::newRow("nothing") << QByteArray() << true << QStringList{};
}

void TestSimHttpMessage::form()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, valid);
    QFETCH(QStringList, pairs);
    const auto fields = parseForm(text);
    QCOMPARE(fields.has_value(), valid);
    // A refused form has no fields, so the loop below must not be reached.
    if (!valid)
        return;
    QStringList got;
    for (const auto &f : *fields)
        got << f.first + QLatin1Char('=') + f.second;
    QCOMPARE(got, pairs);
}

// Only complete, canonical Base64 may pass. QByteArray::fromBase64 with its default options skips
// characters it doesn't know, so it would accept several of the texts refused here.
void TestSimHttpMessage::base64_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<std::optional<QByteArray>>("decoded");
    QTest::newRow("padded") << QByteArray("YWRtaW4=") << std::optional<QByteArray>("admin");
    QTest::newRow("two pads") << QByteArray("YQ==") << std::optional<QByteArray>("a");
    QTest::newRow("no pad needed") << QByteArray("YWJj") << std::optional<QByteArray>("abc");
    QTest::newRow("empty") << QByteArray() << std::optional<QByteArray>(QByteArray());
    // The values 62, 63 and 60 give the bits 111110 111111 111100, which are FB, FF and two spare
    // zero bits.
    QTest::newRow("plus and slash") << QByteArray("+/8=") << std::optional<QByteArray>("\xfb\xff");
    // 7 characters: the length must be a multiple of 4, even though the missing pad could be
    // worked out.
    QTest::newRow("pad missing") << QByteArray("YWRtaW4") << std::optional<QByteArray>();
    // The length of 8 is right, so only the check on where the pad stands can refuse this.
    QTest::newRow("pad inside") << QByteArray("YW=taW4=") << std::optional<QByteArray>();
    // One letter carries 6 bits, too few for a byte, so at most two pads can be valid.
    QTest::newRow("three pads") << QByteArray("Y===") << std::optional<QByteArray>();
    QTest::newRow("pad then letter") << QByteArray("YQ=a") << std::optional<QByteArray>();
    QTest::newRow("space") << QByteArray("YWRt aW4=") << std::optional<QByteArray>();
    QTest::newRow("URL alphabet") << QByteArray("-_8=") << std::optional<QByteArray>();
}

void TestSimHttpMessage::base64()
{
    QFETCH(QByteArray, text);
    QFETCH(std::optional<QByteArray>, decoded);
    QCOMPARE(strictBase64(text), decoded);
}

void TestSimHttpMessage::basic_data()
{
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::newRow("admin:pw") << QByteArray("Basic YWRtaW46cHc=") << true << QStringLiteral("admin")
                              << QStringLiteral("pw");
    QTest::newRow("scheme in any case") << QByteArray("bAsIc YWRtaW46cHc=") << true
                                        << QStringLiteral("admin") << QStringLiteral("pw");
    // The text is "admin:". The colon is there, so the password is empty but the credentials are
    // valid; "admin" without it, further down, is refused.
    QTest::newRow("empty password")
        << QByteArray("Basic YWRtaW46") << true << QStringLiteral("admin") << QString();
    // The text is "a:b:c" and the first colon splits it, so a password may hold colons and a user
    // name can't.
    QTest::newRow("colon in the password")
        << QByteArray("Basic YTpiOmM=") << true << QStringLiteral("a") << QStringLiteral("b:c");
    QTest::newRow("UTF-8 user") << QByteArray("Basic w6k6eA==") << true << QStringLiteral("\u00e9")
                                << QStringLiteral("x");
    QTest::newRow("no colon") << QByteArray("Basic YWRtaW4=") << false << QString() << QString();
    QTest::newRow("other scheme") << QByteArray("Bearer YWRtaW46cHc=") << false << QString()
                                  << QString();
    QTest::newRow("not Base64") << QByteArray("Basic !!!!") << false << QString() << QString();
    // The scheme alone is refused, not read as an empty user and password.
    QTest::newRow("no credentials") << QByteArray("Basic") << false << QString() << QString();
}

void TestSimHttpMessage::basic()
{
    QFETCH(QByteArray, header);
    QFETCH(bool, valid);
    QFETCH(QString, user);
    QFETCH(QString, password);
    const auto c = basicCredentials(header);
    QCOMPARE(c.has_value(), valid);
    // On a refusal there is nothing to dereference, and the user and password columns of such rows
    // are only fillers.
    if (valid) {
        QCOMPARE(c->user, user);
        QCOMPARE(c->password, password);
    }
}

void TestSimHttpMessage::response_bytes()
{
    HttpResponse r = textResponse(401, "authorization required\r\n");
    // The added header has to come out after Connection, since the whole reply is compared byte by
    // byte. The length 24 is the 22 letters and space of the body plus its CR LF.
    r.headers.append(qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"XRV\"")));
    QCOMPARE(writeResponse(r), QByteArray("HTTP/1.1 401 Unauthorized\r\n"
                                          "Content-Type: text/plain\r\n"
                                          "Content-Length: 24\r\n"
                                          "Connection: close\r\n"
                                          "WWW-Authenticate: Basic realm=\"XRV\"\r\n"
                                          "\r\n"
                                          "authorization required\r\n"));
    // A reply needs a body for the client to show: an empty one gets the reason.
    QCOMPARE(textResponse(404, QByteArray()).body, QByteArray("Not Found\r\n"));
    // Only the beginning is compared, which pins the reason text for 431 without repeating the
    // rest of the reply.
    QVERIFY(writeResponse(textResponse(431, {}))
                .startsWith("HTTP/1.1 431 Request Header Fields Too Large\r\n"));
}

void TestSimHttpMessage::redact_data()
{
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<QByteArray>("logged");
    // Only the secret's value gives way to ***. Everything else stays as it was sent, so the
    // e-mail keeps its %40 and is not decoded and encoded again.
    QTest::newRow("cloud account")
        << QByteArray("/config/cirrovareginfo?email=a%40b.c&password=s%26cret&status=1")
        << QByteArray("/config/cirrovareginfo?email=a%40b.c&password=***&status=1");
    QTest::newRow("camera pass, account kept")
        << QByteArray("/config/addavdev?avdevid=1&account=cm9vdA%3D%3D&pass=cDQ%3D&brand=X")
        << QByteArray("/config/addavdev?avdevid=1&account=cm9vdA%3D%3D&pass=***&brand=X");
    // Names are compared whole and without regard to case: PASSWORD is masked, passwordx is not.
    QTest::newRow("portal names")
        << QByteArray("/x?device_password=a&password_verify=b&PASSWORD=c&passwordx=d")
        << QByteArray("/x?device_password=***&password_verify=***&PASSWORD=***&passwordx=d");
    // The name is decoded for the comparison (%73 is s, so it reads "pass") but logged in its
    // encoded form. Comparing the raw name would let the value through.
    QTest::newRow("encoded name") << QByteArray("/x?pa%73s=secret") << QByteArray("/x?pa%73s=***");
    QTest::newRow("no query") << QByteArray("/config/cirrovaportal")
                              << QByteArray("/config/cirrovaportal");
    // Without an = there is no value to hide, so no *** is added, and the empty pair keeps its
    // place.
    QTest::newRow("name alone and empty pairs")
        << QByteArray("/account/?signin&&password") << QByteArray("/account/?signin&&password");
}

void TestSimHttpMessage::redact()
{
    QFETCH(QByteArray, target);
    QFETCH(QByteArray, logged);
    QCOMPARE(redactTarget(target), logged);
    const qsizetype mark = target.indexOf('?');
    // The same rows test the function for bare form text by cutting both sides after the question
    // mark. One index serves both because nothing before it is changed.
    if (mark >= 0)
        QCOMPARE(redactSecrets(target.mid(mark + 1)), logged.mid(mark + 1));
}

void TestSimHttpMessage::logLine_keepsNoSecret()
{
    HttpLogEntry e;
    e.ms = 12;
    e.from = QStringLiteral("10.77.0.1:40000");
    e.to = QStringLiteral("10.77.0.9:8081");
    e.scheme = QStringLiteral("http");
    e.server = QStringLiteral("portal");
    e.method = "POST";
    e.target = "/account/?add";
    e.cookie = true;
    e.status = 200;
    // In this entry the secret is in the form, in the recorder's entry below it is in the target,
    // so both ways into the log are covered.
    e.form = "client=wizard&talvo_no=T1&device_password=s3cret&dfp=ab&";
    const QByteArray line = logLine(e);
    QVERIFY(line.endsWith('\n'));
    // Searches the raw line, so the secret would be found in whichever field it had slipped into.
    QVERIFY(!line.contains("s3cret"));
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    QCOMPARE(o.value(QLatin1String("http")).toBool(), true);
    QCOMPARE(o.value(QLatin1String("form")).toString(),
             QStringLiteral("client=wizard&talvo_no=T1&device_password=***&dfp=ab&"));
    QCOMPARE(o.value(QLatin1String("cookie")).toBool(), true);
    QCOMPARE(o.value(QLatin1String("status")).toInt(), 200);
    // isNull is false for a missing key, so an unset user has to be written out as null.
    QVERIFY(o.value(QLatin1String("user")).isNull());

    HttpLogEntry r;
    r.server = QStringLiteral("recorder");
    // Set as six raw bytes; the log shows them as hex pairs with colons.
    r.recorder = QByteArray::fromHex("001122334455");
    r.method = "GET";
    r.target = "/config/cirrovareginfo?email=a%40b.c&password=hunter2&status=1";
    r.user = QStringLiteral("admin");
    r.authOk = false;
    const QByteArray recorderLine = logLine(r);
    QVERIFY(!recorderLine.contains("hunter2"));
    const QJsonObject ro = QJsonDocument::fromJson(recorderLine).object();
    QCOMPARE(ro.value(QLatin1String("target")).toString(),
             QStringLiteral("/config/cirrovareginfo?email=a%40b.c&password=***&status=1"));
    QCOMPARE(ro.value(QLatin1String("recorder")).toString(), QStringLiteral("00:11:22:33:44:55"));
    // The default of true is what a missing key would return, so only a false that was really
    // written can pass.
    QCOMPARE(ro.value(QLatin1String("authOk")).toBool(true), false);
    QVERIFY(ro.value(QLatin1String("status")).isNull()); // closed before an answer
}

QTEST_APPLESS_MAIN(TestSimHttpMessage)
#include "test_sim_http_message.moc"
