#include "flow/FakeSite.h"
#include "flow/PlanRunner.h"
#include "support/HMLocalization.h"

#include <QSignalSpy>
#include <QTest>

using namespace scoutrel;
using namespace scoutrel::test;

namespace {

// The apply's countdown of four 25 ms ticks.
Timing quickTiming()
{
    Timing timing;
    timing.countdownTicks = 4;
    timing.countdownTickMs = 25;
    timing.countdownLastStretchTicks = 2;
    return timing;
}

PlanRunner::Change moveTo(const TKelvaroReply &record, quint8 last)
{
    PlanRunner::Change change;
    change.record = record;
    change.fields.dhcpIndex = 1;
    change.fields.texts = {QStringLiteral("10"),  QStringLiteral("77"),  QStringLiteral("1"),
                           QString::number(last), QStringLiteral("255"), QStringLiteral("255"),
                           QStringLiteral("255"), QStringLiteral("0"),   QStringLiteral("10"),
                           QStringLiteral("77"),  QStringLiteral("1"),   QStringLiteral("1")};
    return change;
}

QList<int> opsOf(const FakeSite &site, quint8 recorder)
{
    QList<int> ops;
    for (const SiteCall &call : site.callsOf(recorder))
        ops << call.opCode;
    return ops;
}

}  // namespace

// The changes of a plan through the shared apply, side by side, against a site of recorders
// that answer as the real ones do.
class TestPlanRunner : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { HMLocalization::sharedInstance()->setLanguage(QStringLiteral("en")); }

    void changes_eachThroughTheApply_atMostParallelAtOnce_oneCountdownAfterTheLast()
    {
        FakeSite site;
        site.recorders[0x50] = {};                                    // the default account
        site.recorders[0x51].password = QStringLiteral("pw");         // the password given
        site.recorders[0x52].password = QStringLiteral("other");      // neither
        site.recorders[0x53].silent = true;
        site.recorders[0x54].settingsAnswer = -1;                     // taken, answer lost
        site.recorders[0x55].settingsAnswer = 2;
        const QList<PlanRunner::Change> changes{
            moveTo(siteRecord(0x50), 50), moveTo(siteRecord(0x51, true), 51),
            moveTo(siteRecord(0x52), 52), moveTo(siteRecord(0x53), 53),
            moveTo(siteRecord(0x54), 54), moveTo(siteRecord(0x55), 55)};
        const Timing timing = quickTiming();
        PlanRunner runner(changes, QStringLiteral("admin"), QStringLiteral("pw"), 2, timing,
                          site.clients());
        QSignalSpy finished(&runner, &PlanRunner::finished);
        QSignalSpy countdown(&runner, &PlanRunner::countdown);
        QSignalSpy progress(&runner, &PlanRunner::progress);
        runner.start();
        QVERIFY(finished.wait(5000));
        const qint64 finishedMs = site.clock.elapsed();

        using O = PlanRunner::Outcome;
        const QList<O> expected{O::Accepted, O::Accepted, O::Refused,
                                O::Failed,   O::Unanswered, O::SettingsRefused};
        QCOMPARE(runner.results().size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(runner.results()[i].outcome == expected[i], qPrintable(QString::number(i)));
        QVERIFY(runner.results()[3].message.contains(QStringLiteral("Check network Failed")));
        QCOMPARE(runner.settingsSent(), 4);
        QCOMPARE(progress.size(), 6);
        QCOMPARE(site.mostInFlight, 2);

        // Each change is the apply: the default account, then the password given; the
        // client by the recorder's version; six attempts for a silent one.
        QCOMPARE(opsOf(site, 0x50), (QList<int>{163, 162}));
        QCOMPARE(opsOf(site, 0x51), (QList<int>{163, 163, 162}));
        for (const SiteCall &call : site.callsOf(0x51))
            QCOMPARE(call.client, 15);
        QCOMPARE(site.callsOf(0x51).last().password, QStringLiteral("pw"));
        QCOMPARE(opsOf(site, 0x52), (QList<int>{163, 163}));
        QCOMPARE(opsOf(site, 0x53), QList<int>(6, 163));
        QCOMPARE(UtilMethod::ipToString(site.recorders[0x51].settings->ip),
                 QStringLiteral("10.77.1.51"));
        QVERIFY(site.recorders[0x54].settings.has_value());

        // One countdown, of the whole length, from the last settings request.
        const qint64 countdownMs = qint64(timing.countdownTicks) * timing.countdownTickMs;
        QVERIFY2(finishedMs - site.lastCallMs(162) >= countdownMs,
                 qPrintable(QStringLiteral("%1 ms after the last settings request")
                                .arg(finishedMs - site.lastCallMs(162))));
        QVERIFY(!countdown.isEmpty());
        QCOMPARE(countdown.last().at(0).toInt(), 0);
        for (qsizetype i = 1; i < countdown.size(); ++i)
            QVERIFY(countdown[i].at(0).toInt() < countdown[i - 1].at(0).toInt());
        QCOMPARE(finished.size(), 1);
    }

    void nothingSent_finishesWithoutACountdown()
    {
        FakeSite site;
        site.recorders[0x50].password = QStringLiteral("secret");
        site.recorders[0x51].password = QStringLiteral("secret");
        PlanRunner runner({moveTo(siteRecord(0x50), 50), moveTo(siteRecord(0x51, true), 51)},
                          QStringLiteral("admin"), std::nullopt, 16, quickTiming(),
                          site.clients());
        QSignalSpy finished(&runner, &PlanRunner::finished);
        QSignalSpy countdown(&runner, &PlanRunner::countdown);
        runner.start();
        QVERIFY(finished.wait(5000));
        QCOMPARE(runner.settingsSent(), 0);
        QVERIFY(countdown.isEmpty());
        for (const PlanRunner::Result &result : runner.results()) {
            QCOMPARE(result.outcome, PlanRunner::Outcome::Refused);
            QVERIFY(result.message.contains(QStringLiteral("no password was given")));
        }
        // Without a password, the default account alone: one check each.
        QCOMPARE(site.count(163), 2);
        QCOMPARE(runner.lanesUsed(), 2);
    }
};

QTEST_GUILESS_MAIN(TestPlanRunner)
#include "test_plan_runner.moc"
