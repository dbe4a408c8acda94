// The simulator's digest, key, counter and cipher against vectors made outside it.
#include "SimCrypto.h"
#include "sim/SimTestFrames.h"

#include <QTest>

using namespace scoutrel::sim;
using scoutrel::simtest::hex;

// Checks the simulator's key text, key, counter block, password digest and AES-256 counter mode
// against fixed expected bytes. One test takes a single MAC and password through the first four;
// the others are mostly tables, where a _data slot fills the rows and QTest runs the slot of the
// same name once per row. Columns are fetched by name and type, so both slots of a pair must
// change together. Three slots share a name with the function they test and would hide it, so
// those calls spell out the namespace.
class TestSimCrypto : public QObject {
    Q_OBJECT
private slots:
    void workedExample();
    void digestField_data();
    void digestField();
    void keyFromText_data();
    void keyFromText();
    void aes256Ctr_data();
    void aes256Ctr();
    void aes256Ctr_refusesWrongSizes();
};

// MAC 00:11:22:33:44:55 with password 1234, as the protocol's values state it.
void TestSimCrypto::workedExample()
{
    const QByteArray mac = hex("001122334455");
    QCOMPARE(keyText(QStringLiteral("1234"), mac), QStringLiteral("1234:001122334455"));
    // The text is 17 bytes long (4 + 1 + 12), so 15 zero bytes fill it up to the 32 that AES-256
    // needs.
    QCOMPARE(scoutrel::sim::keyFromText(keyText(QStringLiteral("1234"), mac)),
             QByteArray("1234:001122334455") + QByteArray(15, '\0'));
    // 16 bytes: 5a a5, the six raw MAC bytes, then eight times 3c. The MAC goes in as bytes here,
    // but as hex digits in the key text.
    QCOMPARE(counterBlock(mac), hex("5aa50011223344553c3c3c3c3c3c3c3c"));
    QCOMPARE(scoutrel::sim::digestField(QStringLiteral("1234")),
             QByteArray("66AB7D6B61877BD13B9E73516CAE77E7568C560FCE82A92FED1AECD58956BDDE"));
    // An empty password still leaves the colon in front, and the letters of the MAC come out in
    // upper case, which the all-digit MAC above can't show.
    QCOMPARE(keyText(QString(), hex("a0b1c2d3e4f5")), QStringLiteral(":A0B1C2D3E4F5"));
}

void TestSimCrypto::digestField_data()
{
    QTest::addColumn<QString>("password");
    // The comparison is exact, so the 64 digits must be in upper case; sha256sum itself prints
    // lower case.
    QTest::addColumn<QByteArray>("expected"); // sha256sum of "<password>:N7vR-C0nf1g-v15!"
    QTest::newRow("empty")
        << QString()
        << QByteArray("95B73A3F011B37B3A941F5DDF461101A3507B4E348A67C6A53735D6A1C58C22D");
    QTest::newRow("demo")
        << QStringLiteral("demo1234")
        << QByteArray("6B02C3E79A490F09ADD93D15E50FB9611AD11A00DD501615045F2BF071C7EE2C");
}

void TestSimCrypto::digestField()
{
    QFETCH(QString, password);
    QFETCH(QByteArray, expected);
    QCOMPARE(scoutrel::sim::digestField(password), expected);
}

void TestSimCrypto::keyFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("13 bytes, 19 zeros")
        << QStringLiteral("abcdefghijklm") << QByteArray("abcdefghijklm") + QByteArray(19, '\0');
    QTest::newRow("exactly 32") << QStringLiteral("0123456789abcdef0123456789ABCDEF")
                                << QByteArray("0123456789abcdef0123456789ABCDEF");
    // 36 characters go in and ":XYZ" is dropped, so two texts that differ only after byte 32 give
    // the same key.
    QTest::newRow("longer: first 32 bytes")
        << QStringLiteral("0123456789abcdef0123456789ABCDEF:XYZ")
        << QByteArray("0123456789abcdef0123456789ABCDEF");
    // Three characters but five bytes, hence 27 zeros; padding counted in characters would give 29
    // and a key of 34 bytes.
    QTest::newRow("UTF-8 bytes, not characters")
        << QString::fromUtf8("\xc3\xa9t\xc3\xa9") << hex("c3a974c3a9") + QByteArray(27, '\0');
}

void TestSimCrypto::keyFromText()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, key);
    QCOMPARE(scoutrel::sim::keyFromText(text), key);
}

void TestSimCrypto::aes256Ctr_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("counter");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");
    // NIST SP 800-38A, F.5.5 CTR-AES256.Encrypt.
    QTest::newRow("NIST F.5.5")
        << hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
        << hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")
        << hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
               "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710")
        << hex("601ec313775789a5b7a7f504bbf3d228f443e3ca4d62b59aca84e990cacaf5c5"
               "2b0930daa23de94ce87017ba2d84988ddfc9c58db67aada613c2dd08457941a6");
    // The whole 128 bits count: FF..FF is followed by 00..00, not by a wrap of the low half.
    QTest::newRow("counter wraps over 128 bits")
        << hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f")
        << hex("ffffffffffffffffffffffffffffffff") << QByteArray(32, '\0')
        << hex("e999e41d4ca770da5387117b5d8f57eef29000b62a499fd0a9f39a6add2e7780");
    // 18 bytes, one block and two more: the output stays 18 bytes long, without padding, and
    // equals the start of the NIST row.
    QTest::newRow("partial last block")
        << hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4")
        << hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff") << hex("6bc1bee22e409f96e93d7e117393172aae2d")
        << hex("601ec313775789a5b7a7f504bbf3d228f443");
    // No data is valid input: the result holds an empty array, which is not the same as the empty
    // optional given for a refusal.
    QTest::newRow("empty") << QByteArray(32, 'k') << QByteArray(16, 'c') << QByteArray()
                           << QByteArray();
    // The verify body of "admin" with password 1234 to MAC 00:11:22:33:44:55.
    QTest::newRow("verify body")
        << QByteArray("1234:001122334455") + QByteArray(15, '\0')
        << hex("5aa50011223344553c3c3c3c3c3c3c3c")
        << QByteArray("YWRtaW4=") + QByteArray(56, '\0') +
               QByteArray("66AB7D6B61877BD13B9E73516CAE77E7568C560FCE82A92FED1AECD58956BDDE")
        << scoutrel::simtest::kVerifyCipher;
}

void TestSimCrypto::aes256Ctr()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, counter);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);
    const auto out = scoutrel::sim::aes256Ctr(key, counter, plain);
    // A failed QVERIFY leaves the slot, so the optional is not dereferenced below when it is
    // empty.
    QVERIFY(out.has_value());
    // Both sides are compared as hex so that a mismatch prints readably. The way back uses "none"
    // as its fallback because an empty fallback would let a refusal pass in the "empty" row.
    QCOMPARE(out->toHex(), cipher.toHex());
    // Counter mode is its own inverse: the recorder deciphers with the same call.
    QCOMPARE(scoutrel::sim::aes256Ctr(key, counter, cipher).value_or(QByteArray("none")).toHex(),
             plain.toHex());
}

// Each call has one argument a single byte short and the other of the right size, so the key check
// and the counter check are proved separately.
void TestSimCrypto::aes256Ctr_refusesWrongSizes()
{
    QVERIFY(
        !scoutrel::sim::aes256Ctr(QByteArray(31, 'k'), QByteArray(16, 'c'), "data").has_value());
    QVERIFY(
        !scoutrel::sim::aes256Ctr(QByteArray(32, 'k'), QByteArray(15, 'c'), "data").has_value());
}

// No application object is created, as nothing here needs an event loop. The .moc include has to
// follow because the Q_OBJECT class is defined in this .cpp.
QTEST_APPLESS_MAIN(TestSimCrypto)
#include "test_sim_crypto.moc"
