// The registration-status sweep in parallel lanes against scoutrel-sim's recorders inside the
// private test network: every recorder asked exactly once, a stalled recorder holding up only
// its own lane, and a lane's sweep that failed at a recorder resumed after it.
#include "CliRun.h"
#include "Simulator.h"
#include "flow/ParallelRegStatusSweep.h"
#include "support/NetnsGuard.h"

#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QTimer>

#include <cstring>

using scoutrel::ParallelRegStatusSweep;
using scoutrel::test::Simulator;

namespace {

enum class Kind { Answers, Stalls, Lacks, Unreachable };

struct Site {
    QList<TKelvaroReply> records;
    QJsonArray recorders;
};

// Recorder `i` of a site: 10.77.0.(20 + i), MAC 00:11:22:33:45:i; an unreachable one has an
// address nothing listens at.
Site site(const QList<Kind> &kinds)
{
    Site s;
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const QString mac = QStringLiteral("00:11:22:33:45:%1").arg(i, 2, 16, QLatin1Char('0'));
        const QString ip =
            QStringLiteral("10.77.%1.%2").arg(kinds.at(i) == Kind::Unreachable ? 9 : 0).arg(20 + i);
        TKelvaroReply record;
        std::memset(&record, 0, sizeof record);
        for (int b = 0; b < 6; ++b)
            record.mac[b] = quint8(mac.section(u':', b, b).toUInt(nullptr, 16));
        const QStringList octets = ip.split(u'.');
        for (int b = 0; b < 4; ++b)
            record.ip[b] = quint8(octets.at(b).toUInt());
        record.httpPort[0] = 80;
        s.records.append(record);
        if (kinds.at(i) == Kind::Unreachable)
            continue;
        QJsonObject r = scoutrel::test::recorder(
            QStringLiteral("R%1").arg(i), QStringLiteral("XRV-2000"), mac, ip, QStringLiteral("1"));
        r.insert(QStringLiteral("regStatus"), QString::number(i % 2));
        if (kinds.at(i) == Kind::Stalls)
            r.insert(QStringLiteral("stalledCommands"),
                     QJsonArray{QStringLiteral("cirrovaregstatus")});
        if (kinds.at(i) == Kind::Lacks)
            r.insert(QStringLiteral("missingCommands"),
                     QJsonArray{QStringLiteral("cirrovaregstatus")});
        s.recorders.append(r);
    }
    return s;
}

// How often each recorder's status was asked, by its MAC text.
QHash<QString, int> statusRequests(const QString &logPath)
{
    QHash<QString, int> count;
    QFile file(logPath);
    if (!file.open(QIODevice::ReadOnly))
        return count;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject entry = QJsonDocument::fromJson(line).object();
        if (entry.value(QStringLiteral("target")).toString() ==
            QLatin1String("/config/cirrovaregstatus"))
            ++count[entry.value(QStringLiteral("recorder")).toString()];
    }
    return count;
}

scoutrel::Timing quickTiming()
{
    scoutrel::Timing timing;
    timing.httpStallTimeoutMs = 1500;
    timing.httpDeadlineMs = 10000;
    return timing;
}

// Runs the sweep to its end; the rows in the order they were done.
QList<int> sweepAll(ParallelRegStatusSweep &sweep, const QList<TKelvaroReply> &records)
{
    QList<int> order;
    int seen = 0;
    QObject::connect(&sweep, &ParallelRegStatusSweep::progress, &sweep, [&](int done, int) {
        for (qsizetype i = 0; i < sweep.rows().size(); ++i) {
            if (sweep.rows().at(i).asked && !order.contains(int(i)))
                order.append(int(i));
        }
        seen = done;
    });
    QEventLoop loop;
    QObject::connect(&sweep, &ParallelRegStatusSweep::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    sweep.start(records);
    loop.exec();
    return seen == records.size() ? order : QList<int>();
}

} // namespace

class TestRegStatusSweep : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void partSize_sharesTheWorkToTheEnd_data();
    void partSize_sharesTheWorkToTheEnd();
    void stalledRecorders_holdUpOnlyTheirLanes();
    void aFailedSweep_isResumedAfterTheRecorderItFailedAt();
};

void TestRegStatusSweep::initTestCase()
{
    scoutrel::test::requirePrivateNetworkNamespace();
    QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM not set");
}

void TestRegStatusSweep::partSize_sharesTheWorkToTheEnd_data()
{
    QTest::addColumn<int>("total");
    QTest::addColumn<int>("lanes");
    QTest::addColumn<int>("size");
    QTest::newRow("fewer recorders than lanes") << 5 << 16 << 1;
    QTest::newRow("100 in 16 lanes") << 100 << 16 << 2;
    QTest::newRow("1,000 in 16 lanes: at most the cap") << 1000 << 16 << 8;
    QTest::newRow("one lane, 12 recorders") << 12 << 1 << 3;
    QTest::newRow("none") << 0 << 16 << 1;
}

void TestRegStatusSweep::partSize_sharesTheWorkToTheEnd()
{
    QFETCH(int, total);
    QFETCH(int, lanes);
    QFETCH(int, size);
    QCOMPARE(ParallelRegStatusSweep::partSize(total, lanes), size);
}

void TestRegStatusSweep::stalledRecorders_holdUpOnlyTheirLanes()
{
    // Three stalled recorders first, then a recorder lacking the command, one nobody answers
    // for, and answering ones: in four lanes, three wait out their stall while the fourth
    // asks all the rest.
    QList<Kind> kinds{Kind::Stalls, Kind::Stalls, Kind::Stalls, Kind::Lacks, Kind::Unreachable};
    for (int i = 0; i < 9; ++i)
        kinds.append(Kind::Answers);
    const Site s = site(kinds);
    Simulator sim;
    QVERIFY2(sim.start(s.recorders, {QStringLiteral("--log"), sim.logPath()}),
             qPrintable(sim.error));
    ParallelRegStatusSweep sweep(quickTiming(), 4);
    QCOMPARE(sweep.lanes(), 4);
    const QList<int> order = sweepAll(sweep, s.records);
    QCOMPARE(order.size(), kinds.size());
    QCOMPARE(sweep.lanesUsed(), 4);

    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const ParallelRegStatusSweep::Row &row = sweep.rows().at(i);
        QVERIFY(row.asked);
        QVERIFY(std::memcmp(row.record.mac, s.records.at(i).mac, 6) == 0);
        switch (kinds.at(i)) {
        case Kind::Answers:
            QVERIFY2(!row.error, qPrintable(row.error ? row.error->description : QString()));
            QCOMPARE(row.httpStatus, qint64(200));
            QCOMPARE(row.regStatus, QString::number(i % 2));
            break;
        case Kind::Lacks:
            QCOMPARE(row.httpStatus, qint64(404));
            QVERIFY(!row.error);
            break;
        case Kind::Stalls:
        case Kind::Unreachable:
            QVERIFY(row.error);
            QCOMPARE(row.httpStatus, qint64(0));
            break;
        }
    }
    // Every answering recorder was done before the first stalled one gave up.
    for (int i = 3; i < kinds.size(); ++i)
        QVERIFY2(order.indexOf(i) < order.indexOf(0) && order.indexOf(i) < order.indexOf(1) &&
                     order.indexOf(i) < order.indexOf(2),
                 qPrintable(QStringLiteral("row %1 waited for a stalled recorder").arg(i)));
    // Each recorder was asked once.
    const QHash<QString, int> asked = statusRequests(sim.logPath());
    QCOMPARE(asked.size(), kinds.size() - 1); // all but the unreachable one
    for (auto it = asked.cbegin(); it != asked.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
}

void TestRegStatusSweep::aFailedSweep_isResumedAfterTheRecorderItFailedAt()
{
    // One lane, so one sweep runs over parts of three: each failure ends the engine's sweep
    // at that recorder, and the rest of its part is asked after it.
    const QList<Kind> kinds{Kind::Answers, Kind::Stalls,      Kind::Answers, Kind::Answers,
                            Kind::Answers, Kind::Unreachable, Kind::Answers, Kind::Answers,
                            Kind::Stalls,  Kind::Answers,     Kind::Answers, Kind::Answers};
    const Site s = site(kinds);
    Simulator sim;
    QVERIFY2(sim.start(s.recorders, {QStringLiteral("--log"), sim.logPath()}),
             qPrintable(sim.error));
    ParallelRegStatusSweep sweep(quickTiming(), 1);
    const QList<int> order = sweepAll(sweep, s.records);
    QList<int> inTurn;
    for (int i = 0; i < kinds.size(); ++i)
        inTurn.append(i);
    QCOMPARE(order, inTurn);
    QCOMPARE(sweep.lanesUsed(), 1);
    for (qsizetype i = 0; i < kinds.size(); ++i) {
        const ParallelRegStatusSweep::Row &row = sweep.rows().at(i);
        QCOMPARE(row.error.has_value(), kinds.at(i) != Kind::Answers);
        if (kinds.at(i) == Kind::Answers)
            QCOMPARE(row.regStatus, QString::number(i % 2));
    }
    const QHash<QString, int> asked = statusRequests(sim.logPath());
    QCOMPARE(asked.size(), kinds.size() - 1);
    for (auto it = asked.cbegin(); it != asked.cend(); ++it)
        QVERIFY2(it.value() == 1, qPrintable(it.key()));
}

QTEST_GUILESS_MAIN(TestRegStatusSweep)
#include "test_reg_status_sweep.moc"
