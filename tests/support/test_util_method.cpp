/*
 * Pins down how UtilMethod converts between raw address bytes and text, and how it reads a
 * two-byte number, with one data table per conversion. Tests that read bytes pass a row's bytes
 * through bytesOf and compare the returned text or number. Tests that parse text go through
 * runInto, which hands the converter a prefilled buffer, so that the expected bytes of a row also
 * state which positions must stay untouched.
 */
#include "support/UtilMethod.h"

#include <QTest>

namespace {

// The pointer refers to the array's own storage, so the array must outlive the call that uses it.
// The callers pass a fetched local variable, which does.
const quint8 *bytesOf(const QByteArray &bytes)
{
    return reinterpret_cast<const quint8 *>(bytes.constData());
}

// The output array followed by two guard bytes, all preset to EE, so that both "left as it
// was" and "nothing written beyond" are visible in one comparison.
QByteArray runInto(int width, void (*convert)(const QString &, quint8 *), const QString &text)
{
    // The two extra bytes are the guards: a width of 4 gives six bytes, a width of 6 gives eight.
    // A converter that writes further than that is outside the buffer and beyond what the
    // comparison can show.
    QByteArray out(width + 2, char(0xEE));
    convert(text, reinterpret_cast<quint8 *>(out.data()));
    return out;
}

} // namespace

class TestUtilMethod : public QObject {
    Q_OBJECT
private slots:
    void ipToString_isDottedDecimal_data();
    void ipToString_isDottedDecimal();
    void macToString_isLowerCaseHexPairs_data();
    void macToString_isLowerCaseHexPairs();
    void StringToIp_fillsUpToFourBytes_data();
    void StringToIp_fillsUpToFourBytes();
    void StringToMac_fillsUpToSixBytes_data();
    void StringToMac_fillsUpToSixBytes();
    void bytesToInt_isUnsignedLittleEndian_data();
    void bytesToInt_isUnsignedLittleEndian();
};

void TestUtilMethod::ipToString_isDottedDecimal_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("private address")
        << QByteArray::fromHex("C0A80064") << QStringLiteral("192.168.0.100");
    QTest::newRow("zeros") << QByteArray::fromHex("00000000") << QStringLiteral("0.0.0.0");
    QTest::newRow("all ones") << QByteArray::fromHex("FFFFFFFF")
                              << QStringLiteral("255.255.255.255");
    QTest::newRow("no leading zeros")
        << QByteArray::fromHex("0A000001") << QStringLiteral("10.0.0.1");
    // 0x80 is 128 and 0x81 is 129; read as signed bytes they would come out as -128 and -127.
    QTest::newRow("bytes above 127 are unsigned")
        << QByteArray::fromHex("80817F09") << QStringLiteral("128.129.127.9");
}

void TestUtilMethod::ipToString_isDottedDecimal()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(UtilMethod::ipToString(bytesOf(bytes)), text);
}

void TestUtilMethod::macToString_isLowerCaseHexPairs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("mixed") << QByteArray::fromHex("001B2C3D4E5F")
                           << QStringLiteral("00:1b:2c:3d:4e:5f");
    QTest::newRow("broadcast") << QByteArray::fromHex("FFFFFFFFFFFF")
                               << QStringLiteral("ff:ff:ff:ff:ff:ff");
    // Values below 0x10 keep their leading zero, so 0x01 is "01" and the text has two digits per
    // byte.
    QTest::newRow("single digits are padded")
        << QByteArray::fromHex("010A00F00B0C") << QStringLiteral("01:0a:00:f0:0b:0c");
}

void TestUtilMethod::macToString_isLowerCaseHexPairs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(UtilMethod::macToString(bytesOf(bytes)), text);
}

void TestUtilMethod::StringToIp_fillsUpToFourBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected"); // four output bytes, then the two guards
    QTest::newRow("address") << QStringLiteral("192.168.0.1")
                             << QByteArray::fromHex("C0A80001EEEE");
    // 300 is 0x12C, and its low byte 0x2C is what is stored: the value is neither clamped to 255
    // nor rejected.
    QTest::newRow("low 8 bits of 300")
        << QStringLiteral("300.1.2.3") << QByteArray::fromHex("2C010203EEEE");
    QTest::newRow("no digits") << QStringLiteral("a.b.c.d") << QByteArray::fromHex("00000000EEEE");
    // The text is divided at dots only, so the last piece is "3:8080", and its leading digits give
    // 3.
    QTest::newRow("port dropped") << QStringLiteral("10.1.2.3:8080")
                                  << QByteArray::fromHex("0A010203EEEE");
    // Two pieces fill two bytes. The other two output bytes keep their preset EE, just like the
    // guards.
    QTest::newRow("two pieces") << QStringLiteral("10.1") << QByteArray::fromHex("0A01EEEEEEEE");
    QTest::newRow("fifth piece ignored")
        << QStringLiteral("1.2.3.4.5") << QByteArray::fromHex("01020304EEEE");
    // Reading stops at the first character that is not a digit: "12abc" gives 0x0C and "7x" gives
    // 7. "08" is decimal 8, not a malformed octal number.
    QTest::newRow("leading digits only")
        << QStringLiteral("12abc.7x.08.9 ") << QByteArray::fromHex("0C070809EEEE");
    // An empty piece still counts as a piece with the value 0, so the first byte is overwritten
    // and the other three are not.
    QTest::newRow("empty text is one empty piece")
        << QString() << QByteArray::fromHex("00EEEEEEEEEE");
}

void TestUtilMethod::StringToIp_fillsUpToFourBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    // Comparing spaced hex text makes a failure readable byte by byte, for example "2c 01 02 03 ee
    // ee".
    QCOMPARE(runInto(4, UtilMethod::StringToIp, text).toHex(' '), expected.toHex(' '));
}

void TestUtilMethod::StringToMac_fillsUpToSixBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("expected"); // six output bytes, then the two guards
    QTest::newRow("address") << QStringLiteral("00:1b:2c:3d:4e:5f")
                             << QByteArray::fromHex("001B2C3D4E5FEEEE");
    QTest::newRow("upper case") << QStringLiteral("AA:BB:CC:DD:EE:FF")
                                << QByteArray::fromHex("AABBCCDDEEFFEEEE");
    QTest::newRow("two pieces") << QStringLiteral("ff:ff")
                                << QByteArray::fromHex("FFFFEEEEEEEEEEEE");
    QTest::newRow("seventh piece ignored")
        << QStringLiteral("1:2:3:4:5:6:7") << QByteArray::fromHex("010203040506EEEE");
    // "zz" and "x" have no leading hex digit and give 0. "1g" gives 1 from its first digit, and
    // "-1" gives 0, not FF, because the sign is not accepted.
    QTest::newRow("not hex gives 0")
        << QStringLiteral("zz:1g:-1:x") << QByteArray::fromHex("00010000EEEEEEEE");
    // The pieces are 0x123 and 0xABCD, of which the low bytes 23 and CD remain.
    QTest::newRow("low 8 bits of a long number")
        << QStringLiteral("123:abcd") << QByteArray::fromHex("23CDEEEEEEEEEEEE");
}

void TestUtilMethod::StringToMac_fillsUpToSixBytes()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, expected);
    QCOMPARE(runInto(6, UtilMethod::StringToMac, text).toHex(' '), expected.toHex(' '));
}

void TestUtilMethod::bytesToInt_isUnsignedLittleEndian_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("value");
    QTest::newRow("80") << QByteArray::fromHex("5000") << 80;
    // The low byte comes first: 0x90 + 0x1F * 256 = 144 + 7936 = 8080.
    QTest::newRow("8080") << QByteArray::fromHex("901F") << 8080;
    QTest::newRow("high byte alone") << QByteArray::fromHex("0001") << 256;
    // 255 + 255 * 256 = 65535; a signed 16-bit reading would give -1.
    QTest::newRow("never negative") << QByteArray::fromHex("FFFF") << 65535;
}

void TestUtilMethod::bytesToInt_isUnsignedLittleEndian()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, value);
    QCOMPARE(UtilMethod::bytesToInt(bytesOf(bytes)), value);
}

QTEST_GUILESS_MAIN(TestUtilMethod)
#include "test_util_method.moc"
