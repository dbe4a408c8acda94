// scoutrel-cli's HTTP commands against a recorder whose HTTP side is a scripted server that
// answers as no recorder should (cut short, not HTTP, unreadable, busy), inside the private
// test network: the simulator answers the search, the scripted server the requests. What the
// server received is counted, so a request sent twice, or an erase of a disk nobody read,
// shows.
#include "CliRun.h"
#include "ScriptedHttpServer.h"
#include "Simulator.h"
#include "support/NetnsGuard.h"

#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrlQuery>

using scoutrel::test::ScriptedHttpServer;
using scoutrel::test::ScriptedReply;
using scoutrel::test::ScriptedRequest;
using scoutrel::test::Simulator;

namespace {

const QString kMac = QStringLiteral("00:11:22:33:44:55");
const QString kRecorderIp = QStringLiteral("10.77.0.50");
constexpr quint16 kHttpPort = 8080;

// How the scripted recorder answers one page (the path without "/config/").
enum class Answer {
    Good,        // as a recorder would
    LfOnly,      // the right keys, lines ended by LF alone
    NotAscii,    // the right keys and a byte above 0x7F
    NoContent,   // 204
    NotFound,    // 404
    Busy,        // 503 once, then as a recorder
    CloseAtOnce, // the connection closes without a reply
    Garbage,     // an answer that is not HTTP
    BadLength,   // Content-Length: abc
};

struct Script {
    QMap<QByteArray, Answer> pages; // path -> how it is answered; Good when absent
    QMap<QByteArray, Answer> slot1; // storageinfo of slot 1 only
};

ScriptedReply raw(const QByteArray &bytes)
{
    ScriptedReply reply;
    reply.mode = ScriptedReply::Mode::Raw;
    reply.raw = bytes;
    return reply;
}

QByteArray goodBody(const QByteArray &page, const QByteArray &query, int polls)
{
    if (page == "storageinfo")
        return query.contains("storageid=0")
                   ? "storageid=1\r\ntype=SATA\r\nmodelname=WD40PURZ\r\npartitions=1\r\n"
                     "partitioninfo0=3815447,1522000,2293447,1,normal,ext4\r\n\r\n"
                   : "storageid=2\r\npartitions=0\r\n\r\n";
    if (page == "storageformatpoll")
        return polls >= 2 ? "percent=100\r\n" : "percent=50\r\n";
    if (page == "cirrovaportal")
        return "status=1\r\naccess=1\r\nportal_url=10.77.0.9:8081\r\nportal_number=T1\r\n\r\n";
    return "result=ok\r\n";
}

ScriptedReply answer(Answer how, const QByteArray &body, bool firstTime)
{
    switch (how) {
    case Answer::Good:
        return ScriptedReply::text(body);
    case Answer::LfOnly: {
        QByteArray lf = body;
        return ScriptedReply::text(lf.replace("\r\n", "\n"));
    }
    case Answer::NotAscii:
        return ScriptedReply::text(body + "model=\xc3\xa9\r\n");
    case Answer::NoContent:
        return raw("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n");
    case Answer::NotFound:
        return ScriptedReply::text("not here\r\n", 404);
    case Answer::Busy:
        return firstTime ? ScriptedReply::text("busy\r\n", 503) : ScriptedReply::text(body);
    case Answer::CloseAtOnce: {
        ScriptedReply reply;
        reply.mode = ScriptedReply::Mode::CloseAtOnce;
        return reply;
    }
    case Answer::Garbage:
        return raw("SSH-2.0-OpenSSH_9.2\r\n");
    case Answer::BadLength:
        return raw("HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nresult=ok\r\n");
    }
    return ScriptedReply::text(body);
}

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// scoutrel-cli on the event loop, so that the scripted server in this process can answer.
Run runCli(const QStringList &arguments, const QByteArray &input)
{
    const scoutrel::test::CliRun ran = scoutrel::test::runCliOnEventLoop(arguments, input);
    return {ran.exitCode, QString::fromUtf8(ran.out), QString::fromUtf8(ran.err)};
}

} // namespace

Q_DECLARE_METATYPE(Script)

class TestCliHostileHttp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void commandsTellWhatTheyGotAndSendOnce_data();
    void commandsTellWhatTheyGotAndSendOnce();
};

void TestCliHostileHttp::initTestCase()
{
    scoutrel::test::requirePrivateNetworkNamespace();
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI not set");
    QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM not set");
}

void TestCliHostileHttp::commandsTellWhatTheyGotAndSendOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Script>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message"); // in stdout or stderr
    QTest::addColumn<QByteArray>("countedPage");
    QTest::addColumn<int>("counted"); // requests the recorder got for that page

    const QStringList format{QStringLiteral("format"), kMac, QStringLiteral("--disk"),
                             QStringLiteral("1"), QStringLiteral("--yes")};
    const QStringList disks{QStringLiteral("disks"), kMac};
    auto pages = [](const QByteArray &page, Answer how) {
        Script script;
        script.pages.insert(page, how);
        return script;
    };
    const QString unreadable = QStringLiteral("nothing in the reply is storage information");

    // A storage reply nobody can read never leads to an erase.
    QTest::newRow("format, storage reply with LF-only lines")
        << format << pages("storageinfo", Answer::LfOnly) << 2 << unreadable
        << QByteArray("storageformat") << 0;
    QTest::newRow("format, storage reply with a byte above 0x7F")
        << format << pages("storageinfo", Answer::NotAscii) << 2 << unreadable
        << QByteArray("storageformat") << 0;
    QTest::newRow("format, storage reply 204")
        << format << pages("storageinfo", Answer::NoContent) << 2 << unreadable
        << QByteArray("storageformat") << 0;
    // The erase request goes out once, whatever becomes of its connection, and the message
    // says that the recorder may have acted on it.
    QTest::newRow("format, the erase request's connection closes")
        << format << pages("storageformat", Answer::CloseAtOnce) << 2
        << QStringLiteral("10.77.0.50:8080, sending the format request: the connection closed "
                          "without a reply; the recorder may have started erasing the disk")
        << QByteArray("storageformat") << 1;
    QTest::newRow("format, the erase request answered with garbage")
        << format << pages("storageformat", Answer::Garbage) << 2
        << QStringLiteral("may have started erasing") << QByteArray("storageformat") << 1;
    // A busy recorder during the poll does not end the following of a running format.
    QTest::newRow("format, a 503 during the poll")
        << format << pages("storageformatpoll", Answer::Busy) << 0
        << QStringLiteral("Formatted disk 1") << QByteArray("storageformat") << 1;
    // A recorder with one slot: the first stands.
    Script oneSlot;
    oneSlot.slot1.insert("storageinfo", Answer::NotFound);
    QTest::newRow("disks, one slot")
        << disks << oneSlot << 0 << QStringLiteral("has one storage slot")
        << QByteArray("storageinfo") << 2;
    QTest::newRow("disks, LF-only lines") << disks << pages("storageinfo", Answer::LfOnly) << 2
                                          << unreadable << QByteArray("storageinfo") << 2;
    QTest::newRow("portal-info, not ASCII")
        << QStringList{QStringLiteral("portal-info"), kMac}
        << pages("cirrovaportal", Answer::NotAscii) << 2
        << QStringLiteral("nothing in the reply is portal information")
        << QByteArray("cirrovaportal") << 1;
    // A set command whose reply is malformed is no success.
    QTest::newRow("cloud-enable, Content-Length: abc")
        << QStringList{QStringLiteral("cloud-enable"), kMac}
        << pages("cirrovaregstatus", Answer::BadLength) << 2
        << QStringLiteral("10.77.0.50:8080, switching cloud registration on: the reply's "
                          "Content-Length is not a number (abc); the recorder may have acted on it")
        << QByteArray("cirrovaregstatus") << 1;
    QTest::newRow("camera-del, closed without a reply")
        << QStringList{QStringLiteral("camera-del"), kMac, QStringLiteral("--slot"),
                       QStringLiteral("3")}
        << pages("delavdev", Answer::CloseAtOnce) << 2
        << QStringLiteral("deleting the camera: the connection closed without a reply; the "
                          "recorder may have acted on it")
        << QByteArray("delavdev") << 1;
}

void TestCliHostileHttp::commandsTellWhatTheyGotAndSendOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(Script, script);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    QFETCH(QByteArray, countedPage);
    QFETCH(int, counted);

    QJsonObject lobby =
        scoutrel::test::recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"), kMac,
                                 kRecorderIp, QStringLiteral("1"));
    lobby.insert(QStringLiteral("httpPort"), kHttpPort);
    Simulator sim;
    QVERIFY2(sim.start({lobby}, {QStringLiteral("--no-http")}), qPrintable(sim.error));

    ScriptedHttpServer recorder;
    QVERIFY(recorder.start(QHostAddress(kRecorderIp), kHttpPort));
    QMap<QByteArray, int> seen;
    recorder.handler = [&](const ScriptedRequest &request) {
        const QByteArray target = request.target;
        const qsizetype mark = target.indexOf('?');
        const QByteArray page = target.left(mark < 0 ? target.size() : mark).mid(8);
        const QByteArray query = mark < 0 ? QByteArray() : target.mid(mark + 1);
        const int count = ++seen[page];
        const bool slot1 = page == "storageinfo" && query.contains("storageid=1");
        const Answer how = slot1 && script.slot1.contains(page)
                               ? script.slot1.value(page)
                               : script.pages.value(page, Answer::Good);
        return answer(how, goodBody(page, query, seen.value("storageformatpoll")), count == 1);
    };

    const QStringList common{QStringLiteral("--password-stdin"),
                             QStringLiteral("--time-scale-ms-per-second"), QStringLiteral("50")};
    const Run run = runCli(arguments + common, "pw\n");
    const QString all = run.out + run.err;
    const QString describe = QStringLiteral("exit %1:\n%2").arg(run.exitCode).arg(all);
    QVERIFY2(run.exitCode == exitCode, qPrintable(describe));
    QVERIFY2(all.contains(message), qPrintable(describe));
    QTest::qWait(200);
    QVERIFY2(seen.value(countedPage) == counted,
             qPrintable(QStringLiteral("%1 requests for %2\n%3")
                            .arg(seen.value(countedPage))
                            .arg(QString::fromLatin1(countedPage), describe)));
    if (exitCode != 0)
        QVERIFY2(!all.contains(QLatin1String("nothing was done")) ||
                     !all.contains(QLatin1String("accepted")),
                 qPrintable(describe));
}

QTEST_GUILESS_MAIN(TestCliHostileHttp)
#include "test_cli_hostile_http.moc"
