/*
 * Drives the configuration clients against a scripted peer and checks the bytes sent, the time an
 * exchange takes and the outcome reported. A test scripts the peer, builds a client on the shared
 * delegate, calls open() and then a request, and spins the event loop until the delegate holds an
 * outcome. The delegate and peer are new for each run of a test function, while the destination
 * record and the origin stay with the test object. An exchange normally ends when its reception
 * window runs out, so error code 5 accompanies accepted requests as well as unanswered ones.
 */
#include "ExchangeHelpers.h"
#include "RecordFixture.h"
#include "config/ProtocolSettings.h"
#include "config/RequestV1.h"
#include "config/RequestV15.h"
#include "config/TevoroConfig15.h"
#include "support/NetnsGuard.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QTest>

#include <memory>

using namespace scoutrel;
using namespace scoutrel::test;

// Lets addColumn() and QFETCH carry the scripted replies as a table column. Qt needs this
// declaration at global scope, which is why the type is written with its full namespace.
Q_DECLARE_METATYPE(QList<scoutrel::test::ScriptedReply>)

namespace {

constexpr int kWindowMs = 400; // the scaled reception window
// Timers may fire a little late under load and the sanitizers; never early.
constexpr int kSlackMs = 150;

Timing scaledTiming()
{
    // Both timeouts get the same short value, so a test that sits through a whole window stays
    // quick and its expected end can be written as a reply's delay plus kWindowMs.
    Timing t;
    t.receiveTimeoutMs = kWindowMs;
    t.sendTimeoutMs = kWindowMs;
    return t;
}

QNetworkAddressEntry entry(const char *ip, const char *broadcast)
{
    // Only the address and the broadcast address are filled in; no netmask is set, so the clients
    // under test have to choose their destinations without one.
    QNetworkAddressEntry e;
    e.setIp(QHostAddress(QString::fromLatin1(ip)));
    e.setBroadcast(QHostAddress(QString::fromLatin1(broadcast)));
    return e;
}

// Answers every request with its own op code and `result`.
ScriptedPeer::Script answerAll(quint16 result)
{
    // The result is captured by value because the script is called long after this function has
    // returned. Echoing the request's op code lets one script serve checks, settings, account
    // changes and commits alike.
    return [result](const QByteArray &request) {
        return QList<ScriptedReply>{{0, replyFrame(frameOpCode(request), result)}};
    };
}

bool runIp(const QStringList &args)
{
    // Blocks until the command has finished. QProcess::execute() gives a negative value when the
    // program cannot start or crashes, so those cases come back false just like a non-zero exit
    // code.
    return QProcess::execute(QStringLiteral("ip"), args) == 0;
}

} // namespace

// Exchanges against a scripted recorder, inside the test network namespace.
class TestExchange : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void v1Verify_outcome_data();
    void v1Verify_outcome();
    void v1_requestsOnTheWire();
    void combined_acceptedReportsOnlyTheChange();
    void combined_refusedThenPlainCheck_changesNothing();
    void openWithoutRequest_endsWithThePreviousOpCode();
    void sendFailure_reportsMinusOneWithTheSocketError();
    void v1_requestLeavesByTheInterfaceTheRecorderAnsweredOn_data();
    void v1_requestLeavesByTheInterfaceTheRecorderAnsweredOn();
    void v15_forgedAnswerFromAnotherHost_isNotTaken();
    void v15_sequenceNumbersAndSizes();
    void v15_requestBytesFollowTheClient();
    void v15_oneDatagramPerDistinctBroadcastAddress_data();
    void v15_oneDatagramPerDistinctBroadcastAddress();
    void v15_realInterfaceWalk_twoNetworksTwoDatagrams();
    void v15_commitIsRefusedOnceAndNothingIsSent();
    void v15_withNoBroadcastAddress_endsAtOnce();
    void v15_requestThatCannotBeEncipheredIsRefused_data();
    void v15_requestThatCannotBeEncipheredIsRefused();
    void reachedByUnicast_requestsGoToItsAddressAlone_data();
    void reachedByUnicast_requestsGoToItsAddressAlone();

private:
    TKelvaroReply m_dest = destinationRecord();
    // Where the search heard the recorder: its answers count from there alone.
    ReplyOrigin m_origin{QString(), QHostAddress(), kRecorderAddress};
    // Both objects live for one run of a test function: init() creates them and cleanup() deletes
    // them.
    OutcomeRecorder *m_delegate = nullptr;
    ScriptedPeer *m_peer = nullptr;

    // Runs one exchange: open, `request`, wait for the outcome; returns the time the request
    // went out on the delegate's clock.
    qint64 exchange(TevoroConfig &config, const std::function<void()> &request, int outcomes = 1)
    {
        // The clock is read between open() and the request, so elapsed times count from the
        // request. `outcomes` is the total the delegate should hold by then, not the number of new
        // ones: the second exchange on one client passes 2.
        config.open(&m_dest, m_origin);
        const qint64 sentAt = m_delegate->clock.elapsed();
        request();
        // The QTRY macro leaves its function with a plain return, which would not compile in one
        // that returns a value; the lambda gives it a void function to leave. After a timeout the
        // failure is recorded and sentAt is still returned.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(m_delegate->outcomes.size() >= outcomes, 5000); }();
        return sentAt;
    }
    // No further outcome arrives for two more windows.
    void expectNoMoreOutcomes(int count)
    {
        // qWait() keeps the event loop running, so a leftover timer or a late datagram would still
        // be handled and counted during these 800 ms.
        QTest::qWait(2 * kWindowMs);
        QCOMPARE(m_delegate->outcomes.size(), count);
    }
};

void TestExchange::initTestCase()
{
    // Comes before any exchange, because the tests broadcast requests and one of them removes the
    // default route.
    requirePrivateNetworkNamespace();
    qRegisterMetaType<QList<ScriptedReply>>();
}

void TestExchange::init()
{
    // The delegate comes first because the peer is built on its clock. Sharing that clock lets the
    // arrival time of a request be compared with the time of an outcome.
    m_delegate = new OutcomeRecorder;
    m_peer = new ScriptedPeer(m_delegate->clock);
    // A failed check in init() makes Qt Test skip the test function, so no exchange runs against a
    // peer that is not listening.
    QVERIFY(m_peer->bind());
}

void TestExchange::cleanup()
{
    // The clients are locals of the test functions and are gone by now, so none is left pointing
    // at the delegate. The peer goes before the delegate whose clock it was given.
    delete m_peer;
    delete m_delegate;
}

void TestExchange::v1Verify_outcome_data()
{
    QTest::addColumn<QList<ScriptedReply>>("replies");
    QTest::addColumn<int>("retCode");
    QTest::addColumn<int>("endsAfterMs"); // after the request: the window starts here
    QTest::addColumn<int>("errorCode");   // 5, or kConfigConflictingReplies

    // Even an accepted request ends with code 5 after the full window: the client keeps listening
    // after the first answer, since a second one might contradict it.
    QTest::newRow("accepted") << QList<ScriptedReply>{{0, replyFrame(163, 0)}} << 0 << kWindowMs
                              << 5;
    QTest::newRow("refused") << QList<ScriptedReply>{{0, replyFrame(163, 2)}} << 2 << kWindowMs
                             << 5;
    // The result travels low byte first, as 02 01, and must come out as 0x0102 = 258. Read in the
    // other order it would be 0x0201 = 513. The value is neither 0 nor 2, which shows that other
    // codes are handed on unchanged.
    QTest::newRow("other result passed on, little-endian")
        << QList<ScriptedReply>{{0, replyFrame(163, 0x0102)}} << 0x0102 << kWindowMs << 5;
    QTest::newRow("no answer") << QList<ScriptedReply>{} << -1 << kWindowMs << 5;
    // An answer restarts the window: the second arrives at 200 ms, so the end is expected at 200 +
    // 400 = 600 ms rather than at 400. Repeating the same result is no conflict.
    QTest::newRow("two equal answers: window after the second")
        << QList<ScriptedReply>{{0, replyFrame(163, 2)}, {200, replyFrame(163, 2)}} << 2
        << 200 + kWindowMs << 5;
    // The second frame carries 162 while the request was 163. Had it counted, the result would
    // disagree with the first answer or the end would move to 600 ms; the expected end stays at
    // 400 ms.
    QTest::newRow("stray op code neither counts nor extends")
        << QList<ScriptedReply>{{0, replyFrame(163, 0)}, {200, replyFrame(162, 2)}} << 0
        << kWindowMs << 5;
    QTest::newRow("stray alone") << QList<ScriptedReply>{{0, replyFrame(162, 0)}} << -1 << kWindowMs
                                 << 5;
    // The op code takes bytes 4 and 5 of a frame, so five bytes hold just half of it. The frame is
    // dropped and the exchange ends as if nothing had come.
    QTest::newRow("too short for the op code")
        << QList<ScriptedReply>{{0, replyFrame(163, 0, 5)}} << -1 << kWindowMs << 5;
    // At 17 bytes the op code is whole but the reply is still dropped, so a cut frame cannot pass
    // for an acceptance.
    QTest::newRow("too short for the result code")
        << QList<ScriptedReply>{{0, replyFrame(163, 0, 17)}} << -1 << kWindowMs << 5;
    // The cut frame carries 2 and the whole one 0. Since the first is dropped it causes no
    // conflict, and the window runs from the second: 100 + 400 = 500 ms.
    QTest::newRow("short reply, then a whole one")
        << QList<ScriptedReply>{{0, replyFrame(163, 2, 17)}, {100, replyFrame(163, 0)}} << 0
        << 100 + kWindowMs << 5;
    // Anyone can send to the client's port: only the addressed recorder's answer counts.
    const QHostAddress stranger(QStringLiteral("10.77.0.99"));
    // Differs from the destination's MAC, 00:11:22:33:44:55, in the last byte alone, so a
    // comparison that stopped short would let it through.
    const QByteArray otherMac = QByteArray::fromHex("001122334466");
    QTest::newRow("another MAC in the header alone")
        << QList<ScriptedReply>{{0, replyFrame(163, 0, kHeaderSizeV1, otherMac)}} << -1 << kWindowMs
        << 5;
    QTest::newRow("another sender alone")
        << QList<ScriptedReply>{{0, replyFrame(163, 0), stranger}} << -1 << kWindowMs << 5;
    // Both conditions on a reply matter here. The forged 0 must neither win by coming first nor
    // clash with the real 2, which would end the exchange at 100 ms as a conflict.
    QTest::newRow("forged 0 from another host before the recorder's refusal")
        << QList<ScriptedReply>{{0, replyFrame(163, 0), stranger}, {100, replyFrame(163, 2)}} << 2
        << 100 + kWindowMs << 5;
    QTest::newRow("forged 0 naming another MAC before the recorder's refusal")
        << QList<ScriptedReply>{{0, replyFrame(163, 0, kHeaderSizeV1, otherMac)},
                                {100, replyFrame(163, 2)}}
        << 2 << 100 + kWindowMs << 5;
    // The end is expected at 100 ms, not at 100 + 400: once two valid answers contradict each
    // other, more waiting cannot settle the matter. The code changes from 5 to
    // kConfigConflictingReplies so a caller can tell this from silence.
    QTest::newRow("two answers that disagree: neither taken, the exchange ends at the second")
        << QList<ScriptedReply>{{0, replyFrame(163, 2)}, {100, replyFrame(163, 0)}} << -1 << 100
        << int(kConfigConflictingReplies);
}

void TestExchange::v1Verify_outcome()
{
    QFETCH(QList<ScriptedReply>, replies);
    QFETCH(int, retCode);
    QFETCH(int, endsAfterMs);
    // The script ignores the request and plays the row's list; the list is copied into the lambda
    // because the peer keeps the script beyond this statement.
    m_peer->setScript([replies](const QByteArray &) { return replies; });

    TevoroConfig config(m_delegate, scaledTiming());
    const qint64 sentAt =
        exchange(config, [&] { config.verifyUser(QStringLiteral("admin"), QString()); });
    const Outcome &o = m_delegate->outcomes.at(0);
    QCOMPARE(o.opCode, 163);
    QFETCH(int, errorCode);
    QCOMPARE(o.retCode, retCode);
    // The client's own getter has to agree with what the delegate was told.
    QCOMPARE(config.retCode(), retCode);
    QCOMPARE(o.error.code, errorCode);
    QCOMPARE(isConflictingReplies(o.error), errorCode == kConfigConflictingReplies);
    const qint64 took = o.atMs - sentAt;
    // For a plain window this accepts 380 to 550 ms, and for the conflict row 80 to 250 ms, well
    // short of the 500 ms a restarted window would take.
    QVERIFY2(took >= endsAfterMs - 20 && took <= endsAfterMs + kSlackMs,
             qPrintable(QStringLiteral("ended after %1 ms").arg(took)));
    QCOMPARE(m_peer->received.size(), 1);
    QCOMPARE(m_peer->received.at(0).data, verifyUserRequestV1(m_dest, QStringLiteral("admin"), {}));
    // Catches a window timer that survives the end of an exchange and reports it a second time.
    expectNoMoreOutcomes(1);
}

void TestExchange::v1_requestsOnTheWire()
{
    m_peer->setScript(answerAll(0));
    TevoroConfig config(m_delegate, scaledTiming());
    const TKelvaroReply settings = newSettingsRecord();
    const QString admin = QStringLiteral("admin");
    const QString pw = QStringLiteral("1234");
    // Pairs a call on the client with the bytes a free-standing builder makes from the same
    // arguments, so the client is checked against a second path to the frame.
    const QList<std::pair<std::function<void()>, QByteArray>> requests{
        {[&] { config.changeUser(admin, pw, QStringLiteral("boss"), QStringLiteral("new")); },
         changeUserRequestV1(m_dest, admin, pw, QStringLiteral("boss"), QStringLiteral("new"))},
        {[&] { config.setBaseNetworkWithUser(admin, pw, &settings); },
         setBaseNetworkRequestV1(m_dest, admin, pw, settings)},
        {[&] { config.commitSettings(admin, pw); }, commitSettingsRequestV1(m_dest, admin, pw)},
    };
    // Runs parallel to `requests`: a pair added there needs its op code at the same position here.
    const int expectedOps[] = {164, 162, 192};
    int n = 0;
    for (const auto &[send, bytes] : requests) {
        // One client serves the whole list and its outcomes pile up, so the wait is for n + 1 of
        // them and the new one sits at index n.
        exchange(config, send, n + 1);
        QCOMPARE(m_delegate->outcomes.at(n).opCode, expectedOps[n]);
        QCOMPARE(m_delegate->outcomes.at(n).retCode, 0);
        // Comparing as hex makes a mismatch readable in the test log.
        QCOMPARE(m_peer->received.at(n).data.toHex(), bytes.toHex());
        QCOMPARE(m_peer->received.at(n).to, QHostAddress(QStringLiteral("255.255.255.255")));
        ++n;
    }

    // The header and field writers of the client, on its destination record.
    quint8 buffer[90];
    // The 0xAA filling marks bytes the writers must leave alone. The buffer is large enough for
    // the furthest byte checked below: 22 + 65 = 87 of 90.
    std::memset(buffer, 0xAA, sizeof buffer);
    config.makeCmdHead(buffer, 0, opVerifyUser, 128);
    // Numbers are little-endian: a3 00 is 163 and 80 00 is the body length 128. The version 1
    // header ends after 22 bytes, so the 23rd must still be aa.
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer), 23).toHex(),
             QByteArray("fdfd0000a300001122334455c0a80064777701008000aa"));
    // "admin" becomes the eight characters YWRtaW4=, followed by 56 zero bytes to fill a 64-byte
    // field. The 65th byte must keep its 0xAA, which shows the padding stops at the field's end.
    config.makeBase64(admin, buffer + 22);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer + 22), 65),
             QByteArray("YWRtaW4=") + QByteArray(56, '\0') + QByteArray(1, char(0xAA)));
}

void TestExchange::combined_acceptedReportsOnlyTheChange()
{
    m_peer->setScript(answerAll(0));
    TevoroConfig config(m_delegate, scaledTiming());
    // Four arguments ask for a check of the first account followed by a change to the second. The
    // check's success is not reported by itself, so the single outcome to wait for is that of the
    // change.
    exchange(config, [&] {
        config.verifyUser(QStringLiteral("admin"), QStringLiteral("1234"), QStringLiteral("boss"),
                          QStringLiteral("new"));
    });
    QCOMPARE(m_delegate->outcomes.at(0).opCode, 164);
    QCOMPARE(m_delegate->outcomes.at(0).retCode, 0);
    // Zero means no combined operation is pending. A value left here could turn a later plain
    // check into a change of account.
    QCOMPARE(config.combineOpCode(), 0);
    QVERIFY(config.tempBuffer().isEmpty()); // the four credentials are let go with the exchange
    QCOMPARE(m_peer->received.size(), 2);
    QCOMPARE(frameOpCode(m_peer->received.at(0).data), quint16(163));
    QCOMPARE(m_peer->received.at(1).data,
             changeUserRequestV1(m_dest, QStringLiteral("admin"), QStringLiteral("1234"),
                                 QStringLiteral("boss"), QStringLiteral("new")));
    // The check's window passed before the change went out.
    QVERIFY(m_peer->received.at(1).atMs - m_peer->received.at(0).atMs >= kWindowMs - 20);
    expectNoMoreOutcomes(1);
}

void TestExchange::combined_refusedThenPlainCheck_changesNothing()
{
    // Captured by reference so the test can turn the same script from refusing to accepting
    // between the two exchanges.
    bool refuse = true;
    m_peer->setScript([&refuse](const QByteArray &request) {
        return QList<ScriptedReply>{{0, replyFrame(frameOpCode(request), refuse ? 2 : 0)}};
    });
    TevoroConfig config(m_delegate, scaledTiming());
    exchange(config, [&] {
        config.verifyUser(QStringLiteral("admin"), QStringLiteral("wrong"), QStringLiteral("boss"),
                          QStringLiteral("new"));
    });
    // A refused check ends the combined operation, so the outcome keeps the check's op code 163
    // and the change is never sent.
    QCOMPARE(m_delegate->outcomes.at(0).opCode, 163);
    QCOMPARE(m_delegate->outcomes.at(0).retCode, 2);
    QCOMPARE(config.combineOpCode(), 0);
    QVERIFY(config.tempBuffer().isEmpty());

    refuse = false;
    // This check is accepted, which is the moment a leftover change request would go out. Two
    // requests in total, both 163, show that the first operation left nothing behind.
    exchange(
        config, [&] { config.verifyUser(QStringLiteral("admin"), QStringLiteral("1234")); }, 2);
    QCOMPARE(m_delegate->outcomes.at(1).opCode, 163);
    QCOMPARE(m_delegate->outcomes.at(1).retCode, 0);
    expectNoMoreOutcomes(2);
    QCOMPARE(m_peer->received.size(), 2);
    for (const Received &r : m_peer->received)
        QCOMPARE(frameOpCode(r.data), quint16(163));
}

void TestExchange::openWithoutRequest_endsWithThePreviousOpCode()
{
    m_peer->setScript(answerAll(0));
    TevoroConfig config(m_delegate, scaledTiming());
    // Gives the client an op code to remember: the next exchange sends nothing and is still
    // reported as 192.
    exchange(config, [&] { config.commitSettings(QStringLiteral("admin"), QString()); });
    const qint64 openedAt = exchange(
        config, [] {}, 2);
    const Outcome &o = m_delegate->outcomes.at(1);
    QCOMPARE(o.opCode, 192);
    QCOMPARE(o.retCode, -1);
    QCOMPARE(o.error.code, 5);
    // With no request the window can only have been started by open(), and the clock is read after
    // that call returns, so the measured time may fall slightly short of 400 ms.
    QVERIFY(o.atMs - openedAt >= kWindowMs - 20);
}

void TestExchange::sendFailure_reportsMinusOneWithTheSocketError()
{
    // Without a route the broadcast cannot leave: the kernel refuses the send.
    QVERIFY(runIp({QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default")}));
    TevoroConfig config(m_delegate, scaledTiming());
    const qint64 sentAt =
        exchange(config, [&] { config.verifyUser(QStringLiteral("admin"), QString()); });
    // The route is put back before the outcome is checked. A failed check returns from the
    // function at once and would leave the later tests without a default route.
    QVERIFY(runIp({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("default"),
                   QStringLiteral("dev"), QStringLiteral("t0")}));
    const Outcome &o = m_delegate->outcomes.at(0);
    QCOMPARE(o.opCode, 163);
    QCOMPARE(o.retCode, -1);
    // Code 5 would mean the client waited for an answer to a request that never left, and 0 would
    // hide the failure. The exact value comes from the socket, so it is not fixed here.
    QVERIFY2(o.error.code != 5 && o.error.code != 0, qPrintable(o.error.description));
    QVERIFY(o.atMs - sentAt < kWindowMs); // not the window's end
    expectNoMoreOutcomes(1);
}

void TestExchange::v1_requestLeavesByTheInterfaceTheRecorderAnsweredOn_data()
{
    QTest::addColumn<QString>("localAddress"); // of the origin; empty: not known
    QTest::addColumn<QString>("interface");    // the request leaves by
    // The namespace's default route is on t0; the second network is u0.
    QTest::newRow("origin on the second network")
        << QStringLiteral("10.78.0.1") << QStringLiteral("u0");
    QTest::newRow("origin on the first network")
        << QStringLiteral("10.77.0.1") << QStringLiteral("t0");
    // As the last row it also leaves m_origin without a local address for the tests that follow.
    QTest::newRow("no local address: the default route") << QString() << QStringLiteral("t0");
}

void TestExchange::v1_requestLeavesByTheInterfaceTheRecorderAnsweredOn()
{
    QFETCH(QString, localAddress);
    QFETCH(QString, interface);
    m_peer->setScript(answerAll(0));
    // An empty column becomes a null address, the state in which the client has no interface to
    // prefer and the routing table decides.
    m_origin.localAddress = localAddress.isEmpty() ? QHostAddress() : QHostAddress(localAddress);
    TevoroConfig config(m_delegate, scaledTiming());
    exchange(config, [&] { config.verifyUser(QStringLiteral("admin"), QString()); });
    QCOMPARE(m_delegate->outcomes.at(0).retCode, 0);
    QCOMPARE(m_peer->received.size(), 1);
    const Received &request = m_peer->received.at(0);
    QCOMPARE(request.to, QHostAddress(QStringLiteral("255.255.255.255")));
    QCOMPARE(request.interfaceIndex, QNetworkInterface::interfaceIndexFromName(interface));
    if (!localAddress.isEmpty())
        QCOMPARE(request.from, QHostAddress(localAddress));
}

void TestExchange::v15_forgedAnswerFromAnotherHost_isNotTaken()
{
    // The forged acceptance comes first; the recorder's own refusal is the answer.
    m_peer->setScript([](const QByteArray &request) {
        const quint16 op = frameOpCode(request);
        return QList<ScriptedReply>{
            {0, replyFrame(op, 0), QHostAddress(QStringLiteral("10.77.0.99"))},
            {50, replyFrame(op, 2)}};
    });
    TevoroConfig15 config(m_delegate, scaledTiming());
    // Replaces the walk over the host's interfaces with one fixed entry, so that a single request
    // goes out and the script answers once.
    config.setAddressEntrySource([] { return QList{entry("10.77.0.1", "10.77.0.255")}; });
    exchange(config, [&] { config.verifyUser(QStringLiteral("admin"), QStringLiteral("x")); });
    QCOMPARE(m_delegate->outcomes.at(0).retCode, 2);
    QCOMPARE(m_delegate->outcomes.at(0).error.code, 5);
}

void TestExchange::v15_sequenceNumbersAndSizes()
{
    m_peer->setScript(answerAll(0));
    TevoroConfig15 config(m_delegate, scaledTiming());
    config.setAddressEntrySource([] { return QList{entry("10.77.0.1", "10.77.0.255")}; });
    const TKelvaroReply settings = newSettingsRecord();
    const QString admin = QStringLiteral("admin");
    auto verify = [&] { config.verifyUser(admin, QString()); };
    auto set = [&] { config.setBaseNetworkWithUser(admin, QString(), &settings); };
    auto change = [&] { config.changeUser(admin, QString(), admin, QStringLiteral("n")); };

    // check 0; settings after one check 1; after three checks 3; change of account 0.
    const QList<std::function<void()>> steps{verify, set, verify, verify, set, change};
    // The number is a count of checks: a check sends the count and then raises it, a settings
    // request sends it unchanged, and a change of account sends 0. Here the checks send 0, 1 and
    // 2, the settings requests 1 and 3.
    const quint16 seqs[] = {0, 1, 1, 2, 3, 0};
    // A version 1.5 header is 30 bytes long, which leaves bodies of 128 for a check, 217 for
    // settings and 256 for a change of account.
    const int sizes[] = {158, 247, 158, 158, 247, 286};
    const int ops[] = {163, 162, 163, 163, 162, 164};
    // The steps must run in order on one client, because the sequence number depends on the checks
    // sent before.
    for (int i = 0; i < steps.size(); ++i) {
        exchange(config, steps.at(i), i + 1);
        QCOMPARE(m_delegate->outcomes.at(i).opCode, ops[i]);
        QCOMPARE(m_delegate->outcomes.at(i).retCode, 0);
        QCOMPARE(m_peer->received.size(), i + 1);
        const QByteArray &frame = m_peer->received.at(i).data;
        QCOMPARE(frame.size(), sizes[i]);
        QCOMPARE(frameSeq(frame), seqs[i]);
        QCOMPARE(frameOpCode(frame), quint16(ops[i]));
        QCOMPARE(m_peer->received.at(i).to, QHostAddress(QStringLiteral("10.77.0.255")));
    }
    // Three checks were sent; neither the settings requests nor the change of account moved the
    // count.
    QCOMPARE(config.seqN(), 3);
}

void TestExchange::v15_requestBytesFollowTheClient()
{
    m_peer->setScript(answerAll(0));
    TevoroConfig15 config(m_delegate, scaledTiming());
    config.setAddressEntrySource([] { return QList{entry("10.77.0.1", "10.77.0.255")}; });
    const TimeValue tv{1700000123, 456789};
    // The request bytes depend on the time. Pinning the clock lets the builders below, given the
    // same tv, reproduce them exactly.
    config.setClock([tv] { return tv; });
    const TKelvaroReply settings = newSettingsRecord();
    const ProtocolSettings &s = ProtocolSettings::shared();
    // A letter outside ASCII makes the comparison cover the text encoding of the password too.
    const QString pw = QStringLiteral("p%1ss").arg(QChar(0xE4));

    exchange(config, [&] { config.verifyUser(QStringLiteral("admin"), pw); });
    exchange(
        config, [&] { config.setBaseNetworkWithUser(QStringLiteral("admin"), pw, &settings); }, 2);
    exchange(
        config,
        [&] {
            config.changeUser(QStringLiteral("admin"), pw, QStringLiteral("boss"),
                              QStringLiteral("x"));
        },
        3);
    QCOMPARE(config.tv().seconds, tv.seconds);
    // The four-argument writer gives the 30-byte header, eight EE bytes whatever the clock.
    quint8 header[31];
    // The 31st byte is a marker: the header writer has to stop after 30 bytes.
    std::memset(header, 0xAA, sizeof header);
    // The body length 217 is written as d9 00, and byte 18 is 03 where the version 1 header has
    // 01.
    config.makeCmdHead(header, 1, opSetBaseNetwork, 217);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(header), 31).toHex(),
             QByteArray("fdfd0100a200001122334455c0a80064777703"
                        "00d900eeeeeeeeeeeeeeee"
                        "aa"));
    // The body lands exactly where the pointer says, here over the last two EE bytes and the
    // marker. Byte 27 must stay EE, so the copy may not start early. In the expected string the
    // escape ends at EE because x is not a hex digit.
    config.makeBody(QByteArrayLiteral("xyz"), header + 28);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(header + 27), 4), QByteArray("\xEExyz"));
    QCOMPARE(m_peer->received.at(0).data,
             *verifyUserRequestV15(m_dest, 0, QStringLiteral("admin"), pw, tv, s));
    // One check came before, hence sequence number 1. The builder for the account change takes no
    // such argument.
    QCOMPARE(m_peer->received.at(1).data,
             *setBaseNetworkRequestV15(m_dest, 1, QStringLiteral("admin"), pw, settings, tv, s));
    QCOMPARE(m_peer->received.at(2).data,
             *changeUserRequestV15(m_dest, QStringLiteral("admin"), pw, QStringLiteral("boss"),
                                   QStringLiteral("x"), tv, s));
}

void TestExchange::v15_oneDatagramPerDistinctBroadcastAddress_data()
{
    QTest::addColumn<QList<QNetworkAddressEntry>>("entries");
    QTest::addColumn<QStringList>("destinations");
    QTest::newRow("two networks: two datagrams")
        << QList{entry("10.77.0.1", "10.77.0.255"), entry("10.78.0.1", "10.78.0.255")}
        << QStringList{QStringLiteral("10.77.0.255"), QStringLiteral("10.78.0.255")};
    // Two addresses on one network share a broadcast address. Sending once for each entry would
    // deliver the request to the recorder twice.
    QTest::newRow("same broadcast twice: one")
        << QList{entry("10.77.0.1", "10.77.0.255"), entry("10.77.0.7", "10.77.0.255")}
        << QStringList{QStringLiteral("10.77.0.255")};
    QTest::newRow("no interface: nothing") << QList<QNetworkAddressEntry>() << QStringList();
}

void TestExchange::v15_oneDatagramPerDistinctBroadcastAddress()
{
    QFETCH(QList<QNetworkAddressEntry>, entries);
    QFETCH(QStringList, destinations);
    m_peer->setScript(answerAll(0));
    TevoroConfig15 config(m_delegate, scaledTiming());
    config.setAddressEntrySource([entries] { return entries; });
    exchange(config, [&] { config.verifyUser(QStringLiteral("admin"), QString()); });
    QTest::qWait(100); // a late copy would show here
    QStringList got;
    for (const Received &r : m_peer->received)
        got.append(r.to.toString());
    // The order of arrival is not under test, so the list is sorted; a row must therefore name its
    // destinations in string order.
    got.sort();
    QCOMPARE(got, destinations);
    QCOMPARE(m_delegate->outcomes.at(0).retCode, destinations.isEmpty() ? -1 : 0);
    // With nowhere to send, the exchange ends at once (v15_withNoBroadcastAddress_endsAtOnce).
    QCOMPARE(m_delegate->outcomes.at(0).error.code, destinations.isEmpty()
                                                        ? int(scoutrel::kUdpBadParamError)
                                                        : int(scoutrel::kUdpReceiveTimeoutError));
}

void TestExchange::v15_realInterfaceWalk_twoNetworksTwoDatagrams()
{
    m_peer->setScript(answerAll(0));
    // Heard on one interface, a version 1.5 request still goes to every one.
    m_origin.localAddress = QHostAddress(QStringLiteral("10.77.0.1"));
    // No address source is set here, so the client reads the namespace's own interfaces, where t0
    // and u0 each supply a broadcast address.
    TevoroConfig15 config(m_delegate, scaledTiming());
    exchange(config, [&] { config.verifyUser(QStringLiteral("admin"), QString()); });
    QTest::qWait(100);
    QStringList got;
    for (const Received &r : m_peer->received)
        got.append(r.to.toString());
    got.sort();
    QCOMPARE(got, (QStringList{QStringLiteral("10.77.0.255"), QStringLiteral("10.78.0.255")}));
    // Both datagrams are copies of one frame; building it anew for each network could give them
    // different times or sequence numbers.
    QCOMPARE(m_peer->received.at(0).data, m_peer->received.at(1).data);
}

void TestExchange::v15_commitIsRefusedOnceAndNothingIsSent()
{
    m_peer->setScript(answerAll(0));
    TevoroConfig15 config(m_delegate, scaledTiming());
    config.setAddressEntrySource([] { return QList{entry("10.77.0.1", "10.77.0.255")}; });
    // Spelled out instead of using exchange(), which would already run the event loop: the check
    // right after the request has to see that nothing was reported yet.
    config.open(&m_dest);
    const qint64 sentAt = m_delegate->clock.elapsed();
    config.commitSettings(QStringLiteral("admin"), QStringLiteral("1234"));
    QVERIFY(m_delegate->outcomes.isEmpty()); // never from inside the call
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->outcomes.size(), 1, 5000);
    const Outcome &o = m_delegate->outcomes.at(0);
    QCOMPARE(o.opCode, 192);
    QCOMPARE(o.retCode, -1);
    QCOMPARE(o.error.domain, kConfigErrorDomain);
    QCOMPARE(o.error.code, kConfigUnsupportedRequest);
    // Nothing was sent, so there is no answer to wait for and the refusal must arrive before a
    // window could have passed.
    QVERIFY(o.atMs - sentAt < kWindowMs);
    expectNoMoreOutcomes(1);
    QVERIFY(m_peer->received.isEmpty());

    // The client stays usable.
    exchange(
        config, [&] { config.verifyUser(QStringLiteral("admin"), QString()); }, 2);
    QCOMPARE(m_delegate->outcomes.at(1).opCode, 163);
    QCOMPARE(m_delegate->outcomes.at(1).retCode, 0);
}

// With no broadcast address to send to, nothing goes out and the exchange ends at once with
// that reason, rather than waiting its receive window for an answer to nothing.
void TestExchange::v15_withNoBroadcastAddress_endsAtOnce()
{
    m_peer->setScript(answerAll(0));
    TevoroConfig15 config(m_delegate, scaledTiming());
    // Stands for a host without any usable interface.
    config.setAddressEntrySource([] { return QList<QNetworkAddressEntry>(); });
    config.open(&m_dest);
    const qint64 sentAt = m_delegate->clock.elapsed();
    config.verifyUser(QStringLiteral("admin"), QStringLiteral("1234"));
    QVERIFY(m_delegate->outcomes.isEmpty()); // never from inside the call
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->outcomes.size(), 1, 5000);
    const Outcome &o = m_delegate->outcomes.at(0);
    QCOMPARE(o.opCode, 163);
    QCOMPARE(o.retCode, -1);
    QCOMPARE(o.error.code, int(scoutrel::kUdpBadParamError));
    QVERIFY2(o.error.description.contains(QLatin1String("no broadcast address")),
             qPrintable(o.error.description));
    QVERIFY(o.atMs - sentAt < kWindowMs);
    expectNoMoreOutcomes(1);
    QVERIFY(m_peer->received.isEmpty());
}

// A request whose body the cipher fails on is never sent, not even its header: the exchange
// ends at once with its own error, so a settings request is not taken for one that went out
// unanswered. The client stays usable.
void TestExchange::v15_requestThatCannotBeEncipheredIsRefused_data()
{
    QTest::addColumn<int>("opCode");
    QTest::newRow("verify credentials") << 163;
    QTest::newRow("change account") << 164;
    QTest::newRow("set LAN settings") << 162;
    QTest::newRow("verify, then change account") << 1163; // the combined operation
}

void TestExchange::v15_requestThatCannotBeEncipheredIsRefused()
{
    QFETCH(int, opCode);
    m_peer->setScript(answerAll(0));
    TevoroConfig15 config(m_delegate, scaledTiming());
    config.setAddressEntrySource([] { return QList{entry("10.77.0.1", "10.77.0.255")}; });
    // An empty optional is how the cipher reports failure, so each request made with this client
    // fails before a frame exists.
    config.setCipher([](const QByteArray &, const QString &, const QByteArray &) {
        return std::optional<QByteArray>();
    });
    const TKelvaroReply settings = newSettingsRecord();
    const QString pw = QStringLiteral("1234");
    config.open(&m_dest, m_origin);
    const qint64 sentAt = m_delegate->clock.elapsed();
    switch (opCode) {
    case 163:
        config.verifyUser(QStringLiteral("admin"), pw);
        break;
    case 164:
        config.changeUser(QStringLiteral("admin"), pw, QStringLiteral("boss"), QStringLiteral("x"));
        break;
    case 162:
        config.setBaseNetworkWithUser(QStringLiteral("admin"), pw, &settings);
        break;
    default:
        config.verifyUser(QStringLiteral("admin"), pw, QStringLiteral("boss"), QStringLiteral("x"));
        break;
    }
    QVERIFY(m_delegate->outcomes.isEmpty()); // never from inside the call
    QTRY_COMPARE_WITH_TIMEOUT(m_delegate->outcomes.size(), 1, 5000);
    const Outcome &o = m_delegate->outcomes.at(0);
    // The remainder turns the combined 1163 into 163: it fails on its first step, the check, and
    // is reported under that op code. The plain codes stay as they are.
    QCOMPARE(o.opCode, opCode % 1000);
    QCOMPARE(o.retCode, -1);
    QCOMPARE(o.error.domain, kConfigErrorDomain);
    QCOMPARE(o.error.code, kConfigRequestNotMade);
    QVERIFY(o.atMs - sentAt < kWindowMs);
    expectNoMoreOutcomes(1);
    QVERIFY(m_peer->received.isEmpty());

    // An empty function takes the failing cipher out again, and the same client must then complete
    // a check.
    config.setCipher({});
    exchange(
        config, [&] { config.verifyUser(QStringLiteral("admin"), pw); }, 2);
    QCOMPARE(m_delegate->outcomes.at(1).retCode, 0);
    // One datagram in total: the earlier request was dropped, not held back and sent along with
    // this one.
    QCOMPARE(m_peer->received.size(), 1);
}

// A recorder the search reached by unicast is sent to by unicast alone, at the address it
// answered from (not the one its record reports, 192.168.0.100 here), by both clients and
// whatever broadcast addresses this host has.
void TestExchange::reachedByUnicast_requestsGoToItsAddressAlone_data()
{
    QTest::addColumn<bool>("v15");
    QTest::addColumn<bool>("settings");
    QTest::newRow("version 1, credentials") << false << false;
    QTest::newRow("version 1, settings") << false << true;
    QTest::newRow("version 1.5, credentials") << true << false;
    QTest::newRow("version 1.5, settings") << true << true;
}

void TestExchange::reachedByUnicast_requestsGoToItsAddressAlone()
{
    QFETCH(bool, v15);
    QFETCH(bool, settings);
    m_peer->setScript(answerAll(0));
    m_origin.localAddress = QHostAddress(QStringLiteral("10.77.0.1"));
    m_origin.reached = ReplyOrigin::Reach::Unicast;
    const TKelvaroReply newSettings = newSettingsRecord();
    // The base pointer lets both clients run through the same calls, so this test relies on the
    // request methods being dispatched to the version 1.5 class.
    std::unique_ptr<TevoroConfig> config =
        v15 ? std::make_unique<TevoroConfig15>(m_delegate, scaledTiming())
            : std::make_unique<TevoroConfig>(m_delegate, scaledTiming());
    // Two broadcast addresses are on offer on purpose, so that a client ignoring the origin's
    // reach would send copies the peer can see.
    config->setAddressEntrySource([] {
        return QList{entry("10.77.0.1", "10.77.0.255"), entry("10.78.0.1", "10.78.0.255")};
    });
    exchange(*config, [&] {
        if (settings)
            config->setBaseNetworkWithUser(QStringLiteral("admin"), QString(), &newSettings);
        else
            config->verifyUser(QStringLiteral("admin"), QString());
    });
    QTest::qWait(100); // a copy to a broadcast address would show here
    QCOMPARE(m_peer->received.size(), 1);
    QCOMPARE(m_peer->received.at(0).to, kRecorderAddress);
    QCOMPARE(frameOpCode(m_peer->received.at(0).data), settings ? opSetBaseNetwork : opVerifyUser);
    QCOMPARE(m_delegate->outcomes.at(0).retCode, 0);
    // The answer was taken, yet the exchange still runs to the end of its window, so the code is
    // the receive timeout here as well.
    QCOMPARE(m_delegate->outcomes.at(0).error.code, int(scoutrel::kUdpReceiveTimeoutError));
}

// Supplies main() with a QCoreApplication, whose event loop the sockets and timers need. The moc
// include after it is required because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestExchange)
#include "test_exchange.moc"
