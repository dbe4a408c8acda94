// The search with retries against scoutrel-sim inside the private test network.
#include "CliRun.h"
#include "Simulator.h"
#include "flow/SearchFlow.h"
#include "flow/SearchWarnings.h"
#include "support/HMLocalization.h"
#include "support/NetnsGuard.h"
#include "support/UtilMethod.h"

#include <QTest>

using scoutrel::SearchFlow;
using scoutrel::test::recorder;
using scoutrel::test::Simulator;
using Step = SearchFlow::Step;

// Runs SearchFlow, which repeats a device search in passes, against simulated recorders and checks
// what it reports and when it stops. Watch connects to the flow's signals before
// performReadyToSearch starts it; the tests then let the event loop run until an outcome arrives
// and compare the passes and retries noted so far. Which step follows a pass and how many retries
// a number of targets leaves are checked without any network. The last test turns pass reports
// filled in by hand into warning texts.
Q_DECLARE_METATYPE(SearchFlow::Step)

namespace {

// Milliseconds, for both time-outs. Kept small because an unanswered search goes through six
// passes; most waits below are multiples of it and scale along when it changes.
constexpr int kT = 150;

// Only the two time-outs are shortened; whatever else Timing holds keeps its defaults.
scoutrel::Timing fastTiming()
{
    scoutrel::Timing timing;
    timing.receiveTimeoutMs = kT;
    timing.sendTimeoutMs = kT;
    return timing;
}

// Everything the flow told, in order.
struct Watch {
    // passes and retriesAtPassStart grow together, one entry per passStarted, so the same index in
    // both speaks of the same pass. Neither is cleared between searches: a second search on the
    // same flow appends to the first.
    QList<int> passes;
    QList<int> retriesAtPassStart;
    QStringList outcomes;
    SocketError lastError;
    // Stays -1 until a found signal comes, so a search that never reported records differs from
    // one that reported zero.
    qsizetype found = -1;

    // The lambdas hold this and are connected without a context object, so the end of the Watch
    // does not disconnect them. It must not be copied or moved, and no signal may come after it is
    // gone; the tests declare it in the same scope as the flow.
    explicit Watch(SearchFlow &flow)
    {
        QObject::connect(&flow, &SearchFlow::passStarted, [this, &flow](int pass) {
            passes.append(pass);
            // Read inside the signal because the count moves on afterwards: a retry first
            // announces its pass and is then taken off the budget.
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

} // namespace

// Each test builds its own flow and, where it needs answers, its own simulator, so the tests do
// not depend on their order. Slots ending in _data supply the rows for the slot of the same name.
class TestSearchFlow : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before the tests and runs none of them if it fails. The searches
    // broadcast, so they must not begin on the computer's real network.
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void nextStep_data();
    void nextStep();
    void retryBudgetOfASweep_data();
    void retryBudgetOfASweep();
    void retriesUntilFound();
    void sixEmptyPassesThenNoDevice();
    void failedPassIsNotRetried();
    void sought_keepsSearchingUntilEachAnswers_data();
    void sought_keepsSearchingUntilEachAnswers();
    void sought_passEndsOnceEachHasAnswered_data();
    void sought_passEndsOnceEachHasAnswered();
    void failedInterfaceBesideAWorkingOne();
    void warnings_data();
    void warnings();
};

void TestSearchFlow::nextStep_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("retriesLeft");
    QTest::addColumn<Step>("expected");
    // Code 5 is the one code in these rows that lets the counts decide. Records are looked at
    // before the budget, which is why the next row is Found even with 0 retries left.
    QTest::newRow("records") << 5 << 2 << 5 << Step::Found;
    QTest::newRow("records on the last pass") << 5 << 1 << 0 << Step::Found;
    QTest::newRow("empty, budget left") << 5 << 0 << 1 << Step::Retry;
    QTest::newRow("empty, budget spent") << 5 << 0 << 0 << Step::NoDeviceFound;
    QTest::newRow("send time-out") << 4 << 0 << 5 << Step::Failed;
    QTest::newRow("bind failure") << 1 << 0 << 5 << Step::Failed;
    // The error outweighs the records: 3 were heard and 5 retries are left, yet the pass counts as
    // failed.
    QTest::newRow("failure after records") << 6 << 3 << 5 << Step::Failed;
}

void TestSearchFlow::nextStep()
{
    QFETCH(int, code);
    QFETCH(int, records);
    QFETCH(int, retriesLeft);
    QFETCH(Step, expected);
    // Called without a flow, as the decision rests on these three values alone.
    QCOMPARE(SearchFlow::nextStep(scoutrel::makeSocketError(code, QString()), records, retriesLeft),
             expected);
}

// A search of given addresses repeats only while its passes together send to 4,096
// addresses or fewer.
void TestSearchFlow::retryBudgetOfASweep_data()
{
    // The retries are 4,096 / targets, rounded down and held to six passes at most, less the first
    // pass. For 1,022 targets that is 4 passes with 4,088 sends, so 3 retries; a fifth pass would
    // bring it to 5,110.
    QTest::addColumn<int>("targets");
    QTest::addColumn<int>("retries");
    // Zero targets stands for a broadcast, to which the bound does not apply, so this count must
    // never become a divisor.
    QTest::newRow("broadcast") << 0 << SearchFlow::kRetryBudget;
    QTest::newRow("one address") << 1 << SearchFlow::kRetryBudget;
    QTest::newRow("a /24 six times") << 254 << 5;
    QTest::newRow("683 addresses six times") << 682 << 5;
    QTest::newRow("684: five passes") << 683 << 4;
    QTest::newRow("a /22 four times") << 1022 << 3;
    // Exactly at the bound: 2 * 2,048 is 4,096 and still allowed. One address more makes 4,098,
    // which leaves a single pass in the next row.
    QTest::newRow("2,048 twice") << 2048 << 1;
    QTest::newRow("2,049 once") << 2049 << 0;
    QTest::newRow("a /20 once") << 4094 << 0;
    QTest::newRow("the bound once") << 4096 << 0;
}

void TestSearchFlow::retryBudgetOfASweep()
{
    QFETCH(int, targets);
    QFETCH(int, retries);
    QCOMPARE(SearchFlow::retryBudgetFor(targets), retries);
    SearchFlow flow;
    // The same address throughout, so the budget has to follow the length of the list. A flow that
    // dropped duplicates would see one address and allow six passes in the long rows too.
    flow.setTargets(QList<quint32>(targets, 0x0A4E0001u));
    // One more than the retries, because the first pass is not a retry.
    QCOMPARE(flow.passBudget(), retries + 1);
}

void TestSearchFlow::retriesUntilFound()
{
    Simulator sim;
    const QJsonArray one{recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"),
                                  QStringLiteral("00:11:22:33:44:55"), QStringLiteral("10.77.0.50"),
                                  QStringLiteral("1.5"))};
    // The simulator leaves the first two searches unanswered, so passes 1 and 2 end empty and pass
    // 3 hears the Lobby.
    QVERIFY2(sim.start(one, {QStringLiteral("--skip-searches"), QStringLiteral("2")}),
             qPrintable(sim.error));
    SearchFlow flow(fastTiming());
    Watch watch(flow);
    flow.performReadyToSearch();
    // Must be true as soon as the call returns, before the event loop has run.
    QVERIFY(flow.isSearching());
    QTRY_COMPARE(watch.outcomes.size(), 1);
    QCOMPARE(watch.outcomes.first(), QStringLiteral("found"));
    QCOMPARE(watch.found, 1);
    QCOMPARE(watch.passes, (QList<int>{1, 2, 3}));
    // Pass 1 costs nothing. Pass 2 still shows 5 at its start and then takes one, pass 3 shows 4
    // and takes the next, which leaves the 3 checked below.
    QCOMPARE(watch.retriesAtPassStart, (QList<int>{5, 5, 4}));
    QCOMPARE(flow.retriesLeft(), 3);
    QCOMPARE(flow.records().size(), 1);
    QVERIFY(!flow.isSearching());
    // Three more time-outs go by, long enough for a timer left running to start another pass or
    // report a second time.
    QTest::qWait(3 * kT);
    QCOMPARE(watch.outcomes.size(), 1);
}

void TestSearchFlow::sixEmptyPassesThenNoDevice()
{
    // No simulator is started, so every pass stays unanswered. Six waits of 150 ms make 900 ms,
    // well within the limit of 20 * kT, which is 3,000 ms.
    SearchFlow flow(fastTiming());
    Watch watch(flow);
    flow.performReadyToSearch();
    QTRY_COMPARE_WITH_TIMEOUT(watch.outcomes.size(), 1, 20 * kT);
    QCOMPARE(watch.outcomes.first(), QStringLiteral("none"));
    QCOMPARE(watch.passes, (QList<int>{1, 2, 3, 4, 5, 6}));
    QCOMPARE(flow.retriesLeft(), 0);
    QTest::qWait(3 * kT);
    QCOMPARE(watch.outcomes.size(), 1); // one report, after the last pass only

    // A new search (Refresh) starts with the whole budget again.
    flow.performReadyToSearch();
    QTRY_COMPARE_WITH_TIMEOUT(watch.outcomes.size(), 2, 20 * kT);
    // The Watch still holds the six passes of the first search. Numbering begins again at 1, so
    // the twelfth entry is 6.
    QCOMPARE(watch.passes.size(), 12);
    QCOMPARE(watch.passes.last(), 6);
}

void TestSearchFlow::failedPassIsNotRetried()
{
    SearchFlow flow(fastTiming());
    // The test network has no interface with this address, so the socket cannot be bound to it.
    flow.setLocalAddress(QStringLiteral("10.99.0.1"));
    Watch watch(flow);
    flow.performReadyToSearch();
    QTRY_COMPARE(watch.outcomes.size(), 1);
    QCOMPARE(watch.outcomes.first(), QStringLiteral("failed"));
    QCOMPARE(watch.lastError.code, int(scoutrel::kUdpBadConfigError));
    // The whole retry budget was still there, but a failed pass ends the search at once, as the
    // Failed rows of nextStep say.
    QCOMPARE(watch.passes, QList<int>{1});
    QTest::qWait(3 * kT);
    QCOMPARE(watch.outcomes.size(), 1);
}

void TestSearchFlow::sought_keepsSearchingUntilEachAnswers_data()
{
    // Lobby answers every pass; Yard misses its first two, Cellar its first four.
    QTest::addColumn<QStringList>("sought");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("passes");
    QTest::addColumn<QStringList>("heard");
    const QString lobby = QStringLiteral("00:11:22:33:44:55");
    const QString yard = QStringLiteral("00:11:22:33:44:66");
    const QString cellar = QStringLiteral("00:11:22:33:44:77");
    // With nobody sought, one reply is enough: the Lobby ends the search in pass 1 although two
    // more recorders exist.
    QTest::newRow("none sought: the first pass that hears anyone")
        << QStringList{} << QStringLiteral("found") << 1 << QStringList{lobby};
    QTest::newRow("one that misses two passes")
        << QStringList{yard} << QStringLiteral("found") << 3 << QStringList{lobby, yard};
    QTest::newRow("two, heard in different passes")
        << QStringList{yard, cellar} << QStringLiteral("found") << 5
        << QStringList{lobby, yard, cellar};
    // All three recorders are known after pass 5, yet pass 6 still runs and the outcome is none.
    // The outcome speaks of the recorder sought, while heard() keeps the others.
    QTest::newRow("one that is not there: six passes")
        << QStringList{QStringLiteral("00:11:22:33:44:99")} << QStringLiteral("none") << 6
        << QStringList{lobby, yard, cellar};
}

void TestSearchFlow::sought_keepsSearchingUntilEachAnswers()
{
    QFETCH(QStringList, sought);
    QFETCH(QString, outcome);
    QFETCH(int, passes);
    QFETCH(QStringList, heard);
    QJsonObject yard = recorder(QStringLiteral("Yard"), QStringLiteral("XRV-2000"),
                                QStringLiteral("00:11:22:33:44:66"), QStringLiteral("10.77.0.51"),
                                QStringLiteral("1"));
    // Skipped searches are counted for each recorder: 2 makes pass 3 the first one the Yard
    // answers, and the 4 below makes it pass 5 for the Cellar.
    yard.insert(QStringLiteral("skipSearches"), 2);
    QJsonObject cellar = recorder(QStringLiteral("Cellar"), QStringLiteral("XRV-2000"),
                                  QStringLiteral("00:11:22:33:44:77"), QStringLiteral("10.77.0.52"),
                                  QStringLiteral("1.5"));
    cellar.insert(QStringLiteral("skipSearches"), 4);
    Simulator sim;
    QVERIFY2(sim.start({recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"),
                                 QStringLiteral("00:11:22:33:44:55"), QStringLiteral("10.77.0.50"),
                                 QStringLiteral("1")),
                        yard, cellar}),
             qPrintable(sim.error));

    SearchFlow flow(fastTiming());
    QList<QByteArray> macs;
    // fromHex passes over the colons, so each MAC becomes its six raw bytes.
    for (const QString &mac : sought)
        macs.append(QByteArray::fromHex(mac.toLatin1()));
    flow.setSought(macs);
    Watch watch(flow);
    QList<TKelvaroReply> given;
    QObject::connect(&flow, &SearchFlow::found,
                     [&](const QList<TKelvaroReply> &records) { given = records; });
    flow.performReadyToSearch();
    QTRY_COMPARE_WITH_TIMEOUT(watch.outcomes.size(), 1, 30 * kT);
    QCOMPARE(watch.outcomes.first(), outcome);
    QCOMPARE(watch.passes.size(), passes);
    QStringList heardMacs;
    // heard() gathers over all passes of the search. The Lobby answers every one of them and must
    // still appear once.
    for (const TKelvaroReply &record : flow.heard()) {
        heardMacs.append(UtilMethod::macToString(record.mac));
        // Where each answered stays known, whichever pass heard it.
        QVERIFY2(flow.originOf(record), qPrintable(heardMacs.last()));
    }
    QCOMPARE(heardMacs, heard);
    // The signal hands over everyone heard, not just those sought: with the Yard sought it carries
    // two records, the Lobby's included.
    if (outcome == QLatin1String("found"))
        QCOMPARE(given.size(), heard.size());
}

// One listed interface's address is gone, the other answers: the search finds the recorder
// there, says which interface failed and why, and keeps where the recorder answered.
void TestSearchFlow::sought_passEndsOnceEachHasAnswered_data()
{
    QTest::addColumn<QStringList>("sought");
    // endEarly is the setting given to the flow; endedEarly is whether the pass must then name the
    // early end as its reason.
    QTest::addColumn<bool>("endEarly");
    QTest::addColumn<bool>("endedEarly");
    QTest::addColumn<int>("found");
    const QString lobby = QStringLiteral("00:11:22:33:44:55");
    const QString yard = QStringLiteral("00:11:22:33:44:66");
    QTest::newRow("one sought, early end") << QStringList{lobby} << true << true << 1;
    // The early end waits for the last one sought, here the Yard at 400 ms, still far ahead of the
    // 1,500 ms time-out.
    QTest::newRow("both sought, early end") << QStringList{lobby, yard} << true << true << 2;
    // Without the early end, the pass waits for its quiet: both are heard.
    QTest::newRow("one sought, whole pass") << QStringList{lobby} << false << false << 2;
}

void TestSearchFlow::sought_passEndsOnceEachHasAnswered()
{
    QFETCH(QStringList, sought);
    QFETCH(bool, endEarly);
    QFETCH(bool, endedEarly);
    QFETCH(int, found);
    // The Yard answers 400 ms after the request: a pass that waits for every recorder hears
    // it; one that ends when the Lobby alone was sought and answered does not.
    QJsonObject yard = recorder(QStringLiteral("Yard"), QStringLiteral("XRV-2000"),
                                QStringLiteral("00:11:22:33:44:66"), QStringLiteral("10.77.0.51"),
                                QStringLiteral("1"));
    yard.insert(QStringLiteral("searchReplyDelayMs"), 400);
    Simulator sim;
    QVERIFY2(sim.start({recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"),
                                 QStringLiteral("00:11:22:33:44:55"), QStringLiteral("10.77.0.50"),
                                 QStringLiteral("1.5")),
                        yard}),
             qPrintable(sim.error));
    scoutrel::Timing timing;
    // Must stay well above the Yard's 400 ms. With kT a pass could fall quiet before the Yard
    // answers, and the whole-pass row would miss it.
    timing.receiveTimeoutMs = 1500;
    timing.sendTimeoutMs = 1500;
    SearchFlow flow(timing);
    QList<QByteArray> macs;
    for (const QString &mac : sought)
        macs.append(QByteArray::fromHex(mac.toLatin1().replace(':', "")));
    flow.setSought(macs);
    flow.setEndWhenSoughtHeard(endEarly);
    QString passEnd;
    // The reason a pass ended comes with this signal only; found carries nothing but the records.
    connect(&flow, &SearchFlow::passEnded, this,
            [&](const SocketError &error, const QList<TKelvaroReply> &) {
                passEnd = error.description;
            });
    Watch watch(flow);
    flow.performReadyToSearch();
    QTRY_COMPARE_WITH_TIMEOUT(watch.outcomes.size(), 1, 10000);
    QCOMPARE(watch.outcomes.first(), QStringLiteral("found"));
    // One pass in every row, so the number of records depends on how long that pass listened and
    // not on asking again.
    QCOMPARE(watch.passes.size(), 1);
    QCOMPARE(passEnd == QLatin1String("Every recorder sought has answered"), endedEarly);
    QCOMPARE(watch.found, qsizetype(found));
}

void TestSearchFlow::failedInterfaceBesideAWorkingOne()
{
    Simulator sim;
    QVERIFY2(sim.start({recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"),
                                 QStringLiteral("00:11:22:33:44:55"), QStringLiteral("10.77.0.50"),
                                 QStringLiteral("1.5"))}),
             qPrintable(sim.error));
    // Takes the place of the computer's own list of interfaces. That way w0 can be listed with an
    // address the computer does not hold: its bind fails while t0's succeeds.
    const auto listed = [] {
        return QList<scoutrel::HostInterface>{
            {QStringLiteral("w0"), QHostAddress(QStringLiteral("10.99.0.1")),
             QHostAddress(QStringLiteral("10.99.0.255"))},
            {QStringLiteral("t0"), QHostAddress(QStringLiteral("10.77.0.1")),
             QHostAddress(QStringLiteral("10.77.0.255"))}};
    };
    SearchFlow flow(fastTiming(), nullptr, listed);
    Watch watch(flow);
    flow.performReadyToSearch();
    QTRY_COMPARE(watch.outcomes.size(), 1);
    // Unlike in failedPassIsNotRetried, where the only address failed, one interface that still
    // works keeps the pass from failing. The other's error is set aside in passFailures().
    QCOMPARE(watch.outcomes.first(), QStringLiteral("found"));
    QCOMPARE(flow.passFailures().size(), 1);
    const scoutrel::InterfaceFailure failure = flow.passFailures().first();
    QCOMPARE(failure.interfaceName, QStringLiteral("w0"));
    QCOMPARE(failure.error.code, int(scoutrel::kUdpBadConfigError));
    // Only the beginning is compared, because the system's own wording follows. Port 0 leaves the
    // choice of a free port to the system.
    QVERIFY2(scoutrel::describeFailure(failure).startsWith(
                 QStringLiteral("w0 (10.99.0.1): Cannot bind to 10.99.0.1:0: ")),
             qPrintable(scoutrel::describeFailure(failure)));
    const auto origin = flow.originOf(flow.records().first());
    // Checked first, because the next lines dereference it.
    QVERIFY(origin);
    QCOMPARE(origin->interfaceName, QStringLiteral("t0"));
    QCOMPARE(origin->localAddress, QHostAddress(QStringLiteral("10.77.0.1")));
}

// What a search tells of its losses and bounds: whether asking again made up for every lost
// reply or some recorders may be missing.
void TestSearchFlow::warnings_data()
{
    QTest::addColumn<int>("bound");
    QTest::addColumn<int>("lostInAll");
    QTest::addColumn<int>("lostInLastRound");
    QTest::addColumn<bool>("recovered");
    QTest::addColumn<QStringList>("expected");
    using Bound = SearchDevice::Bound;
    // The two loss texts count differently: this one takes the losses of the last round, the
    // recovered one those of all rounds.
    const QString missing = QStringLiteral(
        "%1 search replies were lost because this computer's receive buffer (425984 bytes) was "
        "full, even after asking again, so some recorders may be missing from the list. To raise "
        "the limit, run: sudo sysctl -w net.core.rmem_max=4194304");
    const QString recovered =
        QStringLiteral("%1 search replies were lost and asked again; every recorder answered.");
    const QString atBound = QStringLiteral(
        "The search stopped at 50000 recorders: something on the network answers as more "
        "recorders than any site has. The list shows the first 50000.");
    QTest::newRow("nothing lost") << int(Bound::None) << 0 << 0 << false << QStringList{};
    QTest::newRow("lost, then every recorder heard")
        << int(Bound::None) << 466 << 0 << true << QStringList{recovered.arg(466)};
    // Recovery outweighs a loss in the last round: 120 replies were lost there, but every recorder
    // is known, so the total of 466 is told and nobody is called missing.
    QTest::newRow("lost in the last round too, every recorder heard")
        << int(Bound::None) << 466 << 120 << true << QStringList{recovered.arg(466)};
    QTest::newRow("lost in the last round, some may be missing")
        << int(Bound::None) << 466 << 120 << false << QStringList{missing.arg(120)};
    // Both warnings apply, and their order counts: the bound comes before the losses.
    QTest::newRow("at the bound, lost in the last round")
        << int(Bound::RecorderLimit) << 900 << 300 << false
        << QStringList{atBound, missing.arg(300)};
    // 900 replies were lost, but none in the last round and without recovery, so neither loss text
    // fits and the bound stands alone.
    QTest::newRow("at the bound, nothing lost in the last round")
        << int(Bound::RecorderLimit) << 900 << 0 << false << QStringList{atBound};
}

void TestSearchFlow::warnings()
{
    QFETCH(int, bound);
    QFETCH(int, lostInAll);
    QFETCH(int, lostInLastRound);
    QFETCH(bool, recovered);
    QFETCH(QStringList, expected);
    SearchDevice::PassReport report;
    // The columns carry plain ints, so Bound needs no metatype declaration; the values are cast
    // back here.
    report.bound = SearchDevice::Bound(bound);
    report.rounds = 3;
    report.lostInAll = quint64(lostInAll);
    report.lostInLastRound = quint64(lostInLastRound);
    report.lossesRecovered = recovered;
    // The missing text above quotes this number, so the two must change together.
    report.receiveBuffer = 425984;
    // The texts are compared word for word and the language belongs to a shared instance, so it is
    // set here rather than left to whatever was in force.
    HMLocalization::sharedInstance()->setLanguage(QStringLiteral("en"));
    QCOMPARE(scoutrel::searchWarnings(report, scoutrel::Timing{}), expected);
}

// No display is needed, but the application object is, since signals and waits run on its event
// loop. The moc include below has to stay because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSearchFlow)
#include "test_search_flow.moc"
