#include "flow/Countdown.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>

using namespace scoutrel;

class TestCountdown : public QObject {
    Q_OBJECT

private slots:
    void pause_keepsTheRestOfTheTick();
    void pause_nestsAndHoldsAStartUntilTheLastResume();
    void stop_whilePaused_staysStopped();
};

void TestCountdown::pause_keepsTheRestOfTheTick()
{
    QElapsedTimer clock;
    qint64 firedAt = -1;
    Countdown countdown(200, [&] {
        if (firedAt < 0)
            firedAt = clock.elapsed();
    });
    clock.start();
    countdown.start();
    QTest::qWait(140);
    qint64 resumedAt = 0;
    {
        Countdown::Pause pause(countdown);
        QThread::msleep(300); // blocks as a terminal prompt does
        QTest::qWait(100);    // and serves events as a modal run does
        resumedAt = clock.elapsed();
    }
    QTRY_VERIFY_WITH_TIMEOUT(firedAt >= 0, 2000);
    // About 60 ms of the tick were left: neither at once (the pause lost) nor a whole tick
    // later (the tick started over).
    const qint64 after = firedAt - resumedAt;
    QVERIFY2(after >= 30 && after <= 150, qPrintable(QString::number(after)));
}

void TestCountdown::pause_nestsAndHoldsAStartUntilTheLastResume()
{
    int ticks = 0;
    Countdown countdown(10, [&] { ++ticks; });
    countdown.pause();
    countdown.pause();
    countdown.start(); // as a refusal restarts the countdown while a dialog is open
    QVERIFY(countdown.isActive());
    countdown.resume();
    QTest::qWait(60);
    QCOMPARE(ticks, 0);
    countdown.resume();
    QTRY_VERIFY_WITH_TIMEOUT(ticks >= 2, 1000);
    countdown.resume(); // an unbalanced resume is harmless
    QVERIFY(!countdown.isPaused());
}

void TestCountdown::stop_whilePaused_staysStopped()
{
    int ticks = 0;
    Countdown countdown(10, [&] { ++ticks; });
    countdown.start();
    {
        Countdown::Pause pause(countdown);
        countdown.stop(); // a dialog's Cancel
    }
    QTest::qWait(60);
    QCOMPARE(ticks, 0);
    QVERIFY(!countdown.isActive());
}

QTEST_GUILESS_MAIN(TestCountdown)
#include "test_countdown.moc"
