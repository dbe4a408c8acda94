// Where a listed recorder stands against this computer's networks, and the free address
// proposed to move it into the network it answered on.
#include "flow/LocalNetwork.h"

#include <QTest>

#include <cstring>

using namespace scoutrel;

// QTest::addColumn and QFETCH carry a cell through QVariant, which needs a metatype for this type.
// The macro specialises a Qt template, so it has to stay at global scope, outside the anonymous
// namespace, and name the type in full.
Q_DECLARE_METATYPE(std::optional<scoutrel::ReplyOrigin>)

namespace {

// Text that is no address, the empty string included, gives a null QHostAddress, whose IPv4 value
// is 0.
QHostAddress a(const char *text)
{
    return QHostAddress(QString::fromLatin1(text));
}

HostInterface net(const char *name, const char *address, const char *netmask)
{
    const quint32 mask = a(netmask).toIPv4Address();
    return HostInterface{QString::fromLatin1(name), a(address),
                         QHostAddress(a(address).toIPv4Address() | ~mask), a(netmask)};
}

// Everything but the address and the last MAC byte is zero, so two records built with different
// tails are different recorders even when they hold the same address.
TKelvaroReply at(const char *address, quint8 macTail = 1)
{
    TKelvaroReply r{};
    const quint32 ip = a(address).toIPv4Address();
    for (int i = 0; i < 4; ++i)
        r.ip[i] = quint8(ip >> (24 - 8 * i));
    r.mac[5] = macTail;
    return r;
}

// A reply counts as heard by broadcast unless the row asks for Unicast. An empty name leaves only
// the local address to find the interface by.
ReplyOrigin on(const char *name, const char *local,
               ReplyOrigin::Reach reached = ReplyOrigin::Reach::Broadcast)
{
    ReplyOrigin origin{QString::fromLatin1(name), a(local), QHostAddress()};
    origin.reached = reached;
    return origin;
}

// A laptop with a cable on 10.77.0.0/24 (and a second address on it, 10.77.5.0/24) and
// Wi-Fi on 192.168.1.0/24.
const QList<HostInterface> kLaptop{net("eth0", "10.77.0.1", "255.255.255.0"),
                                   net("eth0", "10.77.5.1", "255.255.255.0"),
                                   net("wlan0", "192.168.1.20", "255.255.255.0")};

QStringList texts(std::initializer_list<const char *> items)
{
    QStringList list;
    for (const char *item : items)
        list << QString::fromLatin1(item);
    return list;
}

} // namespace

// Three table-driven or listed checks share kLaptop and the builders above: whether one recorder
// is on a local network, the marks a whole list gets, and the address proposed for one recorder.
class TestLocalNetwork : public QObject {
    Q_OBJECT
private slots:
    // In the last column true has two meanings: the address lies in a network of the interface
    // that heard it, or nothing is known that speaks against it.
    void onLocalNetwork_data()
    {
        QTest::addColumn<QString>("recorder");
        QTest::addColumn<std::optional<ReplyOrigin>>("origin");
        QTest::addColumn<bool>("local");
        QTest::newRow("in the network it answered on")
            << "10.77.0.50" << std::optional(on("eth0", "10.77.0.1")) << true;
        QTest::newRow("in the interface's second network")
            << "10.77.5.9" << std::optional(on("eth0", "10.77.0.1")) << true;
        QTest::newRow("a factory address on the site's cable")
            << "192.168.1.108" << std::optional(on("eth0", "10.77.0.1")) << false;
        QTest::newRow("the same address heard on the Wi-Fi")
            << "192.168.1.108" << std::optional(on("wlan0", "192.168.1.20")) << true;
        QTest::newRow("beyond a router, reached by unicast")
            << "10.78.0.50" << std::optional(on("eth0", "10.77.0.1", ReplyOrigin::Reach::Unicast))
            << false;
        QTest::newRow("no interface name: the one with its local address")
            << "192.168.1.50" << std::optional(on("", "192.168.1.20")) << true;
        QTest::newRow("no interface name, another network")
            << "10.77.0.50" << std::optional(on("", "192.168.1.20")) << false;
        // eth9 is not in kLaptop, so there is no network to compare with and the answer falls back
        // to true.
        QTest::newRow("an interface this computer no longer has: not known")
            << "10.99.0.5" << std::optional(on("eth9", "10.99.0.1")) << true;
        QTest::newRow("no origin: not known")
            << "10.99.0.5" << std::optional<ReplyOrigin>() << true;
    }
    // This slot hides the free function of the same name inside the class, so the call has to be
    // qualified with scoutrel::.
    void onLocalNetwork()
    {
        QFETCH(QString, recorder);
        QFETCH(std::optional<ReplyOrigin>, origin);
        QFETCH(bool, local);
        QCOMPARE(scoutrel::onLocalNetwork(at(recorder.toLatin1().constData()), origin, kLaptop),
                 local);
    }

    // With a /24 netmask this same recorder and origin give false in the table above. Without one
    // the network's extent is unknown, and the result must be true.
    void networkWithoutNetmaskTellsNothing()
    {
        // Only three initialisers are given, so the netmask keeps its default, a null address.
        const QList<HostInterface> unknown{
            HostInterface{QStringLiteral("eth0"), a("10.77.0.1"), a("10.77.0.255")}};
        QVERIFY(scoutrel::onLocalNetwork(at("192.168.1.108"), on("eth0", "10.77.0.1"), unknown));
    }

    // RecordMarks is written as on the local network, address shared, reached by unicast, in that
    // order.
    void marks()
    {
        const QList<TKelvaroReply> records{at("10.77.0.50", 1), at("192.168.1.108", 2),
                                           at("10.77.0.50", 3), at("0.0.0.0", 4),
                                           at("0.0.0.0", 5),    at("10.78.0.50", 6)};
        // Runs parallel to the records: the origin at an index belongs to the record at that
        // index, and nullopt means none is known.
        const QList<std::optional<ReplyOrigin>> origins{
            on("eth0", "10.77.0.1"),
            on("eth0", "10.77.0.1"),
            on("eth0", "10.77.0.1"),
            on("eth0", "10.77.0.1"),
            std::nullopt,
            on("eth0", "10.77.0.1", ReplyOrigin::Reach::Unicast)};
        // The result keeps the order and length of the records, which the indexing below relies
        // on.
        const QList<RecordMarks> marks = markRecords(records, origins, kLaptop);
        QCOMPARE(marks.size(), records.size());
        // The extra parentheses keep the preprocessor from splitting the braced value at its
        // commas into more macro arguments.
        QCOMPARE(marks[0], (RecordMarks{true, true, false}));
        QCOMPARE(marks[1], (RecordMarks{false, false, false}));
        QCOMPARE(marks[2], (RecordMarks{true, true, false}));
        // Not set up yet is no address: two such are not marked as sharing one.
        QCOMPARE(marks[3], (RecordMarks{false, false, false}));
        QCOMPARE(marks[4], (RecordMarks{true, false, false}));
        QCOMPARE(marks[5], (RecordMarks{false, false, true}));

        QCOMPARE(markTexts(marks[0]), QStringList{QStringLiteral("address shared")});
        QCOMPARE(markTexts(marks[1]),
                 QStringList{QStringLiteral("not reachable from this computer")});
        QCOMPARE(markTexts(marks[4]), QStringList());
        // Reached by unicast it is reachable, off its network or not.
        QCOMPARE(markTexts(marks[5]), QStringList{QStringLiteral("reached by unicast")});
        // When both marks apply, reachability comes before sharing, and the list is compared in
        // that order.
        QCOMPARE(markTexts(RecordMarks{false, true, false}),
                 (QStringList{QStringLiteral("not reachable from this computer"),
                              QStringLiteral("address shared")}));
    }

    // An empty address cell means that no proposal may be made, and the netmask and gateway cells
    // are then not looked at.
    void proposal_data()
    {
        QTest::addColumn<QList<HostInterface>>("interfaces");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QStringList>("gateways");
        QTest::addColumn<std::optional<ReplyOrigin>>("origin");
        QTest::addColumn<QString>("address"); // empty: none
        QTest::addColumn<QString>("netmask");
        QTest::addColumn<QString>("gateway");

        const std::optional<ReplyOrigin> cable = on("eth0", "10.77.0.1");
        const QList<HostInterface> site{net("eth0", "10.77.0.1", "255.255.255.0")};
        QTest::newRow("the lowest address that nothing holds")
            << site << texts({"192.168.1.108", "10.77.0.2", "10.77.0.4"}) << QStringList() << cable
            << "10.77.0.3"
            << "255.255.255.0"
            << "0.0.0.0";
        QTest::newRow("never this computer's gateway, which becomes the recorder's")
            << QList<HostInterface>{net("eth0", "10.77.0.5", "255.255.255.0")}
            << texts({"192.168.1.108"}) << texts({"192.168.1.1", "10.77.0.1"})
            << std::optional(on("eth0", "10.77.0.5")) << "10.77.0.2"
            << "255.255.255.0"
            << "10.77.0.1";
        QTest::newRow("nor any address of this computer, on any interface")
            << QList<HostInterface>{net("eth0", "10.77.0.2", "255.255.255.0"),
                                    net("wlan0", "10.77.0.1", "255.255.0.0")}
            << QStringList() << QStringList() << std::optional(on("eth0", "10.77.0.2"))
            << "10.77.0.3"
            << "255.255.255.0"
            << "0.0.0.0";
        QTest::newRow("in the network of the local address it answered at")
            << kLaptop << QStringList() << QStringList() << std::optional(on("eth0", "10.77.5.1"))
            << "10.77.5.2"
            << "255.255.255.0"
            << "0.0.0.0";
        // The apply's rule takes no 0 or 255 as the last octet, nor 255 as the third.
        QTest::newRow("a /16: x.y.0.255 and x.y.1.0 are skipped")
            << QList<HostInterface>{net("eth0", "172.16.0.1", "255.255.0.0")} <<
            [] {
                // Holds .2 to .254, and .1 is this computer, so every usable address in 172.16.0.x
                // is taken and the search has to go on into the next third octet.
                QStringList held;
                for (int i = 2; i <= 254; ++i)
                    held << QStringLiteral("172.16.0.%1").arg(i);
                return held;
            }()
            << QStringList() << std::optional(on("eth0", "172.16.0.1")) << "172.16.1.1"
            << "255.255.0.0"
            << "0.0.0.0";
        QTest::newRow("a full network")
            << QList<HostInterface>{net("eth0", "10.77.0.1", "255.255.255.252")}
            << texts({"10.77.0.2"}) << QStringList() << cable << ""
            << ""
            << "";
        QTest::newRow("a point-to-point /31 has no host address")
            << QList<HostInterface>{net("eth0", "10.77.0.1", "255.255.255.254")} << QStringList()
            << QStringList() << cable << ""
            << ""
            << "";
        QTest::newRow("reached by unicast: its network lies elsewhere")
            << site << QStringList() << QStringList()
            << std::optional(on("eth0", "10.77.0.1", ReplyOrigin::Reach::Unicast)) << ""
            << ""
            << "";
        QTest::newRow("no origin")
            << site << QStringList() << QStringList() << std::optional<ReplyOrigin>() << ""
            << ""
            << "";
        // Not knowing the interface passes as local in onLocalNetwork, but here it must give no
        // proposal, as there is no network to pick from.
        QTest::newRow("an interface this computer no longer has")
            << site << QStringList() << QStringList() << std::optional(on("eth9", "10.99.0.1"))
            << ""
            << ""
            << "";
    }
    void proposal()
    {
        QFETCH(QList<HostInterface>, interfaces);
        QFETCH(QStringList, listed);
        QFETCH(QStringList, gateways);
        QFETCH(std::optional<ReplyOrigin>, origin);
        QFETCH(QString, address);
        QFETCH(QString, netmask);
        QFETCH(QString, gateway);
        QList<TKelvaroReply> records;
        // The size is read before the append, so the records get MAC tails 0, 1, 2 and so on, and
        // no two listed recorders look the same.
        for (const QString &ip : listed)
            records.append(at(ip.toLatin1().constData(), quint8(records.size())));
        QList<QHostAddress> routers;
        for (const QString &g : gateways)
            routers.append(QHostAddress(g));
        const std::optional<ProposedAddress> proposed =
            proposeFreeAddress(origin, records, interfaces, routers);
        if (address.isEmpty()) {
            // The message is guarded because an empty optional, the expected case here, must not
            // be dereferenced.
            QVERIFY2(!proposed, qPrintable(proposed ? proposed->address.toString() : QString()));
            return;
        }
        // A failed QVERIFY leaves the slot, so the dereferences below are reached only with a
        // proposal present.
        QVERIFY(proposed);
        QCOMPARE(proposed->address.toString(), address);
        QCOMPARE(proposed->netmask.toString(), netmask);
        QCOMPARE(proposed->gateway.toString(), gateway);
        // Reading origin is valid here because each row that expects an address also supplies an
        // origin.
        QCOMPARE(proposed->interfaceName, origin->interfaceName);
    }
};

QTEST_GUILESS_MAIN(TestLocalNetwork)
#include "test_local_network.moc"
