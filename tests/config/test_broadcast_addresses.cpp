/*
 * Feeds TevoroConfig::getIPAddress a scripted list of address entries and checks both of its
 * results: the text it returns and the broadcasts it leaves in a(). The rows hold the entries, the
 * expected broadcasts in sorted order and the expected text. The list has to be installed with
 * setAddressEntrySource before the call, and a second call with an empty list shows that the
 * earlier broadcasts are dropped.
 */
#include "config/TevoroConfig.h"

#include <QTest>

// The broadcast addresses a version 1.5 request goes to, from a scripted list of the host's
// address entries (the real interface walk is tested inside the test network namespace).
class TestBroadcastAddresses : public QObject {
    Q_OBJECT
private slots:
    void getIPAddress_data();
    void getIPAddress();
};

namespace {

QNetworkAddressEntry entry(const char *ip, const char *broadcast)
{
    QNetworkAddressEntry e;
    e.setIp(QHostAddress(QString::fromLatin1(ip)));
    // A null broadcast leaves the entry's broadcast unset, which is how the rows describe an
    // address without one.
    if (broadcast)
        e.setBroadcast(QHostAddress(QString::fromLatin1(broadcast)));
    return e;
}

} // namespace

void TestBroadcastAddresses::getIPAddress_data()
{
    QTest::addColumn<QList<QNetworkAddressEntry>>("entries");
    QTest::addColumn<QStringList>("broadcasts");
    QTest::addColumn<QString>("returned");
    // Both broadcasts are kept, but the returned text is the address of the last entry, 10.78.0.1.
    QTest::newRow("two networks") << QList{entry("10.77.0.1", "10.77.0.255"),
                                           entry("10.78.0.1", "10.78.0.255")}
                                  << QStringList{QStringLiteral("10.77.0.255"),
                                                 QStringLiteral("10.78.0.255")}
                                  << QStringLiteral("10.78.0.1");
    QTest::newRow("same broadcast twice, once")
        << QList{entry("10.77.0.1", "10.77.0.255"), entry("10.77.0.2", "10.77.0.255")}
        << QStringList{QStringLiteral("10.77.0.255")} << QStringLiteral("10.77.0.2");
    QTest::newRow("loopback, IPv6 and entries without broadcast left out")
        << QList{entry("127.0.0.1", "127.0.0.1"), entry("fe80::1", nullptr),
                 entry("10.9.9.9", nullptr), entry("192.168.1.5", "192.168.1.255")}
        << QStringList{QStringLiteral("192.168.1.255")} << QStringLiteral("192.168.1.5");
    // With no usable entry the result is the word "error", not an empty string.
    QTest::newRow("nothing usable")
        << QList{entry("10.9.9.9", nullptr)} << QStringList() << QStringLiteral("error");
    QTest::newRow("no entries") << QList<QNetworkAddressEntry>() << QStringList()
                                << QStringLiteral("error");
}

void TestBroadcastAddresses::getIPAddress()
{
    QFETCH(QList<QNetworkAddressEntry>, entries);
    QFETCH(QStringList, broadcasts);
    QFETCH(QString, returned);
    TevoroConfig config(nullptr);
    config.setAddressEntrySource([entries] { return entries; });
    QCOMPARE(config.getIPAddress(), returned);
    QStringList got = config.a().values();
    // Sorting makes the comparison independent of the order in which values() lists the
    // broadcasts.
    got.sort();
    QCOMPARE(got, broadcasts);
    // A second walk starts afresh.
    config.setAddressEntrySource([] { return QList<QNetworkAddressEntry>(); });
    config.getIPAddress();
    QVERIFY(config.a().isEmpty());
}

QTEST_GUILESS_MAIN(TestBroadcastAddresses)
#include "test_broadcast_addresses.moc"
