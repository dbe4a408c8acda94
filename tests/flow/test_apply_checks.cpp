/*
 * Checks which warnings applyWarnings gives before a recorder gets a fixed address. A table of
 * address, mask and gateway supplies the cases; for each row the test copies the Lobby record,
 * overwrites those three fields and compares the warnings with the expected fragments, by number
 * and order. A separate test covers settings that choose DHCP. Nothing touches the network:
 * recorders and network entries are built by hand.
 */
#include "flow/ApplyChecks.h"
#include "support/HMLocalization.h"

#include <QTest>

#include <cstring>

using namespace scoutrel;

namespace {

// The three lists must hold at least four values each, since the loop reads indexes 0 to 3. The
// last MAC byte tells the recorders apart.
TKelvaroReply record(const char *name, quint8 lastMac, const QList<quint8> &ip,
                     const QList<quint8> &mask = {255, 255, 255, 0},
                     const QList<quint8> &gateway = {10, 77, 0, 1})
{
    // Zeroing the record ends the name, which is copied without its terminator, and leaves dhcp at
    // 0, so the record stands for a fixed address.
    TKelvaroReply r{};
    std::memcpy(r.nvrName, name, std::strlen(name));
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, lastMac};
    std::memcpy(r.mac, mac, 6);
    for (int i = 0; i < 4; ++i) {
        r.ip[i] = ip[i];
        r.netmask[i] = mask[i];
        r.gateway[i] = gateway[i];
    }
    return r;
}

QNetworkAddressEntry entry(const char *ip, int prefix)
{
    QNetworkAddressEntry e;
    // The address goes in first, because Qt turns the prefix length into a mask for the protocol
    // of the address already set.
    e.setIp(QHostAddress(QLatin1String(ip)));
    e.setPrefixLength(prefix);
    return e;
}

} // namespace

// The warnings before a fixed address goes out, against a site of two recorders on a
// computer with one network, 10.77.0.0/24 (and loopback, which never counts).
class TestApplyChecks : public QObject {
    Q_OBJECT
private slots:
    // The expected fragments are English, so the language is fixed before any row runs.
    void initTestCase() { HMLocalization::sharedInstance()->setLanguage(QStringLiteral("en")); }

    void warnings_data()
    {
        QTest::addColumn<QList<quint8>>("ip");
        QTest::addColumn<QList<quint8>>("mask");
        QTest::addColumn<QList<quint8>>("gateway");
        QTest::addColumn<QStringList>("mentions"); // one text per warning, in order
        using B = QList<quint8>;
        const B mask24{255, 255, 255, 0};
        const B gw{10, 77, 0, 1};
        QTest::newRow("a free address of the network")
            << B{10, 77, 0, 60} << mask24 << gw << QStringList();
        QTest::newRow("its own address again") << B{10, 77, 0, 50} << mask24 << gw << QStringList();
        QTest::newRow("another recorder's")
            << B{10, 77, 0, 51} << mask24 << gw << QStringList{QStringLiteral("Yard already uses")};
        QTest::newRow("this computer's") << B{10, 77, 0, 1} << mask24 << B{10, 77, 0, 254}
                                         << QStringList{QStringLiteral("belongs to this computer")};
        QTest::newRow("the gateway outside the new network")
            << B{10, 77, 0, 60} << B{255, 255, 255, 128} << B{10, 77, 0, 129}
            << QStringList{QStringLiteral("gateway 10.77.0.129")};
        QTest::newRow("no gateway at all is no mistake")
            << B{10, 77, 0, 60} << mask24 << B{0, 0, 0, 0} << QStringList();
        QTest::newRow("off every network of this computer")
            << B{192, 168, 5, 5} << mask24 << B{192, 168, 5, 1}
            << QStringList{QStringLiteral("192.168.5.5 lies outside every network")};
        QTest::newRow("loopback does not count as a network")
            << B{127, 0, 0, 9} << B{255, 0, 0, 0} << B{127, 0, 0, 1}
            << QStringList{QStringLiteral("127.0.0.9 lies outside every network")};
        QTest::newRow("two at once, in order")
            << B{192, 168, 5, 5} << mask24 << B{10, 77, 0, 1}
            << QStringList{QStringLiteral("gateway 10.77.0.1"), QStringLiteral("outside every")};
    }
    void warnings()
    {
        QFETCH(QList<quint8>, ip);
        QFETCH(QList<quint8>, mask);
        QFETCH(QList<quint8>, gateway);
        QFETCH(QStringList, mentions);
        const TKelvaroReply lobby = record("Lobby", 0x55, {10, 77, 0, 50});
        const TKelvaroReply yard = record("Yard", 0x66, {10, 77, 0, 51});
        TKelvaroReply settings = lobby;
        for (int i = 0; i < 4; ++i) {
            settings.ip[i] = ip[i];
            settings.netmask[i] = mask[i];
            settings.gateway[i] = gateway[i];
        }
        const QStringList got = applyWarnings(lobby, settings, {lobby, yard},
                                              {entry("127.0.0.1", 8), entry("10.77.0.1", 24)});
        // A differing count ends the test here, which keeps the index into mentions in range.
        QCOMPARE(got.size(), mentions.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            QVERIFY2(got[i].contains(mentions[i]), qPrintable(got[i]));
    }

    void dhcpIsNeverWarnedAbout()
    {
        TKelvaroReply lobby = record("Lobby", 0x55, {10, 77, 0, 50});
        // As a fixed address this would be off the computer's network, with its gateway outside
        // its own; dhcp = 1 must silence both.
        TKelvaroReply settings = record("Lobby", 0x55, {192, 168, 9, 9});
        settings.dhcp = 1;
        QVERIFY(applyWarnings(lobby, settings, {lobby}, {entry("10.77.0.1", 24)}).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestApplyChecks)
#include "test_apply_checks.moc"
