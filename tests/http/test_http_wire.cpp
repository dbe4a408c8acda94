// The request bytes and the reply framing, without a socket: every reply of the table is read
// once whole and once a byte at a time, and both must agree.
#include "ScoutrelVersion.h"
#include "http/HttpWire.h"

#include <QTest>

using namespace scoutrel::http;
using Fault = ReplyReader::Fault;
using State = ReplyReader::State;

// Lets addColumn and QFETCH carry a Fault through Qt's meta-type system. The macro has to stand at
// global scope.
Q_DECLARE_METATYPE(ReplyReader::Fault)

class TestHttpWire : public QObject {
    Q_OBJECT
private slots:
    void requestIsWrittenOnceAsItStands();
    void replyFraming_data();
    void replyFraming();
    void bodyLimitIsMetBeforeTheBodyArrives();
    void bytesAfterTheEndAreNotRead();
};

void TestHttpWire::requestIsWrittenOnceAsItStands()
{
    const QByteArray get = requestBytes(
        "GET", QUrl(QStringLiteral("http://10.77.0.50:8080/config/storageinfo?storageid=0")),
        {{"Authorization", "Basic YWRtaW46"}}, QByteArray());
    // The whole request is compared, so the order of the headers counts: Host, then the caller's
    // own, then the fixed ones. Port 8080 stays in Host because it is not the port of http, and a
    // GET without a body gets no Content-Length.
    QCOMPARE(get, QByteArray("GET /config/storageinfo?storageid=0 HTTP/1.1\r\n"
                             "Host: 10.77.0.50:8080\r\n"
                             "Authorization: Basic YWRtaW46\r\n"
                             "User-Agent: Scoutrel/" SCOUTREL_VERSION "\r\n"
                             "Accept-Encoding: identity\r\n"
                             "Connection: close\r\n\r\n"));
    // The scheme's own port is not named; a POST carries its length, an empty one too.
    const QByteArray post =
        requestBytes("POST", QUrl(QStringLiteral("http://portal.example:80/account/?signin")),
                     {{"Content-Type", "application/x-www-form-urlencoded"}}, "a=1&\r\n\r\n");
    QVERIFY(post.startsWith("POST /account/?signin HTTP/1.1\r\nHost: portal.example\r\n"));
    // The line ends that close the body count as well: 4 bytes of a=1& and 4 of \r\n\r\n make 8.
    QVERIFY(post.contains("\r\nContent-Length: 8\r\n"));
    // The first empty line ends the head; the second belongs to the body and must not be trimmed.
    QVERIFY(post.endsWith("\r\n\r\na=1&\r\n\r\n"));
    const QByteArray emptyPost =
        requestBytes("POST", QUrl(QStringLiteral("https://10.0.0.1/x")), {}, QByteArray());
    QVERIFY(emptyPost.contains("\r\nHost: 10.0.0.1\r\nContent-Length: 0\r\n"));
    // Percent-encoded values travel as they were encoded.
    const QByteArray encoded =
        requestBytes("GET",
                     QUrl(QStringLiteral("http://10.0.0.1:80/config/x?email=a%40b.c&p=%26%3D"),
                          QUrl::StrictMode),
                     {}, QByteArray());
    // Decoding would change the meaning: %26%3D would become &=, and the & would end the value of
    // p and begin another parameter.
    QVERIFY(encoded.startsWith("GET /config/x?email=a%40b.c&p=%26%3D HTTP/1.1\r\n"));
}

void TestHttpWire::replyFraming_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("end"); // 0: no end of the connection; 1: a sure end; 2: unsure
    // The state travels as an int, so only Fault needs a meta-type declaration.
    QTest::addColumn<int>("state");
    QTest::addColumn<ReplyReader::Fault>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    const int done = int(State::Done);
    const int failed = int(State::Failed);
    const int body = int(State::Body);

    QTest::newRow("by its length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab\r\n") << 0 << done
        << Fault::None << 200 << QByteArray("ab\r\n");
    // A repeated equal value is read as one length. Values that differ are refused, as a later row
    // shows.
    QTest::newRow("a length list of one value")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok") << 0 << done
        << Fault::None << 200 << QByteArray("ok");
    // Chunk sizes are hexadecimal: 3 covers abc and A covers the ten digits. The extension after
    // the semicolon is passed over, and the reply is done only at the empty line after the
    // trailer, not at the size 0.
    QTest::newRow("chunked, with an extension and a trailer")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "3;x=y\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-T: 1\r\n\r\n")
        << 0 << done << Fault::None << 200 << QByteArray("abc0123456789");
    // This row and the next two feed the same bytes and differ only in the end. With no length,
    // the close alone marks the end: a sure close gives Done, no close leaves the reader in Body
    // with the bytes so far readable, and an unsure one fails because a cut reply would look the
    // same.
    QTest::newRow("until a sure close (HTTP/1.0)")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\nbody") << 1 << done << Fault::None << 200
        << QByteArray("body");
    QTest::newRow("until the close, not yet closed")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\nbody") << 0 << body << Fault::None << 200
        << QByteArray("body");
    QTest::newRow("until a close without the TLS close alert")
        << QByteArray("HTTP/1.0 200 OK\r\n\r\nbody") << 2 << failed << Fault::ClosedUnsure << 200
        << QByteArray("body");
    // The reader starts on a new head after the 100, so the status it ends with is 401.
    QTest::newRow("interim 100 passed over")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 401 Unauthorized\r\n"
                      "Content-Length: 2\r\n\r\nno")
        << 0 << done << Fault::None << 401 << QByteArray("no");
    // Done without any close, although no length is given: read like the HTTP/1.0 rows above, this
    // reply would stay in Body.
    QTest::newRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << 0 << done
                                     << Fault::None << 204 << QByteArray();
    QTest::newRow("LF-only head lines are read")
        << QByteArray("HTTP/1.1 200 OK\nContent-Length: 1\n\nx") << 0 << done << Fault::None << 200
        << QByteArray("x");
    QTest::newRow("status line without a reason")
        << QByteArray("HTTP/1.1 200\r\nContent-Length: 0\r\n\r\n") << 0 << done << Fault::None
        << 200 << QByteArray();
    QTest::newRow("identity is no compression")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: identity\r\nContent-Length: 1\r\n\r\nx")
        << 0 << done << Fault::None << 200 << QByteArray("x");

    QTest::newRow("garbage") << QByteArray("<html>hello</html>\r\n") << 0 << failed
                             << Fault::NotHttp << 0 << QByteArray();
    // No status line can begin with X, so the reader need not wait for a line end before it fails.
    QTest::newRow("garbage told at its first byte")
        << QByteArray("X") << 0 << failed << Fault::NotHttp << 0 << QByteArray();
    QTest::newRow("HTTP/2 status line")
        << QByteArray("HTTP/2 200\r\n\r\n") << 0 << failed << Fault::NotHttp << 0 << QByteArray();
    // The version was right and the code was not, hence BadHead and not NotHttp. The status must
    // stay 0, not 20.
    QTest::newRow("a status of two digits") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << 0 << failed
                                            << Fault::BadHead << 0 << QByteArray();
    QTest::newRow("a header line without a colon")
        << QByteArray("HTTP/1.1 200 OK\r\nbroken\r\n\r\n") << 0 << failed << Fault::BadHead << 200
        << QByteArray();
    // The line that begins with a space is refused, not joined to the value of X.
    QTest::newRow("a folded header line") << QByteArray("HTTP/1.1 200 OK\r\nX: a\r\n b\r\n\r\n")
                                          << 0 << failed << Fault::BadHead << 200 << QByteArray();
    QTest::newRow("Content-Length: abc")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\n") << 0 << failed
        << Fault::BadLength << 200 << QByteArray();
    QTest::newRow("two lengths that differ")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n") << 0
        << failed << Fault::BadLength << 200 << QByteArray();
    QTest::newRow("a negative length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n") << 0 << failed
        << Fault::BadLength << 200 << QByteArray();
    // Two framings could disagree on where the body ends, so neither is preferred and the reply
    // fails at its head.
    QTest::newRow("chunked beside a length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n")
        << 0 << failed << Fault::BadTransferCoding << 200 << QByteArray();
    // The coding before chunked is enough to refuse the reply, even though the chunks alone could
    // be framed.
    QTest::newRow("gzip as a transfer coding")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n") << 0 << failed
        << Fault::BadTransferCoding << 200 << QByteArray();
    QTest::newRow("a bad chunk size")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n") << 0
        << failed << Fault::BadChunk << 200 << QByteArray();
    // Twenty hex digits need 80 bits, more than a 64-bit number holds. The size must fail and not
    // wrap round to a smaller one.
    QTest::newRow("a chunk size beyond any number")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "ffffffffffffffffffff\r\n")
        << 0 << failed << Fault::BadChunk << 200 << QByteArray();
    // The size 2 takes ab, then a line end is due and c comes instead. The two bytes already taken
    // stay in the body.
    QTest::newRow("a chunk not ended by a line end")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabcd\r\n") << 0
        << failed << Fault::BadChunk << 200 << QByteArray("ab");
    QTest::newRow("gzip content coding")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 3\r\n\r\nabc")
        << 0 << failed << Fault::Compressed << 200 << QByteArray();
    // A 101 is not passed over like the 100 above: what follows it would no longer be HTTP/1.1.
    QTest::newRow("a protocol switch") << QByteArray("HTTP/1.1 101 Switching\r\n\r\n") << 0
                                       << failed << Fault::Upgrade << 101 << QByteArray();
    QTest::newRow("closed without a byte")
        << QByteArray() << 1 << failed << Fault::Closed << 0 << QByteArray();
    QTest::newRow("closed in the head") << QByteArray("HTTP/1.1 200 OK\r\nContent-") << 1 << failed
                                        << Fault::Closed << 200 << QByteArray();
    // Even a sure close cannot make up for missing bytes: 3 of the 10 announced have come. The
    // part that arrived stays readable.
    QTest::newRow("closed short of its length")
        << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc") << 1 << failed
        << Fault::Closed << 200 << QByteArray("abc");
    // Each chunk here is complete, but without the chunk of size 0 the body is not known to be
    // whole.
    QTest::newRow("closed before the last chunk")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1\r\na\r\n") << 1
        << failed << Fault::Closed << 200 << QByteArray("a");
    // One byte more than the limit of 64 that replyFraming() gives its reader.
    QTest::newRow("body over the limit")
        << QByteArray("HTTP/1.1 200 OK\r\n\r\n") + QByteArray(65, 'x') << 0 << failed
        << Fault::BodyTooLarge << 200 << QByteArray();
    // Hexadecimal 20 and 21 are 32 and 33, together 65 against the limit of 64. The reader fails
    // at the second size line, before any byte of that chunk has come.
    QTest::newRow("chunks over the limit")
        << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n20\r\n") +
               QByteArray(32, 'x') + "\r\n21\r\n"
        << 0 << failed << Fault::BodyTooLarge << 200 << QByteArray();
    // The header value alone is as long as the limit, so the status line before it takes the head
    // over. No line end follows: the limit has to hold for an unfinished line too.
    QTest::newRow("a head over its limit")
        << QByteArray("HTTP/1.1 200 OK\r\nX: ") + QByteArray(kMaxReplyHeadBytes, 'a') << 0 << failed
        << Fault::HeadTooLarge << 200 << QByteArray();
    QByteArray manyHeaders("HTTP/1.1 200 OK\r\n");
    // Counting from 0 up to and including the limit gives one line more than is allowed. The empty
    // line is left out, so the fault must come while the head is still open.
    for (int i = 0; i <= kMaxReplyHeaderLines; ++i)
        manyHeaders += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("too many header lines")
        << manyHeaders << 0 << failed << Fault::HeadTooLarge << 200 << QByteArray();
}

void TestHttpWire::replyFraming()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, end);
    QFETCH(int, state);
    QFETCH(ReplyReader::Fault, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    for (const bool byByte : {false, true}) {
        // A new reader for each pass, since a reader takes one reply. The rows over the limit are
        // built around this 64 and must change with it.
        ReplyReader reader(64);
        if (byByte) {
            // Bytes go on arriving after a reader has failed or is done, so its first verdict has
            // to stand through the later calls.
            for (qsizetype i = 0; i < bytes.size(); ++i)
                reader.feed(bytes.sliced(i, 1));
        } else {
            reader.feed(bytes);
        }
        // An end of 0 leaves the connection open, 1 becomes finish(true) and 2 becomes
        // finish(false).
        if (end)
            reader.finish(end == 1);
        const QString where = byByte ? QStringLiteral("byte by byte") : QStringLiteral("whole");
        QVERIFY2(
            int(reader.state()) == state,
            qPrintable(
                where +
                QStringLiteral(": state %1, %2").arg(int(reader.state())).arg(reader.faultText())));
        QCOMPARE(reader.fault(), fault);
        // A reader that failed early may have no status yet, and then the column is not compared.
        // A finished reply must have one.
        if (state == int(State::Done) || reader.status())
            QCOMPARE(reader.status(), status);
        // For a failed reply an empty column means that the body is not compared, since bytes
        // taken before the fault may still be held. To check what is left after a failure, a row
        // has to name it.
        if (state != int(State::Failed) || !body.isEmpty())
            QCOMPARE(reader.body(), body);
        // There is a text exactly when there is a fault, so a reply still in Body has none.
        QCOMPARE(reader.faultText().isEmpty(), fault == Fault::None);
    }
}

void TestHttpWire::bodyLimitIsMetBeforeTheBodyArrives()
{
    // An announced length over the limit fails at the head: nothing of it is held.
    ReplyReader reader(1024);
    // 1073741824 bytes are announced against a limit of 1024, and not one byte of the body is in
    // this call.
    QCOMPARE(reader.feed("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n"), State::Failed);
    QCOMPARE(reader.fault(), Fault::BodyTooLarge);
    // The text names the limit, 1024 bytes written as 1 KiB, and not the announced size.
    QVERIFY2(reader.faultText().contains(QLatin1String("1 KiB")), qPrintable(reader.faultText()));
    // A failed reader takes nothing more, so the body below is still empty.
    QCOMPARE(reader.feed(QByteArray(4096, 'x')), State::Failed);
    QVERIFY(reader.body().isEmpty());
}

void TestHttpWire::bytesAfterTheEndAreNotRead()
{
    ReplyReader reader(64);
    // The length of 2 ends the reply after ok. The start of a second reply in the same call is
    // neither added to the body nor read as a new head.
    QCOMPARE(reader.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nokHTTP/1.1 200 OK\r\n"),
             State::Done);
    QCOMPARE(reader.body(), QByteArray("ok"));
    QCOMPARE(reader.feed("garbage"), State::Done);
    // An unsure close fails a reply that only the close can end. This one was already whole by its
    // length, so it stays done.
    QCOMPARE(reader.finish(false), State::Done);
    QCOMPARE(reader.body(), QByteArray("ok"));
}

QTEST_GUILESS_MAIN(TestHttpWire)
#include "test_http_wire.moc"
