/*
 * Runs a list of planned changes through PlanRunner against FakeSite, which stands in for the
 * recorders and logs the calls made to them, and then checks the report built from the results.
 * The runner tests set up the site, attach signal spies, call start() and let the event loop run
 * until finished arrives; only then are results, call logs and timings compared. The report test
 * needs no runner: it feeds one hand-made result through checkPlan, changesOf, macsToProve,
 * runReport and reportToJson.
 */
#include "flow/FakeSite.h"
#include "flow/PlanReader.h"
#include "flow/PlanReport.h"
#include "flow/PlanRunner.h"
#include "support/HMLocalization.h"

#include <QSignalSpy>
#include <QTest>

using namespace scoutrel;
using namespace scoutrel::test;

// QTest::addColumn and QFETCH carry values through QVariant, so both enums have to be known to the
// meta-type system before the data table below uses them.
Q_DECLARE_METATYPE(scoutrel::PlanRunner::Outcome)
Q_DECLARE_METATYPE(scoutrel::RowStatus)

namespace {

// The apply's countdown of four 25 ms ticks.
Timing quickTiming()
{
    // Four ticks of 25 ms make a countdown of 100 ms, long enough to measure and short enough for
    // a test. Fields not set here stay as Timing initialises them.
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

// Reduces one recorder's call log to its op codes in the order of the calls, so that a whole
// exchange compares as one list, such as 163, 163, 162.
QList<int> opsOf(const FakeSite &site, quint8 recorder)
{
    QList<int> ops;
    for (const SiteCall &call : site.callsOf(recorder))
        ops << call.opCode;
    return ops;
}

} // namespace

// The changes of a plan through the shared apply, side by side, against a site of recorders
// that answer as the real ones do.
class TestPlanRunner : public QObject {
    Q_OBJECT
private slots:
    // The tests compare message texts in English, so the language is fixed before the first of
    // them runs.
    void initTestCase() { HMLocalization::sharedInstance()->setLanguage(QStringLiteral("en")); }

    // Six recorders, one for each way a change can go here, run with at most two at a time. Their
    // keys are also the last byte of the record's MAC address.
    void changes_eachThroughTheApply_atMostParallelAtOnce_oneCountdownAfterTheLast()
    {
        FakeSite site;
        site.recorders[0x50] = {};                               // the default account
        site.recorders[0x51].password = QStringLiteral("pw");    // the password given
        site.recorders[0x52].password = QStringLiteral("other"); // neither
        site.recorders[0x53].silent = true;
        site.recorders[0x54].settingsAnswer = -1; // taken, answer lost
        site.recorders[0x55].settingsAnswer = 2;
        const QList<PlanRunner::Change> changes{
            moveTo(siteRecord(0x50), 50), moveTo(siteRecord(0x51, true), 51),
            moveTo(siteRecord(0x52), 52), moveTo(siteRecord(0x53), 53),
            moveTo(siteRecord(0x54), 54), moveTo(siteRecord(0x55), 55)};
        const Timing timing = quickTiming();
        PlanRunner runner(changes, QStringLiteral("admin"), QStringLiteral("pw"), 2, timing,
                          site.clients());
        // The spies are connected before start(), so no early signal is missed.
        QSignalSpy finished(&runner, &PlanRunner::finished);
        QSignalSpy countdown(&runner, &PlanRunner::countdown);
        QSignalSpy progress(&runner, &PlanRunner::progress);
        runner.start();
        // wait() runs the event loop and counts only signals that arrive while it waits. A
        // finished emitted inside start() would therefore fail here.
        QVERIFY(finished.wait(5000));
        const qint64 finishedMs = site.clock.elapsed();

        using O = PlanRunner::Outcome;
        // Results stand in the order of the changes passed in, whatever order the two lanes finish
        // them in.
        const QList<O> expected{O::Accepted, O::Accepted,   O::Refused,
                                O::Failed,   O::Unanswered, O::SettingsRefused};
        QCOMPARE(runner.results().size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QVERIFY2(runner.results()[i].outcome == expected[i], qPrintable(QString::number(i)));
        QVERIFY(runner.results()[3].message.contains(
            QStringLiteral("The recorder could not be reached.")));
        // Counts requests sent, not requests that succeeded: 0x50, 0x51, 0x54 and 0x55 got past
        // the password check. 0x52 refused both passwords and 0x53 stayed silent, so neither was
        // sent any settings.
        QCOMPARE(runner.settingsSent(), 4);
        QCOMPARE(progress.size(), 6);
        // Equality checks both sides: the limit of two is kept, and the changes really do overlap.
        QCOMPARE(site.mostInFlight, 2);

        // Each change is the apply: the default account, then the password given; the
        // client by the recorder's version; six attempts for a silent one.
        QCOMPARE(opsOf(site, 0x50), (QList<int>{163, 162}));
        QCOMPARE(opsOf(site, 0x51), (QList<int>{163, 163, 162}));
        for (const SiteCall &call : site.callsOf(0x51))
            QCOMPARE(call.client, 15);
        // The settings request has to carry the password that passed the check, not the default
        // tried first.
        QCOMPARE(site.callsOf(0x51).last().password, QStringLiteral("pw"));
        // Two failed checks and no 162: a recorder that accepts neither password is not sent
        // settings.
        QCOMPARE(opsOf(site, 0x52), (QList<int>{163, 163}));
        QCOMPARE(opsOf(site, 0x53), QList<int>(6, 163));
        QCOMPARE(UtilMethod::ipToString(site.recorders[0x51].settings->ip),
                 QStringLiteral("10.77.1.51"));
        // The site took these settings although their answer was lost, which is why the outcome is
        // Unanswered and not Failed.
        QVERIFY(site.recorders[0x54].settings.has_value());

        // One countdown, of the whole length, from the last settings request.
        const qint64 countdownMs = qint64(timing.countdownTicks) * timing.countdownTickMs;
        QVERIFY2(finishedMs - site.lastCallMs(162) >= countdownMs,
                 qPrintable(QStringLiteral("%1 ms after the last settings request")
                                .arg(finishedMs - site.lastCallMs(162))));
        QVERIFY(!countdown.isEmpty());
        QCOMPARE(countdown.last().at(0).toInt(), 0);
        // The values must fall strictly down to 0. A second countdown would start again at a
        // higher value and break the sequence.
        for (qsizetype i = 1; i < countdown.size(); ++i)
            QVERIFY(countdown[i].at(0).toInt() < countdown[i - 1].at(0).toInt());
        QCOMPARE(finished.size(), 1);
    }

    // QTest pairs the two slots by name: the one ending in _data fills the table, and the other
    // runs once for each row.
    void report_provesEachChangedRow_data();
    void report_provesEachChangedRow();

    // Both recorders have a password of their own and the runner is given none, so the default
    // account fails on both. With no settings sent there is nothing to wait for, and finished must
    // come without a single countdown signal.
    void nothingSent_finishesWithoutACountdown()
    {
        FakeSite site;
        site.recorders[0x50].password = QStringLiteral("secret");
        site.recorders[0x51].password = QStringLiteral("secret");
        PlanRunner runner({moveTo(siteRecord(0x50), 50), moveTo(siteRecord(0x51, true), 51)},
                          QStringLiteral("admin"), std::nullopt, 16, quickTiming(), site.clients());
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
        // The limit is 16, but two changes use no more than two lanes.
        QCOMPARE(runner.lanesUsed(), 2);
    }
};

// What a changed row ends as: its change's outcome, and what the search after the countdown
// found of the recorder.
void TestPlanRunner::report_provesEachChangedRow_data()
{
    QTest::addColumn<PlanRunner::Outcome>("outcome");
    QTest::addColumn<int>("seenAt"); // the last octet of the address the search found; 0: not found
    QTest::addColumn<bool>("searched");
    QTest::addColumn<RowStatus>("status");
    QTest::addColumn<QString>("message");
    using O = PlanRunner::Outcome;
    QTest::newRow("accepted, found as planned")
        << O::Accepted << 60 << true << RowStatus::Verified << QString();
    QTest::newRow("accepted, found elsewhere") << O::Accepted << 50 << true << RowStatus::Different
                                               << QStringLiteral("answers with 10.77.0.50/");
    QTest::newRow("accepted, not found") << O::Accepted << 0 << true << RowStatus::NotSeen
                                         << QStringLiteral("did not answer the search");
    QTest::newRow("accepted, no search ran")
        << O::Accepted << 0 << false << RowStatus::NotSeen << QString();
    // An unanswered change keeps its status whatever the search finds; just the message tells the
    // three cases apart.
    QTest::newRow("unanswered, found as planned")
        << O::Unanswered << 60 << true << RowStatus::Unanswered
        << QStringLiteral("found it with the planned settings");
    QTest::newRow("unanswered, found elsewhere")
        << O::Unanswered << 50 << true << RowStatus::Unanswered
        << QStringLiteral("found it with 10.77.0.50/");
    QTest::newRow("unanswered, not found")
        << O::Unanswered << 0 << true << RowStatus::Unanswered << QStringLiteral("did not find it");
    QTest::newRow("refused: what the search saw is not its")
        << O::Refused << 50 << true << RowStatus::Refused << QString();
    QTest::newRow("settings refused")
        << O::SettingsRefused << 50 << true << RowStatus::Refused << QString();
    QTest::newRow("failed") << O::Failed << 50 << true << RowStatus::Failed << QString();
}

void TestPlanRunner::report_provesEachChangedRow()
{
    QFETCH(PlanRunner::Outcome, outcome);
    QFETCH(int, seenAt);
    QFETCH(bool, searched);
    QFETCH(RowStatus, status);
    QFETCH(QString, message);

    const TKelvaroReply lobby = siteRecord(0x50); // at 10.77.0.80
    const Plan plan = readPlan("mac,ip,netmask,gateway\n"
                               "00:11:22:33:44:50,10.77.0.60,255.255.255.0,10.77.0.1\n"
                               "00:11:22:33:44:51,10.77.0.81,255.255.255.0,10.77.0.1\n");
    const CheckedPlan checked = checkPlan(plan, {lobby, siteRecord(0x51)}, {}, {});
    QCOMPARE(changesOf(checked).size(), 1); // the second row asks for what it has
    // Results are matched to the changes of the checked plan, so one change takes one result.
    const QList<PlanRunner::Result> results{{outcome, QStringLiteral("why")}};
    // Only a change that may have taken effect is worth searching for: accepted, or sent without
    // an answer.
    QCOMPARE(macsToProve(checked, results).size(),
             outcome == PlanRunner::Outcome::Accepted || outcome == PlanRunner::Outcome::Unanswered
                 ? 1
                 : 0);
    // An unset proof means that no search ran, which differs from a search that did not find the
    // recorder.
    std::optional<QList<TKelvaroReply>> proof;
    if (searched) {
        proof = QList<TKelvaroReply>{siteRecord(0x51)};
        if (seenAt) {
            // A copy of the lobby keeps its MAC address, so it counts as the same recorder at
            // another address.
            TKelvaroReply seen = lobby;
            seen.ip[3] = quint8(seenAt);
            *proof << seen;
        }
    }
    const QList<RowReport> reports = runReport(checked, results, proof);
    QCOMPARE(reports.size(), 2);
    QCOMPARE(reports[0].status, status);
    QVERIFY2(reports[0].message.contains(message), qPrintable(reports[0].message));
    // A refused or failed change gets no seen record, even when the search did find that recorder.
    QCOMPARE(reports[0].seen.has_value(),
             seenAt != 0 && searched && macsToProve(checked, results).size() == 1);
    QCOMPARE(reports[1].status, RowStatus::Unchanged);
    // The unchanged second row does not spoil the verdict, so it depends on the first row being
    // Verified.
    QCOMPARE(everyRowWell(reports), status == RowStatus::Verified);
    const QJsonObject json = reportToJson(reports).at(0).toObject();
    QCOMPARE(json.value(QStringLiteral("status")).toString(), statusName(status));
    QCOMPARE(json.value(QStringLiteral("line")).toInt(), 2);
}

// The runner's signals need an event loop but no GUI, which this main provides. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestPlanRunner)
#include "test_plan_runner.moc"
