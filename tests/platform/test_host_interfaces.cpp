// The gateways of this host's routes, as the kernel's routing table lists them.
#include "platform/HostInterfaces.h"

#include <QTest>

class TestHostInterfaces : public QObject {
    Q_OBJECT
private slots:
    void gatewaysInRouteTable()
    {
        // As /proc/net/route shows it on this (little-endian) machine: each address is its
        // bytes in network order read as one integer.
        const QByteArray table =
            "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
            "eth0\t00000000\tFE004D0A\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
            "eth0\t00004D0A\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
            "wlan0\t0000A8C0\t0101A8C0\t0003\t0\t0\t600\t0000FFFF\t0\t0\t0\n"
            "eth0\t00004E0A\tFE004D0A\t0003\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
            // A route without the gateway flag: its gateway field says nothing.
            "eth1\t00000000\t0101010A\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
            "broken line\n"
            "eth2\t00000000\tZZZZ\t0003\t0\t0\t0\t00000000\t0\t0\t0\n";
        const QList<QHostAddress> gateways = scoutrel::gatewaysInRouteTable(table);
        QCOMPARE(gateways, (QList<QHostAddress>{QHostAddress(QStringLiteral("10.77.0.254")),
                                                QHostAddress(QStringLiteral("192.168.1.1"))}));
        QVERIFY(scoutrel::gatewaysInRouteTable(QByteArray()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestHostInterfaces)
#include "test_host_interfaces.moc"
