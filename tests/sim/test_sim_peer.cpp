// The simulator process answering real datagrams in the test network namespace, checked byte
// for byte against the wire tables with a plain UDP socket.
#include "sim/SimPeer.h"
#include "sim/SimTestFrames.h"
#include "support/NetnsGuard.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>
#include <tuple>

using namespace scoutrel::simtest;

namespace {

// These must match the "mac" strings in kRecorders, since the tests pick replies and address
// requests by these bytes.
const QByteArray kMacV1 = hex("001122334455");
const QByteArray kMacV15 = hex("001122334466");
const QByteArray kMacDhcp = hex("001122334477");

// The three recorders differ on purpose. Lobby speaks version 1 and has no password, Warehouse
// speaks 1.5 with password 1234, and Office holds the first address of its own pool and leaves out
// netmask, gateway and port, so its reply shows the defaults. Changing a value here means changing
// bodyOfLobby, bodyOfWarehouse or the expected headers too.
const QByteArray kRecorders = R"({"recorders": [
  {"name": "Lobby", "model": "XRV-2000", "mac": "00:11:22:33:44:55", "ip": "10.77.0.50",
   "netmask": "255.255.255.0", "gateway": "10.77.0.1", "httpPort": 80, "version": "1",
   "infoText1": "one", "infoBytes2": "b1b2b3b4", "infoByte2": 9, "extraAddr1": "1.2.3.4"},
  {"name": "Warehouse", "model": "XRV-4000", "mac": "00:11:22:33:44:66", "ip": "10.77.0.51",
   "netmask": "255.255.0.0", "gateway": "10.77.0.254", "httpPort": 8080, "version": "1.5",
   "password": "1234", "infoText4": "CH16", "infoByte3": 3},
  {"name": "Office", "model": "XRV-2000", "mac": "00:11:22:33:44:77", "ip": "10.77.0.200",
   "dhcp": 1, "version": "1", "dhcpPool": ["10.77.0.200", "10.77.0.201"]}
]})";

// Pads with zero bytes up to width. Text already that long comes back unpadded and uncut, so the
// caller must pass text that fits.
QByteArray fixedText(const char *text, int width)
{
    const QByteArray t(text);
    return t + QByteArray(width - t.size(), '\0');
}

// The 312-byte body written field by field at its record offset less 30.
QByteArray expectedBody(const char *name, const char *model, const QByteArray &mac, const char *ip,
                        const char *netmask, const char *gateway, const QByteArray &port, int dhcp)
{
    // Fields not written below stay zero, so the comparison also proves that the simulator leaves
    // unset fields empty.
    QByteArray b(312, '\0');
    // Replaces exactly as many bytes as it writes, so the body stays 312 bytes long as long as the
    // field lies inside it. The MAC at record offset 228, for example, lands at index 198.
    auto put = [&b](int recordOffset, const QByteArray &bytes) {
        b.replace(recordOffset - 30, bytes.size(), bytes);
    };
    put(158, QByteArray(model));
    put(228, mac);
    put(234, QByteArray(name));
    put(298, hex(ip));
    // The port is passed as raw bytes, low byte first: "5000" is 0x0050 = 80 and "901f" is 0x1f90
    // = 8080. The addresses around it are in network order, so 0a4d0032 reads 10.77.0.50.
    put(302, port);
    put(306, hex(netmask));
    put(310, hex(gateway));
    put(322, QByteArray(1, char(dhcp)));
    return b;
}

// Adds to the common fields the info values that only Lobby has in kRecorders; the two bodies must
// be kept in step with that JSON.
QByteArray bodyOfLobby()
{
    QByteArray b = expectedBody("Lobby", "XRV-2000", kMacV1, "0a4d0032", "ffffff00", "0a4d0001",
                                hex("5000"), 0);
    b.replace(0, 3, "one"); // infoText1, record 30
    b.replace(224 - 30, 4, hex("b1b2b3b4"));
    b[305 - 30] = 9;
    b.replace(314 - 30, 4, hex("01020304"));
    return b;
}

QByteArray bodyOfWarehouse()
{
    QByteArray b = expectedBody("Warehouse", "XRV-4000", kMacV15, "0a4d0033", "ffff0000",
                                "0a4d00fe", hex("901f"), 0);
    b.replace(323 - 30, 4, "CH16");
    // Record offset 341 is the last byte of the body, index 311, so a body that is one byte short
    // fails here.
    b[341 - 30] = 3;
    return b;
}

// The MAC sits at bytes 6 to 11 in both the 22-byte and the 30-byte header, so this works for
// either form. It returns the first match, and an empty datagram if there is none, which makes the
// caller's comparison fail instead of stopping the program.
QNetworkDatagram fromMac(const QList<QNetworkDatagram> &list, const QByteArray &mac)
{
    for (const QNetworkDatagram &d : list) {
        if (d.data().mid(6, 6) == mac)
            return d;
    }
    return {};
}

QByteArray v15Request(quint16 seq, quint16 op, const QByteArray &mac, const QByteArray &body)
{
    return requestHeader(true, seq, op, mac, hex("0a4d0033"), quint16(body.size())) + body;
}

} // namespace

// Each test starts its own simulator process, so accounts or addresses changed in one test do not
// reach the next. Functions ending in _data supply the rows for the test of the same name, which
// runs once per row.
class TestSimPeer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void search_answersEachFormByteForByte();
    void search_byUnicastAnsweredByTheRecorderThere();
    void config_answersWithHeaderAlone_data();
    void config_answersWithHeaderAlone();
    void setLan_takenAfterTheApplyDelay();
    void setLan_dhcpTakesPoolAddress();
    void changeUser_v1_newAccountIsChecked();
    void changeUser_v1_survivesARestartFromTheStateFile();
    void options_data();
    void options();
    void faults_data();
    void faults();
    void replyDelay();
    void malformed_ignoredAndLogged();
    void log_recordsRequestsWithoutPasswords();
    void stops_bySignalAndByRunTime();
    void generated_thousandAnswerOneSearch();
};

void TestSimPeer::initTestCase()
{
    // Qt Test runs this slot before the others and skips them if it fails, so no simulator starts
    // outside the private namespace.
    scoutrel::test::requirePrivateNetworkNamespace();
}

void TestSimPeer::search_answersEachFormByteForByte()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    // The ready line carries the UDP port and the number of recorders loaded from the JSON.
    QCOMPARE(sim.readyLine, QByteArray("scoutrel-sim: ready 62976 3"));
    Client client;

    client.send(kSearchV1);
    const QList<QNetworkDatagram> v1 = client.collect(1000, 3);
    QCOMPARE(v1.size(), 3);
    for (const QNetworkDatagram &d : v1) {
        // 22 header bytes plus the 312-byte body.
        QCOMPARE(d.data().size(), 334);
        QCOMPARE(d.senderPort(), 62976);
    }
    // The header holds the magic fdfd, sequence 0, op a100 = 161, MAC, IP, result 0, version byte
    // 1 and length 3801. Numbers are low byte first, so that length is 0x0138 = 312.
    QCOMPARE(fromMac(v1, kMacV1).data().toHex(),
             (hex("fdfd0000a1000011223344550a4d0032000001003801") + bodyOfLobby()).toHex());
    // A version 1.5 recorder answers the 22-byte request in its form, with version byte 3.
    QCOMPARE(fromMac(v1, kMacV15).data().toHex(),
             (hex("fdfd0000a1000011223344660a4d0033000003003801") + bodyOfWarehouse()).toHex());
    QCOMPARE(fromMac(v1, kMacDhcp).data().mid(22).toHex(),
             expectedBody("Office", "XRV-2000", kMacDhcp, "0a4d00c8", "ffffff00", "00000000",
                          hex("5000"), 1)
                 .toHex());

    // Taken before the request goes out, so the recorder's time stamp can be bounded from below.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    client.send(kSearchV15);
    // Asks for one reply more than expected, so that a version 1 recorder answering by mistake
    // would be counted.
    const QList<QNetworkDatagram> v15 = client.collect(1000, 2);
    QCOMPARE(v15.size(), 1); // version 1 recorders ignore the 30-byte request
    const QByteArray reply = v15.first().data();
    QCOMPARE(reply.size(), 342);
    // Only the first 22 bytes are fixed; bytes 22 to 29 hold the clock and are checked by range
    // below.
    QCOMPARE(reply.left(22).toHex(), hex("fdfd0000a1000011223344660a4d0033000003003801").toHex());
    // Seconds are stored low byte first. The quint8 casts stop bytes of 0x80 and above from being
    // sign-extended where char is signed, and the quint32 cast keeps the top byte's shift out of
    // the sign bit of int.
    const qint64 seconds = quint32(quint8(reply[22]) | quint8(reply[23]) << 8 |
                                   quint8(reply[24]) << 16 | quint32(quint8(reply[25])) << 24);
    const quint32 micro = quint32(quint8(reply[26]) | quint8(reply[27]) << 8 |
                                  quint8(reply[28]) << 16 | quint32(quint8(reply[29])) << 24);
    // The window allows a second of rounding before the request and five seconds for a slow
    // machine.
    QVERIFY(seconds >= before - 1 && seconds <= before + 5);
    QVERIFY(micro < 1000000);
    QCOMPARE(reply.mid(30).toHex(), bodyOfWarehouse().toHex());
}

// A search sent to one address is answered by the recorder there alone, from there; one
// sent to an address no recorder holds by none.
void TestSimPeer::search_byUnicastAnsweredByTheRecorderThere()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    Client client;
    // An empty MAC marks an address that no recorder holds, where silence is the right result.
    const QList<std::pair<QString, QByteArray>> cases{{QStringLiteral("10.77.0.51"), kMacV15},
                                                      {QStringLiteral("10.77.0.50"), kMacV1},
                                                      {QStringLiteral("10.77.0.99"), QByteArray()}};
    for (const auto &[to, mac] : cases) {
        // Written on the socket itself because the destination differs per case.
        QCOMPARE(client.socket.writeDatagram(kSearchV1, QHostAddress(to), 62976),
                 qint64(kSearchV1.size()));
        // Silence can only be shown by waiting, so the case without a recorder gets a shorter wait
        // of 300 ms.
        const QList<QNetworkDatagram> replies = client.collect(mac.isEmpty() ? 300 : 1000, 1);
        QTest::qWait(100); // another recorder's reply would come with it
        const QList<QNetworkDatagram> late = client.collect(0);
        // Counts early and late replies together, so a second recorder answering after the first
        // still fails the case.
        QCOMPARE(replies.size() + late.size(), mac.isEmpty() ? 0 : 1);
        if (mac.isEmpty())
            continue;
        QCOMPARE(replies.first().data().mid(6, 6), mac);
        QCOMPARE(QHostAddress(replies.first().senderAddress().toIPv4Address()), QHostAddress(to));
    }
}

void TestSimPeer::config_answersWithHeaderAlone_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply"); // empty: none
    // Two 64-byte credentials, user then password. Lobby has no password in kRecorders, so admin
    // with an empty one is its valid login.
    const QByteArray adminEmpty = credential(QStringLiteral("admin")) + credential(QString());
    // The answer: own MAC and IP, the request's seq and op, result, version byte, length 0.
    QTest::newRow("v1 verify accepted") << v1Request(163, kMacV1, adminEmpty)
                                        << hex("fdfd0000a3000011223344550a4d0032000001000000");
    // Differs from the accepted row only in the password, and the reply only in the result, bytes
    // 16 and 17: 0200 = 2.
    QTest::newRow("v1 verify refused")
        << v1Request(163, kMacV1,
                     credential(QStringLiteral("admin")) + credential(QStringLiteral("x")))
        << hex("fdfd0000a3000011223344550a4d0032020001000000");
    QTest::newRow("v1 commit accepted") << v1Request(192, kMacV1, adminEmpty)
                                        << hex("fdfd0000c0000011223344550a4d0032000001000000");
    // No recorder has this MAC, so nobody answers, not even with a refusal.
    QTest::newRow("v1 verify for nobody")
        << v1Request(163, hex("001122334400"), adminEmpty) << QByteArray();
    QTest::newRow("v1.5 verify to a v1 recorder")
        << v15Request(1, 163, kMacV1, kVerifyCipher) << QByteArray();

    // The same cipher text under a recorder with MAC ..:55 and password 1234: re-addressed to
    // the 1.5 recorder (MAC ..:66) it deciphers to noise there.
    QTest::newRow("v1.5 verify, key of another MAC refused")
        << v15Request(7, 163, kMacV15, kVerifyCipher)
        << hex("fdfd0700a3000011223344660a4d00330200030000000000000000000000");
    // 256 bytes is the length of four credentials, the size of a version 1 account change, so the
    // length is that of a real request while the content is not.
    QTest::newRow("v1.5 change account refused")
        << v15Request(0, 164, kMacV15, QByteArray(256, 'z'))
        << hex("fdfd0000a4000011223344660a4d00330200030000000000000000000000");
    QTest::newRow("v1.5 commit refused")
        << v15Request(0, 192, kMacV15, adminEmpty)
        << hex("fdfd0000c0000011223344660a4d00330200030000000000000000000000");
}

// Sends one request per row to a fresh simulator and compares the whole answer, so a row needs
// just the request bytes and the reply bytes.
void TestSimPeer::config_answersWithHeaderAlone()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    Client client;
    client.send(request);
    // A row that expects no reply waits the full 500 ms; the others can end at the first datagram.
    const QList<QNetworkDatagram> got = client.collect(reply.isEmpty() ? 500 : 1000, 1);
    if (reply.isEmpty()) {
        QCOMPARE(got.size(), 0);
        return;
    }
    QCOMPARE(got.size(), 1);
    QByteArray data = got.first().data();
    // Only answers with the 30-byte header carry the clock in bytes 22 to 29. The rows hold zeros
    // there, so the clock is blanked before comparing; a 22-byte answer is compared untouched.
    if (data.size() == 30)
        data.replace(22, 8, QByteArray(8, '\0')); // the time stamp is the recorder's clock
    QCOMPARE(data.toHex(), reply.toHex());
    QCOMPARE(got.first().senderPort(), 62976);
}

void TestSimPeer::setLan_takenAfterTheApplyDelay()
{
    // A 1.5 recorder with the MAC and password of the made-up cipher texts.
    const QByteArray json =
        R"({"recorders": [{"name": "Warehouse", "model": "XRV-4000", "mac": "00:11:22:33:44:55",
        "ip": "10.77.0.50", "version": "1.5", "password": "1234"}]})";
    scoutrel::test::Simulator sim;
    // The delay must be long enough for the search below to fall inside it, and the later wait of
    // 700 ms must exceed it.
    QVERIFY2(sim.start(json, {QStringLiteral("--apply-delay-ms"), QStringLiteral("400")}),
             qPrintable(sim.error));
    Client client;
    client.send(v15Request(3, 162, kMacV1, kSetLanCipher));
    const QList<QNetworkDatagram> answer = client.collect(1000, 1);
    QCOMPARE(answer.size(), 1);
    QCOMPARE(answer.first().data().left(22).toHex(),
             hex("fdfd0300a2000011223344550a4d0032000003000000").toHex());

    client.send(kSearchV15);
    const QList<QNetworkDatagram> before = client.collect(300, 1);
    QCOMPARE(before.size(), 1);
    // Still .50 while the delay runs. In a version 1.5 reply the record offsets are also the
    // datagram offsets, since the header is 30 bytes long.
    QCOMPARE(before.first().data().mid(298, 4).toHex(), QByteArray("0a4d0032"));

    QTest::qWait(700);
    client.send(kSearchV15);
    const QList<QNetworkDatagram> after = client.collect(1000, 1);
    QCOMPARE(after.size(), 1);
    // The block of the request, at record offsets 234-322, apart from infoByte1's place.
    QByteArray expected = kSetLanBlock;
    // Index 70 of the block is record offset 234 + 70 = 304.
    expected[70] = 0;
    QCOMPARE(after.first().data().mid(234, 89).toHex(), expected.toHex());
    // The header address must change with the record: 0a4d003c is 10.77.0.60.
    QCOMPARE(after.first().data().mid(12, 4).toHex(), QByteArray("0a4d003c")); // destIp follows
}

// Recorder B already holds the first address in A's pool, so switching A to DHCP must give it the
// second one.
void TestSimPeer::setLan_dhcpTakesPoolAddress()
{
    const QByteArray json = R"({"recorders": [
        {"name": "A", "model": "XRV-2000", "mac": "00:11:22:33:44:55", "ip": "10.77.0.50", "dhcpPool": ["10.77.0.200", "10.77.0.201"]},
        {"name": "B", "model": "XRV-2000", "mac": "00:11:22:33:44:56", "ip": "10.77.0.200"}]})";
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(json, {QStringLiteral("--apply-delay-ms"), QStringLiteral("100")}),
             qPrintable(sim.error));
    QByteArray block = kSetLanBlock;
    // The name is padded to its full 64 bytes so that it overwrites the whole old name and the
    // block keeps its length of 89 bytes.
    block.replace(0, 64, fixedText("A", 64));
    // Index 88 is record offset 234 + 88 = 322, the DHCP byte and the last one of the block.
    block[88] = 1;
    Client client;
    client.send(v1Request(162, kMacV1,
                          credential(QStringLiteral("admin")) + credential(QString()) + block));
    QCOMPARE(client.collect(1000, 1).size(), 1);
    // Longer than the 100 ms apply delay, so the search sees the new address.
    QTest::qWait(300);
    client.send(kSearchV1);
    const QNetworkDatagram a = fromMac(client.collect(1000, 2), kMacV1);
    // A version 1 reply has a header 8 bytes shorter, hence the offset less 8. If A did not
    // answer, this comparison fails on empty data and returns before the next line indexes into
    // it.
    QCOMPARE(a.data().mid(298 - 8, 4).toHex(), QByteArray("0a4d00c9")); // .200 is B's
    QCOMPARE(int(a.data()[322 - 8]), 1);
}

void TestSimPeer::changeUser_v1_newAccountIsChecked()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    Client client;
    // The order is current user, current password, new user, new password, 64 bytes each. The
    // current pair must be valid or the change is refused.
    const QByteArray change = credential(QStringLiteral("admin")) + credential(QString()) +
                              credential(QStringLiteral("boss")) +
                              credential(QStringLiteral("n3w"));
    client.send(v1Request(164, kMacV1, change));
    // The answer has to be read here; left in the socket, it would be taken for the reply to the
    // first verify.
    const QList<QNetworkDatagram> answer = client.collect(1000, 1);
    QCOMPARE(answer.size(), 1);
    QCOMPARE(answer.first().data().toHex(),
             hex("fdfd0000a4000011223344550a4d0032000001000000").toHex());
    // Returns the low byte of the result, 0 for accepted and 2 for refused, or -1 unless exactly
    // one reply came, so a missing answer cannot pass for a success.
    auto verify = [&client](const char *user, const char *password) {
        client.send(v1Request(
            163, kMacV1, credential(QLatin1String(user)) + credential(QLatin1String(password))));
        const QList<QNetworkDatagram> got = client.collect(1000, 1);
        return got.size() == 1 ? int(quint8(got.first().data()[16])) : -1;
    };
    // The new account replaces the old one instead of being added beside it.
    QCOMPARE(verify("admin", ""), 2);
    QCOMPARE(verify("boss", "n3w"), 0);
}

// A recorder keeps its new account across a restart, as a real one does: the state file holds
// it, and the recorders file is left as it was.
void TestSimPeer::changeUser_v1_survivesARestartFromTheStateFile()
{
    scoutrel::test::Simulator sim;
    const QString state = sim.dir.filePath(QStringLiteral("state.json"));
    // Both of the first two starts need the same arguments, or the second run would not find what
    // the first one saved.
    const QStringList keep{QStringLiteral("--state"), state};
    QVERIFY2(sim.start(kRecorders, keep), qPrintable(sim.error));
    Client client;
    auto verify = [&client](const char *user, const char *password) {
        client.send(v1Request(
            163, kMacV1, credential(QLatin1String(user)) + credential(QLatin1String(password))));
        const QList<QNetworkDatagram> got = client.collect(1000, 1);
        return got.size() == 1 ? int(quint8(got.first().data()[16])) : -1;
    };
    client.send(v1Request(164, kMacV1,
                          credential(QStringLiteral("admin")) + credential(QString()) +
                              credential(QStringLiteral("boss")) +
                              credential(QStringLiteral("n3w"))));
    QCOMPARE(client.collect(1000, 1).size(), 1);
    QCOMPARE(verify("boss", "n3w"), 0); // every later request
    QCOMPARE(verify("boss", "n3w"), 0);

    sim.stop();
    // kRecorders still describes an empty password, so the account boss can only come from the
    // state file.
    QVERIFY2(sim.start(kRecorders, keep), qPrintable(sim.error));
    QCOMPARE(verify("admin", ""), 2);
    QCOMPARE(verify("boss", "n3w"), 0);
    // A version 1.5 change of account is refused, and changes nothing that a restart keeps.
    client.send(v15Request(0, 164, kMacV15, QByteArray(256, 'z')));
    const QList<QNetworkDatagram> refused = client.collect(1000, 1);
    QCOMPARE(refused.size(), 1);
    QCOMPARE(int(quint8(refused.first().data()[16])), 2);

    // Without the state file, the recorders are as their file describes them.
    sim.stop();
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    QCOMPARE(verify("admin", ""), 0);
}

void TestSimPeer::options_data()
{
    QTest::addColumn<QStringList>("args");
    // One number per search, so a row shows how the behaviour changes from one search to the next.
    // Skipping counts searches, not replies: {0, 0, 3} means that all three recorders stay silent
    // twice and then all answer.
    QTest::addColumn<QList<int>>("repliesPerSearch"); // v1 searches sent one after another
    QTest::newRow("plain") << QStringList{} << QList<int>{3, 3};
    QTest::newRow("skip 2 searches")
        << QStringList{QStringLiteral("--skip-searches"), QStringLiteral("2")}
        << QList<int>{0, 0, 3};
    QTest::newRow("duplicate replies")
        << QStringList{QStringLiteral("--duplicate-replies")} << QList<int>{6};
    QTest::newRow("drop all") << QStringList{QStringLiteral("--drop-fraction"), QStringLiteral("1")}
                              << QList<int>{0, 0};
}

void TestSimPeer::options()
{
    QFETCH(QStringList, args);
    QFETCH(QList<int>, repliesPerSearch);
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders, args), qPrintable(sim.error));
    Client client;
    for (int expected : repliesPerSearch) {
        client.send(kSearchV1);
        // Asks for one more reply than expected, so for 3 replies it looks for a fourth and
        // notices any surplus. Where none is expected, 300 ms of silence is enough.
        QCOMPARE(
            client.collect(expected == 0 ? 300 : 1000, expected == 0 ? 1 : expected + 1).size(),
            expected);
    }
}

void TestSimPeer::faults_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("json");
    // The ops and results of the replies in order of arrival, both lists of the same length. Empty
    // lists mean that no reply may come.
    QTest::addColumn<QList<int>>("ops");
    QTest::addColumn<QList<int>>("results");
    const QByteArray plain =
        R"({"recorders": [{"model": "XRV-2000", "mac": "00:11:22:33:44:55"}]})";
    const auto fault = [](const char *f) {
        return QStringList{QStringLiteral("--fault"), QLatin1String(f)};
    };
    QTest::newRow("silent") << fault("silent") << plain << QList<int>{} << QList<int>{};
    QTest::newRow("twice") << fault("twice") << plain << QList<int>{163, 163} << QList<int>{0, 0};
    // The stray reply carries op 163 + 256 = 419, which differs from the request only in the high
    // byte, so a reader that checks the low byte alone would take it for the answer.
    QTest::newRow("stray-first") << fault("stray-first") << plain << QList<int>{163 + 256, 163}
                                 << QList<int>{2, 0};
    QTest::newRow("retcode:5") << fault("retcode:5") << plain << QList<int>{163} << QList<int>{5};
    // The command line says silent, yet a reply with result 2 is expected: a fault in the
    // recorder's JSON overrides the general one.
    QTest::newRow("recorder's own fault wins")
        << fault("silent")
        << QByteArray(
               R"({"recorders": [{"model": "XRV-2000", "mac": "00:11:22:33:44:55", "fault": "retcode:2"}]})")
        << QList<int>{163} << QList<int>{2};
}

void TestSimPeer::faults()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, json);
    QFETCH(QList<int>, ops);
    QFETCH(QList<int>, results);
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(json, args), qPrintable(sim.error));
    Client client;
    client.send(
        v1Request(163, kMacV1, credential(QStringLiteral("admin")) + credential(QString())));
    const QList<QNetworkDatagram> got =
        client.collect(ops.isEmpty() ? 400 : 1000, int(ops.size()) + 1);
    // Also guards the loop, which indexes ops and results by the reply's position.
    QCOMPARE(got.size(), ops.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        const QByteArray d = got[i].data();
        QCOMPARE(d.size(), 22);
        // Shift binds tighter than the bitwise or, so this is the low byte plus the high byte
        // times 256: a3 01 gives 419.
        QCOMPARE(quint8(d[4]) | quint8(d[5]) << 8, ops[i]);
        QCOMPARE(quint8(d[16]) | quint8(d[17]) << 8, results[i]);
    }
    // Searches are not touched by the configuration faults.
    client.send(kSearchV1);
    QCOMPARE(client.collect(1000, 1).size(), 1);
}

void TestSimPeer::replyDelay()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders, {QStringLiteral("--reply-delay-ms"), QStringLiteral("300")}),
             qPrintable(sim.error));
    Client client;
    QElapsedTimer clock;
    // Started before sending, so the measured time cannot be shorter than the delay of a correct
    // simulator.
    clock.start();
    client.send(kSearchV1);
    // Ends 50 ms before the delay is over, so a reply sent at once or too soon is caught.
    QCOMPARE(client.collect(250, 1).size(), 0);
    QCOMPARE(client.collect(1000, 3).size(), 3);
    QVERIFY(clock.elapsed() >= 300);
}

void TestSimPeer::malformed_ignoredAndLogged()
{
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
    Client client;
    // The cases go from empty to oversized: no bytes, the magic alone, a search one byte short, a
    // wrong magic, a 1.5 search cut at 25 of its 30 bytes, a long run of the magic byte, and two
    // well-formed headers with bodies of the wrong length. A set-LAN body is 64 + 64 + 89 = 217
    // bytes, not 300.
    const QList<QByteArray> junk{QByteArray(),
                                 hex("fdfd"),
                                 kSearchV1.left(21),
                                 hex("0000") + kSearchV1.mid(2),
                                 kSearchV15.left(25),
                                 QByteArray(1400, char(0xFD)),
                                 v1Request(163, kMacV1, QByteArray(3, 'x')),
                                 v1Request(162, kMacV1, QByteArray(300, 'x'))};
    for (const QByteArray &j : junk)
        client.send(j);
    QCOMPARE(client.collect(400).size(), 0);
    // A normal search afterwards shows that the junk has not upset the simulator's handling of
    // good requests.
    client.send(kSearchV1);
    QCOMPARE(client.collect(1000, 3).size(), 3);
    // The log is written by another process, so this retries until the lines are there. One line
    // is due per datagram, the empty one included: 8 + 1 = 9.
    QTRY_COMPARE(sim.logLines().size(), junk.size() + 1);
    const QList<QByteArray> lines = sim.logLines();
    for (qsizetype i = 0; i < junk.size(); ++i) {
        const QJsonObject o = QJsonDocument::fromJson(lines[i]).object();
        // The default of true makes a missing "answered" key fail instead of reading as false.
        QCOMPARE(o.value(QLatin1String("answered")).toBool(true), false);
        // Lines come in the order of sending, so the sizes pair each line with its datagram.
        QCOMPARE(o.value(QLatin1String("size")).toInt(), int(junk[i].size()));
        QVERIFY(!o.value(QLatin1String("note")).toString().isEmpty());
    }
    QCOMPARE(sim.process.state(), QProcess::Running);
}

void TestSimPeer::log_recordsRequestsWithoutPasswords()
{
    const QByteArray json =
        R"({"recorders": [{"model": "XRV-2000", "mac": "00:11:22:33:44:55", "ip": "10.77.0.50",
        "password": "hunter22"}]})";
    scoutrel::test::Simulator sim;
    QVERIFY2(sim.start(json), qPrintable(sim.error));
    Client client;
    const QByteArray block = kSetLanBlock;
    client.send(v1Request(162, kMacV1,
                          credential(QStringLiteral("admin")) +
                              credential(QStringLiteral("hunter22")) + block));
    // Waiting for this answer before searching fixes the order of the two log lines.
    QCOMPARE(client.collect(1000, 1).size(), 1);
    client.send(kSearchV1);
    QCOMPARE(client.collect(1000, 1).size(), 1);
    QTRY_COMPARE(sim.logLines().size(), 2);
    const QList<QByteArray> lines = sim.logLines();
    for (const QByteArray &line : lines) {
        QVERIFY(!line.contains("hunter22"));
        // The password must not appear in Base64 either, the usual way to put raw bytes into JSON.
        QVERIFY(!line.contains(QByteArray("hunter22").toBase64()));
    }
    const QJsonObject set = QJsonDocument::fromJson(lines[0]).object();
    QVERIFY(set.value(QLatin1String("from")).toString().startsWith(QLatin1String("10.77.0.1:")));
    QCOMPARE(set.value(QLatin1String("to")).toString(), QStringLiteral("00:11:22:33:44:55"));
    QCOMPARE(set.value(QLatin1String("op")).toInt(), 162);
    QCOMPARE(set.value(QLatin1String("form")).toString(), QStringLiteral("1"));
    // 22 header bytes, two credentials of 64 and the block of 89 make 239.
    QCOMPARE(set.value(QLatin1String("size")).toInt(), 239);
    QCOMPARE(set.value(QLatin1String("answered")).toBool(), true);
    // The default of -1 keeps a missing result from passing for 0, which means accepted.
    QCOMPARE(set.value(QLatin1String("result")).toInt(-1), 0);
    QCOMPARE(set.value(QLatin1String("user")).toString(), QStringLiteral("admin"));
    QCOMPARE(set.value(QLatin1String("passwordOk")).toBool(), true);
    const QJsonObject s = set.value(QLatin1String("settings")).toObject();
    QCOMPARE(s.value(QLatin1String("ip")).toString(), QStringLiteral("10.77.0.60"));
    QCOMPARE(s.value(QLatin1String("netmask")).toString(), QStringLiteral("255.255.0.0"));
    QCOMPARE(s.value(QLatin1String("gateway")).toString(), QStringLiteral("10.77.0.254"));
    QCOMPARE(s.value(QLatin1String("dhcp")).toInt(-1), 0);
    QCOMPARE(s.value(QLatin1String("name")).toString(), QStringLiteral("Lobby"));
    QCOMPARE(s.value(QLatin1String("httpPort")).toInt(), 8080);
    const QJsonObject search = QJsonDocument::fromJson(lines[1]).object();
    // Needs an explicit JSON null, because a missing key gives an undefined value, for which
    // isNull is false.
    QVERIFY(search.value(QLatin1String("to")).isNull());
    QCOMPARE(search.value(QLatin1String("op")).toInt(), 161);
    QVERIFY(search.value(QLatin1String("ms")).toDouble() >=
            set.value(QLatin1String("ms")).toDouble());
}

void TestSimPeer::stops_bySignalAndByRunTime()
{
    {
        // The inner block ends this simulator before the second one starts.
        scoutrel::test::Simulator sim;
        QVERIFY2(sim.start(kRecorders), qPrintable(sim.error));
        ::kill(pid_t(sim.process.processId()), SIGTERM);
        QVERIFY(sim.process.waitForFinished(3000));
        // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows
        // that the simulator catches the signal and leaves by itself.
        QCOMPARE(sim.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(sim.process.exitCode(), 0);
    }
    scoutrel::test::Simulator sim;
    QElapsedTimer clock;
    clock.start();
    QVERIFY2(sim.start(kRecorders, {QStringLiteral("--run-seconds"), QStringLiteral("0.5")}),
             qPrintable(sim.error));
    QVERIFY(sim.process.waitForFinished(5000));
    // The clock also covers the start-up, and the limit is 50 ms below the half second to allow
    // for timer tolerance.
    QVERIFY(clock.elapsed() >= 450);
    QCOMPARE(sim.process.exitCode(), 0);
}

void TestSimPeer::generated_thousandAnswerOneSearch()
{
    scoutrel::test::Simulator sim;
    // The recorder list is empty, so all 1000 in the ready line come from --generate.
    QVERIFY2(sim.start(QByteArray(R"({"recorders": []})"),
                       {QStringLiteral("--generate"), QStringLiteral("1000")}),
             qPrintable(sim.error));
    QCOMPARE(sim.readyLine, QByteArray("scoutrel-sim: ready 62976 1000"));
    Client client;
    // Every recorder answers the 22-byte request; only the odd indexes, which speak 1.5, the other.
    for (const auto &[request, count, versionOdd, versionEven] :
         {std::tuple{kSearchV1, 1000, 3, 1}, std::tuple{kSearchV15, 500, 3, 3}}) {
        client.send(request);
        const QList<QNetworkDatagram> got = client.collect(1500, count + 1);
        QSet<QByteArray> macs;
        for (const QNetworkDatagram &d : got) {
            // A reply's header is as long as its request, 22 or 30 bytes, so the request's size
            // also gives the start of the body.
            QCOMPARE(d.data().size(), request.size() + 312);
            // The last two MAC bytes hold the recorder's index, high byte first, which ties
            // version and name to the MAC.
            const int index = quint8(d.data()[10]) << 8 | quint8(d.data()[11]);
            QCOMPARE(int(d.data()[18]), index % 2 == 1 ? versionOdd : versionEven);
            QCOMPARE(d.data().mid(request.size() + 128, 8), QByteArray("XRV-5000"));
            // The index is padded to four digits, so index 7 gives NVR-0007, 8 bytes at record
            // offset 204 + 30 = 234.
            QCOMPARE(d.data().mid(request.size() + 204, 8),
                     QStringLiteral("NVR-%1").arg(index, 4, 10, QLatin1Char('0')).toLatin1());
            macs.insert(d.data().mid(6, 6));
        }
        // Distinct MACs and total replies must both equal the count, which rules out a recorder
        // answering twice in place of a silent one.
        QCOMPARE(macs.size(), count);
        QCOMPARE(got.size(), count);
    }
}

// Runs on QCoreApplication, so the tests need no display but still have the event loop that the
// waits rely on.
QTEST_GUILESS_MAIN(TestSimPeer)
#include "test_sim_peer.moc"
