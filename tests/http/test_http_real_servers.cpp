// The transport against servers nobody here wrote, on loopback: Python's http.server and
// `openssl s_server -WWW`, whose HTTP/1.0 replies carry no length and end with the TLS close
// alert, with a certificate alone and with its issuer.
#include "TestCertificate.h"
#include "http/CertificatePins.h"
#include "http/HttpGet.h"
#include "http/ServerTrust.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace scoutrel::http;

namespace {

// One callback of the transport. The finished flag tells which of the other two fields was filled:
// the body on success, the error on failure.
struct Outcome {
    bool finished = false;
    QByteArray body;
    HttpError error;
};

// Appends every callback, so the size of the list counts the requests that have ended. A test
// waits for size 1 after its first get(), then for size 2 after a second one on the same
// transport.
class Recorder : public HttpGetDelegate {
public:
    QList<Outcome> outcomes;
    void onHttpDidFinish(HttpGet *, const QByteArray &datas) override
    {
        outcomes.append({true, datas, {}});
    }
    void onHttpDidError(const HttpError &error) override { outcomes.append({false, {}, error}); }
};

// Port 0 lets the system choose an unused port. The probe closes on return, which frees the number
// for the server process to bind, so callers ask for it just before they start the server.
quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A started process is not yet a listening one, so this polls. Each of the 100 tries waits up to
// 100 ms to connect and pauses 50 ms after a failure: about 5 s in all when connections are
// refused at once, about 15 s at the longest. The socket that succeeds closes without sending a
// byte, so the server meets one empty connection before the real request.
bool waitUntilListening(quint16 port)
{
    for (int i = 0; i < 100; ++i) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return true;
        QTest::qWait(50);
    }
    return false;
}

// A server process that ends with the test.
class ServerProcess {
public:
    // Runs too when a failed QVERIFY or QCOMPARE returns early from the test. The tests declare
    // the server after its temporary directory, so it is destroyed first and the process is
    // stopped before its working directory is removed.
    ~ServerProcess()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(2000);
        }
    }
    QProcess process;
};

// A short write counts as a failure. Without the Text flag the \r\n line ends reach the disk
// unchanged, and the file is closed on return, before a server is started on it.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

scoutrel::Timing timing()
{
    scoutrel::Timing t;
    // The TLS test waits only 4000 ms for its outcome, less than either limit here. Raising that
    // wait above them would let a time-out be taken for the end of the reply.
    t.httpStallTimeoutMs = 5000;
    t.httpDeadlineMs = 10000;
    return t;
}

} // namespace

class TestHttpRealServers : public QObject {
    Q_OBJECT
private slots:
    void pythonHttpServer();
    void opensslServerEndsItsReplyWithTheCloseAlert_data();
    void opensslServerEndsItsReplyWithTheCloseAlert();
};

void TestHttpRealServers::pythonHttpServer()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("config")));
    QVERIFY(writeFile(root.filePath(QStringLiteral("config/storageinfo")),
                      "storageid=1\r\npartitions=1\r\n\r\n"));
    const quint16 port = freePort();
    ServerProcess server;
    // http.server serves its working directory and drops the query, so
    // /config/storageinfo?storageid=0 finds the file written above.
    server.process.setWorkingDirectory(root.path());
    server.process.start(python, {QStringLiteral("-m"), QStringLiteral("http.server"),
                                  QStringLiteral("--bind"), QStringLiteral("127.0.0.1"),
                                  QString::number(port)});
    QVERIFY(waitUntilListening(port));
    Recorder delegate;
    HttpGet transport(&delegate, timing());
    transport.get(QStringLiteral("http://127.0.0.1:%1/config/storageinfo?storageid=0").arg(port),
                  QStringLiteral("admin"), QString());
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 1, 8000);
    QVERIFY2(delegate.outcomes.first().finished,
             qPrintable(delegate.outcomes.first().error.description));
    QCOMPARE(delegate.outcomes.first().body, QByteArray("storageid=1\r\npartitions=1\r\n\r\n"));
    QCOMPARE(transport.statusCode(), 200);
    // Its refusal page is a reply like any other.
    transport.get(QStringLiteral("http://127.0.0.1:%1/config/none").arg(port), std::nullopt,
                  std::nullopt);
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 2, 8000);
    QVERIFY(delegate.outcomes.last().finished);
    // A 404 still arrives through onHttpDidFinish; only the status code tells it from a success.
    QCOMPARE(transport.statusCode(), 404);
}

void TestHttpRealServers::opensslServerEndsItsReplyWithTheCloseAlert_data()
{
    QTest::addColumn<bool>("withIssuer");
    QTest::newRow("self-signed") << false;
    QTest::newRow("sent with its issuer") << true;
}

void TestHttpRealServers::opensslServerEndsItsReplyWithTheCloseAlert()
{
    QFETCH(bool, withIssuer);
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    if (openssl.isEmpty())
        QSKIP("the openssl program is not installed");
    QTemporaryDir root;
    const scoutrel::test::TestCertificate tls =
        withIssuer ? scoutrel::test::makeChainedCertificate(QStringLiteral("127.0.0.1"))
                   : scoutrel::test::makeSelfSignedCertificate(QStringLiteral("127.0.0.1"));
    QVERIFY(writeFile(root.filePath(QStringLiteral("cert.pem")), tls.certificate.toPem()));
    QVERIFY(writeFile(root.filePath(QStringLiteral("key.pem")), tls.key.toPem()));
    // The issuers are joined as PEM blocks in one file, the form that -cert_chain reads. The file
    // is written for both rows but handed to the server only with an issuer.
    QByteArray issuers;
    for (const QSslCertificate &issuer : tls.issuers)
        issuers += issuer.toPem();
    QVERIFY(writeFile(root.filePath(QStringLiteral("chain.pem")), issuers));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("config")));
    QVERIFY(writeFile(root.filePath(QStringLiteral("config/cirrovadiscovery")),
                      "0;10.77.2.9;00:aa:bb:cc:dd:ee;Brand;Model;admin;;onvif;1\r\n"));
    const quint16 port = freePort();
    ServerProcess server;
    server.process.setWorkingDirectory(root.path());
    // With -WWW the request path is resolved against the working directory, and -accept names the
    // address as well as the port, which keeps the server on loopback.
    QStringList arguments{QStringLiteral("s_server"),
                          QStringLiteral("-quiet"),
                          QStringLiteral("-WWW"),
                          QStringLiteral("-accept"),
                          QStringLiteral("127.0.0.1:%1").arg(port),
                          QStringLiteral("-cert"),
                          root.filePath(QStringLiteral("cert.pem")),
                          QStringLiteral("-key"),
                          root.filePath(QStringLiteral("key.pem"))};
    if (withIssuer)
        arguments << QStringLiteral("-cert_chain") << root.filePath(QStringLiteral("chain.pem"));
    server.process.start(openssl, arguments);
    QVERIFY(waitUntilListening(port));
    QTemporaryDir pinsDir;
    // The store starts in an empty directory of its own, so the pin read back at the end can only
    // come from this connection.
    CertificatePins pins(pinsDir.filePath(QStringLiteral("pins")));
    Recorder delegate;
    // Declared after the recorder and the pins, so it is destroyed before the objects it was given
    // pointers to.
    HttpGet transport(&delegate, timing());
    const QString key = QStringLiteral("00:11:22:33:44:55");
    transport.setServerTrust(ServerTrustContext{key, &pins, {}});
    transport.get(QStringLiteral("https://127.0.0.1:%1/config/cirrovadiscovery").arg(port),
                  QStringLiteral("admin"), QString());
    // The reply has no length: it is whole at the close alert, long before any time-out.
    QTRY_COMPARE_WITH_TIMEOUT(delegate.outcomes.size(), 1, 4000);
    QVERIFY2(delegate.outcomes.first().finished,
             qPrintable(delegate.outcomes.first().error.description));
    QCOMPARE(delegate.outcomes.first().body,
             QByteArray("0;10.77.2.9;00:aa:bb:cc:dd:ee;Brand;Model;admin;;onvif;1\r\n"));
    // -1 means that the reply named no length, which shows that its end was told by the close and
    // not by a count of bytes.
    QCOMPARE(transport.contentLength(), -1);
    // The pin is the SHA-256 of the server's own certificate in DER form. Both rows expect this,
    // so an issuer sent along must not be pinned in its place.
    QCOMPARE(pins.pinFor(key)->sha256, sha256Of(tls.certificate.toDer()));
}

QTEST_GUILESS_MAIN(TestHttpRealServers)
#include "test_http_real_servers.moc"
