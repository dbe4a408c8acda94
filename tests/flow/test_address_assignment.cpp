/*
 * Feeds assignAddresses three selected recorders, a longer list of known ones and this computer's
 * address, and compares the addresses it hands out. Each row varies only the first address,
 * netmask and gateway texts; the result is joined with "|", so a recorder left without an address
 * shows as an empty piece.
 */
#include "flow/AddressAssignment.h"

#include <QTest>

#include <cstring>

using namespace scoutrel;

namespace {

TKelvaroReply recorder(quint8 lastMac, const char *ip)
{
    TKelvaroReply r{};
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, lastMac};
    std::memcpy(r.mac, mac, 6);
    const QStringList octets = QString::fromLatin1(ip).split(u'.');
    for (int i = 0; i < 4; ++i)
        r.ip[i] = quint8(octets[i].toUInt());
    return r;
}

} // namespace

// Consecutive addresses for the selected recorders, in their order, past every address that
// is not free.
class TestAddressAssignment : public QObject {
    Q_OBJECT

private slots:
    void assigns_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("netmask");
        QTest::addColumn<QString>("gateway");
        QTest::addColumn<QString>("expected"); // one address a recorder, "|" apart
        const QString mask = QStringLiteral("255.255.255.0");
        const QString gw = QStringLiteral("10.77.0.1");
        // Selected: .51, .52, .53 now; also listed: .62 (another recorder); this computer .61.
        QTest::newRow("free run") << "10.77.0.70" << mask << gw
                                  << "10.77.0.70|10.77.0.71|10.77.0.72";
        // .60 is free, .61 is this computer and .62 the other recorder, so the second address is
        // .63.
        QTest::newRow("past this computer and another recorder")
            << "10.77.0.60" << mask << gw << "10.77.0.60|10.77.0.63|10.77.0.64";
        QTest::newRow("each keeps its own")
            << "10.77.0.51" << mask << gw << "10.77.0.51|10.77.0.52|10.77.0.53";
        // .52 and .53 belong to other selected recorders when the first one is served, so it gets
        // .54. The search only moves forward: the second gets .55, not its own .52.
        QTest::newRow("never another's")
            << "10.77.0.52" << mask << gw << "10.77.0.54|10.77.0.55|10.77.0.56";
        QTest::newRow("past the gateway")
            << "10.77.0.1" << mask << gw << "10.77.0.2|10.77.0.3|10.77.0.4";
        // .255 is the broadcast address of this /24, so nothing is left for the third recorder.
        QTest::newRow("the network runs out")
            << "10.77.0.253" << mask << gw << "10.77.0.253|10.77.0.254|";
        // The mask leaves .64 to .67: .64 is the network, .66 the gateway and .67 the broadcast,
        // so .65 is the only address to give.
        QTest::newRow("a narrow network skips its broadcast") << "10.77.0.65"
                                                              << "255.255.255.252"
                                                              << "10.77.0.66"
                                                              << "10.77.0.65||";
        // Unreadable input still yields one entry for each recorder, all of them empty.
        QTest::newRow("unreadable first address") << "10.77.0" << mask << gw << "||";
        QTest::newRow("unreadable netmask") << "10.77.0.70"
                                            << "255.255" << gw << "||";
        QTest::newRow("no gateway") << "10.77.0.1" << mask << ""
                                    << "10.77.0.1|10.77.0.2|10.77.0.3";
    }
    void assigns()
    {
        QFETCH(QString, first);
        QFETCH(QString, netmask);
        QFETCH(QString, gateway);
        QFETCH(QString, expected);
        const QList<TKelvaroReply> selected{recorder(0x51, "10.77.0.51"),
                                            recorder(0x52, "10.77.0.52"),
                                            recorder(0x53, "10.77.0.53")};
        // The selected recorders are listed too, so a recorder's own entry must not block its
        // address; "each keeps its own" depends on that.
        const QList<TKelvaroReply> listed =
            selected + QList<TKelvaroReply>{recorder(0x62, "10.77.0.62")};
        const QStringList got = assignAddresses(selected, first, netmask, gateway, listed,
                                                {QHostAddress(QStringLiteral("10.77.0.61"))});
        QCOMPARE(got.join(u'|'), expected);
    }
};

QTEST_GUILESS_MAIN(TestAddressAssignment)
#include "test_address_assignment.moc"
