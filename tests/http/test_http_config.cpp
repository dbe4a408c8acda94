// The HTTP command engine against scripted recorders and a scripted portal, each at its own
// address inside the test network namespace (HTTPS on 443 needs it): the requests of every
// command in order, the one outcome of each, the format poll, and abandoned commands.
#include "ScriptedHttpServer.h"
#include "http/CertificatePins.h"
#include "http/HttpConfig.h"
#include "http/ReplyParsers.h"
#include "http/ServerTrust.h"
#include "support/NetnsGuard.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <cstring>
#include <memory>

using scoutrel::test::ScriptedHttpServer;
using scoutrel::test::ScriptedReply;
using scoutrel::test::ScriptedRequest;
using namespace scoutrel::http;

namespace {

// One delegate call, flattened so that a test can compare order and contents in a single list.
// What a call does not carry is filled in: -1 for the command of an error, 0 for the disk of a
// finish or an error.
struct Event {
    enum Kind { Finished, Progress, Error } kind;
    int cmd = -1;
    int hdd = 0;
    QString text; // progress value or error description
    int errorCode = 0;
};

// The listening side of the client: it stores the callbacks in the order they arrive, so a test
// can check both what was reported and that nothing more came afterwards.
class Recorder : public HttpConfigDelegate {
public:
    QList<Event> events;
    std::function<void(HttpConfig *, const Event &)> then;

    void onHttpConfigDidFinish(HttpConfig *config, int cmd) override
    {
        add(config, {Event::Finished, cmd, 0, {}, 0});
    }
    void onHttpUpdateFormatStatus(HttpConfig *config, int cmd, int hdd,
                                  const QString &format) override
    {
        add(config, {Event::Progress, cmd, hdd, format, 0});
    }
    void onHttpDidError(const HttpError &error) override
    {
        // The error callback brings neither the client nor a command number, hence the null
        // pointer and the -1. Tests tell errors apart by their code.
        add(nullptr, {Event::Error, -1, 0, error.description, error.code});
    }
    int count(Event::Kind kind) const
    {
        return int(std::count_if(events.begin(), events.end(),
                                 [kind](const Event &e) { return e.kind == kind; }));
    }

private:
    void add(HttpConfig *config, const Event &event)
    {
        events.append(event);
        if (then)
            then(config, event);
    }
};

// Makes the record of a recorder with its MAC, address and web port set and the rest zero. The
// address must have four parts, as the loop below reads four. The last MAC byte keeps recorders
// apart; the default gives 00:11:22:33:44:55, the key under which the certificate tests look for
// the pin.
TKelvaroReply recorderAt(const char *ip, quint16 port, quint8 lastMacByte = 0x55)
{
    TKelvaroReply record{};
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, lastMacByte};
    std::memcpy(record.mac, mac, 6);
    const QList<QByteArray> octets = QByteArray(ip).split('.');
    for (int i = 0; i < 4; ++i)
        record.ip[i] = quint8(octets.at(i).toInt());
    // Low byte first: 8080 is 0x1F90 and is stored as 0x90, 0x1F.
    record.httpPort[0] = quint8(port & 0xFF);
    record.httpPort[1] = quint8(port >> 8);
    return record;
}

// A disk as the storage read leaves it when the recorder answered: only such a disk is
// formatted.
THddInfo readDisk(const QString &storageid, bool checked = true)
{
    THddInfo disk;
    disk.checked = checked;
    disk.storageid = storageid;
    // A count of 0 would mean an empty slot, which the format refuses.
    disk.partitions = QStringLiteral("1");
    return disk;
}

// Short times, so that tests which wait for a timer end soon. Fields not set here keep their
// defaults, among them formatStallMs, which the stall test lowers for itself. The waits in the
// tests are chosen against these numbers: 100 ms is more than two poll intervals of 40 ms.
scoutrel::Timing quickTiming()
{
    scoutrel::Timing timing;
    timing.formatPollMs = 40;
    timing.httpStallTimeoutMs = 1000;
    timing.httpDeadlineMs = 3000;
    return timing;
}

// The target without its query, or the whole target when it has none. Handlers choose their reply
// by it, so they need not know the parameters.
QByteArray path(const ScriptedRequest &request)
{
    const qsizetype mark = request.target.indexOf('?');
    return mark < 0 ? request.target : request.target.left(mark);
}

// The decoded value of one parameter. A missing key and an empty value both give an empty string,
// so a test that must tell them apart has to look at the raw target. Without a question mark the
// search gives -1 and the whole target is parsed as the query.
QString query(const ScriptedRequest &request, const QString &key)
{
    const qsizetype mark = request.target.indexOf('?');
    return QUrlQuery(QString::fromLatin1(request.target.mid(mark + 1)))
        .queryItemValue(key, QUrl::FullyDecoded);
}

// Basic authentication is the user name and password joined by a colon, in Base64. Tests that sign
// in as admin with pw compare the header with this value.
const QByteArray kBasicAdmin = "Basic " + QByteArray("admin:pw").toBase64();

} // namespace

// Each test starts with new servers, a pin store in a new folder and a new certificate, so neither
// request counts nor pins carry over. The clients are local to the tests and are given the shared
// pin store. Most checks come in two steps: wait for the expected event, then wait a little longer
// to see that no further event or request follows.
class TestHttpConfig : public QObject {
    Q_OBJECT
private slots:
    // Runs once, before any init tries to bind the fixed addresses and ports.
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }
    void init();
    void cleanup();

    void sweepAsksEachRecorderInOrderWithoutCredentials();
    void emptySweepEndsBeforeTheStartReturns();
    void sweepStopsAtTheFirstFailure();
    void storageReadAsksBothSlots();
    void formatPollsUntilEachCheckedDiskIsDone();
    void formatWithNothingCheckedEndsAtOnce();
    void passingPollFailuresDoNotEndTheFormat();
    void formatWhoseProgressStopsEndsWithTheEraseAccepted_data();
    void formatWhoseProgressStopsEndsWithTheEraseAccepted();
    void formatOfADiskNobodyReadSendsNothing_data();
    void formatOfADiskNobodyReadSendsNothing();
    void pollDueAfterAnotherCommandSendsNothing();
    void pollDueAfterTheClientIsGoneTouchesNothing();
    void newCommandAbandonsTheOldOneSilently();
    void refusedSetCommandStillFinishes();
    void httpsCommandsGoTo443AndPinTheCertificate();
    void changedCertificateEndsTheDiscoveryWithAnError();
    void cameraAddAndDelete();
    void portalSignInAddAndNewAccount();
    void badPortalAddressSendsNothing_data();
    void badPortalAddressSendsNothing();
    void delegateWithoutOperationsIsSafe();
    void recorderWithOneStorageSlot();
    void repliesListingMoreThanARecorderHoldsFail_data();
    void repliesListingMoreThanARecorderHoldsFail();

private:
    // Declared before the pin store, so that at destruction the folder outlives the store that
    // keeps its file in it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CertificatePins> m_pins;
    std::unique_ptr<ScriptedHttpServer> m_http;   // 10.77.0.50:8080
    std::unique_ptr<ScriptedHttpServer> m_https;  // 10.77.0.50:443
    std::unique_ptr<ScriptedHttpServer> m_portal; // 10.77.0.9:8081
    // What the HTTPS server presents; tests compute the expected fingerprint from it.
    scoutrel::test::TestCertificate m_certificate;
    // The recorder most tests talk to. Its record names port 8080, yet the HTTPS commands go to
    // 443 at the same address, so both servers stand for this one recorder.
    TKelvaroReply m_lobby{};
};

// Qt Test calls this before each test and before each data row. A failed QVERIFY here means a port
// could not be opened, and the test itself is then not run.
void TestHttpConfig::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_pins = std::make_unique<CertificatePins>(m_dir->filePath(QStringLiteral("pins")));
    m_http = std::make_unique<ScriptedHttpServer>();
    m_https = std::make_unique<ScriptedHttpServer>();
    m_portal = std::make_unique<ScriptedHttpServer>();
    m_certificate = scoutrel::test::makeSelfSignedCertificate(QStringLiteral("10.77.0.50"));
    QVERIFY(m_http->start(QHostAddress(QStringLiteral("10.77.0.50")), 8080));
    QVERIFY(m_https->start(QHostAddress(QStringLiteral("10.77.0.50")), 443, m_certificate));
    QVERIFY(m_portal->start(QHostAddress(QStringLiteral("10.77.0.9")), 8081));
    m_lobby = recorderAt("10.77.0.50", 8080);
}

void TestHttpConfig::cleanup()
{
    // Destroying the servers frees their ports, since the next init opens new ones at the same
    // addresses. The pins and the folder stay until init replaces them.
    m_http.reset();
    m_https.reset();
    m_portal.reset();
}

// Three recorders with different addresses and ports show that each request goes where its own
// record says. The replies cover three cases: status=1 gives 1, status=01x gives 0 because what
// follows the first digit is dropped, and a reply without a status gives an empty entry that keeps
// the list in step with the recorders.
void TestHttpConfig::sweepAsksEachRecorderInOrderWithoutCredentials()
{
    ScriptedHttpServer second;
    QVERIFY(second.start(QHostAddress(QStringLiteral("10.77.0.51")), 80));
    ScriptedHttpServer third;
    QVERIFY(third.start(QHostAddress(QStringLiteral("10.77.1.7")), 8000));
    m_http->handler = [](const ScriptedRequest &) { return ScriptedReply::text("status=1\r\n"); };
    second.handler = [](const ScriptedRequest &) { return ScriptedReply::text("status=01x\r\n"); };
    third.handler = [](const ScriptedRequest &) { return ScriptedReply::text("nothing here"); };
    QList<ScriptedHttpServer *> order;
    for (ScriptedHttpServer *s : {m_http.get(), &second, &third}) {
        // The old handler is copied before it is replaced: a new handler that looked up s->handler
        // when called would call itself without end.
        auto inner = s->handler;
        s->handler = [&order, s, inner](const ScriptedRequest &r) {
            order.append(s);
            return inner(r);
        };
    }
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startGetRegStatusWithDeviceList(
        {m_lobby, recorderAt("10.77.0.51", 80, 0x66), recorderAt("10.77.1.7", 8000, 0x77)});
    // One finish stands for the whole sweep; the recorders have no events of their own.
    QTRY_COMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.first().kind, Event::Finished);
    QCOMPARE(delegate.events.first().cmd, int(kCmdGetRegStatus));
    QCOMPARE(config.getRegStatusList(),
             QStringList({QStringLiteral("1"), QStringLiteral("0"), QString()}));
    QCOMPARE(order, (QList<ScriptedHttpServer *>{m_http.get(), &second, &third}));
    for (ScriptedHttpServer *s : {m_http.get(), &second, &third}) {
        QCOMPARE(s->requests.size(), 1);
        QCOMPARE(s->requests.first().target, QByteArray("/config/cirrovaregstatus"));
        QVERIFY(!s->requests.first().header("Authorization"));
    }
}

// With no recorder to ask, the finish is reported from inside the start call. The plain QCOMPARE
// shows it, as no event loop runs between the two. A delegate therefore has to be ready for its
// callback before it calls start.
void TestHttpConfig::emptySweepEndsBeforeTheStartReturns()
{
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startGetRegStatusWithDeviceList({});
    QCOMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.first().kind, Event::Finished);
    QCOMPARE(delegate.events.first().cmd, int(kCmdGetRegStatus));
    QVERIFY(config.getRegStatusList().isEmpty());
}

void TestHttpConfig::sweepStopsAtTheFirstFailure()
{
    ScriptedHttpServer third;
    QVERIFY(third.start(QHostAddress(QStringLiteral("10.77.0.52")), 80));
    m_http->handler = [](const ScriptedRequest &) { return ScriptedReply::text("status=1\r\n"); };
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    // The second recorder listens nowhere: its connection is refused.
    config.startGetRegStatusWithDeviceList(
        {m_lobby, recorderAt("10.77.0.99", 80, 0x66), recorderAt("10.77.0.52", 80, 0x77)});
    QTRY_COMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.first().kind, Event::Error);
    // The answer of the first recorder is kept although the sweep failed. The list is then shorter
    // than the list of recorders, with nothing entered for the one that failed.
    QCOMPARE(config.getRegStatusList(), QStringList{QStringLiteral("1")});
    // Time for a sweep that wrongly went on to reach the third recorder, which does listen and
    // would count the request.
    QTest::qWait(100);
    QCOMPARE(delegate.events.size(), 1);
    QVERIFY(third.requests.isEmpty());
}

// The requests number the slots 0 and 1, while the replies name their disks 1 and 2. The tests
// keep the two apart: the number asked for is the slot, and the storageid in the reply is what a
// later format sends back.
void TestHttpConfig::storageReadAsksBothSlots()
{
    m_http->handler = [](const ScriptedRequest &r) {
        if (query(r, QStringLiteral("storageid")) == QLatin1String("0"))
            return ScriptedReply::text("storageid=1\r\ntype=SATA\r\npartitions=1\r\n"
                                       "partitioninfo0=100,20,80,1,normal,ext4\r\n\r\n");
        return ScriptedReply::text("storageid=2\r\npartitions=0\r\n\r\n");
    };
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startGetHddInfo(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.first().kind, Event::Finished);
    QCOMPARE(delegate.events.first().cmd, int(kCmdGetHddInfo));
    QCOMPARE(m_http->requests.size(), 2);
    QCOMPARE(m_http->requests.at(0).target, QByteArray("/config/storageinfo?storageid=0"));
    QCOMPARE(m_http->requests.at(1).target, QByteArray("/config/storageinfo?storageid=1"));
    QCOMPARE(m_http->requests.at(0).header("Authorization").value_or(QByteArray()), kBasicAdmin);
    const QList<THddInfo> hdds = config.getHddInfoList();
    QCOMPARE(hdds.size(), 2);
    QCOMPARE(hdds.at(0).storageid, OptionalText(QStringLiteral("1")));
    // The read itself sets the check mark: the disk with partitions=1 gets it and the slot with
    // partitions=0 does not. A list passed on unchanged to the format would thus name the disk
    // that is there.
    QVERIFY(hdds.at(0).checked);
    QCOMPARE(hdds.at(0).partitionInfos.size(), 1);
    QCOMPARE(hdds.at(0).partitionInfos.first().fileSystem, OptionalText(QStringLiteral("ext4")));
    QCOMPARE(hdds.at(1).storageid, OptionalText(QStringLiteral("2")));
    QVERIFY(!hdds.at(1).checked);
}

// Follows the whole chain: erase the first disk, poll until it reports 100, erase the second, poll
// again, then finish once. The recorder's poll reply does not say which disk it means, so the
// order of the requests is what ties a value to a disk.
void TestHttpConfig::formatPollsUntilEachCheckedDiskIsDone()
{
    // Each disk: 50, then 100. The recorder reports the progress of the disk last started.
    int progress = 0;
    // An erase sets the progress back to 0 and each poll adds 50, capped at 100. Two polls per
    // disk therefore give 50 and 100.
    m_http->handler = [&progress](const ScriptedRequest &r) {
        if (path(r) == "/config/storageformat") {
            progress = 0;
            return ScriptedReply::text("result=ok\r\n");
        }
        progress = qMin(progress + 50, 100);
        return ScriptedReply::text("percent=" + QByteArray::number(progress) + "\r\n");
    };
    // The space in this id shows that it is percent-encoded in the request, as sd%20a.
    const THddInfo first = readDisk(QStringLiteral("sd a"));
    const THddInfo second = readDisk(QStringLiteral("2"));
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startFormatHdd({first, second}, m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    // Still the erase command at this point; it changes to kCmdFormatStatus once the recorder has
    // accepted the erase. Other tests wait for that change to know that a poll is pending.
    QCOMPARE(config.httpCmd(), int(kCmdFormatHdd));
    QTRY_COMPARE(delegate.count(Event::Finished), 1);
    QCOMPARE(delegate.events.last().cmd, int(kCmdFormatStatus));
    QStringList seen;
    for (const Event &e : delegate.events) {
        if (e.kind == Event::Progress) {
            QCOMPARE(e.cmd, int(kCmdFormatStatus));
            seen << QStringLiteral("%1:%2").arg(e.hdd).arg(e.text);
        }
    }
    // The number before the colon is the disk's place in the list, counted from 1, not its storage
    // id: the disk called "sd a" is reported as 1.
    QCOMPARE(seen, QStringList({QStringLiteral("1:50"), QStringLiteral("1:100"),
                                QStringLiteral("2:50"), QStringLiteral("2:100")}));
    QStringList targets;
    for (const ScriptedRequest &r : m_http->requests)
        targets << QString::fromLatin1(r.target);
    QCOMPARE(targets,
             QStringList({QStringLiteral("/config/storageformat?storageid=sd%20a&partition=0&fs=2"),
                          QStringLiteral("/config/storageformatpoll"),
                          QStringLiteral("/config/storageformatpoll"),
                          QStringLiteral("/config/storageformat?storageid=2&partition=0&fs=2"),
                          QStringLiteral("/config/storageformatpoll"),
                          QStringLiteral("/config/storageformatpoll")}));
    // More than three poll intervals, so a timer left running after the last 100 would show up as
    // a seventh request.
    QTest::qWait(150);
    QCOMPARE(m_http->requests.size(), 6);
}

// The third disk is checked but lies beyond the two slots, so there is nothing to do. The finish
// comes from inside the start call and carries kCmdFormatHdd, whereas a format that ran ends with
// kCmdFormatStatus. A front that waits for the second number alone would miss this case.
void TestHttpConfig::formatWithNothingCheckedEndsAtOnce()
{
    THddInfo unchecked = readDisk(QStringLiteral("1"), false);
    const THddInfo third = readDisk(QStringLiteral("3")); // only the first two take part
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startFormatHdd({unchecked, unchecked, third}, m_lobby, QStringLiteral("admin"),
                          QStringLiteral("pw"));
    QCOMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.first().kind, Event::Finished);
    QCOMPARE(delegate.events.first().cmd, int(kCmdFormatHdd));
    QTest::qWait(100);
    QVERIFY(m_http->requests.isEmpty());

    // The second disk alone: its events carry disk number 2.
    const THddInfo checked = readDisk(QStringLiteral("2"));
    m_http->handler = [](const ScriptedRequest &r) {
        // A poll reply of p=100 is read like the percent=100 of the other tests.
        return ScriptedReply::text(path(r) == "/config/storageformat" ? "ok\r\n" : "p=100\r\n");
    };
    config.startFormatHdd({unchecked, checked}, m_lobby, QStringLiteral("admin"),
                          QStringLiteral("pw"));
    // The count is 2 because the finish of the empty format above is still in the list; the new
    // events start at index 1.
    QTRY_COMPARE(delegate.count(Event::Finished), 2);
    QCOMPARE(delegate.events.at(1).kind, Event::Progress);
    QCOMPARE(delegate.events.at(1).hdd, 2);
    QCOMPARE(m_http->requests.first().target,
             QByteArray("/config/storageformat?storageid=2&partition=0&fs=2"));
}

void TestHttpConfig::passingPollFailuresDoNotEndTheFormat()
{
    // The erase was accepted: a poll that fails, or that the recorder answers 503 while it is
    // busy, is followed by the next poll, and the format runs to its end.
    int polls = 0;
    // Poll by poll: the first says 10, the second breaks off, the third gets 503, the fourth says
    // 10 and the fifth 100. Three of the five carry a value, which gives the progress 10, 10, 100
    // expected below.
    m_http->handler = [&polls](const ScriptedRequest &r) {
        if (path(r) == "/config/storageformat")
            return ScriptedReply::text("ok\r\n");
        ++polls;
        if (polls == 2) {
            ScriptedReply drop;
            // The connection closes before the body is complete. The value in such a reply must
            // not be reported, even if its digits have arrived.
            drop.mode = ScriptedReply::Mode::CloseMidBody;
            drop.pieces = {"percent=", "10\r\n"};
            return drop;
        }
        if (polls == 3)
            return ScriptedReply::text("busy\r\n", 503);
        return ScriptedReply::text(polls < 5 ? "percent=10\r\n" : "percent=100\r\n");
    };
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startFormatHdd({readDisk(QStringLiteral("1"))}, m_lobby, QStringLiteral("admin"),
                          QStringLiteral("pw"));
    QTRY_COMPARE(delegate.count(Event::Finished), 1);
    // The failed polls do not reach the delegate as errors, since an error would tell it that the
    // format is over.
    QCOMPARE(delegate.count(Event::Error), 0);
    QStringList seen;
    for (const Event &e : delegate.events) {
        if (e.kind == Event::Progress)
            seen << e.text;
    }
    // The failed poll and the 503 give no progress event of their own.
    QCOMPARE(seen,
             QStringList({QStringLiteral("10"), QStringLiteral("10"), QStringLiteral("100")}));
}

// Two ways of making no progress that must end alike: replies that repeat one value and replies
// that fail. Answering is not enough to keep the format going; the value has to move.
void TestHttpConfig::formatWhoseProgressStopsEndsWithTheEraseAccepted_data()
{
    QTest::addColumn<bool>("pollsFail");
    QTest::newRow("progress stuck at one value") << false;
    QTest::newRow("every poll fails") << true;
}

void TestHttpConfig::formatWhoseProgressStopsEndsWithTheEraseAccepted()
{
    QFETCH(bool, pollsFail);
    m_http->handler = [pollsFail](const ScriptedRequest &r) {
        if (path(r) == "/config/storageformat")
            return ScriptedReply::text("ok\r\n");
        return pollsFail ? ScriptedReply::text("oops\r\n", 500)
                         : ScriptedReply::text("percent=37\r\n");
    };
    scoutrel::Timing timing = quickTiming();
    // With a poll every 40 ms this leaves room for several polls before the format gives up. The
    // count of at least 3 below stays well under that, so a slow machine does not fail the test.
    timing.formatStallMs = 400;
    Recorder delegate;
    HttpConfig config(&delegate, timing, m_pins.get());
    config.startFormatHdd({readDisk(QStringLiteral("1"))}, m_lobby, QStringLiteral("admin"),
                          QStringLiteral("pw"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.count(Event::Error), 1, 4000);
    const Event &error = delegate.events.last();
    QCOMPARE(error.errorCode, int(kFormatStalled));
    // The message has to name the disk and say that the erase was accepted: the recorder may still
    // be at work or the data already gone, so the user must not take this for a format that never
    // began.
    QVERIFY2(error.text.contains(QLatin1String("accepted the erase of disk 1")),
             qPrintable(error.text));
    QCOMPARE(delegate.count(Event::Finished), 0);
    const qsizetype asked = m_http->requests.size();
    QVERIFY(asked >= 3); // it kept polling for a while
    QTest::qWait(200);
    QCOMPARE(m_http->requests.size(), asked); // and then stopped
}

// An absent id and an empty one are different values of OptionalText and have a row each, but both
// must be refused for the same reason. The last row has a complete answer that says the slot is
// empty.
void TestHttpConfig::formatOfADiskNobodyReadSendsNothing_data()
{
    QTest::addColumn<OptionalText>("storageid");
    QTest::addColumn<OptionalText>("partitions");
    QTest::addColumn<QString>("why");
    const OptionalText none;
    QTest::newRow("no storage id")
        << none << OptionalText(QStringLiteral("1")) << QStringLiteral("no storage id");
    QTest::newRow("an empty storage id")
        << OptionalText(QString()) << OptionalText(QStringLiteral("1"))
        << QStringLiteral("no storage id");
    QTest::newRow("no partition count")
        << OptionalText(QStringLiteral("1")) << none << QStringLiteral("no partition count");
    QTest::newRow("no disk in the slot")
        << OptionalText(QStringLiteral("1")) << OptionalText(QStringLiteral("0"))
        << QStringLiteral("holds no disk");
}

void TestHttpConfig::formatOfADiskNobodyReadSendsNothing()
{
    QFETCH(OptionalText, storageid);
    QFETCH(OptionalText, partitions);
    QFETCH(QString, why);
    THddInfo unread;
    // The check mark is set, so what stops the format is the missing answer and not a disk that
    // was left out.
    unread.checked = true;
    unread.storageid = storageid;
    unread.partitions = partitions;
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    // The read disk beside it is not formatted either: nothing goes out at all.
    config.startFormatHdd({readDisk(QStringLiteral("1")), unread}, m_lobby, QStringLiteral("admin"),
                          QStringLiteral("pw"));
    QTRY_COMPARE(delegate.count(Event::Error), 1);
    QCOMPARE(delegate.events.first().errorCode, int(kDiskNotRead));
    QVERIFY2(delegate.events.first().text.contains(why), qPrintable(delegate.events.first().text));
    QVERIFY(delegate.events.first().text.contains(QLatin1String("nothing was erased")));
    QTest::qWait(100);
    // Counts connections and not requests: the disks are checked before the recorder is contacted
    // at all.
    QCOMPARE(m_http->connections, 0);
}

void TestHttpConfig::pollDueAfterAnotherCommandSendsNothing()
{
    m_http->handler = [](const ScriptedRequest &r) {
        return ScriptedReply::text(path(r) == "/config/storageformat" ? "ok\r\n" : "status=0\r\n");
    };
    scoutrel::Timing slowPoll = quickTiming();
    // Long enough for the next command to start while the first poll is still waiting for its
    // time.
    slowPoll.formatPollMs = 300;
    const THddInfo disk = readDisk(QStringLiteral("1"));
    Recorder delegate;
    HttpConfig config(&delegate, slowPoll, m_pins.get());
    config.startFormatHdd({disk}, m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(config.httpCmd(), int(kCmdFormatStatus)); // the poll is due in 300 ms
    // Starting another command abandons the format. The single finish awaited next belongs to this
    // command; the abandoned format reports none.
    config.startSetRegistStatus(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(delegate.count(Event::Finished), 1);
    // Even a second format, whose poll is due later, does not make the old one fire.
    config.startFormatHdd({disk}, m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(config.httpCmd(), int(kCmdFormatStatus));
    // Drops the second format while its poll is pending as well, so no poll at all is expected
    // from here on.
    config.abandonCommand();
    // Longer than the 300 ms after which either poll would have gone out.
    QTest::qWait(500);
    int polls = 0;
    for (const ScriptedRequest &r : m_http->requests)
        polls += path(r) == "/config/storageformatpoll" ? 1 : 0;
    QCOMPARE(polls, 0);
    QCOMPARE(delegate.count(Event::Progress), 0);
}

void TestHttpConfig::pollDueAfterTheClientIsGoneTouchesNothing()
{
    m_http->handler = [](const ScriptedRequest &) { return ScriptedReply::text("ok\r\n"); };
    const THddInfo disk = readDisk(QStringLiteral("1"));
    Recorder delegate;
    // The poll is due long after the format's reply, so that the client is surely gone before
    // it: a test that looks less often than the poll comes would see the poll go out first.
    scoutrel::Timing slowPoll = quickTiming();
    slowPoll.formatPollMs = 500;
    auto config = std::make_unique<HttpConfig>(&delegate, slowPoll, m_pins.get());
    config->startFormatHdd({disk}, m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(config->httpCmd(), int(kCmdFormatStatus));
    // The client is destroyed with its poll pending. The delegate lives on, so a late callback
    // would be stored and seen below.
    config.reset();
    QTest::qWait(700);
    // The one request is the erase; 700 ms have passed and the poll due after 500 ms was not sent.
    QCOMPARE(m_http->requests.size(), 1);
    QVERIFY(delegate.events.isEmpty());
}

void TestHttpConfig::newCommandAbandonsTheOldOneSilently()
{
    m_http->handler = [](const ScriptedRequest &r) {
        ScriptedReply reply = ScriptedReply::text("status=1\r\n");
        // The portal information arrives in two pieces 200 ms apart, which leaves a gap in which
        // the next command can start.
        if (path(r) == "/config/cirrovaportal") {
            reply.pieces = {"portal_url=x\r\n", "\r\n\r\n"};
            reply.pieceGapMs = 200;
        }
        return reply;
    };
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startGetCirrovaInfo(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    // Waiting for the request makes sure that the first command is under way at the recorder and
    // not merely queued.
    QTRY_COMPARE(m_http->requests.size(), 1);
    config.startGetRegStatusWithDeviceList({m_lobby});
    QTRY_COMPARE(delegate.events.size(), 1);
    // Long enough for the rest of the abandoned reply to arrive. It must then neither raise an
    // event nor fill in the result.
    QTest::qWait(400);
    QCOMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.first().cmd, int(kCmdGetRegStatus));
    QCOMPARE(config.getCirrovaInfo(), TCirrovaInfo{});
}

// For this command a finish means that the recorder answered, not that it agreed. A caller has to
// read lastStatusCode: the wrong password gives 401 and the right one 200, and the event is the
// same for both.
void TestHttpConfig::refusedSetCommandStillFinishes()
{
    m_http->handler = [](const ScriptedRequest &r) {
        if (r.header("Authorization") != kBasicAdmin)
            return ScriptedReply::text("401 Unauthorized\r\n", 401);
        return ScriptedReply::text("result=ok\r\n");
    };
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startSetRegistStatus(m_lobby, QStringLiteral("admin"), QStringLiteral("wrong"));
    QTRY_COMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.first().kind, Event::Finished);
    QCOMPARE(delegate.events.first().cmd, int(kCmdSetRegStatus));
    QCOMPARE(config.lastStatusCode(), 401);
    QCOMPARE(m_http->requests.first().target, QByteArray("/config/cirrovaregstatus?status=1"));

    // The same client is used again, which shows that the 401 leaves nothing behind and that the
    // new password replaces the old.
    config.startSetRegistStatus(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(delegate.events.size(), 2);
    QCOMPARE(config.lastStatusCode(), 200);
}

// The pin store is empty at the start, so the first HTTPS command accepts the certificate it meets
// and stores its fingerprint under the recorder's MAC. The discovery that follows meets the same
// certificate and goes through with the pin in place.
void TestHttpConfig::httpsCommandsGoTo443AndPinTheCertificate()
{
    m_https->handler = [](const ScriptedRequest &r) {
        if (path(r) == "/config/cirrovadiscovery")
            return ScriptedReply::text("0;10.77.1.20;aa:bb:cc:00:00:01;Acme;C1;root;pw;onvif;1\r\n"
                                       "1;10.77.1.21\r\n");
        return ScriptedReply::text("result=ok\r\n");
    };
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    // The address and password hold characters that have a meaning in a query. They must arrive as
    // %2B, %26 and %20: a bare plus sign may be read as a space, and a bare ampersand would cut
    // the password short.
    config.startSetCirrovaAccount(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"),
                                  QStringLiteral("ann+lee@example.com"), QStringLiteral("p&ss w"));
    QTRY_COMPARE(delegate.events.size(), 1);
    QVERIFY2(delegate.events.first().kind == Event::Finished,
             qPrintable(delegate.events.first().text));
    QCOMPARE(delegate.events.first().cmd, int(kCmdSetCirrovaAccount));
    // The record says port 8080, but nothing may be sent there: this command carries the account's
    // password and goes over HTTPS alone.
    QVERIFY(m_http->requests.isEmpty());
    QCOMPARE(m_https->requests.first().target,
             QByteArray("/config/cirrovareginfo?email=ann%2Blee%40example.com&password=p%26ss%20w"
                        "&status=1"));
    QCOMPARE(m_https->requests.first().header("Authorization").value_or(QByteArray()), kBasicAdmin);
    const auto pin = m_pins->pinFor(QStringLiteral("00:11:22:33:44:55"));
    QVERIFY(pin);
    QCOMPARE(pin->sha256, sha256Of(m_certificate.certificate.toDer()));

    config.startCameraDiscovery(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(delegate.events.size(), 2);
    QCOMPARE(delegate.events.last().cmd, int(kCmdCameraDiscovery));
    const QList<TCameraInfo> cameras = config.getCameraInfoList();
    QCOMPARE(cameras.size(), 2);
    // The ninth and last field of the first line. The second line has just two fields and still
    // counts as a camera; the fields it lacks are absent, not empty.
    QCOMPARE(cameras.at(0).protocolType, OptionalText(QStringLiteral("1")));
    QCOMPARE(cameras.at(1).ip, OptionalText(QStringLiteral("10.77.1.21")));
    QVERIFY(!cameras.at(1).mac);
}

void TestHttpConfig::changedCertificateEndsTheDiscoveryWithAnError()
{
    // The same name but another key, so its fingerprint differs. Pinning it beforehand puts the
    // recorder in the position of one whose certificate has changed since the last visit.
    const auto other = scoutrel::test::makeSelfSignedCertificate(QStringLiteral("10.77.0.50"));
    QVERIFY(m_pins->pin(QStringLiteral("00:11:22:33:44:55"), sha256Of(other.certificate.toDer())));
    m_https->handler = [](const ScriptedRequest &) {
        return ScriptedReply::text("0;10.77.1.20\r\n");
    };
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startCameraDiscovery(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.first().kind, Event::Error);
    QCOMPARE(delegate.events.first().errorCode, int(kCertificateChanged));
    QVERIFY(config.getCameraInfoList().isEmpty());
    // The mismatch ends the connection before a request is sent, so the user name and password do
    // not reach a server with the wrong certificate.
    QVERIFY(m_https->requests.isEmpty());

    // The caller who knows the new fingerprint gets through, and the pin follows it.
    config.setExpectedFingerprint(sha256Of(m_certificate.certificate.toDer()));
    config.startCameraDiscovery(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(delegate.events.size(), 2);
    QCOMPARE(delegate.events.last().kind, Event::Finished);
    QCOMPARE(config.getCameraInfoList().size(), 1);
    QCOMPARE(m_pins->pinFor(QStringLiteral("00:11:22:33:44:55"))->sha256,
             sha256Of(m_certificate.certificate.toDer()));
}

void TestHttpConfig::cameraAddAndDelete()
{
    m_http->handler = [](const ScriptedRequest &) { return ScriptedReply::text("result=ok\r\n"); };
    // userName is left unset on purpose, to see what the request does with a missing field.
    TCameraInfo camera;
    camera.isAdded = QStringLiteral("0");
    camera.ip = QStringLiteral("10.77.1.20");
    camera.mac = QStringLiteral("aa:bb:cc:00:00:01");
    camera.brandName = QStringLiteral("Acme & Co");
    camera.modelName = QStringLiteral("C1");
    camera.passWord = QStringLiteral("p&ss=1");
    camera.protocol = QStringLiteral("onvif");
    camera.protocolType = QStringLiteral("1");
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startAddCamera(m_lobby, camera, 3, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.first().cmd, int(kCmdAddCamera));
    // A reference into the server's list. It is used before the next command is sent, because a
    // new request may move the list's elements.
    const ScriptedRequest &add = m_http->requests.first();
    QCOMPARE(path(add), QByteArray("/config/addavdev"));
    QCOMPARE(query(add, QStringLiteral("avdevid")), QStringLiteral("3"));
    // The camera has no name of its own here, so the model serves both as the device name and as
    // the product.
    QCOMPARE(query(add, QStringLiteral("avdevname")), QStringLiteral("C1"));
    QCOMPARE(query(add, QStringLiteral("product")), QStringLiteral("C1"));
    QCOMPARE(query(add, QStringLiteral("brand")), QStringLiteral("Acme & Co"));
    QCOMPARE(query(add, QStringLiteral("account")), QString());
    // The password travels as Base64 and is then encoded for the query, so it takes two steps back
    // to the original text. The other fields are compared after the query decoding alone.
    QCOMPARE(QByteArray::fromBase64(query(add, QStringLiteral("pass")).toLatin1()),
             QByteArray("p&ss=1"));
    // Whether the camera is already added is knowledge of the client's list and is not part of the
    // command.
    QVERIFY(!add.target.contains("isAdded"));

    config.startDelCamera(m_lobby, 3, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(delegate.events.size(), 2);
    QCOMPARE(delegate.events.last().cmd, int(kCmdDelCamera));
    QCOMPARE(m_http->requests.last().target, QByteArray("/config/delavdev?avdevid=3"));
}

void TestHttpConfig::portalSignInAddAndNewAccount()
{
    // Three forms of answer. A sign-in gives success, the key and more, parted by colons, and the
    // key is K3Y. An add gives the number first, and that becomes the key. A line that starts with
    // error sets the status to false and is kept whole as the key.
    m_portal->handler = [](const ScriptedRequest &r) {
        if (r.target == "/account/?signin")
            return ScriptedReply::text(r.body.contains("password=right")
                                           ? "success:K3Y:rest\r\nmore\r\n"
                                           : "error:wrong e-mail or password\r\n");
        if (r.target == "/account/?add")
            return ScriptedReply::text("T001122334455:XRV-\r\n");
        return ScriptedReply::text("error:an account with this e-mail exists\r\n");
    };
    TCirrovaInfo info;
    info.portal_url = QStringLiteral("10.77.0.9:8081");
    info.portal_number = QStringLiteral("T001122334455");
    info.dfp = QStringLiteral("d f");
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());

    config.startCirrovaSignin(info, QStringLiteral("2.4.1"), QStringLiteral("en"),
                              QStringLiteral("a@b.c"), QStringLiteral("right"));
    QTRY_COMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.last().cmd, int(kCmdCirrovaSignin));
    QVERIFY(config.getCirrovaRespStatus());
    QCOMPARE(config.getCirrovaRespKey(), QStringLiteral("K3Y"));
    // Read before the next command is sent, as the list of requests may move when it grows.
    const ScriptedRequest &signin = m_portal->requests.last();
    // Compared byte for byte, including the ampersand and the two line ends that close the form.
    // The at sign is sent as %40.
    QCOMPARE(signin.body, QByteArray("client=wizard&wizard_version=2.4.1&lang=en&email=a%40b.c"
                                     "&password=right&\r\n\r\n"));
    // There is no session yet, so a cookie here would be left over from somewhere else. The portal
    // gets the password in the form and not in a header.
    QVERIFY(!signin.header("Cookie"));
    QVERIFY(!signin.header("Authorization"));

    // The key from the sign-in is handed back by the caller and becomes the session cookie. The
    // order matters: the next reply overwrites the key the client holds, so the caller takes it
    // before starting the add.
    config.startCirrovaAdd(info, QStringLiteral("2.4.1"), QStringLiteral("en"),
                           QStringLiteral("demo1234"), config.getCirrovaRespKey());
    QTRY_COMPARE(delegate.events.size(), 2);
    QVERIFY(config.getCirrovaRespStatus());
    QCOMPARE(config.getCirrovaRespKey(), QStringLiteral("T001122334455"));
    const ScriptedRequest &add = m_portal->requests.last();
    QCOMPARE(add.header("Cookie").value_or(QByteArray()), QByteArray("cirrova=K3Y"));
    QCOMPARE(add.body,
             QByteArray("client=wizard&wizard_version=2.4.1&lang=en&talvo_no=T001122334455"
                        "&device_password=demo1234&dfp=d%20f&\r\n\r\n"));

    config.startCirrovaNewAccount(
        info, QStringLiteral("2.4.1"), QStringLiteral("en"), QStringLiteral("a@b.c"),
        QStringLiteral("pw"), QStringLiteral("pw"), QStringLiteral("Ann"), QStringLiteral("Lee"));
    QTRY_COMPARE(delegate.events.size(), 3);
    QVERIFY(!config.getCirrovaRespStatus());
    QCOMPARE(config.getCirrovaRespKey(),
             QStringLiteral("error:an account with this e-mail exists"));
    // A new account is posted to another path than the sign-in, and its form ends without the
    // closing ampersand of the other two.
    QCOMPARE(m_portal->requests.last().target, QByteArray("/signin"));
    QVERIFY(m_portal->requests.last().body.endsWith("name_first=Ann&name_last=Lee\r\n\r\n"));

    // A refused sign-in is a finish too; the status and the key carry the refusal. The key is the
    // first line of the reply without its line end.
    config.startCirrovaSignin(info, QStringLiteral("2.4.1"), QStringLiteral("en"),
                              QStringLiteral("a@b.c"), QStringLiteral("wrong"));
    QTRY_COMPARE(delegate.events.size(), 4);
    QVERIFY(!config.getCirrovaRespStatus());
    QCOMPARE(config.getCirrovaRespKey(), QStringLiteral("error:wrong e-mail or password"));
}

// The portal address may be a host with an optional port and nothing else. Each row adds one thing
// beyond that; the newline, for one, would end the header line in which the host is written.
void TestHttpConfig::badPortalAddressSendsNothing_data()
{
    QTest::addColumn<OptionalText>("portal");
    QTest::newRow("absent") << OptionalText();
    QTest::newRow("a scheme") << OptionalText(QStringLiteral("http://10.77.0.9:8081"));
    QTest::newRow("user info") << OptionalText(QStringLiteral("me@10.77.0.9:8081"));
    QTest::newRow("a path") << OptionalText(QStringLiteral("10.77.0.9:8081/x"));
    QTest::newRow("a newline") << OptionalText(QStringLiteral("10.77.0.9\r\nX-Evil: 1"));
}

void TestHttpConfig::badPortalAddressSendsNothing()
{
    QFETCH(OptionalText, portal);
    TCirrovaInfo info;
    info.portal_url = portal;
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    config.startCirrovaSignin(info, QStringLiteral("1"), QStringLiteral("en"),
                              QStringLiteral("a@b.c"), QStringLiteral("secret"));
    // The refusal is not reported from inside the start call but once the event loop runs, unlike
    // the finish of an empty sweep.
    QVERIFY(delegate.events.isEmpty());
    QTRY_COMPARE(delegate.events.size(), 1);
    QCOMPARE(delegate.events.first().kind, Event::Error);
    QCOMPARE(delegate.events.first().errorCode, int(kInvalidPortalHost));
    // The message may be shown or logged, so it must not repeat the password given to the command.
    QVERIFY(!delegate.events.first().text.contains(QLatin1String("secret")));
    QVERIFY(!config.getCirrovaRespStatus());
    QTest::qWait(100);
    QCOMPARE(delegate.events.size(), 1);
    QCOMPARE(m_portal->connections, 0);
}

void TestHttpConfig::delegateWithoutOperationsIsSafe()
{
    m_http->handler = [](const ScriptedRequest &r) {
        return ScriptedReply::text(path(r) == "/config/storageformat" ? "ok\r\n" : "p=100\r\n");
    };
    // The base class itself serves as delegate: its operations are optional, and one that is not
    // overridden does nothing.
    HttpConfigDelegate silent;
    HttpConfig config(&silent, quickTiming(), m_pins.get());
    QSignalSpy replies(&config, &HttpConfig::replyReceived);
    const THddInfo disk = readDisk(QStringLiteral("1"));
    config.startFormatHdd({disk}, m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    // With no delegate to ask, the signal shows how far the format came: one reply for the erase
    // and one for the poll that said 100.
    QTRY_COMPARE(replies.size(), 2);
    QTest::qWait(100);
    QCOMPARE(replies.size(), 2);
    QCOMPARE(config.formatStatus(), QStringLiteral("100"));
    // A client with no delegate at all. The empty sweep takes the path that finishes inside the
    // start call, and the recorder address where nobody listens takes the error path; both must
    // cope with the null pointer.
    HttpConfig orphan(nullptr, quickTiming(), m_pins.get());
    orphan.startGetRegStatusWithDeviceList({});
    orphan.startGetCirrovaInfo(recorderAt("10.77.0.98", 80), QString(), QString());
    QTest::qWait(200);
}

void TestHttpConfig::recorderWithOneStorageSlot()
{
    // The second slot's 404 says the recorder has one slot; the first slot stands, and the
    // front is told that this 404 is the command's own.
    m_http->handler = [](const ScriptedRequest &r) {
        if (query(r, QStringLiteral("storageid")) == QLatin1String("0"))
            return ScriptedReply::text("storageid=1\r\npartitions=1\r\n\r\n");
        return ScriptedReply::text("not here\r\n", 404);
    };
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    QList<qint64> handledByCommand;
    connect(&config, &HttpConfig::replyReceived, &config, [&](int, qint64 status, qint64) {
        // Notes the status when the command claims it as its own and 0 otherwise. The first slot's
        // 200 is not claimed and the second slot's 404 is, hence 0, 404.
        handledByCommand << (config.statusHandledByCommand(status) ? status : 0);
    });
    config.startGetHddInfo(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE(delegate.count(Event::Finished), 1);
    QCOMPARE(config.getHddInfoList().size(), 1);
    QCOMPARE(config.getHddInfoList().first().storageid, OptionalText(QStringLiteral("1")));
    QCOMPARE(handledByCommand, (QList<qint64>{0, 404}));

    // A 404 for the first slot is the recorder lacking the command: not the command's own.
    m_http->handler = [](const ScriptedRequest &) { return ScriptedReply::text("no\r\n", 404); };
    handledByCommand.clear();
    config.startGetHddInfo(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    // The command still finishes without an error. Because the 404 is not claimed, the front is
    // free to treat it as a command the recorder does not offer.
    QTRY_COMPARE(delegate.count(Event::Finished), 2);
    QCOMPARE(handledByCommand.first(), 0);
}

void TestHttpConfig::repliesListingMoreThanARecorderHoldsFail_data()
{
    QTest::addColumn<int>("cmd");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QByteArray partitions;
    // The loop includes the limit itself, so it writes one partition more than a slot may have.
    for (int i = 0; i <= kMaxPartitionsPerSlot; ++i)
        partitions += "partitioninfo0=1,1,1,1,ok,ext4\r\n";
    QTest::newRow("partitions of one slot") << int(kCmdGetHddInfo) << partitions + "\r\n"
                                            << int(kTooManyRecords);
    // Twice the limit plus two newlines, replaced pair by pair, give one empty line more than the
    // camera limit. With a limit of 4 that would be 10 newlines and 5 lines. Lines count against
    // the limit even when nothing is in them.
    QTest::newRow("empty lines as cameras")
        << int(kCmdCameraDiscovery)
        << QByteArray((kMaxCameras + 1) * 2, '\n').replace("\n\n", "\r\n") << int(kTooManyRecords);
    // One byte over the limit, so that the size alone decides. The content is no valid reply, yet
    // the error must name the size.
    QTest::newRow("a storage reply larger than a page")
        << int(kCmdGetHddInfo) << QByteArray(kSmallReplyBytes + 1, 'x') << int(kBodyTooLarge);
    QTest::newRow("a camera list over its limit")
        << int(kCmdCameraDiscovery) << QByteArray(kCameraListBytes + 1, 'x') << int(kBodyTooLarge);
}

void TestHttpConfig::repliesListingMoreThanARecorderHoldsFail()
{
    QFETCH(int, cmd);
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    // The discovery goes over HTTPS and the storage read over plain HTTP, so the reply has to be
    // scripted on the matching server.
    ScriptedHttpServer *server = cmd == kCmdCameraDiscovery ? m_https.get() : m_http.get();
    // The body is captured by value, because the handler stays with the server after this function
    // has returned.
    server->handler = [body](const ScriptedRequest &) { return ScriptedReply::text(body); };
    Recorder delegate;
    HttpConfig config(&delegate, quickTiming(), m_pins.get());
    if (cmd == kCmdCameraDiscovery)
        config.startCameraDiscovery(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    else
        config.startGetHddInfo(m_lobby, QStringLiteral("admin"), QStringLiteral("pw"));
    QTRY_COMPARE_WITH_TIMEOUT(delegate.events.size(), 1, 5000);
    QCOMPARE(delegate.events.first().kind, Event::Error);
    QCOMPARE(delegate.events.first().errorCode, code);
    // A list over its limit is refused as a whole; the cameras before the limit are not kept.
    QVERIFY(config.getCameraInfoList().isEmpty());
    QTest::qWait(100);
    QCOMPARE(delegate.events.size(), 1);
    QCOMPARE(server->requests.size(), 1); // the second slot is not asked
}

// Runs the tests with a core application and no GUI. Its event loop is what QTRY_COMPARE and qWait
// turn while the servers and the client exchange data in one thread.
QTEST_GUILESS_MAIN(TestHttpConfig)
#include "test_http_config.moc"
