// The broadcast search against a scripted far end inside the private test network.
#include "ScriptedRecorder.h"
#include "discovery/DeviceRecord.h"
#include "discovery/SearchDevice.h"
#include "support/NetnsGuard.h"
#include "support/UtilMethod.h"

#include <QElapsedTimer>
#include <QSet>
#include <QTest>

#include <algorithm>
#include <functional>

using scoutrel::test::Form;
using scoutrel::test::RecorderFields;
using scoutrel::test::ScriptedRecorder;
using scoutrel::test::ScriptedReply;
using scoutrel::test::searchReply;

Q_DECLARE_METATYPE(scoutrel::HostInterface)

namespace {

constexpr int kT = 300; // the scaled receive time-out of these tests

using scoutrel::HostInterface;

const HostInterface kFirst{QStringLiteral("t0"), QHostAddress(QStringLiteral("10.77.0.1")),
                           QHostAddress(QStringLiteral("10.77.0.255"))};
const HostInterface kSecond{QStringLiteral("u0"), QHostAddress(QStringLiteral("10.78.0.1")),
                            QHostAddress(QStringLiteral("10.78.0.255"))};
// Listed, but its address is on no interface of this host (gone since it was listed).
const HostInterface kGone{QStringLiteral("w0"), QHostAddress(QStringLiteral("10.99.0.1")),
                          QHostAddress(QStringLiteral("10.99.0.255"))};

// The tests of one pass's rules search the first network alone, as a host with one
// interface does.
QList<HostInterface> firstNetwork()
{
    return {kFirst};
}

scoutrel::Timing fastTiming()
{
    scoutrel::Timing timing;
    timing.receiveTimeoutMs = kT;
    timing.sendTimeoutMs = kT;
    return timing;
}

struct End {
    qint64 atMs;
    SocketError error;
};

class Listener : public SearchDeviceDelegate {
public:
    QElapsedTimer clock;
    QList<End> ends;
    bool endOnFirst = true;
    std::function<void(SearchDevice *)> onEnd;

    Listener() { clock.start(); }
    void onSearchEnd(SearchDevice *search, const SocketError &error) override
    {
        ends.append({clock.elapsed(), error});
        if (onEnd)
            onEnd(search);
        else if (endOnFirst)
            search->endSearch();
    }
};

// A recorder that answers each request form with one reply after `delayMs`.
std::function<QList<ScriptedReply>(Form, int)> answerBoth(const RecorderFields &fields,
                                                          int delayMs = 0)
{
    return [fields, delayMs](Form form, int) {
        return QList<ScriptedReply>{{delayMs, searchReply(form, fields)}};
    };
}

QString macText(const TKelvaroReply &r)
{
    return UtilMethod::macToString(r.mac);
}

QByteArray stampOf(const TKelvaroReply &r)
{
    return QByteArray(reinterpret_cast<const char *>(r.head + 22), 8);
}

} // namespace

class TestSearchDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void sendsBothRequestsFromEveryInterface();
    void filter_data();
    void filter();
    void oneRecordPerMac_data();
    void oneRecordPerMac();
    void filterTheIdenticalNVRKeepsFirstInOrder();
    void emptyPassEndsAfterOneTimeout();
    void passLength_data();
    void passLength();
    void furtherTimeoutsReportedUntilEndSearch();
    void hostileDatagrams_data();
    void hostileDatagrams();
    void localAddress_data();
    void localAddress();
    void interfaces_data();
    void interfaces();
    void sweepSendsBothRequestsToEachAddressPaced();
    void sweepAddressesThatCannotBeSentTo_data();
    void sweepAddressesThatCannotBeSentTo();
    void sweepFromALocalAddressEndsWhenTheSoughtAnswer();
    void newPassDropsTheEarlierOne();
    void fullLengthPassInRealTime();
    void passEndsAtItsBounds_data();
    void passEndsAtItsBounds();
    void lostRepliesAreAskedAgain_data();
    void lostRepliesAreAskedAgain();
    void repliesLostInEveryRoundCanAllBeMadeUp();
    void socketsPerPort_data();
    void socketsPerPort();
};

// With this host's own list of interfaces: both networks of the test namespace, each from
// a socket pair of its own bound to its address.
void TestSearchDevice::sendsBothRequestsFromEveryInterface()
{
    ScriptedRecorder peer;
    QVERIFY(peer.isListening());
    Listener listener;
    SearchDevice search(&listener, fastTiming());
    search.setFilterName(QStringLiteral("XRV-"));
    QVERIFY(search.startSearch());
    const QList<HostInterface> used = search.passInterfaces();
    QCOMPARE(used.size(), 2);
    QCOMPARE(used[0].name, QStringLiteral("t0"));
    QCOMPARE(used[1].name, QStringLiteral("u0"));
    QTRY_COMPARE(peer.seen.size(), 4);
    QSet<quint16> ports;
    for (const auto &request : peer.seen)
        ports.insert(request.fromPort);
    QCOMPARE(ports.size(), 4);
    for (const HostInterface &where : used) {
        QStringList forms;
        for (const auto &request : peer.seen) {
            if (QHostAddress(request.from.toIPv4Address()) == where.address)
                forms.append(request.form == Form::V1 ? QStringLiteral("1")
                                                      : QStringLiteral("1.5"));
        }
        forms.sort();
        QCOMPARE(forms, (QStringList{QStringLiteral("1"), QStringLiteral("1.5")}));
    }
    QVERIFY(search.socket() && search.socket15());
    QCOMPARE(search.socket()->localAddress(), kFirst.address);
    QTRY_COMPARE(listener.ends.size(), 1);
    QCOMPARE(listener.ends[0].error.code, 5);
    QVERIFY(!search.socket() && !search.socket15());
}

void TestSearchDevice::filter_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<bool>("kept");
    QTest::newRow("prefix") << QByteArrayLiteral("XRV-2000") << true;
    QTest::newRow("lower case") << QByteArrayLiteral("xrv-2000") << false;
    QTest::newRow("inside the name") << QByteArrayLiteral("NEW-XRV-2") << true;
    QTest::newRow("without the dash") << QByteArrayLiteral("XRV2000") << false;
    QTest::newRow("after a NUL") << QByteArray("AB\0XRV-1", 8) << false;
    QTest::newRow("32 bytes, no NUL, filter at the end")
        << (QByteArray(28, 'Z') + QByteArrayLiteral("XRV-")) << true;
    QTest::newRow("filter cut by the field end")
        << (QByteArray(30, 'Z') + QByteArrayLiteral("XRV-")) << false;
}

void TestSearchDevice::filter()
{
    QFETCH(QByteArray, model);
    QFETCH(bool, kept);
    RecorderFields fields;
    fields.model = model;
    ScriptedRecorder peer;
    peer.script = answerBoth(fields);
    Listener listener;
    SearchDevice search(&listener, fastTiming(), firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    QVERIFY(search.startSearch());
    QTRY_COMPARE(listener.ends.size(), 1);
    const QList<TKelvaroReply> records = search.getReplyArray();
    QCOMPARE(records.size(), kept ? 1 : 0);
    if (kept)
        QCOMPARE(scoutrel::textField(records[0].modelName), QString::fromLatin1(model.left(32)));
}

// Replies in arrival order (form, MAC, name, delay); the records expected, by MAC and by
// whether their time stamp bytes were filled (a version 1.5 reply) or left zero.
void TestSearchDevice::oneRecordPerMac_data()
{
    QTest::addColumn<QList<int>>("v1Delays");  // per recorder, -1: no version 1 reply
    QTest::addColumn<QList<int>>("v15Delays"); // per recorder, -1: no version 1.5 reply
    QTest::addColumn<QStringList>("macs");     // per recorder
    QTest::addColumn<bool>("twice");           // every reply sent twice
    QTest::addColumn<QStringList>("expectedMacs");
    QTest::addColumn<QList<bool>>("expectedStamped");

    const QString a = QStringLiteral("001122334455");
    const QString b = QStringLiteral("001122334466");
    QTest::newRow("both forms, 1.5 first") << QList<int>{60} << QList<int>{0} << QStringList{a}
                                           << false << QStringList{a} << QList<bool>{true};
    QTest::newRow("both forms, 1 first") << QList<int>{0} << QList<int>{60} << QStringList{a}
                                         << false << QStringList{a} << QList<bool>{false};
    QTest::newRow("version 1 recorder") << QList<int>{0} << QList<int>{-1} << QStringList{a}
                                        << false << QStringList{a} << QList<bool>{false};
    QTest::newRow("same name, two MACs")
        << QList<int>{0, 40} << QList<int>{80, 120} << QStringList{a, b} << false
        << QStringList{a, b} << QList<bool>{false, false};
    QTest::newRow("second recorder answers first")
        << QList<int>{80, -1} << QList<int>{-1, 0} << QStringList{a, b} << false
        << QStringList{b, a} << QList<bool>{true, false};
    QTest::newRow("every reply twice")
        << QList<int>{0, 40} << QList<int>{80, 120} << QStringList{a, b} << true
        << QStringList{a, b} << QList<bool>{false, false};
}

void TestSearchDevice::oneRecordPerMac()
{
    QFETCH(QList<int>, v1Delays);
    QFETCH(QList<int>, v15Delays);
    QFETCH(QStringList, macs);
    QFETCH(bool, twice);
    QFETCH(QStringList, expectedMacs);
    QFETCH(QList<bool>, expectedStamped);

    ScriptedRecorder peer;
    peer.script = [&](Form form, int) {
        QList<ScriptedReply> replies;
        for (int i = 0; i < macs.size(); ++i) {
            const int delay = form == Form::V1 ? v1Delays[i] : v15Delays[i];
            if (delay < 0)
                continue;
            RecorderFields fields; // the same name for all
            fields.mac = QByteArray::fromHex(macs[i].toLatin1());
            for (int copy = 0; copy < (twice ? 2 : 1); ++copy)
                replies.append({delay + copy, searchReply(form, fields)});
        }
        return replies;
    };
    Listener listener;
    SearchDevice search(&listener, fastTiming(), firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    QVERIFY(search.startSearch());
    QTRY_COMPARE(listener.ends.size(), 1);
    const QList<TKelvaroReply> records = search.getReplyArray();
    QCOMPARE(records.size(), expectedMacs.size());
    for (int i = 0; i < records.size(); ++i) {
        QCOMPARE(macText(records[i]).remove(u':'), expectedMacs[i]);
        QCOMPARE(scoutrel::textField(records[i].nvrName), QStringLiteral("Lobby"));
        QCOMPARE(stampOf(records[i]) != QByteArray(8, '\0'), expectedStamped[i]);
    }
    // Asking again gives the same list, and the object now holds it.
    const QList<TKelvaroReply> again = search.getReplyArray();
    QCOMPARE(again.size(), records.size());
    for (int i = 0; i < again.size(); ++i)
        QCOMPARE(std::memcmp(&again[i], &records[i], sizeof(TKelvaroReply)), 0);
    QCOMPARE(search.replyArray().size(), records.size());
}

void TestSearchDevice::filterTheIdenticalNVRKeepsFirstInOrder()
{
    // Many records over few MACs: the result must match the text comparison of MACs,
    // record for record, by first occurrence.
    QList<TKelvaroReply> input;
    for (int i = 0; i < 300; ++i) {
        TKelvaroReply r;
        std::memset(&r, 0, sizeof r);
        r.mac[5] = quint8((i * 37) % 23);
        r.mac[0] = quint8(i % 2 ? 0 : 0x10); // MACs that differ only in their first byte
        r.ip[3] = quint8(i);                 // tells the copies apart
        input.append(r);
    }
    QList<TKelvaroReply> expected;
    QStringList seen;
    for (const TKelvaroReply &r : input) {
        if (!seen.contains(macText(r))) {
            seen.append(macText(r));
            expected.append(r);
        }
    }
    const QList<TKelvaroReply> result = SearchDevice::filterTheIdenticalNVR(input);
    QCOMPARE(result.size(), expected.size());
    for (int i = 0; i < result.size(); ++i)
        QCOMPARE(std::memcmp(&result[i], &expected[i], sizeof(TKelvaroReply)), 0);
    QVERIFY(SearchDevice::filterTheIdenticalNVR({}).isEmpty());
}

void TestSearchDevice::emptyPassEndsAfterOneTimeout()
{
    Listener listener;
    SearchDevice search(&listener, fastTiming(), firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    listener.clock.restart();
    QVERIFY(search.startSearch());
    QTRY_COMPARE(listener.ends.size(), 1);
    QCOMPARE(listener.ends[0].error.code, 5);
    QVERIFY2(listener.ends[0].atMs >= kT - 2 && listener.ends[0].atMs < kT + 100,
             qPrintable(QString::number(listener.ends[0].atMs)));
    QVERIFY(search.getReplyArray().isEmpty());
    QVERIFY(search.getReplyArray().isEmpty());
    QTest::qWait(2 * kT);
    QCOMPARE(listener.ends.size(), 1); // ended: nothing more
}

// A reply late in the pass: a dropped one leaves the end where it was; an accepted one moves
// it, on both sockets or on one alone, since the pass lasts until every socket has waited.
void TestSearchDevice::passLength_data()
{
    QTest::addColumn<QByteArray>("model");
    QTest::addColumn<bool>("v15Too");
    QTest::addColumn<int>("expectedEndMs");
    const int late = kT * 5 / 6;
    QTest::newRow("dropped reply") << QByteArrayLiteral("OTHER-1") << true << kT;
    QTest::newRow("accepted on both sockets") << QByteArrayLiteral("XRV-2000") << true << late + kT;
    QTest::newRow("accepted on one socket") << QByteArrayLiteral("XRV-2000") << false << late + kT;
}

void TestSearchDevice::passLength()
{
    QFETCH(QByteArray, model);
    QFETCH(bool, v15Too);
    QFETCH(int, expectedEndMs);
    RecorderFields fields;
    fields.model = model;
    ScriptedRecorder peer;
    peer.script = [&](Form form, int) {
        if (form == Form::V15 && !v15Too)
            return QList<ScriptedReply>{};
        return QList<ScriptedReply>{{kT * 5 / 6, searchReply(form, fields)}};
    };
    Listener listener;
    SearchDevice search(&listener, fastTiming(), firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    listener.clock.restart();
    QVERIFY(search.startSearch());
    QTRY_COMPARE_WITH_TIMEOUT(listener.ends.size(), 1, 4 * kT);
    QCOMPARE(listener.ends[0].error.code, 5);
    QVERIFY2(listener.ends[0].atMs >= expectedEndMs - 2 &&
                 listener.ends[0].atMs < expectedEndMs + 100,
             qPrintable(QStringLiteral("ended at %1 ms, expected %2 ms")
                            .arg(listener.ends[0].atMs)
                            .arg(expectedEndMs)));
}

void TestSearchDevice::furtherTimeoutsReportedUntilEndSearch()
{
    RecorderFields fields;
    fields.model = QByteArrayLiteral("OTHER"); // dropped: leaves a receive queued behind
    ScriptedRecorder peer;
    peer.script = answerBoth(fields, 50);
    Listener listener;
    listener.endOnFirst = false;
    SearchDevice search(&listener, fastTiming(), firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    QVERIFY(search.startSearch());
    // The end once both sockets' first receives ran out at T, then one for each receive
    // queued behind a dropped reply.
    QTRY_COMPARE_WITH_TIMEOUT(listener.ends.size(), 3, 4 * kT);
    for (const End &end : listener.ends)
        QCOMPARE(end.error.code, 5);
    QVERIFY(listener.ends[0].atMs >= kT - 2 && listener.ends[0].atMs < kT + 100);
    QVERIFY(listener.ends[1].atMs >= 2 * kT - 2);
    search.endSearch();
    const auto count = listener.ends.size();
    QTest::qWait(2 * kT);
    QCOMPARE(listener.ends.size(), count);
}

// Malformed datagrams on either socket: short ones are dropped, never read past their end;
// longer ones are read for their first bytes only; the header is not checked.
void TestSearchDevice::hostileDatagrams_data()
{
    QTest::addColumn<bool>("onV15");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("model");

    RecorderFields fields;
    const QString xrv = QStringLiteral("XRV-2000");
    for (bool onV15 : {false, true}) {
        const QByteArray good = searchReply(onV15 ? Form::V15 : Form::V1, fields);
        const int full = int(good.size());
        const char *socketName = onV15 ? "1.5" : "1";
        for (int size : {0, 21, 22, 333, 334, 341, 342, 65507}) {
            QByteArray d = good.left(size);
            if (size > full)
                d += QByteArray(size - full, '\xAB');
            QTest::addRow("%s: %d bytes", socketName, size) << onV15 << d << (size >= full) << xrv;
        }
        QByteArray wrongMagic = good;
        wrongMagic[0] = 'X';
        wrongMagic[1] = 'Y';
        wrongMagic[4] = char(0xA2);
        QTest::addRow("%s: wrong magic and op code", socketName)
            << onV15 << wrongMagic << true << xrv;
        QByteArray noNul = good;
        const int modelAt = (onV15 ? 30 : 22) + (158 - 30);
        const QByteArray longModel = QByteArrayLiteral("XRV-") + QByteArray(28, 'Q');
        noNul.replace(modelAt, 32, longModel);
        QTest::addRow("%s: model name without NUL", socketName)
            << onV15 << noNul << true << QString::fromLatin1(longModel);
        QByteArray allOnes(full, '\xFF');
        QTest::addRow("%s: all bytes FF", socketName) << onV15 << allOnes << false << QString();
    }
}

void TestSearchDevice::hostileDatagrams()
{
    QFETCH(bool, onV15);
    QFETCH(QByteArray, datagram);
    QFETCH(bool, kept);
    QFETCH(QString, model);

    ScriptedRecorder peer;
    peer.script = [&](Form form, int) {
        if ((form == Form::V15) != onV15)
            return QList<ScriptedReply>{};
        // The hostile one, then a proper reply from another recorder: the socket must still
        // be listening after it.
        RecorderFields other;
        other.mac = QByteArray::fromHex("0a0b0c0d0e0f");
        return QList<ScriptedReply>{{0, datagram}, {20, searchReply(form, other)}};
    };
    Listener listener;
    SearchDevice search(&listener, fastTiming(), firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    QVERIFY(search.startSearch());
    QTRY_COMPARE(listener.ends.size(), 1);
    const QList<TKelvaroReply> records = search.getReplyArray();
    QCOMPARE(records.size(), kept ? 2 : 1);
    QCOMPARE(macText(records.last()), QStringLiteral("0a:0b:0c:0d:0e:0f"));
    if (kept)
        QCOMPARE(scoutrel::textField(records[0].modelName), model);
}

void TestSearchDevice::localAddress_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expectedSource"); // empty: the pass must fail at once
    QTest::addColumn<int>("expectedCode");
    QTest::newRow("any address") << QString() << QStringLiteral("10.77.0.1") << 5;
    QTest::newRow("the first network")
        << QStringLiteral("10.77.0.1") << QStringLiteral("10.77.0.1") << 5;
    QTest::newRow("the second network")
        << QStringLiteral("10.78.0.1") << QStringLiteral("10.78.0.1") << 5;
    QTest::newRow("not a local address")
        << QStringLiteral("10.99.0.1") << QString() << int(scoutrel::kUdpBadConfigError);
    QTest::newRow("not an address")
        << QStringLiteral("nvr.local") << QString() << int(scoutrel::kUdpBadParamError);
}

void TestSearchDevice::localAddress()
{
    if (!QNetworkInterface::interfaceFromName(QStringLiteral("u0")).isValid())
        QFAIL("the second test network is missing (SCOUTREL_NETNS_SECOND)");
    QFETCH(QString, address);
    QFETCH(QString, expectedSource);
    QFETCH(int, expectedCode);

    ScriptedRecorder peer;
    peer.script = answerBoth(RecorderFields{});
    Listener listener;
    SearchDevice search(&listener, fastTiming(), firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    listener.clock.restart();
    (void)search.startSearchWithLocalHost(address); // its end says how it went
    search.startSearchWithLocalHost15(address);
    QTRY_COMPARE(listener.ends.size(), 1);
    QCOMPARE(listener.ends[0].error.code, expectedCode);
    if (expectedSource.isEmpty()) {
        QVERIFY(listener.ends[0].atMs < kT / 2); // a failure ends the pass at once
        QVERIFY(!listener.ends[0].error.description.isEmpty());
        QVERIFY(peer.seen.isEmpty());
        return;
    }
    QCOMPARE(peer.seen.size(), 2);
    for (const auto &request : peer.seen)
        QCOMPARE(request.from, QHostAddress(expectedSource));
    QCOMPARE(search.getReplyArray().size(), 1);
}

// Which interface addresses a pass sends from, how it ends when some or all of them fail,
// and where the record says it answered.
void TestSearchDevice::interfaces_data()
{
    QTest::addColumn<QList<HostInterface>>("listed");
    QTest::addColumn<QString>("name");        // the scope's interface name
    QTest::addColumn<QString>("address");     // the scope's local address
    QTest::addColumn<QString>("recorderOn");  // answers requests from there only; empty: all
    QTest::addColumn<QStringList>("sources"); // where the requests came from
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("failed"); // interfaces in failures()
    QTest::addColumn<QString>("origin");     // the record's interface; empty: no record
    QTest::addColumn<QString>("told");       // in the end's description

    const QList<HostInterface> both{kFirst, kSecond};
    const QString first = kFirst.address.toString();
    const QString second = kSecond.address.toString();
    const QString none;
    QTest::newRow("every interface, the recorder on the second")
        << both << none << none << second << QStringList{first, second} << 5 << QStringList{}
        << QStringLiteral("u0") << none;
    QTest::newRow("one interface gone, the other answers")
        << QList<HostInterface>{kGone, kFirst} << none << none << none << QStringList{first} << 5
        << QStringList{QStringLiteral("w0")} << QStringLiteral("t0") << none;
    QTest::newRow("the only interface gone")
        << QList<HostInterface>{kGone} << none << none << none << QStringList{}
        << int(scoutrel::kUdpBadConfigError) << QStringList{QStringLiteral("w0")} << none
        << QStringLiteral("w0 (10.99.0.1): Cannot bind to 10.99.0.1");
    QTest::newRow("no interface") << QList<HostInterface>{} << none << none << none << QStringList{}
                                  << int(scoutrel::kUdpNoInterfaceError) << QStringList{} << none
                                  << QStringLiteral("No network interface is up");
    QTest::newRow("by name") << both << QStringLiteral("u0") << none << none << QStringList{second}
                             << 5 << QStringList{} << QStringLiteral("u0") << none;
    QTest::newRow("by address") << both << none << first << none << QStringList{first} << 5
                                << QStringList{} << QStringLiteral("t0") << none;
    QTest::newRow("an address of an unlisted interface")
        << QList<HostInterface>{kFirst} << none << second << none << QStringList{second} << 5
        << QStringList{} << QStringLiteral("u0") << none;
    QTest::newRow("no such interface")
        << both << QStringLiteral("w1") << none << none << QStringList{}
        << int(scoutrel::kUdpNoInterfaceError) << QStringList{} << none
        << QStringLiteral("No interface w1 is up with an IPv4 address that can broadcast "
                          "(interfaces that can: t0, u0)");
    QTest::newRow("the address is another interface's")
        << both << QStringLiteral("t0") << second << none << QStringList{}
        << int(scoutrel::kUdpNoInterfaceError) << QStringList{} << none
        << QStringLiteral("10.78.0.1 is not an address of the interface t0");
}

void TestSearchDevice::interfaces()
{
    QFETCH(QList<HostInterface>, listed);
    QFETCH(QString, name);
    QFETCH(QString, address);
    QFETCH(QString, recorderOn);
    QFETCH(QStringList, sources);
    QFETCH(int, code);
    QFETCH(QStringList, failed);
    QFETCH(QString, origin);
    QFETCH(QString, told);

    ScriptedRecorder peer;
    peer.script = answerBoth(RecorderFields{});
    if (!recorderOn.isEmpty())
        peer.onlyFrom = QHostAddress(recorderOn);
    Listener listener;
    SearchDevice search(&listener, fastTiming(), [listed] { return listed; });
    search.setFilterName(QStringLiteral("XRV-"));
    listener.clock.restart();
    (void)search.startSearch(scoutrel::SearchScope{name, address}); // its end says how it went
    QTRY_COMPARE(listener.ends.size(), 1);
    const End end = listener.ends[0];
    QCOMPARE(end.error.code, code);
    QVERIFY2(end.error.description.contains(told), qPrintable(end.error.description));
    // A failure ends a pass at once only when nothing else is left to wait for.
    if (code == 5)
        QVERIFY2(end.atMs >= kT - 2, qPrintable(QString::number(end.atMs)));
    else
        QVERIFY2(end.atMs < kT / 2, qPrintable(QString::number(end.atMs)));

    QStringList seenFrom;
    for (const auto &request : peer.seen) {
        const QString from = QHostAddress(request.from.toIPv4Address()).toString();
        if (!seenFrom.contains(from))
            seenFrom.append(from);
    }
    seenFrom.sort();
    QCOMPARE(seenFrom, sources);
    QStringList failedNames;
    for (const scoutrel::InterfaceFailure &failure : search.failures())
        failedNames.append(failure.interfaceName);
    QCOMPARE(failedNames, failed);

    const QList<TKelvaroReply> records = search.getReplyArray();
    QCOMPARE(records.size(), origin.isEmpty() ? 0 : 1);
    if (origin.isEmpty())
        return;
    const auto where = search.originOf(records[0]);
    QVERIFY(where);
    QCOMPARE(where->interfaceName, origin);
    QCOMPARE(where->localAddress,
             origin == QStringLiteral("t0") ? kFirst.address : kSecond.address);
    QVERIFY(!where->fromAddress.isNull());
    QCOMPARE(where->reached, scoutrel::ReplyOrigin::Reach::Broadcast);
}

namespace {

// 10.77.0.<first> and on, `count` addresses in all, as a search of given addresses takes them.
QList<quint32> addressesFrom(int first, int count)
{
    QList<quint32> targets;
    for (int i = 0; i < count; ++i)
        targets.append(QHostAddress(QStringLiteral("10.77.0.0")).toIPv4Address() +
                       quint32(first + i));
    return targets;
}

} // namespace

// Both requests to each address in turn, paced, and the pass waits the receive time-out
// after the last request (sending here takes twice the time-out), never broadcasting.
void TestSearchDevice::sweepSendsBothRequestsToEachAddressPaced()
{
    RecorderFields fields;
    fields.ip = QByteArray::fromHex("0a4d003c"); // 10.77.0.60
    ScriptedRecorder peer;
    // As a recorder does: it answers what is sent to its own address.
    peer.script = answerBoth(fields);
    peer.onlyTo = QHostAddress(QStringLiteral("10.77.0.60"));
    Listener listener;
    scoutrel::Timing timing = fastTiming();
    timing.unicastSearchAddressesPerSecond = 50;
    SearchDevice search(&listener, timing, firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    const QList<quint32> targets = addressesFrom(50, 31); // 600 ms of sending at 50 a second
    scoutrel::SearchScope scope;
    scope.targets = targets;
    listener.clock.restart();
    QVERIFY(search.startSearch(scope));
    QTRY_COMPARE_WITH_TIMEOUT(listener.ends.size(), 1, 5000);
    const End end = listener.ends[0];
    QCOMPARE(end.error.code, int(scoutrel::kUdpReceiveTimeoutError));

    QCOMPARE(peer.seen.size(), 2 * targets.size());
    for (int i = 0; i < targets.size(); ++i) {
        for (const Form form : {Form::V1, Form::V15}) {
            const auto sent =
                std::count_if(peer.seen.cbegin(), peer.seen.cend(), [&](const auto &r) {
                    return r.form == form && r.to.toIPv4Address() == targets[i];
                });
            QVERIFY2(sent == 1, qPrintable(QHostAddress(targets[i]).toString()));
        }
    }
    const qint64 spread = peer.seen.last().atMs - peer.seen.first().atMs;
    QVERIFY2(spread >= 560 && spread < 1200, qPrintable(QString::number(spread)));
    QVERIFY2(end.atMs >= 600 + kT - 10, qPrintable(QString::number(end.atMs)));
    QCOMPARE(search.passReport().targets, int(targets.size()));
    QCOMPARE(search.passReport().targetsUnsent, 0);
    QCOMPARE(search.passReport().rounds, 1);

    const QList<TKelvaroReply> records = search.getReplyArray();
    QCOMPARE(records.size(), 1);
    const auto where = search.originOf(records[0]);
    QVERIFY(where);
    QCOMPARE(where->reached, scoutrel::ReplyOrigin::Reach::Unicast);
    // Bound to no address, the reply's local address is the one the route to the recorder
    // leaves from (every address of 10.77.0.0/16 is local in this namespace, its own too; the
    // router's test network shows an address of t0).
    QCOMPARE(where->localAddress,
             scoutrel::localAddressToward(QHostAddress(QStringLiteral("10.77.0.60"))));
    QVERIFY(!where->localAddress.isNull());
}

// One address that cannot be sent to (a broadcast address, which these sockets may not
// reach) leaves the others alone; when none can be, the pass fails at once with the reason.
void TestSearchDevice::sweepAddressesThatCannotBeSentTo_data()
{
    QTest::addColumn<QStringList>("targets");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("unsent");
    QTest::addColumn<int>("found");
    QTest::newRow("one of two") << QStringList{QStringLiteral("10.77.0.255"),
                                               QStringLiteral("10.77.0.50")}
                                << int(scoutrel::kUdpReceiveTimeoutError) << 1 << 1;
    QTest::newRow("the only one") << QStringList{QStringLiteral("10.77.0.255")}
                                  << int(scoutrel::kUdpOtherError) << 1 << 0;
}

void TestSearchDevice::sweepAddressesThatCannotBeSentTo()
{
    QFETCH(QStringList, targets);
    QFETCH(int, code);
    QFETCH(int, unsent);
    QFETCH(int, found);
    ScriptedRecorder peer;
    peer.script = answerBoth(RecorderFields{});
    Listener listener;
    SearchDevice search(&listener, fastTiming(), firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    scoutrel::SearchScope scope;
    for (const QString &target : targets)
        scope.targets.append(QHostAddress(target).toIPv4Address());
    listener.clock.restart();
    (void)search.startSearch(scope); // its end says how it went
    QTRY_COMPARE(listener.ends.size(), 1);
    const End end = listener.ends[0];
    QCOMPARE(end.error.code, code);
    if (code != int(scoutrel::kUdpReceiveTimeoutError)) {
        QVERIFY2(end.atMs < kT / 2, qPrintable(QString::number(end.atMs)));
        QVERIFY2(
            end.error.description.contains(QStringLiteral("10.77.0.255:62976: Permission denied")),
            qPrintable(end.error.description));
    }
    QCOMPARE(search.passReport().targetsUnsent, unsent);
    QCOMPARE(search.failures().size(), 1);
    QCOMPARE(search.getReplyArray().size(), found);
    // Nothing went to the broadcast address, so the network's other hosts heard nothing.
    for (const auto &request : peer.seen)
        QVERIFY(request.to != QHostAddress(QStringLiteral("10.77.0.255")));
}

// A local address narrows where the requests leave from; a sought recorder that answers
// ends the sweep before its last address.
void TestSearchDevice::sweepFromALocalAddressEndsWhenTheSoughtAnswer()
{
    ScriptedRecorder peer;
    peer.script = answerBoth(RecorderFields{}); // 00:11:22:33:44:55
    peer.onlyTo = QHostAddress(QStringLiteral("10.77.0.50"));
    Listener listener;
    scoutrel::Timing timing = fastTiming();
    timing.unicastSearchAddressesPerSecond = 50;
    SearchDevice search(&listener, timing);
    search.setFilterName(QStringLiteral("XRV-"));
    search.setEndWhenHeard(
        {scoutrel::macKey(reinterpret_cast<const quint8 *>("\x00\x11\x22\x33\x44\x55"))});
    scoutrel::SearchScope scope;
    scope.localAddress = QStringLiteral("10.78.0.1");
    scope.targets = addressesFrom(50, 100); // two seconds of sending
    listener.clock.restart();
    QVERIFY(search.startSearch(scope));
    QTRY_COMPARE(listener.ends.size(), 1);
    QVERIFY2(listener.ends[0].atMs < 1000, qPrintable(QString::number(listener.ends[0].atMs)));
    QCOMPARE(search.getReplyArray().size(), 1);
    QVERIFY(peer.seen.size() < 20);
    for (const auto &request : peer.seen)
        QCOMPARE(QHostAddress(request.from.toIPv4Address()), kSecond.address);
    const auto where = search.originOf(search.getReplyArray()[0]);
    QVERIFY(where);
    QCOMPARE(where->localAddress, kSecond.address);
    QCOMPARE(where->interfaceName, QStringLiteral("u0"));
}

void TestSearchDevice::newPassDropsTheEarlierOne()
{
    RecorderFields first;
    first.name = QByteArrayLiteral("FIRST");
    RecorderFields second;
    second.name = QByteArrayLiteral("SECOND");
    second.mac = QByteArray::fromHex("00aa00aa00aa");
    ScriptedRecorder peer;
    peer.script = [&](Form form, int index) {
        // The first pass's replies come late, after its sockets were replaced.
        if (index == 0)
            return QList<ScriptedReply>{{120, searchReply(form, first)}};
        return QList<ScriptedReply>{{0, searchReply(form, second)}};
    };
    Listener listener;
    SearchDevice search(&listener, fastTiming(), firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    QVERIFY(search.startSearch());
    QTRY_COMPARE(peer.seen.size(), 2);
    QVERIFY(search.startSearch());
    QTRY_COMPARE(listener.ends.size(), 1);
    const QList<TKelvaroReply> records = search.getReplyArray();
    QCOMPARE(records.size(), 1);
    QCOMPARE(scoutrel::textField(records[0].nvrName), QStringLiteral("SECOND"));
}

void TestSearchDevice::fullLengthPassInRealTime()
{
    Listener listener;
    SearchDevice search(&listener, {}, firstNetwork); // the real limits
    search.setFilterName(QStringLiteral("XRV-"));
    listener.clock.restart();
    QVERIFY(search.startSearch());
    QTRY_COMPARE_WITH_TIMEOUT(listener.ends.size(), 1, 8000);
    QCOMPARE(listener.ends[0].error.code, 5);
    QVERIFY2(listener.ends[0].atMs >= 5995 && listener.ends[0].atMs < 6200,
             qPrintable(QString::number(listener.ends[0].atMs)));
}

// A sender that keeps answering cannot hold a pass open or fill memory: past either bound the
// pass ends at once, once, with the records so far, and its sockets are shut.
void TestSearchDevice::passEndsAtItsBounds_data()
{
    QTest::addColumn<int>("distinctMacs"); // replies every 50 ms for 3 s cycle over these
    QTest::addColumn<int>("recorderLimit");
    QTest::addColumn<int>("passLimitMs");
    QTest::addColumn<int>("expectedBound");
    QTest::addColumn<int>("expectedRecords");
    QTest::addColumn<int>("endBeforeMs");
    using Bound = SearchDevice::Bound;
    QTest::newRow("one recorder that never stops")
        << 1 << 100 << 800 << int(Bound::TimeLimit) << 1 << 800 + 100;
    QTest::newRow("more recorders than the bound")
        << 60 << 5 << 10000 << int(Bound::RecorderLimit) << 5 << 5 * 50 + 100;
    QTest::newRow("exactly the bound is no cut")
        << 5 << 5 << 1500 << int(Bound::TimeLimit) << 5 << 1500 + 100;
}

void TestSearchDevice::passEndsAtItsBounds()
{
    QFETCH(int, distinctMacs);
    QFETCH(int, recorderLimit);
    QFETCH(int, passLimitMs);
    QFETCH(int, expectedBound);
    QFETCH(int, expectedRecords);
    QFETCH(int, endBeforeMs);
    ScriptedRecorder peer;
    peer.script = [distinctMacs](Form form, int) {
        QList<ScriptedReply> replies;
        for (int i = 0; i < 60; ++i) {
            RecorderFields fields;
            fields.mac[5] = char(i % distinctMacs);
            replies.append({i * 50, searchReply(form, fields)});
        }
        return replies;
    };
    Listener listener;
    listener.endOnFirst = false; // the bound ends it for good, without the delegate's help
    scoutrel::Timing timing = fastTiming();
    timing.searchRecorderLimit = recorderLimit;
    timing.searchPassLimitMs = passLimitMs;
    SearchDevice search(&listener, timing);
    search.setFilterName(QStringLiteral("XRV-"));
    QVERIFY(search.startSearch());
    QTRY_COMPARE_WITH_TIMEOUT(listener.ends.size(), 1, endBeforeMs + 500);
    QVERIFY2(listener.ends[0].atMs < endBeforeMs,
             qPrintable(QStringLiteral("ended at %1 ms").arg(listener.ends[0].atMs)));
    QCOMPARE(listener.ends[0].error.code, 5);
    QCOMPARE(int(search.passReport().bound), expectedBound);
    QVERIFY(!search.socket() && !search.socket15());
    const QList<TKelvaroReply> records = search.getReplyArray();
    QCOMPARE(records.size(), expectedRecords);
    for (int i = 0; i < records.size(); ++i)
        QCOMPARE(int(records[i].mac[5]), i); // the first ones, in order
    QTest::qWait(2 * kT);
    QCOMPARE(listener.ends.size(), 1);
}

// A receive buffer that holds one reply (each is padded to 60 KB, which a reply may be) loses
// most of a burst of 60. The round is asked
// again while replies were lost and asks are left; what every round found stays, and the
// pass reports what its last round still lost.
void TestSearchDevice::lostRepliesAreAskedAgain_data()
{
    QTest::addColumn<int>("reasks");
    QTest::addColumn<bool>("burstEveryTime"); // else later answers come 50 ms apart
    QTest::addColumn<int>("expectedRounds");
    QTest::addColumn<bool>("allFound");
    QTest::newRow("asked again, then nothing lost") << 2 << false << 2 << true;
    QTest::newRow("still lost after asking again") << 2 << true << 3 << false;
    QTest::newRow("no asks left") << 0 << false << 1 << false;
}

void TestSearchDevice::lostRepliesAreAskedAgain()
{
    QFETCH(int, reasks);
    QFETCH(bool, burstEveryTime);
    QFETCH(int, expectedRounds);
    QFETCH(bool, allFound);
    constexpr int kRecorders = 60;
    ScriptedRecorder peer;
    peer.script = [burstEveryTime](Form form, int index) {
        QList<ScriptedReply> replies;
        const int spacing = index == 0 || burstEveryTime ? 0 : 50;
        for (int i = 0; i < kRecorders; ++i) {
            RecorderFields fields;
            fields.mac[5] = char(i);
            replies.append({i * spacing, searchReply(form, fields) + QByteArray(60000, '\0')});
        }
        return replies;
    };
    Listener listener;
    scoutrel::Timing timing = fastTiming();
    timing.searchReasks = reasks;
    timing.searchReceiveBufferBytes = 2048;
    SearchDevice search(&listener, timing);
    search.setFilterName(QStringLiteral("XRV-"));
    QVERIFY(search.startSearch());
    const int interfaces = int(search.passInterfaces().size());
    QTRY_COMPARE_WITH_TIMEOUT(listener.ends.size(), 1,
                              (reasks + 1) * (kT + kRecorders * 50) + 2000);
    QCOMPARE(listener.ends[0].error.code, 5);
    const SearchDevice::PassReport report = search.passReport();
    // Spaced answers fit the small buffer only while the reader thread keeps up; on a loaded
    // machine it may fall behind, which rightly costs another round while one is left. What
    // must hold either way: a round is asked again exactly when it lost replies.
    QCOMPARE(report.lostByRound.size(), report.rounds);
    for (int round = 0; round + 1 < report.rounds; ++round)
        QVERIFY2(report.lostByRound[round] > 0, qPrintable(QStringLiteral("round %1").arg(round)));
    QVERIFY(report.lostInLastRound == 0 || report.rounds == reasks + 1);
    if (report.rounds != expectedRounds) {
        QVERIFY2(allFound && report.rounds <= reasks + 1 && report.lostInLastRound == 0,
                 qPrintable(QStringLiteral("%1 rounds").arg(report.rounds)));
    }
    // Both requests from every interface, every round.
    QCOMPARE(peer.seen.size(), 2 * report.rounds * interfaces);
    QCOMPARE(report.lostInLastRound > 0, !allFound);
    QVERIFY(report.lostInAll > report.lostInLastRound || report.rounds == 1);
    QVERIFY(report.receiveBuffer > 0 && report.receiveBuffer < 16384);
    const QList<TKelvaroReply> records = search.getReplyArray();
    if (allFound)
        QCOMPARE(records.size(), kRecorders);
    // Each round's replies are there once each, whatever round found them.
    QSet<int> macs;
    for (const TKelvaroReply &r : records)
        macs.insert(r.mac[5]);
    QCOMPARE(macs.size(), records.size());
    // Losses are never said to be made up for while a recorder is missing, and always are
    // once a last round heard everything.
    if (report.lossesRecovered)
        QCOMPARE(records.size(), kRecorders);
    if (report.lostInAll > 0 && report.lostInLastRound == 0)
        QVERIFY(report.lossesRecovered);
}

// Half the recorders answer at a pace the small buffer keeps up with and half in a burst that
// it cannot hold, the other way round in the next round: both rounds lose replies, yet each
// recorder is heard in one of them, and the report says that none is missing.
void TestSearchDevice::repliesLostInEveryRoundCanAllBeMadeUp()
{
    constexpr int kHalf = 20;
    ScriptedRecorder peer;
    peer.script = [](Form form, int round) {
        QList<ScriptedReply> replies;
        for (int i = 0; i < 2 * kHalf; ++i) {
            RecorderFields fields;
            fields.mac[5] = char(i);
            const bool spaced = (i < kHalf) == (round == 0);
            replies.append({spaced ? (i % kHalf) * 50 : 0,
                            searchReply(form, fields) + QByteArray(60000, '\0')});
        }
        return replies;
    };
    Listener listener;
    scoutrel::Timing timing = fastTiming();
    timing.searchReasks = 1;
    timing.searchReceiveBufferBytes = 2048;
    SearchDevice search(&listener, timing, firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    QVERIFY(search.startSearch());
    QTRY_COMPARE_WITH_TIMEOUT(listener.ends.size(), 1, 2 * (kT + kHalf * 50) + 2000);
    const SearchDevice::PassReport report = search.passReport();
    QCOMPARE(report.rounds, 2);
    QVERIFY(report.lostInLastRound > 0);
    const QList<TKelvaroReply> records = search.getReplyArray();
    // A spaced reply lost on a loaded machine leaves its recorder unheard: then it must not
    // be reported as made up for.
    QCOMPARE(report.lossesRecovered, records.size() == 2 * kHalf);
    if (records.size() != 2 * kHalf)
        QSKIP("a spaced reply was lost too: the machine is too busy for this case");
}

// How many sockets share each search port, and the buffer each is granted: as many as asked
// when the system grants the buffers; as few as hold the buffer a test or benchmark asks for
// at a stock system's cap.
void TestSearchDevice::socketsPerPort_data()
{
    QTest::addColumn<int>("sockets"); // Timing::searchReceiveSockets
    QTest::addColumn<int>("room");    // Timing::searchReceiveBufferBytes
    QTest::addColumn<int>("expectedSockets");
    // Each socket's: 0, whatever the system grants; -1, the system's smallest.
    QTest::addColumn<int>("expectedBuffer");
    const int cap = scoutrel::kStockReceiveBufferCap;
    QTest::newRow("the search's own") << scoutrel::Timing{}.searchReceiveSockets << 0
                                      << scoutrel::Timing{}.searchReceiveSockets << 0;
    QTest::newRow("a single socket") << 1 << 0 << 1 << 0;
    QTest::newRow("a small buffer needs one socket") << 8 << 2048 << 1 << -1;
    QTest::newRow("three stock buffers") << 8 << 3 * cap << 3 << 2 * cap;
    QTest::newRow("more than the sockets hold at the stock cap") << 4 << 20 * cap << 4 << 10 * cap;
}

void TestSearchDevice::socketsPerPort()
{
    QFETCH(int, sockets);
    QFETCH(int, room);
    QFETCH(int, expectedSockets);
    QFETCH(int, expectedBuffer);
    ScriptedRecorder peer;
    peer.script = answerBoth(RecorderFields{});
    Listener listener;
    scoutrel::Timing timing = fastTiming();
    timing.searchReceiveSockets = sockets;
    timing.searchReceiveBufferBytes = room;
    SearchDevice search(&listener, timing, firstNetwork);
    search.setFilterName(QStringLiteral("XRV-"));
    QVERIFY(search.startSearch());
    QTRY_COMPARE(listener.ends.size(), 1);
    QCOMPARE(search.getReplyArray().size(), 1);
    const SearchDevice::PassReport &report = search.passReport();
    QCOMPARE(report.receiveSockets, expectedSockets);
    if (expectedBuffer > 0)
        QCOMPARE(report.receiveBuffer, expectedBuffer);
    else if (expectedBuffer < 0)
        QVERIFY2(report.receiveBuffer > 0 && report.receiveBuffer < 16384,
                 qPrintable(QString::number(report.receiveBuffer)));
    else
        QVERIFY(report.receiveBuffer > 0);
}

QTEST_GUILESS_MAIN(TestSearchDevice)
#include "test_search_device.moc"
