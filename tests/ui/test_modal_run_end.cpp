#include "flow/ApplyFakes.h"
#include "ui/ConfirmPasswordDelegate.h"
#include "ui/ModalPresenter.h"
#include "ui/ReConfirmPassword.h"
#include "ui/confirmPassword.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QUdpSocket>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// How a test ends a credential dialog's modal run from inside it.
using Ending = std::function<void(confirmPassword *)>;

Ending endingNamed(const QString &name)
{
    if (name == QLatin1String("cancel button"))
        return [](confirmPassword *d) { QTest::mouseClick(d->lbCancel, Qt::LeftButton); };
    if (name == QLatin1String("escape"))
        return [](confirmPassword *d) { QTest::keyClick(d->edPassword, Qt::Key_Escape); };
    if (name == QLatin1String("close"))
        return [](confirmPassword *d) { d->close(); };
    if (name == QLatin1String("close event"))
        return [](confirmPassword *d) {
            QCloseEvent event;
            QApplication::sendEvent(d, &event);
        };
    if (name == QLatin1String("hide"))
        return [](confirmPassword *d) { d->hide(); };
    if (name == QLatin1String("setVisible(false)"))
        return [](confirmPassword *d) { d->setVisible(false); };
    return {};
}

class CountingDelegate : public ConfirmPasswordDelegate {
public:
    int passes = 0;
    int cancels = 0;
    void passInformation(const QString &, const QString &) override { ++passes; }
    void onCancelClicked() override { ++cancels; }
};

// A datagram sent to ourselves during a run, to see that the run holds it back and lets it
// through once the run is over, however it ended.
class Loopback {
public:
    Loopback()
    {
        bound = receiver.bind(QHostAddress::LocalHost, 0);
        QObject::connect(&receiver, &QUdpSocket::readyRead, &receiver, [this] {
            while (receiver.hasPendingDatagrams()) {
                receiver.receiveDatagram();
                ++(running ? readDuringRun : readAfterRun);
            }
        });
    }
    void send() { sender.writeDatagram("x", 1, QHostAddress::LocalHost, receiver.localPort()); }

    bool bound = false;
    bool running = false;
    int readDuringRun = 0;
    int readAfterRun = 0;

private:
    QUdpSocket receiver;
    QUdpSocket sender;
};

// Ends a run that is still going after `ms`, by done() alone (no Cancel), so that a run that
// would never end fails the test instead of hanging it.
class RunGuard {
public:
    RunGuard(QDialog *dialog, int ms)
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer,
                         [this, dialog = QPointer<QDialog>(dialog)] {
                             if (dialog) {
                                 fired = true;
                                 dialog->done(QDialog::Rejected);
                             }
                         });
        m_timer.setSingleShot(true);
        m_timer.start(ms);
    }
    bool fired = false;

private:
    QTimer m_timer;
};

std::unique_ptr<confirmPassword> makeDialog(bool again)
{
    if (again)
        return std::make_unique<ReConfirmPassword>();
    return std::make_unique<confirmPassword>();
}

// The apply's front as the window is: each credential question runs a real dialog through
// the real presenter, with the front as its delegate, answering into the flow.
class DialogFront : public scoutrel::test::RecordingFront, public ConfirmPasswordDelegate {
public:
    Ending ending;
    bool guardFired = false;
    bool pausedDuringRun = false;

    void askFirstCredentials() override
    {
        events << QStringLiteral("askFirst");
        confirmPassword dialog;
        dialog.setDelegate(this);
        RunGuard guard(&dialog, 3000);
        QTimer::singleShot(50, &dialog, [this, &dialog] {
            pausedDuringRun = flow->isCountingDown() && flow->timerCounter() == kTicks;
            ending(&dialog);
        });
        presenter.runModal(&dialog);
        guardFired = guard.fired;
    }
    void passInformation(const QString &user, const QString &password) override
    {
        flow->passInformation(user, password);
    }
    void onCancelClicked() override { flow->onCancelClicked(); }

    static constexpr int kTicks = 40;
    scoutrel::WidgetModalPresenter presenter;
};

TKelvaroReply recorder()
{
    TKelvaroReply r{};
    r.head[18] = 1;
    r.dhcp = 0;
    const quint8 ip[4] = {10, 77, 0, 50};
    std::copy(std::begin(ip), std::end(ip), std::begin(r.ip));
    return r;
}

} // namespace

// However a modal run of a credential dialog ends, it ends as the dialog's OK or Cancel: the
// delegate hears one answer, and what the run held back (socket events) goes on.
class TestModalRunEnd : public QObject {
    Q_OBJECT

private slots:
    void endedAnyWay_data()
    {
        QTest::addColumn<bool>("again");
        QTest::addColumn<QString>("ending");
        for (bool again : {false, true}) {
            const char *kind = again ? "ReConfirmPassword" : "confirmPassword";
            for (const char *ending :
                 {"cancel button", "escape", "close", "close event", "hide", "setVisible(false)"})
                QTest::addRow("%s, %s", kind, ending) << again << QString::fromLatin1(ending);
        }
    }
    void endedAnyWay()
    {
        QFETCH(bool, again);
        QFETCH(QString, ending);
        Loopback net;
        QVERIFY(net.bound);
        std::unique_ptr<confirmPassword> dialog = makeDialog(again);
        CountingDelegate delegate;
        dialog->setDelegate(&delegate);
        RunGuard guard(dialog.get(), 3000);
        const Ending end = endingNamed(ending);
        QTimer::singleShot(0, dialog.get(), [&] { net.send(); });
        QTimer::singleShot(100, dialog.get(), [&] { end(dialog.get()); });
        net.running = true;
        const int result = scoutrel::WidgetModalPresenter().runModal(dialog.get());
        net.running = false;

        QVERIFY2(!guard.fired, "the run went on after the dialog was put away");
        QCOMPARE(result, int(QDialog::Rejected));
        QCOMPARE(delegate.cancels, 1);
        QCOMPARE(delegate.passes, 0);
        QVERIFY(!dialog->isVisible());
        QCOMPARE(net.readDuringRun, 0);
        QTRY_COMPARE(net.readAfterRun, 1);
    }

    // The apply behind the dialog: a dialog put away without its buttons abandons the apply as
    // Cancel does (countdown stopped, buttons on), and never leaves the countdown paused.
    void applyEndsAsCancel_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::newRow("close") << QStringLiteral("close");
        QTest::newRow("hide") << QStringLiteral("hide");
    }
    void applyEndsAsCancel()
    {
        QFETCH(QString, ending);
        scoutrel::test::ClientScript script;
        script.outcomes = {scoutrel::test::refused()};
        scoutrel::test::ScriptedClient client(1, script);
        scoutrel::test::ScriptedClient client15(15, script);
        DialogFront front;
        front.ending = endingNamed(ending);
        scoutrel::Timing timing;
        timing.countdownTickMs = 100;
        timing.countdownTicks = DialogFront::kTicks;
        scoutrel::ApplyFlow flow(front, client, client15, timing);
        script.delegate = &flow;
        front.flow = &flow;

        scoutrel::LanFields fields;
        fields.dhcpIndex = 1;
        const char *texts[12] = {"10",  "77", "0",  "60", "255", "255",
                                 "255", "0",  "10", "77", "0",   "1"};
        for (int i = 0; i < 12; ++i)
            fields.texts[size_t(i)] = QString::fromLatin1(texts[i]);
        QCOMPARE(flow.btApply(recorder(), true, fields), scoutrel::ApplyFlow::ApplyStart::Started);
        QTRY_COMPARE(front.count(QStringLiteral("askFirst")), 1);

        QVERIFY(!front.guardFired);
        QVERIFY(front.pausedDuringRun);
        QVERIFY(!flow.isCountingDown());
        QCOMPARE(
            front.events.mid(front.events.indexOf(QStringLiteral("askFirst")) + 1),
            (QStringList{QStringLiteral("clearAddressError"), QStringLiteral("clearWarning"),
                         QStringLiteral("enableButton"), QStringLiteral("enableLANEditable")}));
        // No tick after the end: the countdown is stopped, not paused and not running.
        const QStringList ticks = front.countdownTexts;
        QTest::qWait(300);
        QCOMPARE(front.countdownTexts, ticks);
        QCOMPARE(script.count(opVerifyUser), 1);
    }
};

QTEST_MAIN(TestModalRunEnd)
#include "test_modal_run_end.moc"
