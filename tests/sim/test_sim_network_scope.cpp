// Where the simulator may answer: the rtnetlink link dump read, the verdict on the links, and
// the refusal of a start where packets could leave.
#include "SimNetworkScope.h"

#include <QTest>

#include <climits>
#include <linux/if.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

using scoutrel::sim::NetworkLink;

using Namespaces = QHash<int, QList<NetworkLink>>;
// Both types are used as test data columns, which needs them known to the meta-type system. The
// macro takes one argument, so the hash type, with a comma in its name, goes in under its alias.
Q_DECLARE_METATYPE(QList<NetworkLink>)
Q_DECLARE_METATYPE(Namespaces)

namespace {

// By default a link that is up, of no particular kind and without a peer. An empty peerNamespace
// means the peer is in the same namespace; 0 is a real namespace id, so it cannot stand for
// "none".
NetworkLink link(int index, const char *name, const char *kind = "", int peer = 0,
                 std::optional<int> peerNamespace = std::nullopt, bool up = true)
{
    NetworkLink l;
    l.index = index;
    l.name = QString::fromLatin1(name);
    l.up = up;
    l.kind = QString::fromLatin1(kind);
    l.peerIndex = peer;
    l.peerNamespace = peerNamespace;
    return l;
}

NetworkLink loopback()
{
    NetworkLink l = link(1, "lo");
    l.loopback = true;
    return l;
}

QByteArray attribute(unsigned short type, const QByteArray &payload)
{
    // RTA_SPACE includes the padding to a multiple of four, so that attributes can simply be
    // joined and the next one starts aligned. The zero fill takes care of the padding bytes.
    QByteArray a(int(RTA_SPACE(payload.size())), '\0');
    auto *header = reinterpret_cast<rtattr *>(a.data());
    header->rta_type = type;
    // The length field covers header and payload but not the padding: for "t1" with its closing
    // zero it is 4 + 3 = 7, in a buffer of 8 bytes.
    header->rta_len = static_cast<unsigned short>(RTA_LENGTH(payload.size()));
    std::memcpy(RTA_DATA(header), payload.constData(), size_t(payload.size()));
    return a;
}

QByteArray message(unsigned short type, const QByteArray &body)
{
    // Laid out like an attribute, with padding outside the stated length. Header fields not set
    // below, such as flags and sequence number, stay zero.
    QByteArray m(int(NLMSG_SPACE(body.size())), '\0');
    auto *header = reinterpret_cast<nlmsghdr *>(m.data());
    header->nlmsg_type = type;
    header->nlmsg_len = NLMSG_LENGTH(body.size());
    std::memcpy(NLMSG_DATA(header), body.constData(), size_t(body.size()));
    return m;
}

// An RTM_NEWLINK message as the kernel writes one for a veth.
QByteArray vethMessage(int index, const char *name, qint32 peer, bool peerInNamespace0)
{
    ifinfomsg info{};
    info.ifi_index = index;
    info.ifi_flags = IFF_UP | IFF_BROADCAST;
    QByteArray body(reinterpret_cast<const char *>(&info), sizeof info);
    body += attribute(IFLA_IFNAME, QByteArray(name) + '\0');
    // The peer's index travels as four raw bytes in the machine's own byte order.
    body += attribute(IFLA_LINK, QByteArray(reinterpret_cast<const char *>(&peer), sizeof peer));
    // The attribute is present only when the peer is in another namespace. Its four zero bytes
    // mean id 0, which the parser must keep apart from the attribute being absent.
    if (peerInNamespace0)
        body += attribute(IFLA_LINK_NETNSID, QByteArray(4, '\0'));
    // The kind is nested: one attribute inside the payload of another. The literal spells out its
    // "\0" so that the terminating zero is part of the five bytes sent.
    body += attribute(IFLA_LINKINFO, attribute(IFLA_INFO_KIND, QByteArrayLiteral("veth\0")));
    return message(RTM_NEWLINK, body);
}

} // namespace

// Covers the decision in its three steps, from bytes to links, from links to the names of those
// leading out, and from those names to a refusal. The input is built by hand in each step, so
// neither the kernel nor the machine's own network has a say in the results.
class TestSimNetworkScope : public QObject {
    Q_OBJECT
private slots:
    void parseLinkDump_readsWhereEachLinkLeads();
    void parseLinkDump_refusesBrokenDumps_data();
    void parseLinkDump_refusesBrokenDumps();
    void linksLeavingNamespace_data();
    void linksLeavingNamespace();
    void refusalHere_data();
    void refusalHere();
};

void TestSimNetworkScope::parseLinkDump_readsWhereEachLinkLeads()
{
    // The end of a dump is a message of its own, and it is what sets done.
    const QByteArray dump = vethMessage(2, "t1", 3, false) + vethMessage(4, "v0", 2, true) +
                            message(NLMSG_DONE, QByteArray(4, '\0'));
    bool done = false;
    QString why;
    const auto links = scoutrel::sim::parseLinkDump(dump, &done, &why);
    QVERIFY2(links, qPrintable(why));
    QVERIFY(done);
    NetworkLink t1 = link(2, "t1", "veth", 3);
    // The last argument is the namespace id 0 read from the message; t1 above has none, as its
    // message carried no such attribute.
    NetworkLink v0 = link(4, "v0", "veth", 2, 0);
    QCOMPARE(*links, (QList<NetworkLink>{t1, v0}));

    // A dump read in parts: the first part has no end yet.
    done = false;
    // A missing end is no error: the links so far are returned and done stays false, which tells
    // the caller to read on.
    QVERIFY(scoutrel::sim::parseLinkDump(vethMessage(2, "t1", 3, false), &done, &why));
    QVERIFY(!done);
}

void TestSimNetworkScope::parseLinkDump_refusesBrokenDumps_data()
{
    QTest::addColumn<QByteArray>("dump");
    const QByteArray whole = vethMessage(2, "t1", 3, false);
    nlmsgerr error{};
    // The kernel reports errors as negative errno values.
    error.error = -EPERM;
    // The message is 64 bytes long and says so in its header, but only 56 are there.
    QTest::newRow("cut inside a message") << whole.left(whole.size() - 8);
    // A good message followed by the first 20 bytes of another, whose header promises 64. The good
    // part must not be returned on its own.
    QTest::newRow("a length beyond the bytes") << whole + whole.left(20);
    // Four bytes of body are too few for the ifinfomsg that a link message has to begin with.
    QTest::newRow("a link message without its header") << message(RTM_NEWLINK, QByteArray(4, '\0'));
    QTest::newRow("an error from the kernel")
        << message(NLMSG_ERROR, QByteArray(reinterpret_cast<const char *>(&error), sizeof error));
    // The most negative code has no errno to name (the sanitizer build catches its negation).
    error.error = INT_MIN;
    QTest::newRow("an error code without a negation")
        << message(NLMSG_ERROR, QByteArray(reinterpret_cast<const char *>(&error), sizeof error));
}

void TestSimNetworkScope::parseLinkDump_refusesBrokenDumps()
{
    QFETCH(QByteArray, dump);
    bool done = false;
    QString why;
    QVERIFY(!scoutrel::sim::parseLinkDump(dump, &done, &why));
    // A refusal has to come with a reason, since the caller has nothing else to show.
    QVERIFY(!why.isEmpty());
}

void TestSimNetworkScope::linksLeavingNamespace_data()
{
    QTest::addColumn<QList<NetworkLink>>("links");
    QTest::addColumn<Namespaces>("others"); // by id; the ids missing cannot be read
    QTest::addColumn<QStringList>("leaving");
    const NetworkLink t0 = link(3, "t0", "veth", 2);
    const NetworkLink t1 = link(2, "t1", "veth", 3);
    const QList<NetworkLink> test{loopback(), t1, t0};
    QTest::newRow("loopback alone")
        << QList<NetworkLink>{loopback()} << Namespaces{} << QStringList{};
    QTest::newRow("the test namespace: a veth pair, both ends here")
        << test << Namespaces{} << QStringList{};
    QTest::newRow("two pairs") << QList<NetworkLink>{loopback(), t1, t0, link(5, "u0", "veth", 4),
                                                     link(4, "u1", "veth", 5)}
                               << Namespaces{} << QStringList{};
    QTest::newRow("a network card") << QList<NetworkLink>{loopback(), link(2, "eth0")}
                                    << Namespaces{} << QStringList{QStringLiteral("eth0")};
    QTest::newRow("a card that is down does not count")
        << QList<NetworkLink>{loopback(), link(2, "eth0", "", 0, std::nullopt, false), t1, t0}
        << Namespaces{} << QStringList{};
    // The peer is in namespace 0, which is not among the readable ones. What cannot be looked into
    // counts as leading out.
    QTest::newRow("a container's veth: the other end where it cannot be read")
        << QList<NetworkLink>{loopback(), link(9, "eth0", "veth", 12, 0)} << Namespaces{}
        << QStringList{QStringLiteral("eth0")};
    QTest::newRow("a veth whose other end is not listed")
        << QList<NetworkLink>{loopback(), link(3, "t0", "veth", 7)} << Namespaces{}
        << QStringList{QStringLiteral("t0")};
    // The peer index is the link's own, so it is found in the list but makes no pair.
    QTest::newRow("a veth naming itself") << QList<NetworkLink>{link(3, "t0", "veth", 3)}
                                          << Namespaces{} << QStringList{QStringLiteral("t0")};
    // A VLAN's index refers to the card it sits on, which is listed here, so only the kind tells
    // it from a veth with both ends present. The card is down and therefore not named itself.
    QTest::newRow("a VLAN on a card here is no pair")
        << QList<NetworkLink>{link(2, "eth0", "", 0, std::nullopt, false),
                              link(3, "eth0.5", "vlan", 2)}
        << Namespaces{} << QStringList{QStringLiteral("eth0.5")};
    QTest::newRow("a bridge, a tunnel, Wi-Fi beside the pair")
        << QList<NetworkLink>{t1, t0, link(6, "br0", "bridge"), link(7, "wg0", "wireguard"),
                              link(8, "wlan0")}
        << Namespaces{}
        << QStringList{QStringLiteral("br0"), QStringLiteral("wg0"), QStringLiteral("wlan0")};

    // Two networks, each a veth into a namespace of its own (the recorders' side), which
    // knows this one as id 0; seen from a recorders' side, the same ring.
    const QList<NetworkLink> sideT{loopback(), link(2, "t1", "veth", 3, 0)};
    const QList<NetworkLink> sideU{loopback(), link(2, "u1", "veth", 4, 0)};
    // The indexes and ids have to agree with the two lists above: t0 leads to link 2 in namespace
    // 1, which is t1, and t1 points back to link 3 in namespace 0, which is t0. The same holds for
    // u0 and u1 with namespace 2.
    const QList<NetworkLink> middle{loopback(), link(3, "t0", "veth", 2, 1),
                                    link(4, "u0", "veth", 2, 2)};
    // Each side leads back to the middle, so the search must notice where it has already been or
    // it would go round for ever.
    QTest::newRow("veths into closed namespaces")
        << middle << Namespaces{{1, sideT}, {2, sideU}, {0, middle}} << QStringList{};
    QTest::newRow("from a recorders' side, through the middle to the other side")
        << sideT << Namespaces{{0, middle}, {1, sideT}, {2, sideU}} << QStringList{};
    // The text reads from the open link back to the start: br0 is reached through u0, which is
    // reached through t1.
    QTest::newRow("a bridge two namespaces on")
        << sideT
        << Namespaces{{0, middle},
                      {1, sideT},
                      {2, sideU + QList<NetworkLink>{link(5, "br0", "bridge")}}}
        << QStringList{QStringLiteral("br0 beyond u0 beyond t1")};
    // Namespace 2 is left out, so the last link that could be seen on the way, u0, is the one
    // reported.
    QTest::newRow("a namespace on the way that cannot be read")
        << sideT << Namespaces{{0, middle}, {1, sideT}}
        << QStringList{QStringLiteral("u0 beyond t1")};
}

void TestSimNetworkScope::linksLeavingNamespace()
{
    QFETCH(QList<NetworkLink>, links);
    QFETCH(Namespaces, others);
    QFETCH(QStringList, leaving);
    // Collects every id asked for, including those that cannot be read, for the check on repeated
    // reads at the end.
    QList<int> read;
    const QStringList got = scoutrel::sim::linksLeavingNamespace(
        links, [&](int id) -> std::optional<QList<NetworkLink>> {
            read << id;
            if (!others.contains(id))
                return std::nullopt;
            return others.value(id);
        });
    QCOMPARE(got, leaving);
    // Each namespace is read once, however many veths lead to it.
    QCOMPARE(QSet<int>(read.cbegin(), read.cend()).size(), read.size());
}

void TestSimNetworkScope::refusalHere_data()
{
    QTest::addColumn<QStringList>("leaving");
    QTest::addColumn<QByteArray>("listenAddress");
    QTest::addColumn<bool>("refused");
    const QStringList open{QStringLiteral("eth0")};
    QTest::newRow("closed namespace") << QStringList{} << QByteArray() << false;
    // Addresses are four bytes with the first part leading, so 0a4d0001 is 10.77.0.1. An empty
    // array stands for listening on every address.
    QTest::newRow("closed namespace, any address")
        << QStringList{} << QByteArray::fromHex("0a4d0001") << false;
    QTest::newRow("open, every address") << open << QByteArray() << true;
    QTest::newRow("open, a real address") << open << QByteArray::fromHex("0a4d0001") << true;
    QTest::newRow("open, 127.0.0.1") << open << QByteArray::fromHex("7f000001") << false;
    QTest::newRow("open, 127.3.2.1") << open << QByteArray::fromHex("7f030201") << false;
    QTest::newRow("open, 128.0.0.1") << open << QByteArray::fromHex("80000001") << true;
}

void TestSimNetworkScope::refusalHere()
{
    QFETCH(QStringList, leaving);
    QFETCH(QByteArray, listenAddress);
    QFETCH(bool, refused);
    scoutrel::sim::Options options;
    options.listenAddress = listenAddress;
    const std::optional<QString> why = scoutrel::sim::refusalHere(options, leaving);
    QCOMPARE(bool(why), refused);
    // The refusal has to name the link that leads out, so that whoever reads it knows what to look
    // at.
    if (why)
        QVERIFY2(why->contains(QLatin1String("eth0")), qPrintable(*why));
}

QTEST_APPLESS_MAIN(TestSimNetworkScope)
#include "test_sim_network_scope.moc"
