// The search with retries against scoutrel-sim inside the private test network.
#include "SimRecorders.h"
#include "flow/SearchFlow.h"
#include "support/NetnsGuard.h"

#include <QTest>

using scoutrel::SearchFlow;
using scoutrel::test::recorder;
using scoutrel::test::SimRecorders;
using Step = SearchFlow::Step;

// Drives SearchFlow on short time-outs and checks how a search ends: with records, with no device
// after its retries, or with a failure. One table test puts the decision function through its
// cases directly; the others run whole searches on the event loop, the first of them against a
// simulator. Watch collects the flow's signals, so it has to be connected before the search
// starts. Each flow test then waits a little longer to see that no second outcome follows.
Q_DECLARE_METATYPE(SearchFlow::Step)

namespace {

// Milliseconds; the waits below are multiples of it, so they scale with the time-outs.
constexpr int kT = 150;

scoutrel::Timing fastTiming()
{
    scoutrel::Timing timing;
    timing.receiveTimeoutMs = kT;
    timing.sendTimeoutMs = kT;
    return timing;
}

// Everything the flow told, in order.
struct Watch {
    QList<int> passes;
    QList<int> retriesAtPassStart;
    QStringList outcomes;
    SocketError lastError;
    // -1 tells "found was never emitted" from a found with 0 records.
    qsizetype found = -1;

    // The lambdas hold this Watch's address, so it must not be copied or moved while the flow can
    // still emit.
    explicit Watch(SearchFlow &flow)
    {
        QObject::connect(&flow, &SearchFlow::passStarted, [this, &flow](int pass) {
            passes.append(pass);
            // Read inside the signal, which shows the budget before this pass is charged for.
            retriesAtPassStart.append(flow.retriesLeft());
        });
        QObject::connect(&flow, &SearchFlow::found, [this](const QList<TKelvaroReply> &records) {
            outcomes.append(QStringLiteral("found"));
            found = records.size();
        });
        QObject::connect(&flow, &SearchFlow::noDeviceFound,
                         [this] { outcomes.append(QStringLiteral("none")); });
        QObject::connect(&flow, &SearchFlow::failed, [this](const SocketError &error) {
            outcomes.append(QStringLiteral("failed"));
            lastError = error;
        });
    }
};

}  // namespace

class TestSearchFlow : public QObject {
    Q_OBJECT
private slots:
    // Runs ahead of the test functions, so the guard comes before any search traffic.
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void nextStep_data();
    void nextStep();
    void retriesUntilFound();
    void sixEmptyPassesThenNoDevice();
    void failedPassIsNotRetried();
};

void TestSearchFlow::nextStep_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("retriesLeft");
    QTest::addColumn<Step>("expected");
    QTest::newRow("records") << 5 << 2 << 5 << Step::Found;
    QTest::newRow("records on the last pass") << 5 << 1 << 0 << Step::Found;
    QTest::newRow("empty, budget left") << 5 << 0 << 1 << Step::Retry;
    QTest::newRow("empty, budget spent") << 5 << 0 << 0 << Step::NoDeviceFound;
    // With code 5 the records and the budget decide; the other codes here fail at once, even with
    // 3 records and 5 retries left.
    QTest::newRow("send time-out") << 4 << 0 << 5 << Step::Failed;
    QTest::newRow("bind failure") << 1 << 0 << 5 << Step::Failed;
    QTest::newRow("failure after records") << 6 << 3 << 5 << Step::Failed;
}

void TestSearchFlow::nextStep()
{
    QFETCH(int, code);
    QFETCH(int, records);
    QFETCH(int, retriesLeft);
    QFETCH(Step, expected);
    QCOMPARE(SearchFlow::nextStep(scoutrel::makeSocketError(code, QString()), records, retriesLeft),
             expected);
}

void TestSearchFlow::retriesUntilFound()
{
    SimRecorders sim;
    const QJsonArray one{recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"),
                                  QStringLiteral("00:11:22:33:44:55"), QStringLiteral("10.77.0.50"),
                                  QStringLiteral("1.5"))};
    QVERIFY2(sim.start(one, {QStringLiteral("--skip-searches"), QStringLiteral("2")}),
             qPrintable(sim.error));
    SearchFlow flow(fastTiming());
    Watch watch(flow);
    flow.performReadyToSearch();
    QVERIFY(flow.isSearching());
    QTRY_COMPARE(watch.outcomes.size(), 1);
    QCOMPARE(watch.outcomes.first(), QStringLiteral("found"));
    QCOMPARE(watch.found, 1);
    QCOMPARE(watch.passes, (QList<int>{1, 2, 3}));
    // The first pass is free and a retry is charged after its passStarted: pass 2 starts at 5 and
    // leaves 4, pass 3 starts at 4 and leaves 3.
    QCOMPARE(watch.retriesAtPassStart, (QList<int>{5, 5, 4}));
    QCOMPARE(flow.retriesLeft(), 3);
    QCOMPARE(flow.records().size(), 1);
    QVERIFY(!flow.isSearching());
    QTest::qWait(3 * kT);
    QCOMPARE(watch.outcomes.size(), 1);
}

void TestSearchFlow::sixEmptyPassesThenNoDevice()
{
    // No simulator is started here, so the passes stay empty: one free pass and five retries make
    // six.
    SearchFlow flow(fastTiming());
    Watch watch(flow);
    flow.performReadyToSearch();
    // Six receive time-outs of 150 ms come to 900 ms; the limit is 3000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(watch.outcomes.size(), 1, 20 * kT);
    QCOMPARE(watch.outcomes.first(), QStringLiteral("none"));
    QCOMPARE(watch.passes, (QList<int>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(flow.retriesLeft(), 0);
    QTest::qWait(3 * kT);
    QCOMPARE(watch.outcomes.size(), 1);  // one report, after the last pass only

    // A new search (Refresh) starts with the whole budget again.
    flow.performReadyToSearch();
    QTRY_COMPARE_WITH_TIMEOUT(watch.outcomes.size(), 2, 20 * kT);
    // Watch keeps adding up over both searches: 6 + 6 passes, while the flow's own numbering
    // starts again at 1.
    QCOMPARE(watch.passes.size(), 12);
    QCOMPARE(watch.passes.last(), 6);
}

void TestSearchFlow::failedPassIsNotRetried()
{
    SearchFlow flow(fastTiming());
    flow.setLocalAddress(QStringLiteral("10.99.0.1"));
    Watch watch(flow);
    flow.performReadyToSearch();
    QTRY_COMPARE(watch.outcomes.size(), 1);
    QCOMPARE(watch.outcomes.first(), QStringLiteral("failed"));
    QCOMPARE(watch.lastError.code, int(scoutrel::kUdpBadConfigError));
    // Five retries were left, yet no pass 2 starts: only an empty pass is repeated.
    QCOMPARE(watch.passes, QList<int>{1});
    QTest::qWait(3 * kT);
    QCOMPARE(watch.outcomes.size(), 1);
}

QTEST_GUILESS_MAIN(TestSearchFlow)
#include "tst_search_flow.moc"
