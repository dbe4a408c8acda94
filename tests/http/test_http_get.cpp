// The HTTP transport against a scripted server on loopback: the request it sends, the one
// outcome of each request, its time limits and its trust in self-signed certificates.
#include "ScriptedHttpServer.h"
#include "http/CertificatePins.h"
#include "http/HttpGet.h"
#include "http/ServerTrust.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using scoutrel::test::ScriptedHttpServer;
using scoutrel::test::ScriptedReply;
using scoutrel::test::ScriptedRequest;
using namespace scoutrel::http;

namespace {

// One delegate event as the tests see it. When finished is true, body holds the reply and error
// stays default; when it is false, error is filled and body stays empty. An HTTP error status such
// as 404 still counts as finished.
struct Outcome {
    bool finished = false;
    QByteArray body;
    HttpError error;
    qint64 atMs = 0;
};

// Records every outcome; optionally runs something from inside the finished event.
class Recorder : public HttpGetDelegate {
public:
    QList<Outcome> outcomes;
    // Starts with the Recorder, not with the request, so atMs also includes the time between
    // building the Recorder and calling get(). The tests that check times therefore build it just
    // before the request.
    QElapsedTimer clock;
    // Runs inside the transport's finished event, so whatever it calls on the transport re-enters
    // it. Left empty by default, hence the check before the call.
    std::function<void(HttpGet *)> onFinish;

    Recorder() { clock.start(); }
    void onHttpDidFinish(HttpGet *transport, const QByteArray &datas) override
    {
        // The outcome goes into the list before onFinish runs, so a request started from the
        // callback can only add its own outcome after this one.
        outcomes.append({true, datas, {}, clock.elapsed()});
        if (onFinish)
            onFinish(transport);
    }
    void onHttpDidError(const HttpError &error) override
    {
        outcomes.append({false, {}, error, clock.elapsed()});
    }
};

// Time limits short enough for a test run. The stall limit has to stay well under the deadline: a
// silent server then ends at about 400 ms by the stall limit, and only a server that keeps sending
// reaches 1500 ms. The time windows in failuresEndInOneError_data and the fixed waits in several
// tests are built on these two numbers.
scoutrel::Timing quickTiming()
{
    scoutrel::Timing timing;
    timing.httpStallTimeoutMs = 400;
    timing.httpDeadlineMs = 1500;
    return timing;
}

const QHostAddress kLoopback = QHostAddress::LocalHost;

// Builds a URL for the server's port; path brings its own leading slash and query, and an empty
// scheme means http.
QString urlOf(const ScriptedHttpServer &server, const QString &path, const QString &scheme = {})
{
    // The path is put in last, so a percent escape within it, such as %3D, is never taken for a
    // place marker by a later arg() call.
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(scheme.isEmpty() ? QStringLiteral("http") : scheme)
        .arg(server.port())
        .arg(path);
}

// A port nothing listens on.
quint16 closedPort()
{
    // Listening on port 0 makes the system choose a free port. The probe closes when the function
    // returns, after the number has been read, so a connection to that port is refused as long as
    // no other process takes it in between.
    QTcpServer probe;
    probe.listen(kLoopback, 0);
    return probe.serverPort();
}

} // namespace

// Qt Test runs each private slot as a test, except that a slot ending in _data only fills the
// table for the slot of the same name. Each test builds its own server, Recorder and transport.
// The Recorder, and the pins where used, are declared before the transport, so they are destroyed
// after it and its pointers to them stay valid throughout its life.
class TestHttpGet : public QObject {
    Q_OBJECT
private slots:
    void basicHeader_data();
    void basicHeader();
    void postCarriesFormAndCookieButNoCredentials_data();
    void postCarriesFormAndCookieButNoCredentials();
    void cookieThatWouldBreakTheHeaderIsNotSent();
    void errorStatusIsAReplyWithItsBody();
    void bodyInPiecesIsDeliveredOnceInOrder();
    void closeInFlightEndsWithNoEvent();
    void newRequestReplacesTheOneInFlight();
    void delegateMayStartTheNextRequestFromTheFinishedEvent();
    void failuresEndInOneError_data();
    void failuresEndInOneError();
    void redirectIsNotFollowed();
    void errorTextsHoldNoQueryValues();
    void invalidUrlFailsAfterTheCallReturns();
    void selfSignedCertificateIsPinnedOnFirstUse();
    void changedCertificateIsRefusedBeforeTheRequestGoesOut();
    void callersFingerprintDecides();
    void withoutTrustContextSelfSignedIsRefused();
    void hostileRepliesEndInOneOutcomeOfOneRequest_data();
    void hostileRepliesEndInOneOutcomeOfOneRequest();
    void requestAsksForNoCompression();
    void replyOverTheCallersLimitFails();
    void certificateSentWithItsIssuerIsJudgedByTheLeaf();
    void selfSignedLeafWhoseSignatureFailsIsRefused();
    void userNameWithAColonIsNotSent();
    void proxyFromTheEnvironmentIsNotUsed();
};

// An absent value (no optional) and an empty one (an optional holding an empty string) are
// separate rows. Without a user there is no header, whatever the password. Without a password the
// header is still sent, with nothing after the colon: admin: encodes to YWRtaW46 in both password
// rows.
void TestHttpGet::basicHeader_data()
{
    QTest::addColumn<std::optional<QString>>("user");
    QTest::addColumn<std::optional<QString>>("password");
    QTest::addColumn<QByteArray>("expected"); // empty: no Authorization header
    using O = std::optional<QString>;
    QTest::newRow("absent user") << O() << O(QStringLiteral("pw")) << QByteArray();
    QTest::newRow("empty user") << O(QString()) << O(QStringLiteral("pw")) << QByteArray();
    QTest::newRow("absent password")
        << O(QStringLiteral("admin")) << O() << QByteArray("Basic YWRtaW46");
    QTest::newRow("empty password")
        << O(QStringLiteral("admin")) << O(QString()) << QByteArray("Basic YWRtaW46");
    QTest::newRow("both") << O(QStringLiteral("admin")) << O(QStringLiteral("demo1234"))
                          << QByteArray("Basic YWRtaW46ZGVtbzEyMzQ=");
    // The first colon ends the user name, so later ones belong to the password and need no
    // escaping. The letter ä must go out as the two UTF-8 bytes c3 a4; Latin-1 would give the
    // single byte e4 and another header.
    QTest::newRow("colon and UTF-8 in the password")
        << O(QStringLiteral("admin")) << O(QStringLiteral("p:ä"))
        << QByteArray("Basic " + QByteArray("admin:p:\xc3\xa4").toBase64());
}

void TestHttpGet::basicHeader()
{
    QFETCH(std::optional<QString>, user);
    QFETCH(std::optional<QString>, password);
    QFETCH(QByteArray, expected);
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.get(urlOf(server, QStringLiteral("/config/storageinfo?storageid=0")), user, password);
    // Runs the event loop until the outcome is there, since get() only starts the request. On a
    // timeout the macro returns from the test, so first() below is never called on an empty list.
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QVERIFY(delegate.outcomes.first().finished);
    QCOMPARE(server.requests.size(), 1);
    const ScriptedRequest &request = server.requests.first();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.target, QByteArray("/config/storageinfo?storageid=0"));
    // A missing header is turned into an empty array, which is how the rows with no expected
    // header match.
    QCOMPARE(request.header("Authorization").value_or(QByteArray()), expected);
    QCOMPARE(request.header("Connection").value_or(QByteArray()), QByteArray("close"));
    // The getters return the optionals as they were given, so an absent value does not come back
    // as an empty one.
    QCOMPARE(transport.userName(), user);
    QCOMPARE(transport.passWord(), password);
}

void TestHttpGet::postCarriesFormAndCookieButNoCredentials_data()
{
    QTest::addColumn<QString>("cookie");
    QTest::newRow("no cookie") << QString();
    // The value contains a percent escape, equals signs and a semicolon, which any encoding or
    // parsing on the way would alter.
    QTest::newRow("cookie sent unchanged") << QStringLiteral("cirrova=a1b2%3D=;x");
}

void TestHttpGet::postCarriesFormAndCookieButNoCredentials()
{
    QFETCH(QString, cookie);
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    // Credentials of an earlier GET never travel with a POST.
    transport.get(urlOf(server, QStringLiteral("/config/cirrovaportal")), QStringLiteral("admin"),
                  QStringLiteral("secret"));
    // The GET must be over before the POST starts, because a new request replaces one in flight
    // and would leave a single outcome.
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    // The trailing ampersand and the two line ends belong to the body. The comparison below is
    // byte for byte, so the transport may neither trim the form nor encode it again.
    const QString body = QStringLiteral("client=wizard&email=a%40b.c&\r\n\r\n");
    transport.postCirrova(urlOf(server, QStringLiteral("/account/?signin")), cookie, body);
    QTRY_COMPARE(delegate.outcomes.size(), 2);
    QVERIFY(delegate.outcomes.last().finished);
    const ScriptedRequest &request = server.requests.last();
    QCOMPARE(request.method, QByteArray("POST"));
    QCOMPARE(request.target, QByteArray("/account/?signin"));
    QCOMPARE(request.body, body.toLatin1());
    QCOMPARE(request.header("Content-Type").value_or(QByteArray()),
             QByteArray("application/x-www-form-urlencoded"));
    // header() gives an optional, so this asks that the header is missing altogether, not merely
    // empty.
    QVERIFY(!request.header("Authorization"));
    if (cookie.isEmpty())
        QVERIFY(!request.header("Cookie"));
    else
        QCOMPARE(request.header("Cookie").value_or(QByteArray()), cookie.toLatin1());
}

// The carriage return inside the cookie could end the Cookie line and let the rest pass as a
// header of its own. The transport must refuse the whole request rather than strip the character,
// and report it through the usual error event.
void TestHttpGet::cookieThatWouldBreakTheHeaderIsNotSent()
{
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.postCirrova(urlOf(server, QStringLiteral("/account/?add")),
                          QStringLiteral("cirrova=abc\rX-Injected: 1"), QStringLiteral("a=b"));
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QCOMPARE(delegate.outcomes.first().error.code, int(kInvalidCookie));
    // Leaves time for a connection opened late to show up; checking at once could pass before the
    // server had noticed it.
    QTest::qWait(100);
    QCOMPARE(server.connections, 0);
}

// The transport reports only whether a reply arrived. A 401 or 404 comes through the finished
// event with its body, and the caller has to look at statusCode() to tell it from a 200.
void TestHttpGet::errorStatusIsAReplyWithItsBody()
{
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    server.handler = [](const ScriptedRequest &request) {
        return request.target.contains("missing")
                   ? ScriptedReply::text("404 Not Found\r\n", 404)
                   : ScriptedReply::text("401 Unauthorized\r\n", 401);
    };
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.get(urlOf(server, QStringLiteral("/config/storageinfo?storageid=0")),
                  QStringLiteral("admin"), QStringLiteral("wrong"));
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QVERIFY(delegate.outcomes.first().finished);
    QCOMPARE(delegate.outcomes.first().body, QByteArray("401 Unauthorized\r\n"));
    QCOMPARE(transport.statusCode(), 401);
    // The text is 16 characters plus the two bytes of the line end, which makes 18.
    QCOMPARE(transport.contentLength(), 18);

    transport.get(urlOf(server, QStringLiteral("/config/missing")), QStringLiteral("admin"),
                  QString());
    QTRY_COMPARE(delegate.outcomes.size(), 2);
    QVERIFY(delegate.outcomes.last().finished);
    QCOMPARE(transport.statusCode(), 404);
    // The body stays readable from the transport after the event, and by now it is the second
    // reply's, with nothing left of the first.
    QCOMPARE(transport.rxBuffer(), QByteArray("404 Not Found\r\n"));
}

void TestHttpGet::bodyInPiecesIsDeliveredOnceInOrder()
{
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    server.handler = [](const ScriptedRequest &) {
        ScriptedReply reply;
        reply.pieces = {"storageid=1\r\n", "type=SATA\r\n", "partitions=1\r\n", "\r\n"};
        // Three gaps of 60 ms make about 180 ms in all. Each gap is far below the 400 ms stall
        // limit, so slow pieces alone must not end the request.
        reply.pieceGapMs = 60;
        return reply;
    };
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.get(urlOf(server, QStringLiteral("/config/storageinfo?storageid=0")),
                  QStringLiteral("admin"), QString());
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    // Gives a second event, for a late piece or for the closing connection, the chance to appear
    // before the count is checked again.
    QTest::qWait(200);
    QCOMPARE(delegate.outcomes.size(), 1);
    QVERIFY(delegate.outcomes.first().finished);
    QCOMPARE(delegate.outcomes.first().body,
             QByteArray("storageid=1\r\ntype=SATA\r\npartitions=1\r\n\r\n"));
}

void TestHttpGet::closeInFlightEndsWithNoEvent()
{
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    server.handler = [](const ScriptedRequest &) {
        ScriptedReply reply;
        reply.pieces = {"a", "b"};
        // The gap keeps the reply unfinished for a while after the request has arrived, so the
        // close() below falls in the middle of it.
        reply.pieceGapMs = 150;
        return reply;
    };
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.close(); // nothing in flight: no effect
    QVERIFY(!transport.isLoading());
    transport.get(urlOf(server, QStringLiteral("/config/cirrovaportal")), QStringLiteral("admin"),
                  QString());
    QVERIFY(transport.isLoading());
    // Waits until the server holds the request. Closing earlier would test only a request that had
    // not yet gone out.
    QTRY_COMPARE(server.requests.size(), 1);
    transport.close();
    QVERIFY(!transport.isLoading());
    // Past the reply's end, the stall limit and the deadline.
    QTest::qWait(1800);
    QVERIFY(delegate.outcomes.isEmpty());
}

// Starting a request while another runs drops the older one without an event. The server answers
// with the request target as the body, so the body shows which request an outcome belongs to.
void TestHttpGet::newRequestReplacesTheOneInFlight()
{
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    server.handler = [](const ScriptedRequest &request) {
        ScriptedReply reply = ScriptedReply::text(request.target);
        if (request.target.endsWith("slow"))
            reply.mode = ScriptedReply::Mode::Stall;
        return reply;
    };
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.get(urlOf(server, QStringLiteral("/slow")), std::nullopt, std::nullopt);
    QTRY_COMPARE(server.requests.size(), 1);
    transport.get(urlOf(server, QStringLiteral("/fast")), std::nullopt, std::nullopt);
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    // If the first request's stall timer were still running, it would fire at about 400 ms and add
    // an error as a second outcome.
    QTest::qWait(600); // past the stall limit of the first
    QCOMPARE(delegate.outcomes.size(), 1);
    QCOMPARE(delegate.outcomes.first().body, QByteArray("/fast"));
}

void TestHttpGet::delegateMayStartTheNextRequestFromTheFinishedEvent()
{
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    server.handler = [](const ScriptedRequest &request) {
        return ScriptedReply::text(request.target);
    };
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    int started = 1;
    // Runs inside the finished event and chains requests: /n1 ends and started becomes 2, so /n2
    // goes out; /n2 ends and started becomes 3, so /n3 goes out; /n3 ends, 3 < 3 is false and the
    // chain stops with three outcomes.
    delegate.onFinish = [&](HttpGet *t) {
        if (started < 3) {
            ++started;
            // Closing the request whose event is being delivered has to be harmless, and the get()
            // that follows must not be undone when control returns to the transport.
            t->close();
            t->get(urlOf(server, QStringLiteral("/n%1").arg(started)), std::nullopt, std::nullopt);
        }
    };
    transport.get(urlOf(server, QStringLiteral("/n1")), std::nullopt, std::nullopt);
    QTRY_COMPARE(delegate.outcomes.size(), 3);
    QCOMPARE(delegate.outcomes.at(0).body, QByteArray("/n1"));
    QCOMPARE(delegate.outcomes.at(2).body, QByteArray("/n3"));
    QTest::qWait(100);
    QCOMPARE(delegate.outcomes.size(), 3);
}

// Each row is one way to fail, with the expected domain and code and the time window in which the
// error must come. Limits set by the transport itself are in the request domain, failures of the
// connection in the network domain. Enum values are cast to int because a streamed value must have
// exactly the type of its column.
void TestHttpGet::failuresEndInOneError_data()
{
    QTest::addColumn<int>("mode"); // -1: nothing listens
    QTest::addColumn<QString>("domain");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("atLeastMs");
    QTest::addColumn<int>("atMostMs");
    using Mode = ScriptedReply::Mode;
    QTest::newRow("connection refused")
        << -1 << kNetworkErrorDomain << int(kConnectionRefused) << 0 << 1000;
    // The window starts a little under the 400 ms stall limit to allow for timer tolerance. It
    // ends at 1200 ms, below the 1500 ms deadline, so an error caused by the deadline cannot pass
    // for a stall.
    QTest::newRow("server says nothing")
        << int(Mode::Stall) << kRequestErrorDomain << int(kStalled) << 350 << 1200;
    // Headers alone do not satisfy the stall limit: once they have arrived, silence must be
    // noticed just as before them.
    QTest::newRow("headers, then nothing")
        << int(Mode::StallAfterHeaders) << kRequestErrorDomain << int(kStalled) << 350 << 1200;
    // Each byte that arrives starts the stall time again, so this server never stalls. Only the
    // deadline, which counts the request as a whole, can end it, and therefore not before about
    // 1500 ms.
    QTest::newRow("a byte now and then, forever")
        << int(Mode::Trickle) << kRequestErrorDomain << int(kDeadline) << 1400 << 2500;
    QTest::newRow("connection lost midway")
        << int(Mode::CloseMidBody) << kNetworkErrorDomain << int(kConnectionLost) << 0 << 1000;
}

void TestHttpGet::failuresEndInOneError()
{
    QFETCH(int, mode);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(int, atLeastMs);
    QFETCH(int, atMostMs);
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    server.handler = [mode](const ScriptedRequest &) {
        ScriptedReply reply;
        // In the refused row mode is -1, which is no valid Mode, but there the URL points to a
        // closed port and this handler is never called.
        reply.mode = ScriptedReply::Mode(mode);
        reply.pieces = {"first half,", "second half"};
        reply.pieceGapMs = 100;
        return reply;
    };
    const QString url = mode < 0 ? QStringLiteral("http://127.0.0.1:%1/config/x").arg(closedPort())
                                 : urlOf(server, QStringLiteral("/config/x"));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.get(url, QStringLiteral("admin"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 1, 5000);
    const Outcome &outcome = delegate.outcomes.first();
    QVERIFY(!outcome.finished);
    QCOMPARE(outcome.error.domain, domain);
    QCOMPARE(outcome.error.code, code);
    // Both ends matter: too early means that the wrong limit fired, too late that the right one
    // did not. The message prints the measured time.
    QVERIFY2(outcome.atMs >= atLeastMs && outcome.atMs <= atMostMs,
             qPrintable(QString::number(outcome.atMs)));
    QVERIFY(!outcome.error.description.isEmpty());
    // By the time the error has been delivered, the transport must already be idle, so that the
    // caller can start again.
    QVERIFY(!transport.isLoading());
    QTest::qWait(300);
    QCOMPARE(delegate.outcomes.size(), 1);
}

// Following the redirect could carry the credentials to a host that the caller never named. The
// 302 is instead delivered as an ordinary reply, and the second server exists only to count
// connections.
void TestHttpGet::redirectIsNotFollowed()
{
    ScriptedHttpServer elsewhere;
    QVERIFY(elsewhere.start(kLoopback));
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    const QByteArray location = urlOf(elsewhere, QStringLiteral("/steal")).toLatin1();
    server.handler = [location](const ScriptedRequest &) {
        ScriptedReply reply = ScriptedReply::text("moved\r\n");
        reply.status = 302;
        reply.reason = "Found";
        reply.headers.append(qMakePair(QByteArray("Location"), location));
        return reply;
    };
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.get(urlOf(server, QStringLiteral("/config/cirrovaportal")), QStringLiteral("admin"),
                  QStringLiteral("secret"));
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QVERIFY(delegate.outcomes.first().finished);
    QCOMPARE(transport.statusCode(), 302);
    QTest::qWait(200);
    QCOMPARE(elsewhere.connections, 0);
}

void TestHttpGet::errorTextsHoldNoQueryValues()
{
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    // Has to be attached before get(), or a signal sent during the call would be missed.
    QSignalSpy started(&transport, &HttpGet::requestStarted);
    // arg() replaces only the lowest numbered marker. The escapes %40 and %26 also look like
    // markers, but 1 is lower than both, so just the port is filled in.
    const QString url =
        QStringLiteral("http://127.0.0.1:%1/config/cirrovareginfo?email=a%40b.c&password=s3cr3t%26x"
                       "&status=1")
            .arg(closedPort());
    transport.get(url, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    const QString text = delegate.outcomes.first().error.description;
    QVERIFY2(!text.contains(QLatin1String("s3cr3t")), qPrintable(text));
    // The address is looked for both encoded and decoded, because a text built from a parsed URL
    // may show either form.
    QVERIFY2(!text.contains(QLatin1String("a%40b.c")) && !text.contains(QLatin1String("a@b.c")),
             qPrintable(text));
    QCOMPARE(started.size(), 1);
    const QString traced = started.first().at(1).toString();
    QVERIFY2(!traced.contains(QLatin1String("s3cr3t")), qPrintable(traced));
    // The traced URL must lose the password but keep harmless values: the trace hides values one
    // by one and does not cut off the whole query.
    QVERIFY(traced.contains(QLatin1String("status=1")));
}

// The space in the host makes the URL invalid, which is known at once. The error still comes later
// from the event loop, so a caller is not called back before its own call returns. Until then
// isLoading() stays true, as for a request on the network.
void TestHttpGet::invalidUrlFailsAfterTheCallReturns()
{
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.postCirrova(QStringLiteral("http://evil host/account/?signin"), QString(),
                          QStringLiteral("a=b"));
    QVERIFY(delegate.outcomes.isEmpty());
    QVERIFY(transport.isLoading());
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QCOMPARE(delegate.outcomes.first().error.domain, kRequestErrorDomain);
    QCOMPARE(delegate.outcomes.first().error.code, int(kInvalidUrl));

    // A failure that is due can still be closed, like any request.
    transport.get(QStringLiteral("ftp://10.77.0.50/x"), std::nullopt, std::nullopt);
    transport.close();
    QTest::qWait(50);
    // Still the one outcome of the first URL: the second failure was cancelled by close() before
    // it was delivered.
    QCOMPARE(delegate.outcomes.size(), 1);
}

void TestHttpGet::selfSignedCertificateIsPinnedOnFirstUse()
{
    // Each test that uses pins keeps them in a directory of its own, which is removed at the end,
    // so no pin from another run can affect the result. It is declared before pins and so outlives
    // it.
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath(QStringLiteral("pins")));
    const auto tls = scoutrel::test::makeSelfSignedCertificate(QStringLiteral("127.0.0.1"));
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback, 0, tls));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    QSignalSpy pinned(&transport, &HttpGet::certificatePinned);
    // The first member is the name under which the pin is kept, the second the pin store, the
    // third a fingerprint the caller already knows. With the third left empty, only the store
    // decides, and an unknown certificate is accepted and remembered.
    transport.setServerTrust(ServerTrustContext{QStringLiteral("00:11:22:33:44:55"), &pins, {}});
    const QString url =
        urlOf(server, QStringLiteral("/config/cirrovadiscovery"), QStringLiteral("https"));
    transport.get(url, QStringLiteral("admin"), QString());
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QVERIFY2(delegate.outcomes.first().finished,
             qPrintable(delegate.outcomes.first().error.description));
    QCOMPARE(pinned.size(), 1);
    const auto pin = pins.pinFor(QStringLiteral("00:11:22:33:44:55"));
    QVERIFY(pin);
    // The pin is the SHA-256 of the whole certificate in DER form, not of its key alone, so a
    // certificate renewed with the same key would also count as changed.
    QCOMPARE(pin->sha256, sha256Of(tls.certificate.toDer()));

    transport.get(url, QStringLiteral("admin"), QString());
    QTRY_COMPARE(delegate.outcomes.size(), 2);
    QVERIFY(delegate.outcomes.last().finished);
    // The second request finds the stored pin and matches it. The signal belongs to the first use,
    // so its count stays at one.
    QCOMPARE(pinned.size(), 1);
    QCOMPARE(server.requests.size(), 2);
}

void TestHttpGet::changedCertificateIsRefusedBeforeTheRequestGoesOut()
{
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath(QStringLiteral("pins")));
    const auto first = scoutrel::test::makeSelfSignedCertificate(QStringLiteral("127.0.0.1"));
    // Made for the same name as the first, so the two differ in their contents but not in whom
    // they claim to be. Only the fingerprint can tell them apart.
    const auto second = scoutrel::test::makeSelfSignedCertificate(QStringLiteral("127.0.0.1"));
    QVERIFY(pins.pin(QStringLiteral("00:11:22:33:44:55"), sha256Of(first.certificate.toDer())));
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback, 0, second));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.setServerTrust(ServerTrustContext{QStringLiteral("00:11:22:33:44:55"), &pins, {}});
    transport.get(
        urlOf(server, QStringLiteral("/config/cirrovareginfo?password=x"), QStringLiteral("https")),
        QStringLiteral("admin"), QStringLiteral("secret"));
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    const Outcome &outcome = delegate.outcomes.first();
    QVERIFY(!outcome.finished);
    QCOMPARE(outcome.error.domain, kTrustErrorDomain);
    QCOMPARE(outcome.error.code, int(kCertificateChanged));
    const QString why = outcome.error.description;
    // Both fingerprints, the pinned one and the one just shown, must be in the text so that a user
    // can compare them, and so must the --forget option.
    QVERIFY2(why.contains(fingerprintText(sha256Of(first.certificate.toDer()))), qPrintable(why));
    QVERIFY2(why.contains(fingerprintText(sha256Of(second.certificate.toDer()))), qPrintable(why));
    QVERIFY2(why.contains(QLatin1String("--forget")), qPrintable(why));
    // The certificate is judged before any HTTP is written. Neither the password in the query nor
    // the Authorization header has left the client.
    QVERIFY(server.requests.isEmpty());
    // A refused certificate must not replace the pin, or a second try would accept it.
    QCOMPARE(pins.pinFor(QStringLiteral("00:11:22:33:44:55"))->sha256,
             sha256Of(first.certificate.toDer()));
    QTest::qWait(100);
    QCOMPARE(delegate.outcomes.size(), 1);
}

// A fingerprint given by the caller outranks the stored pin in both directions. The store holds
// the old certificate's pin while the server shows the current one, so the pin would refuse it
// both times; what changes the result is the caller's value.
void TestHttpGet::callersFingerprintDecides()
{
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath(QStringLiteral("pins")));
    const auto old = scoutrel::test::makeSelfSignedCertificate(QStringLiteral("127.0.0.1"));
    const auto current = scoutrel::test::makeSelfSignedCertificate(QStringLiteral("127.0.0.1"));
    const QString key = QStringLiteral("00:11:22:33:44:55");
    QVERIFY(pins.pin(key, sha256Of(old.certificate.toDer())));
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback, 0, current));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    const QString url =
        urlOf(server, QStringLiteral("/config/cirrovadiscovery"), QStringLiteral("https"));

    // Not the fingerprint the caller knows: refused, even with no pin at all to go by.
    transport.setServerTrust(ServerTrustContext{key, &pins, sha256Of(old.certificate.toDer())});
    transport.get(url, QStringLiteral("admin"), QString());
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    // The code is kCertificateUnexpected and not kCertificateChanged although the stored pin does
    // not match either, which shows that the caller's fingerprint is checked first.
    QCOMPARE(delegate.outcomes.last().error.code, int(kCertificateUnexpected));
    QVERIFY(server.requests.isEmpty());

    // The caller's fingerprint matches: trusted, and it becomes the pin.
    transport.setServerTrust(ServerTrustContext{key, &pins, sha256Of(current.certificate.toDer())});
    transport.get(url, QStringLiteral("admin"), QString());
    QTRY_COMPARE(delegate.outcomes.size(), 2);
    QVERIFY(delegate.outcomes.last().finished);
    // The old pin has been overwritten, so a later request without a fingerprint would accept the
    // current certificate.
    QCOMPARE(pins.pinFor(key)->sha256, sha256Of(current.certificate.toDer()));
}

// Accepting a self-signed certificate depends on setServerTrust(). Without it the normal TLS check
// applies, the handshake fails and no request goes out.
void TestHttpGet::withoutTrustContextSelfSignedIsRefused()
{
    const auto tls = scoutrel::test::makeSelfSignedCertificate(QStringLiteral("127.0.0.1"));
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback, 0, tls));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.get(urlOf(server, QStringLiteral("/x"), QStringLiteral("https")), std::nullopt,
                  std::nullopt);
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QVERIFY(!delegate.outcomes.first().finished);
    QCOMPARE(delegate.outcomes.first().error.code, int(kTlsHandshakeFailed));
    QVERIFY(server.requests.isEmpty());
}

// Eight kinds of reply run over both http and https, then three that make sense only with TLS. An
// empty domain means that the reply must be delivered with the given body; otherwise domain and
// code name the one error expected.
void TestHttpGet::hostileRepliesEndInOneOutcomeOfOneRequest_data()
{
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("raw");
    QTest::addColumn<int>("ending");
    QTest::addColumn<QString>("domain"); // empty: the reply is delivered
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("body");
    using Mode = ScriptedReply::Mode;
    const int raw = int(Mode::Raw);
    const int close = int(ScriptedReply::Ending::Close);
    const int cut = int(ScriptedReply::Ending::Cut);
    // The length header of the row that uses these bytes is computed from the decoded size, so
    // that reply is well formed and the only reason to refuse it is its compression.
    const QByteArray gzipped = QByteArray::fromBase64("H4sIAAAAAAAAA8vPS8xNBQCtVMA8BAAAAA==");
    for (const bool tls : {false, true}) {
        const QByteArray name = tls ? "https, " : "http, ";
        // newRow copies the name before the temporary goes.
        auto row = [&name](const char *what) { return name + what; };
        QTest::newRow(row("closed without a reply").constData())
            << tls << int(Mode::CloseAtOnce) << QByteArray() << close << kNetworkErrorDomain
            << int(kConnectionLost) << QByteArray();
        QTest::newRow(row("an answer that is not HTTP").constData())
            << tls << raw << QByteArray("SSH-2.0-OpenSSH_9.2\r\n") << close << kNetworkErrorDomain
            << int(kMalformedReply) << QByteArray();
        QTest::newRow(row("a compressed reply").constData())
            << tls << raw
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: ") +
                   QByteArray::number(gzipped.size()) + "\r\n\r\n" + gzipped
            << close << kNetworkErrorDomain << int(kCompressedReply) << QByteArray();
        // Gives the same code as the intact compressed reply: the Content-Encoding header is
        // enough for the refusal, and the data is never unpacked.
        QTest::newRow(row("a corrupt compressed reply").constData())
            << tls << raw
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\n\r\n\x1f\x8b garbage")
            << close << kNetworkErrorDomain << int(kCompressedReply) << QByteArray();
        QTest::newRow(row("Content-Length: abc").constData())
            << tls << raw << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nok") << close
            << kNetworkErrorDomain << int(kMalformedReply) << QByteArray();
        // A chunk size is a hexadecimal number, and x1 does not start with a hex digit, so the
        // length of the body cannot be known.
        QTest::newRow(row("a bad chunk size").constData())
            << tls << raw
            << QByteArray("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nx1\r\na\r\n")
            << close << kNetworkErrorDomain << int(kMalformedReply) << QByteArray();
        // Without a length the end of the connection marks the end of the body, so here a normal
        // close is success and not a lost connection.
        QTest::newRow(row("no length, ended by a close").constData())
            << tls << raw << QByteArray("HTTP/1.0 200 OK\r\n\r\nstatus=1\r\n") << close << QString()
            << 0 << QByteArray("status=1\r\n");
        // A 204 never has a body, so the missing length is no fault and an empty body is
        // delivered.
        QTest::newRow(row("204 with nothing").constData())
            << tls << raw << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << close << QString()
            << 0 << QByteArray();
    }
    // Without the close alert a TLS reply without a length may have been cut anywhere.
    QTest::newRow("https, no length, cut without the close alert")
        << true << raw << QByteArray("HTTP/1.0 200 OK\r\n\r\nstatus=1\r\n") << cut
        << kNetworkErrorDomain << int(kTlsFailed) << QByteArray();
    // All 2 announced bytes have arrived, so the reply is known to be complete and the missing
    // close alert does not matter.
    QTest::newRow("https, a whole length, then cut")
        << true << raw << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok") << cut
        << QString() << 0 << QByteArray("ok");
    // Only 2 of 9 bytes arrived. The length itself proves the loss, so the code is kConnectionLost
    // and not the TLS one above.
    QTest::newRow("https, cut short of its length")
        << true << raw << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nok") << cut
        << kNetworkErrorDomain << int(kConnectionLost) << QByteArray();
}

void TestHttpGet::hostileRepliesEndInOneOutcomeOfOneRequest()
{
    QFETCH(bool, tls);
    QFETCH(int, mode);
    QFETCH(QByteArray, raw);
    QFETCH(int, ending);
    QFETCH(QString, domain);
    QFETCH(int, code);
    QFETCH(QByteArray, body);
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath(QStringLiteral("pins")));
    ScriptedHttpServer server;
    // The certificate is made for r, which is not the host in the URL. The https rows that expect
    // a delivered reply therefore also show that, with a trust context set, a differing name is no
    // reason to refuse.
    if (tls)
        QVERIFY(server.start(kLoopback, 0,
                             scoutrel::test::makeSelfSignedCertificate(QStringLiteral("r"))));
    else
        QVERIFY(server.start(kLoopback));
    // Captures by value, so the handler has its own copies of the row's data.
    server.handler = [=](const ScriptedRequest &) {
        ScriptedReply reply;
        reply.mode = ScriptedReply::Mode(mode);
        reply.raw = raw;
        reply.ending = ScriptedReply::Ending(ending);
        return reply;
    };
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    if (tls)
        transport.setServerTrust(
            ServerTrustContext{QStringLiteral("00:11:22:33:44:55"), &pins, {}});
    transport.get(urlOf(server, QStringLiteral("/config/storageformat?storageid=1"),
                        tls ? QStringLiteral("https") : QString()),
                  QStringLiteral("admin"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 1, 3000);
    const Outcome &outcome = delegate.outcomes.first();
    if (domain.isEmpty()) {
        QVERIFY2(outcome.finished, qPrintable(outcome.error.description));
        QCOMPARE(outcome.body, body);
    } else {
        QVERIFY(!outcome.finished);
        QCOMPARE(outcome.error.domain, domain);
        // Checked with QVERIFY2 instead of QCOMPARE so that a failure prints the error's
        // description along with the number.
        QVERIFY2(outcome.error.code == code, qPrintable(QStringLiteral("code %1: %2")
                                                            .arg(outcome.error.code)
                                                            .arg(outcome.error.description)));
        QVERIFY(outcome.error.requestSent); // the recorder may have acted on it
        QCOMPARE(outcome.error.peer, QStringLiteral("127.0.0.1:%1").arg(server.port()));
        QVERIFY(!outcome.error.description.isEmpty());
    }
    // However it ended, the request reached the server once, on one connection.
    QTest::qWait(quickTiming().httpStallTimeoutMs + 200);
    QCOMPARE(delegate.outcomes.size(), 1);
    QCOMPARE(server.requests.size(), 1);
    QCOMPARE(server.connections, 1);
}

// Asking for identity is the other half of refusing compressed replies. Comparing optionals makes
// a missing header fail, which would leave the choice of encoding to the server.
void TestHttpGet::requestAsksForNoCompression()
{
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.get(urlOf(server, QStringLiteral("/x")), std::nullopt, std::nullopt);
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QCOMPARE(server.requests.first().header("Accept-Encoding"),
             std::optional(QByteArray("identity")));
    QCOMPARE(server.requests.first().header("Connection"), std::optional(QByteArray("close")));
}

void TestHttpGet::replyOverTheCallersLimitFails()
{
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    server.handler = [](const ScriptedRequest &) {
        ScriptedReply reply;
        // Each piece alone fits into 1024 bytes, but together they make 1200. A limit that looked
        // at single pieces would let this reply through.
        reply.pieces = {QByteArray(600, '\n'), QByteArray(600, '\n')};
        return reply;
    };
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.setReplyLimit(1024);
    transport.get(urlOf(server, QStringLiteral("/x")), std::nullopt, std::nullopt);
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QCOMPARE(delegate.outcomes.first().error.code, int(kBodyTooLarge));
    // The message names the limit in force, 1024 bytes, as 1 KiB.
    QVERIFY2(delegate.outcomes.first().error.description.contains(QLatin1String("1 KiB")),
             qPrintable(delegate.outcomes.first().error.description));
    // The limit can be changed between requests on the same transport. The same 1200 bytes now fit
    // and must arrive complete.
    transport.setReplyLimit(2048);
    transport.get(urlOf(server, QStringLiteral("/x")), std::nullopt, std::nullopt);
    QTRY_COMPARE(delegate.outcomes.size(), 2);
    QVERIFY(delegate.outcomes.last().finished);
    QCOMPARE(delegate.outcomes.last().body.size(), 1200);
}

// The server sends its certificate together with the one that issued it. Pin and fingerprint must
// both refer to the server's own certificate, since one issuer can sign many and matching it would
// accept them all.
void TestHttpGet::certificateSentWithItsIssuerIsJudgedByTheLeaf()
{
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath(QStringLiteral("pins")));
    const auto tls = scoutrel::test::makeChainedCertificate(QStringLiteral("10.77.2.2"));
    // Makes sure that an issuer is really there; with an empty list the test would prove nothing,
    // and first() further down would have nothing to return.
    QCOMPARE(tls.issuers.size(), 1);
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback, 0, tls));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    const QString key = QStringLiteral("00:11:22:33:44:55");
    transport.setServerTrust(ServerTrustContext{key, &pins, {}});
    const QString url =
        urlOf(server, QStringLiteral("/config/cirrovadiscovery"), QStringLiteral("https"));
    transport.get(url, QStringLiteral("admin"), QString());
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QVERIFY2(delegate.outcomes.first().finished,
             qPrintable(delegate.outcomes.first().error.description));
    // The pin is the leaf's, not its issuer's.
    QCOMPARE(pins.pinFor(key)->sha256, sha256Of(tls.certificate.toDer()));
    // And with the leaf's fingerprint given, the same holds.
    transport.setServerTrust(ServerTrustContext{key, &pins, sha256Of(tls.certificate.toDer())});
    transport.get(url, QStringLiteral("admin"), QString());
    QTRY_COMPARE(delegate.outcomes.size(), 2);
    QVERIFY(delegate.outcomes.last().finished);
    // The issuer's fingerprint is not the recorder's.
    transport.setServerTrust(ServerTrustContext{key, &pins, sha256Of(tls.issuers.first().toDer())});
    transport.get(url, QStringLiteral("admin"), QString());
    QTRY_COMPARE(delegate.outcomes.size(), 3);
    QCOMPARE(delegate.outcomes.last().error.code, int(kCertificateUnexpected));
    // Two requests for three calls: the third was refused before anything was sent.
    QCOMPARE(server.requests.size(), 2);
}

// First use accepts unknown certificates, but not one whose own signature does not verify. Such a
// certificate is rejected without being pinned, even though no earlier pin contradicts it.
void TestHttpGet::selfSignedLeafWhoseSignatureFailsIsRefused()
{
    QTemporaryDir dir;
    CertificatePins pins(dir.filePath(QStringLiteral("pins")));
    const auto tls = scoutrel::test::makeSelfSignedWithBrokenSignature(QStringLiteral("r"));
    // The certificate can still be parsed, so the refusal below is due to its signature and not to
    // an unreadable certificate.
    QVERIFY(!tls.certificate.isNull());
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback, 0, tls));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    QSignalSpy pinned(&transport, &HttpGet::certificatePinned);
    const QString key = QStringLiteral("00:11:22:33:44:55");
    transport.setServerTrust(ServerTrustContext{key, &pins, {}});
    transport.get(urlOf(server, QStringLiteral("/x"), QStringLiteral("https")),
                  QStringLiteral("admin"), QStringLiteral("secret"));
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QVERIFY(!delegate.outcomes.first().finished);
    QCOMPARE(delegate.outcomes.first().error.domain, kTrustErrorDomain);
    QCOMPARE(delegate.outcomes.first().error.code, int(kCertificateRejected));
    QVERIFY(!delegate.outcomes.first().error.requestSent);
    QCOMPARE(pinned.size(), 0);
    // A pin written here would make the rejected certificate look known on the next request.
    QVERIFY(!pins.pinFor(key));
    QVERIFY(server.requests.isEmpty());
}

// Basic credentials are split at the first colon. Sent as ad:min:pw, these would be read as user
// ad with password min:pw, so the transport refuses the name before it opens a connection.
void TestHttpGet::userNameWithAColonIsNotSent()
{
    ScriptedHttpServer server;
    QVERIFY(server.start(kLoopback));
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.get(urlOf(server, QStringLiteral("/x")), QStringLiteral("ad:min"),
                  QStringLiteral("pw"));
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    QCOMPARE(delegate.outcomes.first().error.code, int(kInvalidUserName));
    QVERIFY(!delegate.outcomes.first().error.requestSent);
    QTest::qWait(50);
    QCOMPARE(server.connections, 0);
}

void TestHttpGet::proxyFromTheEnvironmentIsNotUsed()
{
    // The portal is spoken to in plain HTTP with passwords in the body: a proxy named by the
    // environment never sees it.
    ScriptedHttpServer proxy;
    QVERIFY(proxy.start(kLoopback));
    ScriptedHttpServer portal;
    QVERIFY(portal.start(kLoopback));
    // The proxy is a real listening server, so a transport that obeyed the variables would connect
    // to it and be counted. They are set before the transport is built, in case they are read at
    // that point.
    const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.port());
    qputenv("http_proxy", proxyUrl);
    qputenv("HTTP_PROXY", proxyUrl);
    qputenv("all_proxy", proxyUrl);
    Recorder delegate;
    HttpGet transport(&delegate, quickTiming());
    transport.postCirrova(QStringLiteral("http://localhost:%1/account/?signin").arg(portal.port()),
                          QString(), QStringLiteral("email=a%40b&password=secret&\r\n\r\n"));
    QTRY_COMPARE(delegate.outcomes.size(), 1);
    // Unset before the checks below, because a failing check returns from the function and would
    // leave the variables set for the rest of the process.
    qunsetenv("http_proxy");
    qunsetenv("HTTP_PROXY");
    qunsetenv("all_proxy");
    QVERIFY2(delegate.outcomes.first().finished,
             qPrintable(delegate.outcomes.first().error.description));
    QCOMPARE(portal.requests.size(), 1);
    QCOMPARE(proxy.connections, 0);
}

// Runs the tests under a QCoreApplication, which provides the event loop that the waits need
// without requiring a display. The moc file is included after it because the class with Q_OBJECT
// is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestHttpGet)
#include "test_http_get.moc"
