/*
 * Checks how typed address fields are read and judged, from a single octet up to a whole form of
 * address, netmask and gateway. Most tests go through dottedQuadTexts, which cuts a dotted text
 * into the four field texts that the rules take, so a fault in the splitting can show up in the
 * rule tests as well. Qt Test pairs each test with the slot of the same name ending in _data and
 * runs it once for each row.
 */
#include "flow/AddressRules.h"

#include <QTest>

#include <limits>

using namespace scoutrel;

namespace {

// Lays out the twelve texts row by row, address first, then netmask, then gateway, four to a row:
// the gateway's third octet lands at 2 * 4 + 2 = 10. firstAddressError reports by this order, so
// swapping rows would change the key it returns.
AddressTexts row3(const QString &ip, const QString &mask, const QString &gateway)
{
    AddressTexts texts;
    const QString rows[3] = {ip, mask, gateway};
    for (int r = 0; r < 3; ++r) {
        const auto quad = dottedQuadTexts(rows[r]);
        for (int i = 0; i < 4; ++i)
            texts[static_cast<size_t>(r * 4 + i)] = quad[static_cast<size_t>(i)];
    }
    return texts;
}

} // namespace

class TestAddressRules : public QObject {
    Q_OBJECT

private slots:
    void octetValue_readsLikeTheFieldsIntegerValue_data();
    void octetValue_readsLikeTheFieldsIntegerValue();
    void rules_rangesPerPosition_data();
    void rules_rangesPerPosition();
    void firstAddressError_rowsInOrder_data();
    void firstAddressError_rowsInOrder();
    void dottedQuadTexts_splitsIntoFourTexts_data();
    void dottedQuadTexts_splitsIntoFourTexts();
};

void TestAddressRules::octetValue_readsLikeTheFieldsIntegerValue_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("digits") << QStringLiteral("192") << 192;
    QTest::newRow("leading zeros") << QStringLiteral("007") << 7;
    QTest::newRow("leading white space") << QStringLiteral(" \t12") << 12;
    QTest::newRow("plus sign") << QStringLiteral("+5") << 5;
    QTest::newRow("minus sign") << QStringLiteral("-1") << -1;
    // Reading ends at the first character that does not fit and keeps what came before, so this is
    // 12 and not an error.
    QTest::newRow("stops at a non-digit") << QStringLiteral("12a4") << 12;
    QTest::newRow("no digits") << QStringLiteral("abc") << 0;
    QTest::newRow("sign alone") << QStringLiteral("-") << 0;
    // White space is skipped only before the sign; after it, the space ends the number before a
    // digit is seen, which leaves 0.
    QTest::newRow("space after sign ends it") << QStringLiteral("- 5") << 0;
    QTest::newRow("trailing space") << QStringLiteral("9 ") << 9;
    QTest::newRow("saturates high")
        << QStringLiteral("99999999999999999999") << std::numeric_limits<int>::max();
    QTest::newRow("saturates low")
        << QStringLiteral("-99999999999999999999") << std::numeric_limits<int>::min();
    // Cut to 32 bits, 4294967297 would become 1, a value every rule accepts. Saturating keeps it
    // far above each range.
    QTest::newRow("wraps never: 2^32 + 1")
        << QStringLiteral("4294967297") << std::numeric_limits<int>::max();
    // U+0661 is the Arabic-Indic digit one. QChar::isDigit accepts it, so a reader built on that
    // could return 1 here.
    QTest::newRow("non-ASCII digit is no digit") << QStringLiteral("\u0661") << 0;
}

void TestAddressRules::octetValue_readsLikeTheFieldsIntegerValue()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(octetValue(text), value);
}

// The rows sit on the edges of each range, so a bound moved by one fails a named row. Emptiness is
// tested apart from range, because an empty text would read as 0 and 0 is allowed in many
// positions.
void TestAddressRules::rules_rangesPerPosition_data()
{
    QTest::addColumn<int>("rule"); // 0 checkAddress, 1 checkMask, 2 checkIP
    QTest::addColumn<QString>("quad");
    QTest::addColumn<bool>("passes");

    // Address: 1-254, 0-254, 0-254, 1-254.
    QTest::newRow("ip 10.0.0.1") << 0 << QStringLiteral("10.0.0.1") << true;
    QTest::newRow("ip 1.0.0.1 lowest") << 0 << QStringLiteral("1.0.0.1") << true;
    QTest::newRow("ip 254.254.254.254") << 0 << QStringLiteral("254.254.254.254") << true;
    QTest::newRow("ip 0.1.2.3") << 0 << QStringLiteral("0.1.2.3") << false;
    QTest::newRow("ip 10.0.0.0") << 0 << QStringLiteral("10.0.0.0") << false;
    QTest::newRow("ip 10.0.0.255") << 0 << QStringLiteral("10.0.0.255") << false;
    QTest::newRow("ip 255.1.1.1") << 0 << QStringLiteral("255.1.1.1") << false;
    QTest::newRow("ip 10.255.0.1") << 0 << QStringLiteral("10.255.0.1") << false;
    QTest::newRow("ip 10.0.255.1") << 0 << QStringLiteral("10.0.255.1") << false;
    // 0 is in range for the third octet, so this fails only because the text is empty.
    QTest::newRow("ip empty third") << 0 << QStringLiteral("10.0..1") << false;
    QTest::newRow("ip negative") << 0 << QStringLiteral("10.-1.0.1") << false;
    // The counterpart of the empty field: "x" is not empty, reads as 0, and 0 is allowed in the
    // second octet.
    QTest::newRow("ip letters read as 0") << 0 << QStringLiteral("10.x.0.1") << true;
    // Leading white space is skipped within each field, so the texts read as 10, 0, 0 and 1.
    QTest::newRow("ip white space kept apart") << 0 << QStringLiteral(" 10.0.0. 1") << true;
    // Netmask: 0-255 each, contiguity not asked.
    QTest::newRow("mask 255.0.255.0") << 1 << QStringLiteral("255.0.255.0") << true;
    QTest::newRow("mask 0.0.0.0") << 1 << QStringLiteral("0.0.0.0") << true;
    QTest::newRow("mask 255.255.255.255") << 1 << QStringLiteral("255.255.255.255") << true;
    QTest::newRow("mask 256 in last") << 1 << QStringLiteral("255.255.255.256") << false;
    QTest::newRow("mask empty first") << 1 << QStringLiteral(".0.0.0") << false;
    // 4294967296 is 2^32 and would wrap to 0, which a netmask allows; saturated, it lies above
    // 255.
    QTest::newRow("mask huge saturates") << 1 << QStringLiteral("4294967296.0.0.0") << false;
    // Gateway: 0-254 each, zeros pass.
    QTest::newRow("gw 0.0.0.0") << 2 << QStringLiteral("0.0.0.0") << true;
    QTest::newRow("gw 254.254.254.254") << 2 << QStringLiteral("254.254.254.254") << true;
    QTest::newRow("gw 255 in first") << 2 << QStringLiteral("255.0.0.1") << false;
    QTest::newRow("gw 255 in last") << 2 << QStringLiteral("10.0.0.255") << false;
    // The split keeps the empty piece after the last dot, so this is four texts with an empty
    // fourth, which fails although 0 would pass.
    QTest::newRow("gw empty last") << 2 << QStringLiteral("10.0.0.") << false;
}

void TestAddressRules::rules_rangesPerPosition()
{
    QFETCH(int, rule);
    QFETCH(QString, quad);
    QFETCH(bool, passes);

    const auto t = dottedQuadTexts(quad);
    // Any rule number other than 0 and 1 falls through to checkIP.
    const bool result = rule == 0   ? checkAddress(t[0], t[1], t[2], t[3])
                        : rule == 1 ? checkMask(t[0], t[1], t[2], t[3])
                                    : checkIP(t[0], t[1], t[2], t[3]);
    QCOMPARE(result, passes);
}

// The second row breaks all three parts and the third row breaks two, so together they show that
// checking stops at the first bad part.
void TestAddressRules::firstAddressError_rowsInOrder_data()
{
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("key");

    // No part is checked against another: a netmask with a gap and an all-zero gateway pass beside
    // 10.0.0.1.
    QTest::newRow("all pass, odd but allowed")
        << QStringLiteral("10.0.0.1") << QStringLiteral("255.0.255.0") << QStringLiteral("0.0.0.0")
        << QString();
    QTest::newRow("all three bad: address first")
        << QStringLiteral("0.0.0.0") << QStringLiteral("256.0.0.0") << QStringLiteral("255.0.0.0")
        << QStringLiteral("Invalid IP Address");
    // "1.2.3" has no fourth piece, so the netmask fails on an empty text, before the gateway's 255
    // is looked at.
    QTest::newRow("mask and gateway bad: mask first")
        << QStringLiteral("10.0.0.1") << QStringLiteral("1.2.3") << QStringLiteral("255.0.0.0")
        << QStringLiteral("SetupNet Invalid Netmask");
    QTest::newRow("gateway bad") << QStringLiteral("10.0.0.1") << QStringLiteral("255.255.255.0")
                                 << QStringLiteral("10.0.0.255")
                                 << QStringLiteral("SetupNet Invalid Gateway");
}

void TestAddressRules::firstAddressError_rowsInOrder()
{
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(QString, key);

    const std::optional<QString> error = firstAddressError(row3(ip, mask, gateway));
    // No error becomes an empty string, which is how the passing row writes its key.
    QCOMPARE(error.value_or(QString()), key);
}

void TestAddressRules::dottedQuadTexts_splitsIntoFourTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("four") << QStringLiteral("1.22.3.44")
                          << QStringList{QStringLiteral("1"), QStringLiteral("22"),
                                         QStringLiteral("3"), QStringLiteral("44")};
    // The missing piece stays empty instead of becoming 0, so a short address is refused and not
    // silently completed.
    QTest::newRow("three: last empty")
        << QStringLiteral("1.2.3")
        << QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QString()};
    // Extra pieces empty the whole row; keeping the first four would let 1.2.3.4.5 pass as
    // 1.2.3.4.
    QTest::newRow("five: all empty")
        << QStringLiteral("1.2.3.4.5") << QStringList{QString(), QString(), QString(), QString()};
    QTest::newRow("empty") << QString() << QStringList{QString(), QString(), QString(), QString()};
}

void TestAddressRules::dottedQuadTexts_splitsIntoFourTexts()
{
    QFETCH(QString, text);
    QFETCH(QStringList, texts);
    const auto row = dottedQuadTexts(text);
    // The extra parentheses keep the preprocessor from taking the commas inside the braces as
    // separators between macro arguments.
    QCOMPARE((QStringList{row[0], row[1], row[2], row[3]}), texts);
    // A command-line address that is not four pieces never passes a rule.
    if (texts.contains(QString()))
        QVERIFY(!checkMask(row[0], row[1], row[2], row[3]));
}

QTEST_GUILESS_MAIN(TestAddressRules)
#include "test_address_rules.moc"
