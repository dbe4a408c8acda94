/*
 * Checks how the settings sent to a recorder are built from its own record, and how a later record
 * is judged against them. Most tests start from a record filled with a byte pattern, change a few
 * fields, and compare either the raw bytes or a yes/no answer. The byte comparison shows that
 * fields which the application does not interpret survive the trip. The address rows pass through
 * the same twelve-octet text form that the LAN panel fields use. One further table covers which
 * client is chosen from a version byte in the record.
 */
#include "flow/ClientChoice.h"
#include "flow/NewSettings.h"

#include <QTest>

#include <cstddef>
#include <cstring>

using namespace scoutrel;

namespace {

// Fills the whole struct with a pattern in which neighbouring bytes differ, so a field that is
// cleared or shifted by mistake shows up. Values wrap at 256: offset 20 gives 20 * 13 + 1 = 261,
// stored as 5. Tests overwrite the fields whose values matter to them.
TKelvaroReply patterned()
{
    TKelvaroReply r;
    auto *bytes = reinterpret_cast<quint8 *>(&r);
    for (size_t i = 0; i < sizeof r; ++i)
        bytes[i] = static_cast<quint8>(i * 13 + 1);
    return r;
}

// Lays three dotted quads out as twelve octet texts: address at 0 to 3, netmask at 4 to 7, gateway
// at 8 to 11. The gateway's last octet is at 2 * 4 + 3 = 11.
AddressTexts texts(const char *ip, const char *mask, const char *gateway)
{
    AddressTexts t;
    const char *rows[3] = {ip, mask, gateway};
    for (int r = 0; r < 3; ++r) {
        const auto quad = dottedQuadTexts(QString::fromLatin1(rows[r]));
        for (int i = 0; i < 4; ++i)
            t[static_cast<size_t>(r * 4 + i)] = quad[static_cast<size_t>(i)];
    }
    return t;
}

// The byte offsets where two records differ.
QList<int> differences(const TKelvaroReply &a, const TKelvaroReply &b)
{
    QList<int> offsets;
    const auto *x = reinterpret_cast<const quint8 *>(&a);
    const auto *y = reinterpret_cast<const quint8 *>(&b);
    for (int i = 0; i < int(sizeof a); ++i) {
        if (x[i] != y[i])
            offsets << i;
    }
    return offsets;
}

// The offsets from, from + 1, up to from + count - 1, which is the byte span of a field of that
// size.
QList<int> range(int from, int count)
{
    QList<int> offsets;
    for (int i = 0; i < count; ++i)
        offsets << from + i;
    return offsets;
}

} // namespace

class TestNewSettings : public QObject {
    Q_OBJECT

private slots:
    void dhcpSettings_changesOnlyTheFlag();
    void fixedAddressSettings_takesTheFieldsAndKeepsTheRest();
    void fixedAddressSettings_refusesWhatTheRulesRefuse();
    void sameAsRecorder_onlyForTheRecordersOwnFixedAddress_data();
    void sameAsRecorder_onlyForTheRecordersOwnFixedAddress();
    void settingsTook_onlyWhenTheRecorderShowsThem_data();
    void settingsTook_onlyWhenTheRecorderShowsThem();
    void clientChoice_byVersionByteText_data();
    void clientChoice_byVersionByteText();
};

void TestNewSettings::dhcpSettings_changesOnlyTheFlag()
{
    TKelvaroReply selected = patterned();
    // The pattern leaves some arbitrary value here. Starting from 0 makes the switch to 1 a
    // certain difference, so the expected list is exactly one offset.
    selected.dhcp = 0;
    const TKelvaroReply settings = dhcpSettings(selected);
    QCOMPARE(settings.dhcp, quint8(1));
    QCOMPARE(differences(selected, settings), QList<int>{int(offsetof(TKelvaroReply, dhcp))});
}

void TestNewSettings::fixedAddressSettings_takesTheFieldsAndKeepsTheRest()
{
    TKelvaroReply selected = patterned();
    // Starts on DHCP, so that the 0 checked below must come from the call.
    selected.dhcp = 1;
    // The octet 007 has a leading zero and must be read as decimal 7.
    const std::optional<TKelvaroReply> settings =
        fixedAddressSettings(selected, texts("192.168.007.20", "255.255.0.0", "192.168.0.254"));
    QVERIFY(settings);

    const quint8 ip[4] = {192, 168, 7, 20}, mask[4] = {255, 255, 0, 0},
                 gateway[4] = {192, 168, 0, 254};
    QVERIFY(std::memcmp(settings->ip, ip, 4) == 0);
    QVERIFY(std::memcmp(settings->netmask, mask, 4) == 0);
    QVERIFY(std::memcmp(settings->gateway, gateway, 4) == 0);
    QCOMPARE(settings->dhcp, quint8(0));
    QCOMPARE(settings->infoByte2, quint8(0));
    // Only the three addresses, infoByte2 and dhcp may differ; extraAddr1/2 and every field
    // the application does not interpret go back as the recorder reported them.
    QList<int> allowed =
        range(offsetof(TKelvaroReply, ip), 4) + range(offsetof(TKelvaroReply, infoByte2), 1) +
        range(offsetof(TKelvaroReply, netmask), 8) + range(offsetof(TKelvaroReply, dhcp), 1);
    // The 8 bytes allowed from netmask onward take in the gateway, which relies on the two fields
    // being adjacent. Allowed offsets need not differ; the memcmp checks above settle their
    // values.
    for (int offset : differences(selected, *settings))
        QVERIFY2(allowed.contains(offset), qPrintable(QString::number(offset)));
}

// One bad row refuses the whole set and gives no record at all: first an octet of 300, above 255,
// then a gateway with three parts instead of four.
void TestNewSettings::fixedAddressSettings_refusesWhatTheRulesRefuse()
{
    const TKelvaroReply selected = patterned();
    QVERIFY(!fixedAddressSettings(selected, texts("10.0.0.1", "255.255.255.300", "10.0.0.1")));
    QVERIFY(!fixedAddressSettings(selected, texts("10.0.0.1", "255.255.255.0", "10.0.0")));
}

// The byte is judged by its hexadecimal text, and only the text 3 selects the second client. 0x13
// and 0x30 contain a 3 but read 13 and 30, so they select the first.
void TestNewSettings::clientChoice_byVersionByteText_data()
{
    QTest::addColumn<int>("versionByte");
    QTest::addColumn<bool>("version15");

    QTest::newRow("1") << 1 << false;
    QTest::newRow("3") << 3 << true;
    QTest::newRow("0") << 0 << false;
    QTest::newRow("0x13 reads 13") << 0x13 << false;
    QTest::newRow("0x30 reads 30") << 0x30 << false;
    QTest::newRow("0xff") << 0xff << false;
}

void TestNewSettings::clientChoice_byVersionByteText()
{
    QFETCH(int, versionByte);
    QFETCH(bool, version15);

    TKelvaroReply record = patterned();
    // This byte alone decides the choice; the rest of the record stays patterned.
    record.head[18] = static_cast<quint8>(versionByte);
    // Plain ints take the place of the two clients, so the returned value, 1 or 15, tells which
    // one was picked.
    int v1 = 1, v15 = 15;
    QCOMPARE(chooseClient(record, v1, v15), version15 ? 15 : 1);
}

// The two DHCP columns run in opposite senses: in the record 1 means DHCP, while in the panel
// index 0 means DHCP and 1 a fixed address.
void TestNewSettings::sameAsRecorder_onlyForTheRecordersOwnFixedAddress_data()
{
    QTest::addColumn<int>("recorderDhcp");
    QTest::addColumn<int>("dhcpIndex");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<bool>("same");
    QTest::newRow("its own three rows") << 0 << 1 << QStringLiteral("10.77.0.1") << true;
    QTest::newRow("leading zeros read as the same octet")
        << 0 << 1 << QStringLiteral("010.077.000.001") << true;
    QTest::newRow("one octet differs") << 0 << 1 << QStringLiteral("10.77.0.2") << false;
    QTest::newRow("DHCP chosen") << 0 << 0 << QStringLiteral("10.77.0.1") << false;
    QTest::newRow("the recorder is on DHCP") << 1 << 1 << QStringLiteral("10.77.0.1") << false;
    QTest::newRow("a row that fails its rule") << 0 << 1 << QStringLiteral("10.77.0.255") << false;
}

void TestNewSettings::sameAsRecorder_onlyForTheRecordersOwnFixedAddress()
{
    QFETCH(int, recorderDhcp);
    QFETCH(int, dhcpIndex);
    QFETCH(QString, gateway);
    QFETCH(bool, same);
    TKelvaroReply r = patterned();
    // The recorder's side is fixed at these addresses, and the panel repeats the first two, so
    // only the gateway and the DHCP columns can decide a row.
    const quint8 ip[4] = {10, 77, 0, 50}, mask[4] = {255, 255, 255, 0}, gw[4] = {10, 77, 0, 1};
    std::memcpy(r.ip, ip, 4);
    std::memcpy(r.netmask, mask, 4);
    std::memcpy(r.gateway, gw, 4);
    r.dhcp = quint8(recorderDhcp);
    LanFields fields;
    fields.dhcpIndex = dhcpIndex;
    fields.texts = texts("10.77.0.50", "255.255.255.0", gateway.toLatin1().constData());
    QCOMPARE(sameAsRecorder(r, fields), same);
}

void TestNewSettings::settingsTook_onlyWhenTheRecorderShowsThem_data()
{
    QTest::addColumn<int>("sentDhcp");
    QTest::addColumn<int>("foundDhcp");
    QTest::addColumn<int>("foundLastOctet"); // of the address found; 60 was sent
    QTest::addColumn<bool>("took");
    QTest::newRow("fixed, at the new address") << 0 << 0 << 60 << true;
    QTest::newRow("fixed, still at the old one") << 0 << 0 << 50 << false;
    QTest::newRow("fixed, but on DHCP") << 0 << 1 << 60 << false;
    // On DHCP the address comes from a server, so 77 is accepted although the record sent held 60.
    // For a fixed address the same mismatch means the settings did not take.
    QTest::newRow("DHCP, on DHCP anywhere") << 1 << 1 << 77 << true;
    QTest::newRow("DHCP, still fixed") << 1 << 0 << 50 << false;
}

void TestNewSettings::settingsTook_onlyWhenTheRecorderShowsThem()
{
    QFETCH(int, sentDhcp);
    QFETCH(int, foundDhcp);
    QFETCH(int, foundLastOctet);
    QFETCH(bool, took);
    TKelvaroReply sent = patterned();
    const quint8 ip[4] = {10, 77, 0, 60};
    std::memcpy(sent.ip, ip, 4);
    sent.dhcp = quint8(sentDhcp);
    // Starting from a copy of what was sent leaves the last octet and the DHCP flag as the only
    // possible differences.
    TKelvaroReply found = sent;
    found.ip[3] = quint8(foundLastOctet);
    found.dhcp = quint8(foundDhcp);
    QCOMPARE(settingsTook(sent, found), took);
}

QTEST_GUILESS_MAIN(TestNewSettings)
#include "test_new_settings.moc"
