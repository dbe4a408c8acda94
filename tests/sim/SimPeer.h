#pragma once

#include "Simulator.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

// A plain UDP socket that talks to the simulator (tests/support/Simulator.h runs it), for
// tests that run inside the test network namespace only.
namespace scoutrel::simtest {

// A client socket on a port of its own, broadcasting to the recorders' port.
class Client {
public:
    Client()
    {
        socket.bind(QHostAddress::AnyIPv4, 0);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(4 << 20));
    }

    void send(const QByteArray &datagram, quint16 port = 62976)
    {
        QCOMPARE(socket.writeDatagram(datagram, QHostAddress::Broadcast, port),
                 qint64(datagram.size()));
    }

    // Everything that arrives within `ms`, or until `count` datagrams are in.
    QList<QNetworkDatagram> collect(int ms, int count = -1)
    {
        QList<QNetworkDatagram> got;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms && (count < 0 || got.size() < count)) {
            if (!socket.hasPendingDatagrams())
                socket.waitForReadyRead(int(qMax<qint64>(1, ms - clock.elapsed())));
            while (socket.hasPendingDatagrams())
                got << socket.receiveDatagram();
        }
        return got;
    }

    QUdpSocket socket;
};

} // namespace scoutrel::simtest
