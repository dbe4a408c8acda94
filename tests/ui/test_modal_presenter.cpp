/*
 * Runs the widget presenter for real and looks at it from inside its blocking calls. Since
 * showWarning() and runModal() return only when the dialog is over, each test first sets up timers
 * that act during the run and end it. The socket tests send datagrams early in the run, note
 * through a running flag when they are read, and expect none before the run ends. Timers must go
 * on working meanwhile, or nothing would close the dialog.
 */
#include "platform/UdpSocket.h"
#include "ui/ModalPresenter.h"

#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

namespace {

// The open message box among the top-level widgets, if any.
QMessageBox *openBox()
{
    // Hidden widgets are in topLevelWidgets() too, so a box counts as open only while it is
    // visible.
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(w); box && box->isVisible())
            return box;
    return nullptr;
}

} // namespace

// The real presenter: the alert's look, and what waits during a modal run.
class TestModalPresenter : public QObject {
    Q_OBJECT

private slots:
    void warningHasOneButtonAndIsModalToItsWindow()
    {
        QWidget window;
        window.setWindowTitle(QStringLiteral("Scoutrel"));
        window.show();
        QStringList seen;
        // Queued before the blocking call and fired by the event loop inside it, when the box is
        // up. If no box is found, seen stays empty and the comparison below fails.
        QTimer::singleShot(0, &window, [&] {
            QMessageBox *box = openBox();
            if (!box)
                return;
            // The values are collected here and compared after the run, because a failing QCOMPARE
            // inside the lambda would leave just the lambda. The box's title is expected to be
            // that of its window.
            seen << box->text() << box->windowTitle();
            seen << QString::number(box->buttons().size());
            seen << box->buttons().value(0)->text();
            seen << QString::number(int(box->windowModality()));
            seen << QString::number(int(box->icon()));
            QTest::mouseClick(box->buttons().value(0), Qt::LeftButton);
        });
        // Ends the run after 5 seconds if the click did not, so that a failure does not hang the
        // test.
        QTimer guard;
        connect(&guard, &QTimer::timeout, &window, [] {
            if (QMessageBox *box = openBox())
                box->done(-1);
        });
        guard.start(5000);
        scoutrel::WidgetModalPresenter().showWarning(&window, QStringLiteral("No device found"),
                                                     QStringLiteral("Close"));
        QCOMPARE(seen, (QStringList{QStringLiteral("No device found"), QStringLiteral("Scoutrel"),
                                    QStringLiteral("1"), QStringLiteral("Close"),
                                    QString::number(int(Qt::WindowModal)),
                                    QString::number(int(QMessageBox::Warning))}));
        QVERIFY(!openBox());
    }

    // A datagram that arrives during the run is read only after it; a timer still runs.
    void socketEventsWaitForTheRunToEnd()
    {
        QUdpSocket receiver;
        // Port 0 lets the system choose a free port; the sender gets it from localPort().
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        int readDuringRun = 0;
        int readAfterRun = 0;
        bool running = false;
        connect(&receiver, &QUdpSocket::readyRead, this, [&] {
            while (receiver.hasPendingDatagrams()) {
                receiver.receiveDatagram();
                ++(running ? readDuringRun : readAfterRun);
            }
        });
        QUdpSocket sender;
        QDialog dialog;
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, &dialog, [&] {
            // Sent at the first tick, about 20 ms in, and the dialog is accepted at the tenth,
            // about 200 ms in. That leaves nine ticks in which a datagram not held back would be
            // read.
            if (++ticks == 1)
                sender.writeDatagram("x", 1, QHostAddress::LocalHost, receiver.localPort());
            if (ticks == 10)
                dialog.accept();
        });
        tick.start(20);
        running = true;
        QCOMPARE(scoutrel::WidgetModalPresenter().runModal(&dialog), int(QDialog::Accepted));
        // Cleared before the event loop runs again, so that the delayed read is counted as one
        // after the run.
        running = false;
        QCOMPARE(ticks, 10);
        QCOMPARE(readDuringRun, 0);
        // The read needs the event loop, which QTRY_COMPARE runs until the count is 1.
        QTRY_COMPARE(readAfterRun, 1);
    }

    // Our own sockets deliver from their reader threads, not through Qt's notifiers: their
    // datagrams wait for the run's end as well, and then come whole and in order.
    void ourSocketsDatagramsWaitForTheRunToEnd()
    {
        struct Receiver : scoutrel::UdpSocketDelegate {
            QStringList duringRun, afterRun;
            bool running = false;
            bool udpSocketDidReceive(scoutrel::UdpSocket *socket, const QByteArray &datagram, long,
                                     const QHostAddress &, quint16) override
            {
                (running ? duringRun : afterRun) << QString::fromLatin1(datagram);
                // Asks for the next datagram from inside the callback, as the call after the bind
                // asked for the first; the test relies on this to get all three.
                socket->receiveWithTimeout(-1, 0);
                return true;
            }
        } receiver;
        // The delegate is declared before the socket and so is destroyed after it.
        scoutrel::UdpSocket socket(&receiver);
        QVERIFY(socket.bindToAddress(QHostAddress::LocalHost, 0));
        socket.receiveWithTimeout(-1, 0);
        QUdpSocket sender;
        QDialog dialog;
        int ticks = 0;
        QTimer tick;
        connect(&tick, &QTimer::timeout, &dialog, [&] {
            if (++ticks == 1) {
                // Three datagrams rather than one, so that a loss or a change of order while they
                // wait would show in afterRun.
                for (const char *datagram : {"1", "2", "3"})
                    sender.writeDatagram(datagram, 1, QHostAddress::LocalHost, socket.localPort());
            }
            if (ticks == 10)
                dialog.accept();
        });
        tick.start(20);
        receiver.running = true;
        QCOMPARE(scoutrel::WidgetModalPresenter().runModal(&dialog), int(QDialog::Accepted));
        receiver.running = false;
        QCOMPARE(ticks, 10);
        QCOMPARE(receiver.duringRun, QStringList());
        QTRY_COMPARE(receiver.afterRun,
                     (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    }

    void dialogDeletedDuringItsRun()
    {
        // On the heap, because the timer deletes it while runModal() is still inside its loop. The
        // presenter must return Rejected without touching the dialog again, and the pointer is not
        // used after the call.
        auto *dialog = new QDialog;
        QTimer::singleShot(0, dialog, [dialog] { delete dialog; });
        QCOMPARE(scoutrel::WidgetModalPresenter().runModal(dialog), int(QDialog::Rejected));
    }
};

QTEST_MAIN(TestModalPresenter)
#include "test_modal_presenter.moc"
