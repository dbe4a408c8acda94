/*
 * Checks SHA-256, AES-256 counter mode and AES-256 CBC against known answers, then checks that the
 * wrappers in TevoroConfig15 and AES256 give the same results. The raw cipher functions take a
 * 32-byte key, while the wrappers take key text that follows the rule of aesKeyFromText, so that
 * rule has its own rows and links the two layers. Wrong sizes and bad padding show up as an
 * optional without a value. The tests share just the constant vectors and do not depend on the
 * order they run in.
 */
#include "config/Cipher.h"
#include "config/Digest.h"
#include "config/TevoroConfig15.h"

#include <QTest>

using namespace scoutrel;

namespace {

QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// NIST SP 800-38A, F.5.5 (CTR-AES256.Encrypt) and F.2 (AES-256 key and plaintext).
const char *kNistKey = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
// The full 16-byte counter block of the first cipher block; it goes up by one for each block after
// that.
const char *kNistCounter = "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";
const char *kNistPlain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                         "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
const char *kNistCipher = "601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
                          "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6";

} // namespace

class TestCipher : public QObject {
    Q_OBJECT
private slots:
    void sha256_publishedVectors_data();
    void sha256_publishedVectors();
    void sha256Wrappers_agreeOnTheSameBytes();
    void ctr_nistVector_data();
    void ctr_nistVector();
    void ctr_counterCarriesAcrossAll128Bits();
    void ctr_rejectsWrongSizes();
    void keyRule_data();
    void keyRule();
    void encryptString_lengthAndDeterminism_data();
    void encryptString_lengthAndDeterminism();
    void encryptString_usesTheKeyRule();
    void cbcDecrypt_data();
    void cbcDecrypt();
    void decryptWithKey_zeroIvAndKeyText();
};

void TestCipher::sha256_publishedVectors_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("digest");
    // FIPS 180-4 examples; the non-ASCII line digests both UTF-8 bytes C3 A9.
    QTest::newRow("empty")
        << QString()
        << QByteArray("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    QTest::newRow("abc") << QStringLiteral("abc")
                         << QByteArray(
                                "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    QTest::newRow("non-ascii")
        << QString(QChar(0xE9))
        << QByteArray("4a99557e4033c3539de2eb65472017cad5f9557f7a0625a09f1c3f6e2ba69c4c");
}

void TestCipher::sha256_publishedVectors()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, digest);
    TevoroConfig15 config(nullptr);
    // The same digest in three forms: lower-case hex in a QString, the 32 raw bytes, and
    // lower-case hex in a QByteArray. The row's hex text is therefore converted differently for
    // each comparison.
    QCOMPARE(config.Sha256String(text), QString::fromLatin1(digest));
    QCOMPARE(config.Sha256String2(text), QByteArray::fromHex(digest));
    QCOMPARE(sha256HexLower(text.toUtf8()), digest);
}

void TestCipher::sha256Wrappers_agreeOnTheSameBytes()
{
    TevoroConfig15 config(nullptr);
    // Up to the first NUL only.
    const QString withNul = QStringLiteral("abc") + QChar(0) + QStringLiteral("def");
    // sha256HashFor stops at the NUL, so "abc", NUL, "def" digests like plain "abc".
    QCOMPARE(config.sha256HashFor(withNul), config.Sha256String(QStringLiteral("abc")));
    QCOMPARE(config.sha256HashFor(QStringLiteral("abc")),
             config.Sha256String(QStringLiteral("abc")));

    // Text, separator, then _millis (always 0) as upper-case "0X0".
    quint8 out[40];
    // The 0xAA fill acts as a guard. The digest goes to out[4] through out[35], so out[3] and
    // out[36] must still hold 0xAA afterwards; a write one byte too early or too late would change
    // one of them.
    std::memset(out, 0xAA, sizeof out);
    config.makeSHA256(QStringLiteral("pw"), out + 4);
    QCOMPARE(QByteArray(reinterpret_cast<char *>(out + 4), 32),
             config.Sha256String2(QStringLiteral("pw:0X0")));
    QCOMPARE(out[3], quint8(0xAA));
    QCOMPARE(out[36], quint8(0xAA));
}

void TestCipher::ctr_nistVector_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("four blocks") << 64;
    QTest::newRow("one block") << 16;
    // 41 bytes are two whole blocks and 9 bytes of a third, so the key stream of the last block is
    // used in part.
    QTest::newRow("partial last block") << 41;
    QTest::newRow("one byte") << 1;
    QTest::newRow("empty") << 0;
}

void TestCipher::ctr_nistVector()
{
    QFETCH(int, length);
    const QByteArray plain = hex(kNistPlain).left(length);
    // Counter mode combines each byte with a key stream that does not depend on the message
    // length. The cipher text of a shortened message is thus the same-length start of the full
    // vector, and no padding is added.
    const auto out = aes256CtrEncrypt(hex(kNistKey), hex(kNistCounter), plain);
    QVERIFY(out.has_value());
    QCOMPARE(out->toHex(), hex(kNistCipher).left(length).toHex());
    // Counter mode is its own inverse.
    const auto back = aes256CtrEncrypt(hex(kNistKey), hex(kNistCounter), *out);
    QVERIFY(back.has_value());
    QCOMPARE(*back, plain);
}

void TestCipher::ctr_counterCarriesAcrossAll128Bits()
{
    // The second block of a counter ending in 64 one bits uses the counter with the carry
    // in the upper half, not a wrapped lower half.
    const QByteArray key = hex(kNistKey);
    // Encrypting zeros yields the key stream itself, so comparing outputs compares the counter
    // blocks behind them.
    const QByteArray zeros(32, '\0');
    const auto carried = aes256CtrEncrypt(key, hex("0000000000000000ffffffffffffffff"), zeros);
    const auto next = aes256CtrEncrypt(key, hex("00000000000000010000000000000000"), zeros);
    const auto wrapped = aes256CtrEncrypt(key, hex("00000000000000000000000000000000"), zeros);
    QVERIFY(carried && next && wrapped);
    QCOMPARE(carried->mid(16), next->left(16));
    // Guards against a 64-bit counter: there the lower half would wrap to zero with no carry, and
    // the second block would equal the first block of the all-zero counter.
    QVERIFY(carried->mid(16) != wrapped->left(16));
}

void TestCipher::ctr_rejectsWrongSizes()
{
    const QByteArray plain(16, 'x');
    // Each call is off in one argument: a 31-byte key, a 15-byte counter, a 17-byte IV and an
    // empty IV. Counters are neither padded nor cut, unlike key text, which may have any length.
    QVERIFY(!aes256CtrEncrypt(hex(kNistKey).left(31), hex(kNistCounter), plain));
    QVERIFY(!aes256CtrEncrypt(hex(kNistKey), hex(kNistCounter).left(15), plain));
    QVERIFY(!AES256::encryptString(plain, QStringLiteral("k"), QByteArray(17, '\0')));
    QVERIFY(!AES256::encryptString(plain, QStringLiteral("k"), QByteArray()));
}

void TestCipher::keyRule_data()
{
    QTest::addColumn<QString>("keyText");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("13 bytes then 19 zeros")
        << QStringLiteral("thirteen-byte") << QByteArray("thirteen-byte") + QByteArray(19, '\0');
    QTest::newRow("empty") << QString() << QByteArray(32, '\0');
    QTest::newRow("exactly 32") << QString(32, QLatin1Char('k')) << QByteArray(32, 'k');
    QTest::newRow("longer text cut to 32")
        << QStringLiteral("0123456789abcdef0123456789ABCDEF-tail")
        << QByteArray("0123456789abcdef0123456789ABCDEF");
    // The accented letter takes two bytes in UTF-8, so the text has 2 + 13 = 15 bytes and 17 zeros
    // fill the key to 32.
    QTest::newRow("UTF-8 bytes, not characters")
        << QString(QChar(0xE9)) + QStringLiteral(":001122334455")
        << QByteArray("\xC3\xA9:001122334455") + QByteArray(17, '\0');
}

void TestCipher::keyRule()
{
    QFETCH(QString, keyText);
    QFETCH(QByteArray, key);
    QCOMPARE(aesKeyFromText(keyText).toHex(), key.toHex());
}

void TestCipher::encryptString_lengthAndDeterminism_data()
{
    QTest::addColumn<int>("length");
    // 217 is 13 blocks and 9 bytes, a length that padding would change; 128 and 256 are whole
    // blocks, where padding would add another one.
    QTest::newRow("217") << 217;
    QTest::newRow("128") << 128;
    QTest::newRow("256") << 256;
    QTest::newRow("empty") << 0;
}

void TestCipher::encryptString_lengthAndDeterminism()
{
    QFETCH(int, length);
    TevoroConfig15 config(nullptr);
    QByteArray plain(length, '\0');
    for (int i = 0; i < length; ++i)
        plain[i] = char(i * 7);
    const QByteArray iv = hex("5aa50011223344553c3c3c3c3c3c3c3c");
    const QString key = QStringLiteral("1234:001122334455");
    const auto first = config.encryptString(plain, key, iv);
    const auto again = config.encryptString(plain, key, iv);
    QVERIFY(first && again);
    QCOMPARE(first->size(), length);
    QCOMPARE(*again, *first);
    // Two empty results are equal whatever the key or IV, so the inequality checks below make
    // sense just for non-empty input.
    if (length == 0)
        return;
    QVERIFY(*first != plain);
    // The IV differs in its eighth byte alone, 55 against 56; the next check changes one digit of
    // the key text instead.
    QVERIFY(*config.encryptString(plain, key, hex("5aa50011223344563c3c3c3c3c3c3c3c")) != *first);
    QVERIFY(*config.encryptString(plain, QStringLiteral("1235:001122334455"), iv) != *first);
}

void TestCipher::encryptString_usesTheKeyRule()
{
    // Key text bytes padded with zeros: the same as the raw cipher under that padded key.
    const QByteArray plain = hex(kNistPlain);
    const QByteArray iv = hex(kNistCounter);
    const auto viaText = AES256::encryptString(plain, QStringLiteral("1234:001122334455"), iv);
    // The key text has 17 bytes, so 15 zeros bring it to the 32 the raw function needs.
    const auto viaKey =
        aes256CtrEncrypt(QByteArray("1234:001122334455") + QByteArray(15, '\0'), iv, plain);
    QVERIFY(viaText && viaKey);
    QCOMPARE(*viaText, *viaKey);
}

void TestCipher::cbcDecrypt_data()
{
    QTest::addColumn<QByteArray>("iv");
    QTest::addColumn<QByteArray>("cipherText");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QByteArray>("plain");
    // Made with `openssl enc -aes-256-cbc` under the NIST key: 18 bytes, 14 bytes of padding.
    const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
    const QByteArray good = hex("f2f1271cd454cc1b7b6644431665c94d03e106431e30fb1a19e7a2de69669ac0");
    QTest::newRow("padding removed") << iv << good << true << QByteArray("Scoutrel CBC check");
    QByteArray damaged = good;
    // Byte 20 lies in the second cipher block, bytes 16 to 31. Changing it garbles that block when
    // deciphered, so the padding at its end no longer checks out.
    damaged[20] = char(damaged[20] ^ 0x01); // flips a bit of the last block's padding
    QTest::newRow("bad padding") << iv << damaged << false << QByteArray();
    QTest::newRow("not whole blocks") << iv << good.left(31) << false << QByteArray();
    QTest::newRow("empty") << iv << QByteArray() << false << QByteArray();
    QTest::newRow("short iv") << iv.left(8) << good << false << QByteArray();
}

void TestCipher::cbcDecrypt()
{
    QFETCH(QByteArray, iv);
    QFETCH(QByteArray, cipherText);
    QFETCH(bool, ok);
    QFETCH(QByteArray, plain);
    const auto out = aes256CbcDecrypt(hex(kNistKey), iv, cipherText);
    QCOMPARE(out.has_value(), ok);
    // Rows that expect a failure have no plain text to compare, and reading the optional there
    // would be undefined.
    if (ok)
        QCOMPARE(*out, plain);
}

void TestCipher::decryptWithKey_zeroIvAndKeyText()
{
    // `openssl enc -aes-256-cbc -K <"secret" padded with zeros> -iv 0`.
    const QByteArray data = hex("3e18294d23eac5dc4048c81c6867f206");
    TevoroConfig15 config(nullptr);
    // value_or turns a failure into an empty string, which then differs from the expected text, so
    // the test fails with a message instead of reading a missing value. The 15 bytes of text and
    // one byte of padding make up the single cipher block.
    QCOMPARE(config.decryptData(data, QStringLiteral("secret")).value_or(QString()),
             QStringLiteral("hello, recorder"));
    QCOMPARE(AES256::AES256DecryptWithKey(data, QStringLiteral("secret")).value_or(QByteArray()),
             QByteArray("hello, recorder"));
    // A wrong key nearly always breaks the padding and gives no value, but garbled bytes can end
    // in valid padding by chance. Both outcomes are accepted, as long as the right text does not
    // come out.
    QVERIFY(!config.decryptData(data, QStringLiteral("secreT")).has_value() ||
            config.decryptData(data, QStringLiteral("secreT")) !=
                QStringLiteral("hello, recorder"));
}

QTEST_GUILESS_MAIN(TestCipher)
#include "test_cipher.moc"
