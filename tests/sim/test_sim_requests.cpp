// What one simulated recorder makes of a datagram: frames read and written, search replies
// byte for byte, the verdict on configuration requests, faults, new settings, the log.
#include "SimBytes.h"
#include "SimFaults.h"
#include "SimFrame.h"
#include "SimLog.h"
#include "SimRecorder.h"
#include "SimRequests.h"
#include "sim/SimTestFrames.h"

#include <QTest>

using namespace scoutrel::sim;
using namespace scoutrel::simtest;

namespace {

// Every record field set to something of its own, so a field out of place shows.
Recorder fullRecorder(ProtocolVersion version)
{
    // The user is not set here, so the default account stays in force. The settings and
    // change-account tests need it to be "admin", the name in their requests.
    Recorder r;
    r.name = QStringLiteral("Lobby");
    r.model = QStringLiteral("XRV-2000");
    r.mac = hex("001122334455");
    r.ip = hex("0a4d0032");
    r.netmask = hex("ffffff00");
    r.gateway = hex("0a4d0001");
    r.httpPort = 8080;
    r.dhcp = 0;
    r.version = version;
    // The encrypted sample bodies are accepted only with this password, so changing it breaks the
    // version 1.5 settings row.
    r.password = QStringLiteral("1234");
    r.infoText1 = QByteArray("text one");
    r.infoText2 = QByteArray("text two");
    r.infoText3 = QByteArray("text three");
    r.infoText4 = QByteArray("text four");
    r.infoBytes1 = hex("a1a2");
    r.infoBytes2 = hex("b1b2b3b4");
    r.infoBytes3 = hex("c1c2");
    r.infoByte1 = 0xd1;
    r.infoByte2 = 0xd2;
    r.infoByte3 = 0xd3;
    r.extraAddr1 = hex("01020304");
    r.extraAddr2 = hex("05060708");
    return r;
}

// Expected texts are padded with fixedField(). The case of a text that fills its field is checked
// apart from it, with plain byte arrays.
QByteArray field(const char *text, int width)
{
    return fixedField(QByteArray(text), width);
}

quint32 ipv4(const QString &text)
{
    const QByteArray quad = quadFromText(text).value_or(QByteArray(4, '\0'));
    // Each byte is made unsigned first; where char is signed, 0xff would otherwise widen to
    // 0xffffffff and overwrite the other bytes.
    return quint32(quint8(quad[0])) << 24 | quint32(quint8(quad[1])) << 16 |
           quint32(quint8(quad[2])) << 8 | quint32(quint8(quad[3]));
}

// For requests that are meant to parse. One that does not is a mistake in the test data and ends
// the whole run, as QVERIFY cannot be used in a function that returns a value. Refusals are tested
// on parseRequest() directly.
RequestFrame frameOf(const QByteArray &datagram)
{
    QString why;
    const auto frame = parseRequest(datagram, &why);
    if (!frame)
        qFatal("test request does not parse: %s", qPrintable(why));
    return *frame;
}

} // namespace

// Some slots share their names with the functions they test. Inside the class the slot hides the
// function, so searchReply, decideConfig and applySettings have to be called with scoutrel::sim::
// in front.
class TestSimRequests : public QObject {
    Q_OBJECT
private slots:
    void parseRequest_refuses_data();
    void parseRequest_refuses();
    void parseRequest_readsHeader();
    void searchReply_data();
    void searchReply();
    void deviceInfo_fieldOffsets_data();
    void deviceInfo_fieldOffsets();
    void deviceInfo_fullWidthTextsHaveNoTerminator();
    void decideConfig_data();
    void decideConfig();
    void setLan_readsBlock_data();
    void setLan_readsBlock();
    void changeUser_v1_takesNewAccount();
    void applySettings_data();
    void applySettings();
    void faults_data();
    void faults();
    void settingsFaults_touchTheSettingsAnswerAlone_data();
    void settingsFaults_touchTheSettingsAnswerAlone();
    void silentFirst_answersFromTheNthRequestOn();
    void logLine_neverHoldsPassword();
    void searchTo_data();
    void searchTo();
    void configurationOnlyFromItsOwnNetwork_data();
    void configurationOnlyFromItsOwnNetwork();
};

void TestSimRequests::parseRequest_refuses_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::newRow("empty") << QByteArray();
    // One byte less than the 22-byte version 1 header.
    QTest::newRow("21 bytes") << kSearchV1.left(21);
    QTest::newRow("wrong magic") << hex("fdfe") + kSearchV1.mid(2);
    // The version byte is at offset 18, and only that byte is replaced.
    QTest::newRow("version byte 2") << kSearchV1.left(18) + hex("02") + kSearchV1.mid(19);
    // 0x13 has the same low four bits as the valid 3, so the whole byte has to be compared.
    QTest::newRow("version byte 0x13") << kSearchV1.left(18) + hex("13") + kSearchV1.mid(19);
    // A version 3 header has 30 bytes. 22 would do for version 1, and 29 is one short, so the
    // needed length depends on the version byte.
    QTest::newRow("version 3 in 22 bytes") << kSearchV15.left(22);
    QTest::newRow("version 3 in 29 bytes") << kSearchV15.left(29);
}

void TestSimRequests::parseRequest_refuses()
{
    QFETCH(QByteArray, datagram);
    QString why;
    QVERIFY(!parseRequest(datagram, &why).has_value());
    // A refusal must also give its reason; frameOf() prints it when a test request is broken.
    QVERIFY(!why.isEmpty());
}

void TestSimRequests::parseRequest_readsHeader()
{
    const QByteArray body(128, 'b');
    // The two bytes of the sequence number differ, so reading them in the wrong order would give
    // 0x0102. The 0x7777 expected below is not passed in here; requestHeader() puts it there.
    const RequestFrame f =
        frameOf(requestHeader(true, 0x0201, 163, hex("001122334455"), hex("c0a80064"), 128) + body);
    QVERIFY(f.form == Form::V15);
    QCOMPARE(f.seq, quint16(0x0201));
    QCOMPARE(f.op, quint16(163));
    QCOMPARE(f.destMac, hex("001122334455"));
    QCOMPARE(f.destIp, hex("c0a80064"));
    QCOMPARE(f.retCode, quint16(0x7777));
    QCOMPARE(f.bodyLength, quint16(128));
    QCOMPARE(f.body, body); // after the 30-byte header, not after 22
}

void TestSimRequests::searchReply_data()
{
    QTest::addColumn<int>("version"); // 1 or 15
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("header"); // empty: no answer
    // FD FD, seq 0, op A1 00, own MAC, own IP, ret 0, version byte, 0, body length 312 (38 01).
    QTest::newRow("v1 recorder, v1 search")
        << 1 << kSearchV1 << hex("fdfd0000a1000011223344550a4d0032000001003801");
    // A version 1 recorder stays silent on a version 1.5 search instead of answering in its own
    // form.
    QTest::newRow("v1 recorder, v1.5 search") << 1 << kSearchV15 << QByteArray();
    // The form of the reply follows the request, so there is no time stamp, but the version byte 3
    // still tells what the recorder is.
    QTest::newRow("v1.5 recorder, v1 search")
        << 15 << kSearchV1 << hex("fdfd0000a1000011223344550a4d0032000003003801");
    // Time stamp: seconds 0x11223344, microseconds 0x000a0b0c, both little-endian.
    QTest::newRow("v1.5 recorder, v1.5 search")
        << 15 << kSearchV15
        << hex("fdfd0000a1000011223344550a4d0032000003003801"
               "44332211"
               "0c0b0a00");
}

void TestSimRequests::searchReply()
{
    QFETCH(int, version);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, header);
    const Recorder r = fullRecorder(version == 1 ? ProtocolVersion::V1 : ProtocolVersion::V15);
    const auto reply = scoutrel::sim::searchReply(r, frameOf(request).form, 0x11223344, 0x000a0b0c);
    if (header.isEmpty()) {
        QVERIFY(!reply.has_value());
        return;
    }
    QVERIFY(reply.has_value());
    // The length field counts the 312-byte record alone. With the 8-byte time stamp the datagram
    // has 22 + 8 + 312 = 342 bytes, without it 334.
    QCOMPARE(reply->size(), header.size() + 312);
    QCOMPARE(reply->left(header.size()).toHex(), header.toHex());
    // Only checks that the record is attached unchanged; its layout is the business of the field
    // offset test.
    QCOMPARE(reply->mid(header.size()), deviceInfo(r));
}

void TestSimRequests::deviceInfo_fieldOffsets_data()
{
    // Offsets count from the start of a datagram with a 30-byte header, so the record begins at
    // 30. The rows follow on from each other without a gap: the last one starts at 339, has 3
    // bytes and ends at 342, which is 30 + 312.
    QTest::addColumn<int>("recordOffset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("infoText1") << 30 << field("text one", 64);
    QTest::newRow("infoText2") << 94 << field("text two", 64);
    QTest::newRow("modelName") << 158 << field("XRV-2000", 32);
    QTest::newRow("infoText3") << 190 << field("text three", 32);
    QTest::newRow("infoBytes1") << 222 << hex("a1a2");
    QTest::newRow("infoBytes2") << 224 << hex("b1b2b3b4");
    QTest::newRow("mac") << 228 << hex("001122334455");
    QTest::newRow("nvrName") << 234 << field("Lobby", 64);
    QTest::newRow("ip") << 298 << hex("0a4d0032");
    // 8080 is 0x1f90, so the low byte 90 comes first.
    QTest::newRow("httpPort 8080 little-endian") << 302 << hex("901f");
    QTest::newRow("infoByte1, infoByte2") << 304 << hex("d1d2");
    QTest::newRow("netmask") << 306 << hex("ffffff00");
    QTest::newRow("gateway") << 310 << hex("0a4d0001");
    QTest::newRow("extraAddr1") << 314 << hex("01020304");
    QTest::newRow("extraAddr2") << 318 << hex("05060708");
    QTest::newRow("dhcp") << 322 << hex("00");
    QTest::newRow("infoText4") << 323 << field("text four", 16);
    QTest::newRow("infoBytes3, infoByte3") << 339 << hex("c1c2d3");
}

void TestSimRequests::deviceInfo_fieldOffsets()
{
    QFETCH(int, recordOffset);
    QFETCH(QByteArray, bytes);
    const QByteArray body = deviceInfo(fullRecorder(ProtocolVersion::V1));
    QCOMPARE(body.size(), 312);
    // deviceInfo() returns the record without a header, hence the 30 taken off: the IP address at
    // 298 is at 268 in the body.
    QCOMPARE(body.mid(recordOffset - 30, bytes.size()).toHex(), bytes.toHex());
}

void TestSimRequests::deviceInfo_fullWidthTextsHaveNoTerminator()
{
    Recorder r = fullRecorder(ProtocolVersion::V1);
    r.name = QString(70, QLatin1Char('N')); // cut to its 64 bytes, not spilling into ip
    // Exactly as long as its field, so there is no room left for a zero byte and a reader must
    // stop at the width.
    r.model = QString(32, QLatin1Char('M'));
    const QByteArray body = deviceInfo(r);
    QCOMPARE(body.mid(158 - 30, 32), QByteArray(32, 'M'));
    QCOMPARE(body.mid(234 - 30, 64), QByteArray(64, 'N'));
    // The address comes right after the name and would be the first thing overwritten by a name
    // that is too long.
    QCOMPARE(body.mid(298 - 30, 4), hex("0a4d0032"));
}

void TestSimRequests::decideConfig_data()
{
    QTest::addColumn<int>("version");  // of the recorder: 1 or 15
    QTest::addColumn<QString>("user"); // the recorder's account
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<bool>("handled");
    QTest::addColumn<int>("result");
    // The password is judged apart from the result, so a request can fail on the user and still
    // show 1 here. For rows that are not handled, decideConfig() compares neither this column nor
    // the result.
    QTest::addColumn<int>("passwordOk"); // 1, 0, or -1 for none
    QTest::addColumn<bool>("strict");    // --strict-v15

    const QByteArray mac = hex("001122334455");
    const QString admin = QStringLiteral("admin");
    // Two credential fields of 64 bytes, user and then password, make up the 128-byte body of a
    // verify or commit request.
    const QByteArray adminEmpty = credential(admin) + credential(QString());
    QTest::newRow("v1 verify, admin and empty password")
        << 1 << admin << QString() << v1Request(163, mac, adminEmpty) << true << 0 << 1 << false;
    QTest::newRow("v1 verify, wrong password")
        << 1 << admin << QStringLiteral("1234") << v1Request(163, mac, adminEmpty) << true << 2 << 0
        << false;
    // The password fits and only the name is wrong: the result is 2, yet passwordOk stays 1.
    QTest::newRow("v1 verify, wrong user")
        << 1 << QStringLiteral("root") << QString() << v1Request(163, mac, adminEmpty) << true << 2
        << 1 << false;
    QTest::newRow("v1 verify, password case matters")
        << 1 << admin << QStringLiteral("Secret")
        << v1Request(163, mac, credential(admin) + credential(QStringLiteral("secret"))) << true
        << 2 << 0 << false;
    // 48 bytes become 64 base64 characters, which fill the field with no terminator. The reader
    // has to stop at the field's end and not run on into the password.
    const QString user48 = QString(48, QLatin1Char('u'));
    QTest::newRow("v1 verify, 48-byte user fills its field")
        << 1 << user48 << QString()
        << v1Request(163, mac, credential(user48) + credential(QString())) << true << 0 << 1
        << false;
    // The password field is put together by hand: 8 characters, a zero byte and 55 bytes of filler
    // make 64. Whatever follows the zero must be ignored.
    QTest::newRow("v1 verify, bytes after the terminator do not count")
        << 1 << admin << QStringLiteral("1234")
        << v1Request(163, mac,
                     credential(admin) + QByteArray("MTIzNA==") + QByteArray(1, '\0') +
                         QByteArray(55, 'x'))
        << true << 0 << 1 << false;
    QTest::newRow("v1 commit") << 1 << admin << QString() << v1Request(192, mac, adminEmpty) << true
                               << 0 << 1 << false;
    QTest::newRow("v1 verify to a v1.5 recorder")
        << 15 << admin << QString() << v1Request(163, mac, adminEmpty) << true << 0 << 1 << false;
    // Only the last byte of the MAC differs. The request is for another recorder, so it gets no
    // refusal; it is simply not handled.
    QTest::newRow("another MAC") << 1 << admin << QString()
                                 << v1Request(163, hex("001122334456"), adminEmpty) << false << 0
                                 << 1 << false;
    QTest::newRow("v1 verify, 127-byte body")
        << 1 << admin << QString() << v1Request(163, mac, adminEmpty.left(127)) << false << 0 << -1
        << false;
    // The body has its full 128 bytes but the header announces 100. The two must agree before
    // anything in the body is judged.
    QTest::newRow("v1 verify, header length disagrees")
        << 1 << admin << QString()
        << requestHeader(false, 0, 163, mac, hex("0a4d0032"), 100) + adminEmpty << false << 0 << -1
        << false;
    // Operation 162 needs the settings block after the two credentials; the credentials alone are
    // not enough.
    QTest::newRow("v1 set LAN with a 128-byte body")
        << 1 << admin << QString() << v1Request(162, mac, adminEmpty) << false << 0 << -1 << false;
    QTest::newRow("unknown operation")
        << 1 << admin << QString() << v1Request(170, mac, adminEmpty) << false << 0 << -1 << false;
    // 161 is the search operation, which decideConfig() does not take on even when the MAC is
    // right.
    QTest::newRow("search-like op 161 with a MAC")
        << 1 << admin << QString() << v1Request(161, mac, QByteArray()) << false << 0 << -1
        << false;

    // One encrypted body serves several rows. It holds the user "admin" and fits the password
    // "1234", so each row changes the recorder and not the request.
    const QByteArray v15Verify =
        requestHeader(true, 5, 163, mac, hex("0a4d0032"), 128) + kVerifyCipher;
    QTest::newRow("v1.5 verify, right password")
        << 15 << admin << QStringLiteral("1234") << v15Verify << true << 0 << 1 << false;
    QTest::newRow("v1.5 verify, other password: wrong key and digest")
        << 15 << admin << QStringLiteral("12345") << v15Verify << true << 2 << 0 << false;
    // The body can still be read because the password is right, so the wrong name is found
    // separately and passwordOk stays 1.
    QTest::newRow("v1.5 verify, wrong user")
        << 15 << QStringLiteral("root") << QStringLiteral("1234") << v15Verify << true << 2 << 1
        << false;
    QTest::newRow("v1.5 verify to a v1 recorder")
        << 1 << admin << QStringLiteral("1234") << v15Verify << false << 0 << -1 << false;
    // Header and body agree on 64 bytes here, so it is the size itself that rules the request out.
    QTest::newRow("v1.5 verify, short body")
        << 15 << admin << QStringLiteral("1234")
        << requestHeader(true, 5, 163, mac, hex("0a4d0032"), 64) + kVerifyCipher.left(64) << false
        << 0 << -1 << false;
    // Refused by operation alone: the recorder answers with result 2 but does not judge the
    // password, hence -1. The filler body shows that its content plays no part.
    QTest::newRow("v1.5 change account is refused")
        << 15 << admin << QStringLiteral("1234")
        << requestHeader(true, 0, 164, mac, hex("0a4d0032"), 256) + QByteArray(256, 'z') << true
        << 2 << -1 << false;
    QTest::newRow("v1.5 commit is refused")
        << 15 << admin << QStringLiteral("1234")
        << requestHeader(true, 0, 192, mac, hex("0a4d0032"), 128) + QByteArray(128, 'z') << true
        << 2 << -1 << false;
    // The v1 layout written behind a 30-byte header start: 150 bytes, version byte 3.
    QTest::newRow("v1.5 commit in the v1 layout is refused")
        << 15 << admin << QString()
        << (requestHeader(true, 0, 192, mac, hex("0a4d0032"), 128).left(22) + adminEmpty) << true
        << 2 << -1 << false;
    // Strict: a version 1.5 recorder ignores the version 1 form, whatever it holds.
    QTest::newRow("strict: v1 verify to a v1.5 recorder")
        << 15 << admin << QString() << v1Request(163, mac, adminEmpty) << false << 0 << -1 << true;
    // Strict mode shuts out only the older form on a version 1.5 recorder. This row and the next
    // check that a request in the recorder's own form is taken as before.
    QTest::newRow("strict: v1.5 verify to a v1.5 recorder")
        << 15 << admin << QStringLiteral("1234") << v15Verify << true << 0 << 1 << true;
    QTest::newRow("strict: v1 verify to a v1 recorder")
        << 1 << admin << QString() << v1Request(163, mac, adminEmpty) << true << 0 << 1 << true;
}

void TestSimRequests::decideConfig()
{
    QFETCH(int, version);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, request);
    QFETCH(bool, handled);
    QFETCH(int, result);
    QFETCH(int, passwordOk);
    QFETCH(bool, strict);
    Recorder r = fullRecorder(version == 1 ? ProtocolVersion::V1 : ProtocolVersion::V15);
    r.user = user;
    r.password = password;
    const Decision d = scoutrel::sim::decideConfig(r, frameOf(request), strict);
    QCOMPARE(d.handled, handled);
    // An unhandled request must say why in its note. The other fields mean nothing then, so they
    // are not compared.
    if (!handled) {
        QVERIFY(!d.note.isEmpty());
        return;
    }
    QCOMPARE(int(d.result), result);
    QCOMPARE(d.passwordOk.has_value() ? int(*d.passwordOk) : -1, passwordOk);
    // No request in this table may lead to new settings; setLan_readsBlock() covers the one that
    // does.
    QVERIFY(!d.applySettings);
}

void TestSimRequests::setLan_readsBlock_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("version");
    const QByteArray mac = hex("001122334455");
    QTest::newRow("v1") << v1Request(162, mac,
                                     credential(QStringLiteral("admin")) +
                                         credential(QStringLiteral("1234")) + kSetLanBlock)
                        << 1;
    // The encrypted form of the same request, so both rows must yield the same block. The
    // announced length of 217 is the 128 bytes of credentials and the settings behind them.
    QTest::newRow("v1.5") << requestHeader(true, 1, 162, mac, hex("0a4d0032"), 217) + kSetLanCipher
                          << 15;
}

void TestSimRequests::setLan_readsBlock()
{
    QFETCH(QByteArray, request);
    QFETCH(int, version);
    const Recorder r = fullRecorder(version == 1 ? ProtocolVersion::V1 : ProtocolVersion::V15);
    // decideConfig() takes a const recorder here, so it cannot change it. It only reports what
    // should be set, and applySettings() is the step that does it.
    const Decision d = scoutrel::sim::decideConfig(r, frameOf(request));
    QVERIFY(d.handled);
    QCOMPARE(int(d.result), 0);
    QVERIFY(d.applySettings);
    QVERIFY(d.settings.has_value());
    const LanSettings &s = *d.settings;
    QCOMPARE(s.block, kSetLanBlock);
    QCOMPARE(s.name, QStringLiteral("Lobby"));
    QCOMPARE(s.ip, hex("0a4d003c"));
    QCOMPARE(s.httpPort, quint16(8080));
    QCOMPARE(int(s.infoByte1Slot), 0);
    QCOMPARE(int(s.infoByte2), 7);
    QCOMPARE(s.netmask, hex("ffff0000"));
    QCOMPARE(s.gateway, hex("0a4d00fe"));
    QCOMPARE(s.extraAddr1, hex("01020304"));
    QCOMPARE(s.extraAddr2, hex("05060708"));
    QCOMPARE(int(s.dhcp), 0);

    // The same request with another password is refused and changes nothing.
    Recorder other = r;
    // Only the recorder's password changes, not the request. The version 1 row then fails on the
    // comparison, and the encrypted one must be refused as well.
    other.password = QStringLiteral("4321");
    const Decision refused = scoutrel::sim::decideConfig(other, frameOf(request));
    QCOMPARE(int(refused.result), 2);
    QVERIFY(!refused.applySettings);
}

void TestSimRequests::changeUser_v1_takesNewAccount()
{
    Recorder r = fullRecorder(ProtocolVersion::V1);
    // Four fields in a fixed order: the present user and password, then the new ones. The new
    // password has a letter outside ASCII, which must come through as UTF-8.
    const QByteArray body =
        credential(QStringLiteral("admin")) + credential(QStringLiteral("1234")) +
        credential(QStringLiteral("boss")) + credential(QString::fromUtf8("p\xc3\xa4ss"));
    const Decision d = scoutrel::sim::decideConfig(r, frameOf(v1Request(164, r.mac, body)));
    QCOMPARE(int(d.result), 0);
    QCOMPARE(d.newUser.value_or(QString()), QStringLiteral("boss"));
    QCOMPARE(d.newPassword.value_or(QString()), QString::fromUtf8("p\xc3\xa4ss"));

    r.password = QStringLiteral("other");
    const Decision refused = scoutrel::sim::decideConfig(r, frameOf(v1Request(164, r.mac, body)));
    QCOMPARE(int(refused.result), 2);
    // A refused request must not hand out the new account, or a caller could store it without
    // looking at the result.
    QVERIFY(!refused.newUser.has_value());
}

void TestSimRequests::applySettings_data()
{
    QTest::addColumn<QByteArray>("currentIp");
    QTest::addColumn<QByteArray>("blockIp");
    QTest::addColumn<int>("dhcp");
    QTest::addColumn<QList<QByteArray>>("pool");
    QTest::addColumn<QList<QByteArray>>("inUse");
    QTest::addColumn<QByteArray>("ip");
    const QByteArray a = hex("0a4d00c8"), b = hex("0a4d00c9"), cur = hex("0a4d0032"),
                     given = hex("0a4d003c");
    QTest::newRow("fixed: the block's address")
        << cur << given << 0 << QList<QByteArray>{a} << QList<QByteArray>{} << given;
    // With DHCP on, the address in the block is ignored and the first pool entry is taken.
    QTest::newRow("DHCP: first pool address")
        << cur << given << 1 << QList<QByteArray>{a, b} << QList<QByteArray>{} << a;
    QTest::newRow("DHCP: first free one")
        << cur << given << 1 << QList<QByteArray>{a, b} << QList<QByteArray>{a} << b;
    // Neither a used-up nor an empty pool falls back on the block's address; the recorder keeps
    // 10.77.0.50.
    QTest::newRow("DHCP: pool used up, address stays")
        << cur << given << 1 << QList<QByteArray>{a} << QList<QByteArray>{a} << cur;
    QTest::newRow("DHCP: no pool, address stays")
        << cur << given << 1 << QList<QByteArray>{} << QList<QByteArray>{} << cur;
}

void TestSimRequests::applySettings()
{
    QFETCH(QByteArray, currentIp);
    QFETCH(QByteArray, blockIp);
    QFETCH(int, dhcp);
    QFETCH(QList<QByteArray>, pool);
    QFETCH(QList<QByteArray>, inUse);
    QFETCH(QByteArray, ip);
    Recorder r = fullRecorder(ProtocolVersion::V1);
    r.ip = currentIp;
    r.dhcpPool = pool;
    QByteArray block = kSetLanBlock;
    // The address is at bytes 64 to 67 of the block and the DHCP flag at byte 88. Both are patched
    // before readSettingsBlock() runs, and the rest of the sample block stays as it is.
    block.replace(64, 4, blockIp);
    block[88] = char(dhcp);
    scoutrel::sim::applySettings(r, readSettingsBlock(block),
                                 QSet<QByteArray>(inUse.begin(), inUse.end()));
    // Compared as dotted text so that a failing row prints addresses that can be read.
    QCOMPARE(quadText(r.ip), quadText(ip));
    QCOMPARE(int(r.dhcp), dhcp);
    QCOMPARE(r.netmask, hex("ffff0000"));
    QCOMPARE(r.gateway, hex("0a4d00fe"));
    QCOMPARE(r.httpPort, quint16(8080));
    QCOMPARE(int(r.infoByte1), 0xd1); // the block's 0 in its place is not taken
    QCOMPARE(int(r.infoByte2), 7);
    // The next search reply shows what was taken.
    const QByteArray body = deviceInfo(r);
    QCOMPARE(body.mid(298 - 30, 4), ip);
    QCOMPARE(int(quint8(body[322 - 30])), dhcp);
}

void TestSimRequests::faults_data()
{
    QTest::addColumn<QString>("fault"); // empty: none
    QTest::addColumn<int>("verdict");
    // ops and results run side by side, one entry for each frame sent and in the order of sending.
    QTest::addColumn<QList<int>>("ops");
    QTest::addColumn<QList<int>>("results");
    QTest::newRow("none") << QString() << 0 << QList<int>{163} << QList<int>{0};
    QTest::newRow("silent") << QStringLiteral("silent") << 0 << QList<int>{} << QList<int>{};
    QTest::newRow("twice") << QStringLiteral("twice") << 2 << QList<int>{163, 163}
                           << QList<int>{2, 2};
    // Only the high byte differs; the stray says the opposite.
    QTest::newRow("stray-first, accepted")
        << QStringLiteral("stray-first") << 0 << QList<int>{163 + 256, 163} << QList<int>{2, 0};
    // The stray frame's operation is 163 + 256 = 419, or 0x01a3 against 0x00a3, so a client that
    // looks only at the low byte takes it for the answer. Its result is the reverse of the true
    // one: 0 where the verdict is 2.
    QTest::newRow("stray-first, refused")
        << QStringLiteral("stray-first") << 2 << QList<int>{163 + 256, 163} << QList<int>{0, 2};
    // The fixed code replaces the verdict, so an accepted request is reported as refused.
    QTest::newRow("retcode:2") << QStringLiteral("retcode:2") << 0 << QList<int>{163}
                               << QList<int>{2};
    QTest::newRow("retcode:65535")
        << QStringLiteral("retcode:65535") << 0 << QList<int>{163} << QList<int>{65535};
}

void TestSimRequests::faults()
{
    QFETCH(QString, fault);
    QFETCH(int, verdict);
    QFETCH(QList<int>, ops);
    QFETCH(QList<int>, results);
    std::optional<Fault> f;
    if (!fault.isEmpty()) {
        QString why;
        f = parseFault(fault, &why);
        QVERIFY2(f.has_value(), qPrintable(why));
        // Writing the fault back as text must give exactly what was parsed.
        QCOMPARE(faultText(*f), fault);
    }
    ReplyHeader answer;
    answer.form = Form::V1;
    answer.op = 163;
    answer.mac = hex("001122334455");
    answer.ip = hex("0a4d0032");
    answer.retCode = quint16(verdict);
    const QList<QByteArray> frames = framesUnderFault(answer, f);
    // Checked before the loop because a mismatch ends the test here, which keeps ops[i] and
    // results[i] within their lists.
    QCOMPARE(frames.size(), ops.size());
    for (qsizetype i = 0; i < frames.size(); ++i) {
        QCOMPARE(frames[i].size(), 22);
        // In the 22-byte header the operation is at offset 4, the result at 16 and the body length
        // at 20. The length is 0 because these answers carry no body.
        QCOMPARE(int(readLe16(frames[i], 4)), ops[i]);
        QCOMPARE(int(readLe16(frames[i], 16)), results[i]);
        QCOMPARE(int(readLe16(frames[i], 20)), 0);
    }
    // The limits: a return code must fit in 16 bits, so 65535 passes above and 65536 does not. A
    // silent count of 0 or 1001 is refused, and letter case matters.
    for (const char *bad : {"loud", "retcode:", "retcode:65536", "retcode:-1", "Silent", "silent:0",
                            "silent:1001", "silent:x"})
        QVERIFY2(!parseFault(QLatin1String(bad), nullptr).has_value(), bad);
}

void TestSimRequests::settingsFaults_touchTheSettingsAnswerAlone_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("op");
    QTest::addColumn<QList<int>>("sizes"); // of the frames sent
    QTest::addColumn<bool>("acts");        // the recorder acts on the request even so
    // The settings are taken though nothing is sent, so a client sees a timeout while the recorder
    // has already changed. That is how this fault differs from "silent", where nothing happens at
    // all.
    QTest::newRow("lost, settings")
        << QStringLiteral("settings-lost") << 162 << QList<int>{} << true;
    QTest::newRow("lost, check") << QStringLiteral("settings-lost") << 163 << QList<int>{22}
                                 << true;
    // 12 of the 22 bytes are sent, which ends the frame right after the MAC, before the address
    // and the result.
    QTest::newRow("cut, settings")
        << QStringLiteral("settings-cut") << 162 << QList<int>{12} << true;
    QTest::newRow("cut, check") << QStringLiteral("settings-cut") << 163 << QList<int>{22} << true;
    QTest::newRow("silent does not act")
        << QStringLiteral("silent") << 162 << QList<int>{} << false;
}

void TestSimRequests::settingsFaults_touchTheSettingsAnswerAlone()
{
    QFETCH(QString, fault);
    QFETCH(int, op);
    QFETCH(QList<int>, sizes);
    QFETCH(bool, acts);
    const std::optional<Fault> f = parseFault(fault, nullptr);
    QVERIFY(f);
    QCOMPARE(faultText(*f), fault);
    ReplyHeader answer;
    answer.form = Form::V1;
    answer.op = quint16(op);
    answer.mac = hex("001122334455");
    answer.ip = hex("0a4d0032");
    const QList<QByteArray> frames = framesUnderFault(answer, f);
    QList<int> got;
    for (const QByteArray &frame : frames) {
        got << int(frame.size());
        // A cut frame must be the beginning of the true answer, not some other 12 bytes.
        QCOMPARE(frame, buildReplyHeader(answer).left(frame.size()));
    }
    QCOMPARE(got, sizes);
    // Depends on the fault alone, not on the operation, which is why the rows with a check request
    // also expect true.
    QCOMPARE(actsUnanswered(f), acts);
}

void TestSimRequests::silentFirst_answersFromTheNthRequestOn()
{
    const std::optional<Fault> late = parseFault(QStringLiteral("silent:2"), nullptr);
    QVERIFY(late);
    QCOMPARE(faultText(*late), QStringLiteral("silent:2"));
    // Requests count from 0, so "silent:2" leaves 0 and 1 unanswered. For those it becomes a plain
    // silent fault without its count, and from request 2 on there is no fault.
    QCOMPARE(faultForRequest(late, 0), std::optional<Fault>(Fault{Fault::Kind::Silent, 0, 0}));
    QCOMPARE(faultForRequest(late, 1), std::optional<Fault>(Fault{Fault::Kind::Silent, 0, 0}));
    QCOMPARE(faultForRequest(late, 2), std::optional<Fault>());
    const std::optional<Fault> twice = parseFault(QStringLiteral("twice"), nullptr);
    // A fault without a count comes back unchanged, however many requests there were before.
    QCOMPARE(faultForRequest(twice, 7), twice);
}

void TestSimRequests::logLine_neverHoldsPassword()
{
    Recorder r = fullRecorder(ProtocolVersion::V1);
    r.password = QStringLiteral("s3cret!pw");
    const QByteArray request = v1Request(
        162, r.mac, credential(QStringLiteral("admin")) + credential(r.password) + kSetLanBlock);
    const RequestFrame frame = frameOf(request);
    const Decision d = scoutrel::sim::decideConfig(r, frame);
    LogEntry e;
    // The frame still holds the raw body, and with it the password as the client sent it.
    // logLine() must therefore pick out header fields and never write the body.
    e.frame = frame;
    e.to = frame.destMac;
    e.size = request.size();
    e.answered = true;
    e.result = d.result;
    e.user = d.user;
    e.passwordOk = d.passwordOk;
    e.settings = d.settings;
    const QByteArray line = logLine(e);
    QVERIFY(line.endsWith('\n'));
    // The password is looked for both as plain text and in base64, the way it travels in the
    // version 1 form.
    QVERIFY(!line.contains("s3cret"));
    QVERIFY(!line.contains(r.password.toUtf8().toBase64()));
    for (const char *piece :
         {"\"to\":\"00:11:22:33:44:55\"", "\"op\":162", "\"form\":\"1\"", "\"user\":\"admin\"",
          "\"passwordOk\":true", "\"ip\":\"10.77.0.60\"", "\"httpPort\":8080", "\"result\":0"})
        QVERIFY2(line.contains(piece), piece);
}

// A broadcast, or a request to the simulator itself, is for every recorder; a request to
// one address only for the recorders there (fullRecorder is at 10.77.0.50).
void TestSimRequests::searchTo_data()
{
    QTest::addColumn<QString>("destination");
    QTest::addColumn<bool>("forEvery");
    QTest::addColumn<bool>("lobbyAnswers");
    QTest::newRow("the limited broadcast") << "255.255.255.255" << true << true;
    QTest::newRow("this host's network broadcast") << "10.77.0.255" << true << true;
    // An unknown destination counts as a broadcast, so every recorder answers and none is left out
    // for want of an address.
    QTest::newRow("not known") << "0.0.0.0" << true << true;
    QTest::newRow("loopback") << "127.0.0.1" << true << true;
    QTest::newRow("the listening address") << "10.77.0.9" << true << true;
    QTest::newRow("the recorder's address") << "10.77.0.50" << false << true;
    QTest::newRow("another address") << "10.77.0.51" << false << false;
    // It ends in 255 but is not in the set of this host's broadcasts, so it is taken as a single
    // address, and no recorder is there.
    QTest::newRow("another network's broadcast") << "10.78.0.255" << false << false;
}

void TestSimRequests::searchTo()
{
    QFETCH(QString, destination);
    QFETCH(bool, forEvery);
    QFETCH(bool, lobbyAnswers);
    const quint32 to = ipv4(destination);
    const QSet<quint32> broadcasts{ipv4(QStringLiteral("10.77.0.255"))};
    const quint32 listening = ipv4(QStringLiteral("10.77.0.9"));
    QCOMPARE(searchIsForEveryRecorder(to, broadcasts, listening), forEvery);
    // By now forEvery is known to match the function's answer. The recorder's own address matters
    // only when the search is not for everyone.
    QCOMPARE(forEvery || recorderIsAt(fullRecorder(ProtocolVersion::V1), to), lobbyAnswers);
}

void TestSimRequests::configurationOnlyFromItsOwnNetwork_data()
{
    QTest::addColumn<bool>("ownNetworkOnly");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<bool>("taken");
    // With the restriction off, the sender's address plays no part, not even one from another
    // network.
    QTest::newRow("any sender by default") << false << "10.78.0.1" << true;
    QTest::newRow("own network") << true << "10.77.0.1" << true;
    QTest::newRow("beyond a router") << true << "10.78.0.1" << false;
}

void TestSimRequests::configurationOnlyFromItsOwnNetwork()
{
    QFETCH(bool, ownNetworkOnly);
    QFETCH(QString, sender);
    QFETCH(bool, taken);
    Recorder lobby = fullRecorder(ProtocolVersion::V1); // 10.77.0.50/24
    lobby.configFromOwnNetworkOnly = ownNetworkOnly;
    QCOMPARE(takesConfigurationFrom(lobby, ipv4(sender)), taken);
}

// Runs without an application object; everything above works on byte arrays and plain values, with
// the time stamp passed in as numbers.
QTEST_APPLESS_MAIN(TestSimRequests)
#include "test_sim_requests.moc"
