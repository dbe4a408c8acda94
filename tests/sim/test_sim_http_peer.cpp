// The simulator's HTTP side over real sockets in the test network namespace: each recorder at
// its own address and port, HTTPS on 443 with a self-signed certificate, the portal, the
// limits, the log, the listeners following a new LAN address, and the start-up checks.
#include "SimTls.h"
#include "sim/SimHttpClient.h"
#include "sim/SimPeer.h"
#include "sim/SimTestFrames.h"
#include "support/NetnsGuard.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTest>

using namespace scoutrel::simtest;

namespace {

// Shared by most of the tests, whose expected replies quote it literally: the portal address, the
// Warehouse camera fields and both recorders' passwords. Lobby covers version 1, HTTP port 80 and
// the empty password; Warehouse covers version 1.5, port 8080 and a set password. Changing a value
// here means changing the replies that repeat it.
const QByteArray kRecorders = R"({"portal": {"address": "10.77.0.9:8081", "accounts": [
    {"email": "demo@example.com", "password": "demo-cloud", "first": "D", "last": "U"}]},
  "recorders": [
  {"name": "Lobby", "model": "XRV-2000", "mac": "00:11:22:33:44:55", "ip": "10.77.0.50",
   "httpPort": 80, "version": "1", "password": ""},
  {"name": "Warehouse", "model": "XRV-4000", "mac": "00:11:22:33:44:66", "ip": "10.77.0.51",
   "httpPort": 8080, "version": "1.5", "password": "demo1234",
   "cameras": [{"ip": "10.77.0.111", "mac": "00:40:8C:20:00:01", "brand": "Vista",
                "model": "VC-450", "user": "admin", "password": "cam", "protocol": "onvif",
                "protocolType": "0"}]}]})";

// A complete header line with its own line end: the HTTP/1.0 request below puts only the closing
// blank line after such a value.
const QByteArray kWarehouseAuth = basicAuth("admin", "demo1234");
const QString kWarehouse = QStringLiteral("10.77.0.51");

// Parses each log line as JSON and keeps the objects whose "http" is true. A line that is not a
// JSON object becomes an empty object, has no "http" and is dropped like the rest, so a broken
// entry shows up only as a wrong count.
QList<QJsonObject> httpLogLines(const scoutrel::test::Simulator &sim)
{
    QList<QJsonObject> lines;
    for (const QByteArray &line : sim.logLines()) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QLatin1String("http")).toBool())
            lines << o;
    }
    return lines;
}

// Returns the first match in log order, which matters when several requests share a piece of their
// target. Without a match the object is empty: its strings read as "" and its numbers as 0, so
// callers must compare with values that differ from those defaults.
QJsonObject lineWithTarget(const QList<QJsonObject> &lines, const QString &piece)
{
    for (const QJsonObject &o : lines) {
        if (o.value(QLatin1String("target")).toString().contains(piece))
            return o;
    }
    return {};
}

} // namespace

// Each test starts its own simulator process and shares no state with the others, apart from the
// constants above. The addresses and ports are fixed, so two simulators with the same recorders
// cannot run side by side, and one test's process has to be gone before the next test starts.
class TestSimHttpPeer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void recorder_atItsOwnAddressAndPortOnly();
    void https_selfSignedAndNewOnEveryStart();
    void https_configuredCertificateServedAsGiven();
    void portal_signInThenAddTheRecorder();
    void log_everyRequestWithoutSecrets();
    void limits_refusedAndTheServerGoesOn();
    void stalledConnection_closedAfterTenSeconds();
    void setLan_listenersMoveToTheNewAddress();
    void start_bindFailureIsFatal();
    void start_foreignAddressServesUdpAlone();
    void start_noHttpServesUdpAlone();
    void generated_thousandServeHttpAndHttps();
};

// Qt Test calls this before the first test and runs none of the others if it fails or skips. The
// tests bind fixed addresses and the ports 80 and 443, so they depend on this check.
void TestSimHttpPeer::initTestCase()
{
    scoutrel::test::requirePrivateNetworkNamespace();
}

void TestSimHttpPeer::recorder_atItsOwnAddressAndPortOnly()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    // The last number is the count of recorders: 2 here and 1000 in the generated test. The portal
    // is not counted.
    QCOMPARE(sim.readyLine, QByteArray("scoutrel-sim: ready 62976 2"));

    const HttpReply ok =
        exchange(kWarehouse, 8080,
                 getRequest("/config/storageinfo?storageid=1", "10.77.0.51:8080", kWarehouseAuth));
    QCOMPARE(ok.status, 200);
    QVERIFY(ok.hasHeader("Connection: close"));
    QVERIFY(ok.closedByServer);
    QCOMPARE(ok.body, QByteArray("storageid=2\r\npartitions=0\r\n\r\n"));

    // The same recorder without an Authorization header must answer with the Basic challenge, not
    // merely close the connection.
    const HttpReply refused =
        exchange(kWarehouse, 8080, getRequest("/config/cirrovaportal", "10.77.0.51:8080"));
    QCOMPARE(refused.status, 401);
    QVERIFY(refused.hasHeader("WWW-Authenticate: Basic realm=\"XRV\""));

    // HTTP/1.0 without Host, to the other recorder with the empty password.
    const HttpReply old =
        exchange(QStringLiteral("10.77.0.50"), 80,
                 "GET /config/cirrovaportal HTTP/1.0\r\n" + basicAuth("admin", "") + "\r\n");
    QCOMPARE(old.status, 200);
    // The URL is the "address" of the portal in kRecorders, port included.
    QVERIFY(old.body.contains("portal_url=10.77.0.9:8081\r\n"));

    // Nothing at another port of the recorder, nor at the port on another address.
    QVERIFY(!exchange(kWarehouse, 80, getRequest("/", "x"), false, 1000).connected);
    QVERIFY(
        !exchange(QStringLiteral("10.77.0.52"), 8080, getRequest("/", "x"), false, 1000).connected);
    // A listener bound to all addresses would accept this loopback connection; the refusal shows
    // that the port is bound to the recorder's own address.
    QVERIFY(
        !exchange(QStringLiteral("127.0.0.1"), 8080, getRequest("/", "x"), false, 1000).connected);
}

void TestSimHttpPeer::https_selfSignedAndNewOnEveryStart()
{
    QByteArray firstDigest;
    // The simulator is declared inside the loop, so the first one is destroyed before the second
    // starts and binds the same ports. The digest of the first run is kept outside for the
    // comparison.
    for (int start = 0; start < 2; ++start) {
        scoutrel::test::Simulator sim;
        QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
        const HttpReply r = exchange(
            kWarehouse, 443,
            getRequest("/config/cirrovadiscovery", "10.77.0.51:443", kWarehouseAuth), true);
        QVERIFY2(r.connected, qPrintable(r.error));
        QCOMPARE(r.status, 200);
        // After the leading 0 come the camera's fields from kRecorders in a fixed order: ip, mac,
        // brand, model, user, password, protocol, protocolType.
        QCOMPARE(r.body, QByteArray("0;10.77.0.111;00:40:8C:20:00:01;Vista;VC-450;admin;cam;"
                                    "onvif;0\r\n"));
        QVERIFY(r.certificate.isSelfSigned());
        // The common name is the recorder's address, not its configured name "Warehouse".
        QCOMPARE(r.certificate.subjectInfo(QSslCertificate::CommonName), QStringList{kWarehouse});
        const QByteArray digest = r.certificate.digest(QCryptographicHash::Sha256);
        if (start == 0)
            firstDigest = digest;
        else
            QVERIFY(digest != firstDigest);
        // The same certificate for the rest of a run.
        const HttpReply again =
            exchange(kWarehouse, 443, getRequest("/config/cirrovaregstatus", "10.77.0.51"), true);
        QCOMPARE(again.certificate.digest(QCryptographicHash::Sha256), digest);
        // This request carries no credentials although Warehouse has a password: the registration
        // status is answered without signing in. Other tests rely on that when they use it as a
        // simple sign of life.
        QCOMPARE(again.body, QByteArray("status=0\r\n"));
    }
}

void TestSimHttpPeer::https_configuredCertificateServedAsGiven()
{
    scoutrel::test::Simulator sim;
    QString why;
    // The name differs from the address that a generated certificate would carry, so a simulator
    // that ignored the configured files could not pass.
    const auto identity =
        scoutrel::sim::makeSelfSignedIdentity(QStringLiteral("given.example"), &why);
    QVERIFY2(identity.has_value(), qPrintable(why));
    QFile certificate(sim.dir.filePath(QStringLiteral("lobby.pem")));
    QFile key(sim.dir.filePath(QStringLiteral("lobby.key")));
    QVERIFY(certificate.open(QIODevice::WriteOnly) && key.open(QIODevice::WriteOnly));
    certificate.write(identity->certificatePem);
    key.write(identity->keyPem);
    // Closing flushes the buffered bytes to disk. Both files must be complete before start(),
    // because the simulator reads them from another process.
    certificate.close();
    key.close();
    // Relative to the recorders file, which scoutrel::test::Simulator writes into the same folder.
    const QByteArray json = R"({"recorders": [{"mac": "00:11:22:33:44:55", "ip": "10.77.0.50",
        "tlsCertificate": "lobby.pem", "tlsKey": "lobby.key"}]})";
    QVERIFY2(sim.start(json), qPrintable(sim.error));
    const HttpReply r = exchange(QStringLiteral("10.77.0.50"), 443,
                                 getRequest("/config/cirrovaregstatus", "10.77.0.50"), true);
    QCOMPARE(r.status, 200);
    // Both sides go through QSslCertificate before they are compared, so only the certificate
    // counts and not the way the PEM text was wrapped.
    QCOMPARE(r.certificate.toPem(), QSslCertificate(identity->certificatePem).toPem());
}

void TestSimHttpPeer::portal_signInThenAddTheRecorder()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    const QString portal = QStringLiteral("10.77.0.9");
    // The "&" before the trailing line ends separates them from the password, so they do not
    // become part of its value.
    const HttpReply signIn =
        exchange(portal, 8081,
                 formPost("/account/?signin", "10.77.0.9:8081",
                          "client=wizard&wizard_version=2.4.1&lang=en&email=demo%40example.com&"
                          "password=demo-cloud&\r\n\r\n"));
    QCOMPARE(signIn.status, 200);
    QVERIFY2(signIn.body.startsWith("success:"), signIn.body.constData());
    // Skips the 8 characters of "success:" and trims the line end, which leaves the 32-character
    // session key. The add request has to send it back in the cookie "cirrova".
    const QByteArray key = signIn.body.mid(8).trimmed();
    QCOMPARE(key.size(), 32);

    // The Warehouse's defaults: T and its MAC, and the start of SHA-256 of its MAC text.
    const QByteArray add = "client=wizard&wizard_version=2.4.1&lang=en&talvo_no=T001122334466&"
                           "device_password=demo1234&dfp=9536ccdde36d3d4b&\r\n\r\n";
    const HttpReply added =
        exchange(portal, 8081, formPost("/account/?add", "10.77.0.9:8081", add, "cirrova=" + key));
    QCOMPARE(added.body, QByteArray("T001122334466:XRV-\r\n"));
    // The same form with a key that the portal never issued. The refusal is in the body as an
    // "error:" text, so that is what is compared.
    const HttpReply stranger =
        exchange(portal, 8081, formPost("/account/?add", "10.77.0.9:8081", add, "cirrova=0123"));
    QCOMPARE(stranger.body, QByteArray("error:not signed in\r\n"));
    // The sign-in path exists but takes no GET, hence 405 and not 404.
    QCOMPARE(exchange(portal, 8081, getRequest("/account/?signin", "10.77.0.9")).status, 405);
}

// Sends secrets in each place a request can carry them here: query, Authorization header, form
// body and cookie. It then searches the raw log for them and checks the fields that must remain.
void TestSimHttpPeer::log_everyRequestWithoutSecrets()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    QCOMPARE(exchange(kWarehouse, 443,
                      getRequest("/config/cirrovareginfo?email=a%40b.c&password=s3cr%2Bt&status=1",
                                 "10.77.0.51", kWarehouseAuth),
                      true)
                 .body,
             QByteArray("result=ok\r\n"));
    QCOMPARE(exchange(kWarehouse, 8080,
                      getRequest("/config/storageinfo?storageid=0", "10.77.0.51",
                                 basicAuth("admin", "wr0ng")))
                 .status,
             401);
    // The reply is not examined; this request is made for its log entry, with two password fields
    // and a cookie.
    exchange(QStringLiteral("10.77.0.9"), 8081,
             formPost("/signin", "10.77.0.9:8081",
                      "client=wizard&action=sign-up&accept=accept&email=n%40e.x&password=h1dden&"
                      "password_verify=h1dden&name_first=N&name_last=E\r\n\r\n",
                      "cirrova=k3yZZ"));
    // The log is written by another process, so the last entry gets a moment to reach the file
    // before it is read.
    QTest::qWait(100);

    QFile file(sim.logPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Searches the whole file rather than the parsed entries, so a secret in an unexpected field
    // or in a line that is not about HTTP fails too. "s3cr" is the part of the password before its
    // percent escape, so it matches the encoded and the decoded form alike.
    const QByteArray all = file.readAll();
    for (const char *secret : {"s3cr", "demo1234", "wr0ng", "h1dden", "ZGVtbzEyMzQ", "k3yZZ"})
        QVERIFY2(!all.contains(secret), secret);

    const QList<QJsonObject> lines = httpLogLines(sim);
    // One entry for each of the three exchanges, whether accepted, refused with 401 or sent to the
    // portal.
    QCOMPARE(lines.size(), 3);
    const QJsonObject account = lineWithTarget(lines, QStringLiteral("cirrovareginfo"));
    // Only the password value is masked. The rest of the query keeps its original percent
    // encoding, as in "a%40b.c".
    QCOMPARE(account.value(QLatin1String("target")).toString(),
             QStringLiteral("/config/cirrovareginfo?email=a%40b.c&password=***&status=1"));
    QCOMPARE(account.value(QLatin1String("scheme")).toString(), QStringLiteral("https"));
    QCOMPARE(account.value(QLatin1String("to")).toString(), QStringLiteral("10.77.0.51:443"));
    // Only the start of the address is checked, since the client's port is chosen anew for each
    // connection.
    QVERIFY(account.value(QLatin1String("from")).toString().startsWith(QLatin1String("10.77.")));
    QCOMPARE(account.value(QLatin1String("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(account.value(QLatin1String("recorder")).toString(),
             QStringLiteral("00:11:22:33:44:66"));
    QCOMPARE(account.value(QLatin1String("user")).toString(), QStringLiteral("admin"));
    QCOMPARE(account.value(QLatin1String("authOk")).toBool(), true);
    QCOMPARE(account.value(QLatin1String("status")).toInt(), 200);
    // The default of true makes a missing "cookie" fail; with the usual default of false it would
    // pass unnoticed. The "authOk" check of the refused request does the same.
    QCOMPARE(account.value(QLatin1String("cookie")).toBool(true), false);

    const QJsonObject refused = lineWithTarget(lines, QStringLiteral("storageinfo"));
    QCOMPARE(refused.value(QLatin1String("authOk")).toBool(true), false);
    QCOMPARE(refused.value(QLatin1String("status")).toInt(), 401);
    QCOMPARE(refused.value(QLatin1String("to")).toString(), QStringLiteral("10.77.0.51:8080"));

    const QJsonObject signUp = lineWithTarget(lines, QStringLiteral("/signin"));
    QCOMPARE(signUp.value(QLatin1String("server")).toString(), QStringLiteral("portal"));
    QCOMPARE(signUp.value(QLatin1String("cookie")).toBool(), true);
    // Both password fields are masked, and the line ends that closed the body are gone from the
    // last value.
    QCOMPARE(signUp.value(QLatin1String("form")).toString(),
             QStringLiteral("client=wizard&action=sign-up&accept=accept&email=n%40e.x&"
                            "password=***&password_verify=***&name_first=N&name_last=E"));
}

void TestSimHttpPeer::limits_refusedAndTheServerGoesOn()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    const QString lobby = QStringLiteral("10.77.0.50");
    // The single 20,000-byte header line goes over the header limit, although the request is
    // otherwise well formed.
    const HttpReply tooLong = exchange(
        lobby, 80, "GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(20000, 'a') + "\r\n\r\n");
    QCOMPARE(tooLong.status, 431);
    QVERIFY(tooLong.closedByServer);
    // The explicit length of 6 is needed because the fourth byte is zero; without it the
    // QByteArray would stop after three bytes. The data holds no line end, and still has to be
    // answered with 400.
    const HttpReply garbage = exchange(lobby, 80, QByteArray("\x16\x03\x01\x00\xa5\x01", 6));
    QCOMPARE(garbage.status, 400);
    const HttpReply bigBody =
        exchange(lobby, 80,
                 "POST /config/addavdev HTTP/1.1\r\nHost: x\r\nContent-Length: 200000\r\n\r\n" +
                     QByteArray(200000, 'b'));
    QCOMPARE(bigBody.status, 413);
    // No chunk follows the headers, so the refusal has to come from the Transfer-Encoding header
    // alone.
    const HttpReply chunked =
        exchange(lobby, 80,
                 "POST /account/?signin HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n");
    QCOMPARE(chunked.status, 501);
    // HTTP/1.1 requires a Host header. The HTTP/1.0 request in the first test leaves it out and is
    // accepted.
    QCOMPARE(exchange(lobby, 80, "GET /config/cirrovaregstatus HTTP/1.1\r\n\r\n").status, 400);
    // Two requests on one connection: the first is answered and the connection closed.
    const HttpReply pipelined = exchange(lobby, 80,
                                         getRequest("/config/cirrovaregstatus", "x") +
                                             getRequest("/config/cirrovaregstatus?status=1", "x"));
    // An answer to the second request would follow in the same stream and make the body longer
    // than this one line.
    QCOMPARE(pipelined.body, QByteArray("status=0\r\n"));
    QVERIFY(pipelined.closedByServer);
    // A fresh connection after all the refusals shows that none of them left the listener
    // unusable.
    QCOMPARE(exchange(lobby, 80, getRequest("/config/cirrovaregstatus", "x")).body,
             QByteArray("status=0\r\n"));
    QCOMPARE(sim.process.state(), QProcess::Running);
}

void TestSimHttpPeer::stalledConnection_closedAfterTenSeconds()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    QTcpSocket stalled;
    stalled.connectToHost(QStringLiteral("10.77.0.50"), 80);
    QVERIFY(stalled.waitForConnected(2000));
    // The blank line that ends the headers is left out on purpose, so the request stays incomplete
    // and the server keeps waiting.
    stalled.write("GET /config/cirrovaregstatus HTTP/1.1\r\nHost: x\r\n");
    QElapsedTimer clock;
    clock.start();
    // waitForReadyRead() also drives the socket here, as no event loop runs in between; without it
    // the state would never change. The 15 s bound turns a connection that is never closed into a
    // failure instead of a hang.
    while (stalled.state() == QAbstractSocket::ConnectedState && clock.elapsed() < 15000)
        stalled.waitForReadyRead(500);
    QCOMPARE(stalled.state(), QAbstractSocket::UnconnectedState);
    // The window around 10 s leaves room for the clock starting after the connection was made, and
    // for a slow machine.
    QVERIFY2(clock.elapsed() > 9000 && clock.elapsed() < 12000,
             qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(exchange(QStringLiteral("10.77.0.50"), 80, getRequest("/config/cirrovaregstatus", "x"))
                 .body,
             QByteArray("status=0\r\n"));
    // The request just above also has "regstatus" in its target. The abandoned one was logged
    // first, and lineWithTarget() returns the first match.
    const QJsonObject abandoned = lineWithTarget(httpLogLines(sim), QStringLiteral("regstatus"));
    // Needs an explicit JSON null. A missing key gives an undefined value, for which isNull() is
    // false, so an entry without "status", or no entry at all, fails here.
    QVERIFY(abandoned.value(QLatin1String("status")).isNull());
    QVERIFY(abandoned.value(QLatin1String("note")).toString().contains(QLatin1String("10 s")));
}

// Changes the address through the UDP protocol with a shortened apply delay, then checks over HTTP
// that both listeners are at the new address and gone from the old one.
void TestSimHttpPeer::setLan_listenersMoveToTheNewAddress()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders, {QStringLiteral("--apply-delay-ms"), QStringLiteral("100")}),
             qPrintable(sim.error));
    Client client;
    // Lobby (version 1, admin with the empty password) to 10.77.0.60, HTTP port 8080.
    client.send(
        v1Request(162, hex("001122334455"),
                  credential(QStringLiteral("admin")) + credential(QString()) + kSetLanBlock));
    QCOMPARE(client.collect(1000, 1).size(), 1);
    // Five times the apply delay of 100 ms, so the change has taken effect before the first
    // connection is tried.
    QTest::qWait(500);
    const QByteArray read = getRequest("/config/cirrovaregstatus", "x");
    QCOMPARE(exchange(QStringLiteral("10.77.0.60"), 8080, read).body, QByteArray("status=0\r\n"));
    // The HTTP port changes from 80 to 8080 with the address, while HTTPS stays on 443.
    const HttpReply tls = exchange(QStringLiteral("10.77.0.60"), 443, read, true);
    QCOMPARE(tls.status, 200);
    QVERIFY(!exchange(QStringLiteral("10.77.0.50"), 80, read, false, 1000).connected);
    QVERIFY(!exchange(QStringLiteral("10.77.0.50"), 443, read, true, 1000).connected);
    // The other recorder keeps its listeners.
    QCOMPARE(exchange(kWarehouse, 8080, read).status, 200);
}

void TestSimHttpPeer::start_bindFailureIsFatal()
{
    // The recorder's port is taken already.
    QTcpServer squatter;
    // Has to listen before the simulator starts, so that the simulator is the one whose bind
    // fails.
    QVERIFY(squatter.listen(QHostAddress(QStringLiteral("10.77.0.50")), 8080));
    scoutrel::test::Simulator sim;
    sim.forwardStandardError = false;
    QVERIFY(!sim.start(
        R"({"recorders": [{"mac": "00:11:22:33:44:55", "ip": "10.77.0.50", "httpPort": 8080}]})"));
    sim.process.waitForFinished(5000);
    QCOMPARE(sim.process.state(), QProcess::NotRunning);
    // Exit code 1 stands for a failure while starting up; the rejected configuration further down
    // ends with 2.
    QCOMPARE(sim.process.exitCode(), 1);
    // start() may have read part of the error output already, so its share is joined with what is
    // still in the pipe.
    const QByteArray error = sim.standardError + sim.process.readAllStandardError();
    QVERIFY2(error.contains("cannot listen on 10.77.0.50:8080 (HTTP): "), error.constData());

    scoutrel::test::Simulator portless;
    portless.forwardStandardError = false;
    // Port 443 belongs to HTTPS, so a recorder cannot use it for HTTP as well. No socket is in the
    // way here: the value itself is refused, and the message names the key.
    QVERIFY(!portless.start(
        R"({"recorders": [{"mac": "00:11:22:33:44:55", "ip": "10.77.0.50", "httpPort": 443}]})"));
    portless.process.waitForFinished(5000);
    QCOMPARE(portless.process.state(), QProcess::NotRunning);
    QCOMPARE(portless.process.exitCode(), 2);
    QVERIFY((portless.standardError + portless.process.readAllStandardError())
                .contains("\"httpPort\""));
}

void TestSimHttpPeer::start_foreignAddressServesUdpAlone()
{
    // 10.99/16 is no address of the test namespace: that recorder answers searches and has no
    // HTTP side; the other keeps its own.
    scoutrel::test::Simulator sim;
    sim.forwardStandardError = false;
    QVERIFY2(sim.start(R"({"recorders": [
        {"mac": "00:11:22:33:44:55", "ip": "10.77.0.50", "version": "1"},
        {"mac": "00:11:22:33:44:56", "ip": "10.99.0.5", "version": "1"}]})"),
             qPrintable(sim.error));
    QElapsedTimer clock;
    clock.start();
    QByteArray warnings = sim.standardError;
    while (!warnings.contains("10.99.0.5:80 ") && clock.elapsed() < 2000) {
        sim.process.waitForReadyRead(100);
        warnings += sim.process.readAllStandardError();
    }
    QVERIFY2(warnings.contains("cannot listen on 10.99.0.5:80 (HTTP)"), warnings.constData());
    Client client;
    client.send(kSearchV1);
    // Two replies to one search: the recorder without listeners answers as well.
    QCOMPARE(client.collect(1000, 2).size(), 2);
    QCOMPARE(exchange(QStringLiteral("10.77.0.50"), 80, getRequest("/config/cirrovaregstatus", "x"))
                 .status,
             200);
}

void TestSimHttpPeer::start_noHttpServesUdpAlone()
{
    scoutrel::test::Simulator sim;
    const QByteArray json = R"({"recorders": [
        {"mac": "00:11:22:33:44:55", "ip": "10.77.0.50", "version": "1"},
        {"mac": "00:11:22:33:44:56", "ip": "10.77.0.51", "version": "1", "httpPort": 8080}]})";
    QTcpServer squatter; // would be fatal with the HTTP side
    QVERIFY(squatter.listen(QHostAddress(QStringLiteral("10.77.0.51")), 8080));
    // Starting despite the occupied port shows that --no-http does not even try to bind it.
    QVERIFY2(sim.start(json, {QStringLiteral("--no-http")}), qPrintable(sim.error));
    QCOMPARE(sim.readyLine, QByteArray("scoutrel-sim: ready 62976 2"));
    QVERIFY(
        !exchange(QStringLiteral("10.77.0.50"), 80, getRequest("/", "x"), false, 1000).connected);
    QVERIFY(
        !exchange(QStringLiteral("10.77.0.50"), 443, getRequest("/", "x"), true, 1000).connected);
    Client client;
    client.send(kSearchV1);
    // Both recorders still answer the search, including the one whose HTTP port is taken.
    QCOMPARE(client.collect(1000, 2).size(), 2);
}

void TestSimHttpPeer::generated_thousandServeHttpAndHttps()
{
    scoutrel::test::Simulator sim;
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(
        sim.start(R"({"recorders": []})", {QStringLiteral("--generate"), QStringLiteral("1000")}),
        qPrintable(sim.error));
    QCOMPARE(sim.readyLine, QByteArray("scoutrel-sim: ready 62976 1000"));
    // The time is only reported, not checked, so a slow machine does not fail the test here.
    qInfo("1,000 recorders and 2,000 listeners ready in %lld ms", clock.elapsed());
    // NVR-1000 sits at 10.77.4.238, NVR-0001 at 10.77.1.1.
    for (const char *address : {"10.77.4.238", "10.77.1.1"}) {
        const QString host = QLatin1String(address);
        QCOMPARE(exchange(host, 80, getRequest("/config/cirrovaregstatus", address)).body,
                 QByteArray("status=0\r\n"));
        const HttpReply tls = exchange(
            host, 443,
            getRequest("/config/storageinfo?storageid=0", address, basicAuth("admin", "")), true);
        QCOMPARE(tls.status, 200);
        // Each of the two must present a certificate for its own address, so one certificate
        // shared by all the listeners would fail.
        QCOMPARE(tls.certificate.subjectInfo(QSslCertificate::CommonName), QStringList{host});
    }
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below
// it; without that its meta-object code would be missing at link time.
QTEST_MAIN(TestSimHttpPeer)
#include "test_sim_http_peer.moc"
