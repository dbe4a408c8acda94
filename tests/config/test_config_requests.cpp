/*
 * Checks, byte by byte, the configuration requests built for a recorder in the version 1 and
 * version 1.5 forms. It works from the parts up: headers, credential fields, settings block, time
 * text and counter blocks first, then whole requests made of a header and a body. Version 1 bodies
 * are compared directly; version 1.5 bodies are deciphered first or compared with a body
 * enciphered elsewhere. The destination and settings records come from the fixture, and the
 * protocol values come from defaults(), so the results do not depend on the user's settings. The
 * last test swaps in its own ciphers to show that no request is returned without a complete body.
 */
#include "RecordFixture.h"
#include "config/Cipher.h"
#include "config/CredentialField.h"
#include "config/Digest.h"
#include "config/ProtocolSettings.h"
#include "config/RequestV1.h"
#include "config/RequestV15.h"
#include "config/SettingsBlock.h"
#include "discovery/Protocol.h"

#include <QSettings>
#include <QTest>

using namespace scoutrel;
using scoutrel::test::destinationRecord;
using scoutrel::test::expectedSettingsBlock;
using scoutrel::test::newSettingsRecord;

Q_DECLARE_METATYPE(scoutrel::TimeValue)

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Builds an expected 64-byte credential field: Base64 text given as a literal, then zeros. The
// literal must not be longer than 64 characters. Because it is written out and not computed, the
// tests do not repeat the encoding they check.
QByteArray field(const char *base64)
{
    QByteArray f(base64);
    f.append(64 - f.size(), '\0');
    return f;
}

// Built-in values only, whatever the user's own settings file holds.
const ProtocolSettings &defaults()
{
    // An INI file that does not exist reads as having no keys, so each lookup falls back to its
    // built-in value. Both objects are static, which keeps the returned reference valid until the
    // program ends.
    static QSettings empty(QStringLiteral("/nonexistent/scoutrel-defaults.ini"),
                           QSettings::IniFormat);
    static const ProtocolSettings settings(empty);
    return settings;
}

// Numbers of two bytes are stored low byte first: the final 8000 is the body length 128, and the
// a300 after the sequence number is the operation code.
const char *kHeaderV1Verify = "fdfd0000a300001122334455c0a80064777701008000";

// Deciphers a version 1.5 body with the check counter block of the fixture's MAC.
QByteArray decipherCheck(const QByteArray &body, const QString &password)
{
    // Enciphering again with the same key and counter block undoes counter mode, so the encrypt
    // function serves for deciphering. The password and MAC must be those the request was made
    // with. A failure gives an empty array, which the callers' comparisons then reject.
    const TKelvaroReply dest = destinationRecord();
    return aes256CtrEncrypt(aesKeyFromText(keyText(password, QStringLiteral(":"), dest.mac)),
                            checkCounterBlock(dest.mac, defaults()), body)
        .value_or(QByteArray());
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the test of the same name. Apart from the constants and the static settings, no state passes
// from one test to the next.
class TestRequests : public QObject {
    Q_OBJECT
private slots:
    void headers_workedExamples();
    void headers_writeOnlyTheirOwnBytes();
    void credentialField_data();
    void credentialField();
    void settingsBlock_copiesTheRecordAndZeroesByte70();
    void requestsV1_layouts_data();
    void requestsV1_layouts();
    void timeText_data();
    void timeText();
    void counterBlocks();
    void verifyV15_matchesAnIndependentlyEncipheredBody();
    void verifyV15_digestIndependentOfTime();
    void verifyV15_fields_data();
    void verifyV15_fields();
    void setBaseNetworkV15_layout();
    void changeUserV15_layout();
    void requestsV15_noneWithoutTheirBody_data();
    void requestsV15_noneWithoutTheirBody();
};

void TestRequests::headers_workedExamples()
{
    const TKelvaroReply dest = destinationRecord();
    quint8 v1[22] = {};
    writeHeaderV1(v1, dest, 0, opVerifyUser, 128);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(v1), 22).toHex(), QByteArray(kHeaderV1Verify));

    // The sequence number 1 appears as 0100 and the body length 217 as d900, which is 128 bytes of
    // credentials and 89 of settings. The last eight bytes are EE.
    const QByteArray expected15 = "fdfd0100a200001122334455c0a80064777703"
                                  "00d900eeeeeeeeeeeeeeee";
    // The version 1.5 header takes a time but must come out the same for zero, ordinary, negative
    // and over-32-bit clocks alike. A clock value that reached the header would break one of these
    // comparisons.
    const qint64 clocks[][2] = {{0, 0}, {1700000000, 123456}, {-1, -1}, {0x1234567890LL, 999999}};
    for (const auto &clock : clocks) {
        quint8 v15[30] = {};
        writeHeaderV15(v15, dest, 1, opSetBaseNetwork, 217, clock[0], qint32(clock[1]));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(v15), 30).toHex(), expected15);
    }
}

void TestRequests::headers_writeOnlyTheirOwnBytes()
{
    const TKelvaroReply dest = destinationRecord();
    quint8 buffer[40];
    std::memset(buffer, 0xAA, sizeof buffer);
    // The two arguments have unequal bytes, so a swapped byte order shows: 0x1234 must be stored
    // as 34 12 and 0x0100 as 00 01. Byte 22 is the first one after the header and must keep its
    // fill.
    writeHeaderV1(buffer, dest, 0x1234, opChangeUser, 0x0100);
    QCOMPARE(buffer[2], quint8(0x34));
    QCOMPARE(buffer[3], quint8(0x12));
    QCOMPARE(buffer[20], quint8(0x00));
    QCOMPARE(buffer[21], quint8(0x01));
    QCOMPARE(buffer[22], quint8(0xAA));
    std::memset(buffer, 0xAA, sizeof buffer);
    writeHeaderV15(buffer, dest, 0, opVerifyUser, 128, 5, 6);
    // Byte 29 is the last of the 30 header bytes, and byte 30 belongs to the body, so it has to
    // stay untouched.
    QCOMPARE(buffer[29], quint8(0xEE));
    QCOMPARE(buffer[30], quint8(0xAA));
}

void TestRequests::credentialField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("empty: all zero") << QString() << QByteArray(64, '\0');
    QTest::newRow("admin") << QStringLiteral("admin") << field("YWRtaW4=");
    QTest::newRow("non-ASCII: UTF-8 bytes")
        << QStringLiteral("p%1ssw%2rd").arg(QChar(0xE4)).arg(QChar(0xF6))
        << field("cMOkc3N3w7ZyZA==");
    // Base64 turns 3 bytes into 4 characters, so 48 bytes give exactly 64 characters and leave no
    // room for a terminator. 49 bytes would give 68; the first 64 are unchanged because they
    // depend on the first 48 bytes alone. Readers of the field must therefore go by its size and
    // not look for a zero byte.
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    const QByteArray full("YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXpBQkNERUZHSElKS0xNTk9QUVJTVFVW");
    QTest::newRow("48 bytes fill the field, no terminator") << letters.left(48) << full;
    QTest::newRow("49 bytes are cut at the field's end") << letters.left(49) << full;
    QTest::newRow("far too long is cut too") << letters.repeated(10) << full;
}

void TestRequests::credentialField()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    // The namespace is needed here, since inside the class the plain name means the test slot.
    QCOMPARE(scoutrel::credentialField(text), field);
    quint8 buffer[66];
    std::memset(buffer, 0xAA, sizeof buffer);
    // The field starts at buffer[1], so buffer[0] and buffer[65] are the guards on either side of
    // its 64 bytes.
    writeCredentialField(text, buffer + 1);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(buffer + 1), 64), field);
    QCOMPARE(buffer[0], quint8(0xAA));
    QCOMPARE(buffer[65], quint8(0xAA));
}

void TestRequests::settingsBlock_copiesTheRecordAndZeroesByte70()
{
    const QByteArray block = settingsBlock(newSettingsRecord());
    QCOMPARE(block.size(), 89);
    QCOMPARE(block.toHex(), expectedSettingsBlock().toHex());

    // A 64-character name without NUL is carried whole.
    TKelvaroReply full = newSettingsRecord();
    // Leaves no zero byte in the name, so a copy that went by string length would run past the
    // array, and one that reserved a terminator would lose the last N.
    std::memset(full.nvrName, 'N', 64);
    QCOMPARE(settingsBlock(full).left(64), QByteArray(64, 'N'));
}

void TestRequests::requestsV1_layouts_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("header");
    QTest::addColumn<QByteArray>("body");
    const TKelvaroReply dest = destinationRecord();
    const QString admin = QStringLiteral("admin");

    // An empty password is sent as 64 zero bytes; the field is not left out, so the body length
    // stays 128.
    QTest::newRow("verify, default credentials")
        << verifyUserRequestV1(dest, admin, QString()) << hex(kHeaderV1Verify)
        << field("YWRtaW4=") + QByteArray(64, '\0');
    // Four fields of 64 bytes in the order current user, current password, new user, new password.
    // The length 256 is stored as 0001.
    QTest::newRow("change account")
        << changeUserRequestV1(dest, admin, QStringLiteral("old"), QStringLiteral("boss"),
                               QStringLiteral("new"))
        << hex("fdfd0000a400001122334455c0a80064777701000001")
        << field("YWRtaW4=") + field("b2xk") + field("Ym9zcw==") + field("bmV3");
    // Two credential fields and the 89-byte settings block make 217 bytes, stored as d900.
    QTest::newRow("set LAN settings")
        << setBaseNetworkRequestV1(dest, admin, QStringLiteral("1234"), newSettingsRecord())
        << hex("fdfd0000a200001122334455c0a8006477770100d900")
        << field("YWRtaW4=") + field("MTIzNA==") + expectedSettingsBlock();
    // Commit has the same body layout as verify, and the operation code c000 in the header is what
    // tells them apart.
    QTest::newRow("commit") << commitSettingsRequestV1(dest, admin, QStringLiteral("1234"))
                            << hex("fdfd0000c000001122334455c0a80064777701008000")
                            << field("YWRtaW4=") + field("MTIzNA==");
}

void TestRequests::requestsV1_layouts()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, header);
    QFETCH(QByteArray, body);
    // The size is checked first, so that a missing or extra byte is reported as such and not as a
    // long hex difference.
    QCOMPARE(request.size(), 22 + body.size());
    QCOMPARE(request.left(22).toHex(), header.toHex());
    QCOMPARE(request.mid(22).toHex(), body.toHex());
}

void TestRequests::timeText_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<qint32>("microseconds");
    QTest::addColumn<QString>("text");
    // Seconds and microseconds are written in lower-case hex and joined without a separator or
    // leading zeros: 65536 is 10000 and 255 is ff, giving 10000ff.
    QTest::newRow("worked example") << qint64(65536) << qint32(255) << QStringLiteral("10000ff");
    QTest::newRow("no microseconds")
        << qint64(0x6553F100) << qint32(0) << QStringLiteral("6553f100");
    // A zero part adds nothing, not even the digit 0, so a time with both parts zero gives an
    // empty text.
    QTest::newRow("both zero") << qint64(0) << qint32(0) << QString();
    QTest::newRow("short seconds") << qint64(0x0ABCDEF) << qint32(1) << QStringLiteral("abcdef1");
    // Of 0x1200000010 the low 32 bits are 0x10, so the seconds give "10" and the microseconds
    // another "10".
    QTest::newRow("low 32 bits only")
        << qint64(0x1200000010LL) << qint32(0x10) << QStringLiteral("1010");
}

void TestRequests::timeText()
{
    QFETCH(qint64, seconds);
    QFETCH(qint32, microseconds);
    QFETCH(QString, text);
    QCOMPARE(scoutrel::timeText({seconds, microseconds}), text);
}

void TestRequests::counterBlocks()
{
    const TKelvaroReply dest = destinationRecord();
    // The check counter block is two fixed bytes, the six bytes of the MAC and eight fixed bytes,
    // 16 in all. It holds no time, so it stays the same for a given recorder.
    QCOMPARE(checkCounterBlock(dest.mac, defaults()).toHex(),
             QByteArray("5aa50011223344553c3c3c3c3c3c3c3c"));
    const TKelvaroReply other = destinationRecord({0x02, 0, 0, 0, 0, 0x07});
    QCOMPARE(checkCounterBlock(other.mac, defaults()).toHex(),
             QByteArray("5aa50200000000073c3c3c3c3c3c3c3c"));
    // Eight fixed bytes are followed by the low 32 bits of the seconds and then the microseconds,
    // both low byte first: 0x1122334455 is cut to 22334455 and stored as 55443322.
    QCOMPARE(changeCounterBlock({0x1122334455LL, 0x00010203}, defaults()).toHex(),
             QByteArray("13579bdf2468ace0"
                        "55443322"
                        "03020100"));
    QCOMPARE(macText(dest.mac), QStringLiteral("001122334455"));
    QCOMPARE(keyText(QStringLiteral("1234"), QStringLiteral(":"), dest.mac),
             QStringLiteral("1234:001122334455"));
}

void TestRequests::verifyV15_matchesAnIndependentlyEncipheredBody()
{
    // Body made with `openssl enc -aes-256-ctr` from the protocol notes' worked example:
    // key "1234:001122334455" padded with zeros, counter 5AA5 <mac> 3C x 8, plain body
    // Base64("admin") padded to 64, then SHA-256("1234:N7vR-C0nf1g-v15!") in upper-case hex.
    const QByteArray body = hex("6b5201f8b143af43edd5987d77430ccdc30937d5bb9dd296658e144a82f1d93e"
                                "0601c103a8394e56b7d2228494ea3b60dc117c10e66001dd00727041375f2d24"
                                "6b0ee5f3e8f5b14dd058392e686bb98bc3ee6645a5b4cf1e427104cd2d8a50e8"
                                "a068ab25a32e97b95090415934bb694a00a45ffc089fa6a260692ca6b851c475");
    // If no request is made, value_or supplies an empty array and the size check fails. The size
    // 158 is the 30-byte header and two 64-byte fields.
    const QByteArray request =
        verifyUserRequestV15(destinationRecord(), 7, QStringLiteral("admin"),
                             QStringLiteral("1234"), {1700000000, 5}, defaults())
            .value_or(QByteArray());
    QCOMPARE(request.size(), 158);
    QCOMPARE(request.left(30).toHex(),
             QByteArray("fdfd0700a300001122334455c0a80064777703008000eeeeeeeeeeeeeeee"));
    QCOMPARE(request.mid(30).toHex(), body.toHex());
}

void TestRequests::verifyV15_digestIndependentOfTime()
{
    const TKelvaroReply dest = destinationRecord();
    const QString user = QStringLiteral("admin");
    const QString pw = QStringLiteral("s3cret");
    const QByteArray a =
        verifyUserRequestV15(dest, 0, user, pw, {1, 2}, defaults()).value_or(QByteArray());
    const QByteArray b = verifyUserRequestV15(dest, 1, user, pw, {1800000000, 999999}, defaults())
                             .value_or(QByteArray());
    // Same enciphered body; only seq differs.
    QCOMPARE(a.mid(30), b.mid(30));
    QCOMPARE(a.left(2), b.left(2));
    // The sequence number takes up bytes 2 and 3, so the header is compared around it: two bytes
    // before, and the 26 bytes from 4 to 29 after.
    QCOMPARE(a.mid(4, 26), b.mid(4, 26));
    QVERIFY(a.mid(2, 2) != b.mid(2, 2));
    // Another recorder: another key and counter block.
    const QByteArray c = verifyUserRequestV15(destinationRecord({0, 0x11, 0x22, 0x33, 0x44, 0x56}),
                                              0, user, pw, {1, 2}, defaults())
                             .value_or(QByteArray());
    QVERIFY(c.mid(30) != a.mid(30));
}

void TestRequests::verifyV15_fields_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QByteArray>("userField");
    const QString letters = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    // An empty password still goes through the digest, so its half of the body is 64 hex
    // characters and not zeros as in a version 1 credential field.
    QTest::newRow("empty user, empty password") << QString() << QString() << QByteArray(64, '\0');
    QTest::newRow("non-ASCII password")
        << QStringLiteral("admin") << QStringLiteral("p%1ssw%2rd").arg(QChar(0xE4)).arg(QChar(0xF6))
        << field("YWRtaW4=");
    QTest::newRow("49-byte user is cut")
        << letters.left(49) << QStringLiteral("1")
        << QByteArray("YWJjZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXpBQkNERUZHSElKS0xNTk9QUVJTVFVW");
    // The key text is 20 + 1 + 12 bytes: the key rule keeps its first 32.
    QTest::newRow("password past the key's 32 bytes")
        << QStringLiteral("admin") << QStringLiteral("twenty-bytes-passwd!") << field("YWRtaW4=");
}

void TestRequests::verifyV15_fields()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QByteArray, userField);
    const QByteArray request =
        verifyUserRequestV15(destinationRecord(), 0, user, password, {9, 9}, defaults())
            .value_or(QByteArray());
    QCOMPARE(request.size(), 158);
    // The row's own password makes the key here, so a key built differently from the request's
    // would garble both halves.
    const QByteArray plain = decipherCheck(request.mid(30), password);
    QCOMPARE(plain.left(64), userField);
    const QByteArray digest = plain.mid(64);
    // The digest goes in as upper-case hex text, whose 64 characters fill the field exactly; it is
    // not Base64-encoded like the user name.
    QCOMPARE(digest,
             sha256HexLower((password + QStringLiteral(":N7vR-C0nf1g-v15!")).toUtf8()).toUpper());
    QCOMPARE(digest.size(), 64);
}

void TestRequests::setBaseNetworkV15_layout()
{
    const QByteArray request =
        setBaseNetworkRequestV15(destinationRecord(), 3, QStringLiteral("admin"),
                                 QStringLiteral("1234"), newSettingsRecord(), {77, 88}, defaults())
            .value_or(QByteArray());
    QCOMPARE(request.size(), 247);
    QCOMPARE(request.left(30).toHex(), QByteArray("fdfd0300a200001122334455c0a80064777703"
                                                  "00d900eeeeeeeeeeeeeeee"));
    // This request uses the same key and counter block as verify, so the same helper deciphers it.
    // The plain body is the user field, the digest and then the settings block from byte 128 on.
    const QByteArray plain = decipherCheck(request.mid(30), QStringLiteral("1234"));
    QCOMPARE(plain.left(64), field("YWRtaW4="));
    QCOMPARE(plain.mid(64, 64),
             QByteArray("66AB7D6B61877BD13B9E73516CAE77E7568C560FCE82A92FED1AECD58956BDDE"));
    QCOMPARE(plain.mid(128).toHex(), expectedSettingsBlock().toHex());
}

void TestRequests::changeUserV15_layout()
{
    // These numbers make the time easy to find: 65536 is stored as 00000100 and 255 as ff000000 in
    // the counter block, while the time text reads 10000ff.
    const TimeValue tv{65536, 255};
    const TKelvaroReply dest = destinationRecord();
    const QByteArray request =
        changeUserRequestV15(dest, QStringLiteral("admin"), QStringLiteral("old"),
                             QStringLiteral("boss"), QStringLiteral("new"), tv, defaults())
            .value_or(QByteArray());
    QCOMPARE(request.size(), 286);
    QCOMPARE(request.left(30).toHex(), QByteArray("fdfd0000a400001122334455c0a80064777703"
                                                  "000001eeeeeeeeeeeeeeee"));
    // The key comes from the old password and the MAC. The counter block carries the time and not
    // the MAC, so decipherCheck cannot be used and the block is written out by hand.
    const auto plain = aes256CtrEncrypt(aesKeyFromText(QStringLiteral("old:001122334455")),
                                        hex("13579bdf2468ace0"
                                            "00000100"
                                            "ff000000"),
                                        request.mid(30));
    QVERIFY(plain.has_value());
    QCOMPARE(plain->left(64), field("YWRtaW4="));
    // The digest input is the old password, a colon and the time text in upper case, 10000FF. The
    // lower-case form would give another digest, so the case matters before hashing as well as in
    // the result.
    QCOMPARE(plain->mid(64, 64), sha256HexLower("old:10000FF").toUpper());
    QCOMPARE(plain->mid(128, 64), field("Ym9zcw=="));
    QCOMPARE(plain->mid(192, 64), field("bmV3"));
    // The time enters the counter block and the digest: another clock, another body.
    const QByteArray later = changeUserRequestV15(dest, QStringLiteral("admin"),
                                                  QStringLiteral("old"), QStringLiteral("boss"),
                                                  QStringLiteral("new"), {65537, 255}, defaults())
                                 .value_or(QByteArray());
    QVERIFY(later.mid(30) != request.mid(30));
}

// Lets Qt Test keep a CtrCipher in a data column. It has to stand before the first use of that
// column type, because a template specialization must be declared before it is needed.
Q_DECLARE_METATYPE(scoutrel::CtrCipher)

// A request whose body cannot be enciphered is no request: none, never a header alone or a
// body of another length; the cipher given is the one used.
void TestRequests::requestsV15_noneWithoutTheirBody_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<CtrCipher>("cipher");
    QTest::addColumn<int>("expectedSize"); // 0: none
    const CtrCipher fails = [](const QByteArray &, const QString &, const QByteArray &) {
        return std::optional<QByteArray>();
    };
    // Succeeds but returns one byte too few, so a builder that checks just for a value would send
    // a body shorter than its header announces.
    const CtrCipher shortens = [](const QByteArray &plain, const QString &, const QByteArray &) {
        return std::optional<QByteArray>(plain.chopped(1));
    };
    // Returns its input unchanged, which makes the plain body visible in the finished request.
    const CtrCipher leavesPlain = [](const QByteArray &plain, const QString &, const QByteArray &) {
        return std::optional<QByteArray>(plain);
    };
    // Sizes of the complete requests, each a 30-byte header and its body: 128, 256 and 217 bytes.
    const std::pair<const char *, int> requests[] = {
        {"verify", 158}, {"change", 286}, {"set", 247}};
    for (const auto &[request, size] : requests) {
        const QString name = QString::fromLatin1(request);
        QTest::addRow("%s: the cipher fails", request) << name << fails << 0;
        QTest::addRow("%s: a body one byte short", request) << name << shortens << 0;
        QTest::addRow("%s: the given cipher", request) << name << leavesPlain << size;
    }
}

void TestRequests::requestsV15_noneWithoutTheirBody()
{
    QFETCH(QString, request);
    QFETCH(CtrCipher, cipher);
    QFETCH(int, expectedSize);
    const TKelvaroReply dest = destinationRecord();
    const QString user = QStringLiteral("admin");
    const QString pw = QStringLiteral("1234");
    const TimeValue tv{77, 88};
    std::optional<QByteArray> made;
    QByteArray plain;
    if (request == QLatin1String("verify")) {
        made = verifyUserRequestV15(dest, 1, user, pw, tv, defaults(), cipher);
        plain = verifyUserBodyV15(user, pw, defaults());
    } else if (request == QLatin1String("change")) {
        made = changeUserRequestV15(dest, user, pw, QStringLiteral("boss"), QStringLiteral("new"),
                                    tv, defaults(), cipher);
        // The body needs the same time as the request, as its digest depends on it; the other two
        // body functions take no time.
        plain = changeUserBodyV15(user, pw, QStringLiteral("boss"), QStringLiteral("new"), tv,
                                  defaults());
    } else {
        made = setBaseNetworkRequestV15(dest, 1, user, pw, newSettingsRecord(), tv, defaults(),
                                        cipher);
        plain = setBaseNetworkBodyV15(user, pw, newSettingsRecord(), defaults());
    }
    // A size of 0 in the row means that no request is expected at all. For such rows the test ends
    // here, before the optional is read.
    QCOMPARE(made.has_value(), expectedSize > 0);
    if (!made)
        return;
    QCOMPARE(made->size(), expectedSize);
    // Equal bytes show that the cipher passed in was the one used, since the built-in one would
    // have changed the body.
    QCOMPARE(made->mid(kHeaderSizeV15), plain);
}

QTEST_GUILESS_MAIN(TestRequests)
#include "test_config_requests.moc"
