// The window's HTTP work at site scale, against simulated recorders inside the test network
// namespace: the Cloud column's registration sweep over 1,000 recorders after a search (how
// long until every cell is filled, and the longest pause of the event loop meanwhile, so the
// window stays responsive), and the site report of 100 recorders (how long, and the longest
// pause). A QtTest that prints its figures; make bench judges the time goals.
#include "WindowBench.h"
#include "ui/RecorderViews.h"
#include "ui/WindowHarness.h"

#include <QTimer>

#include <algorithm>

using namespace scoutrel::test;

using scoutrel::bench::StallProbe;

namespace {

// A pause longer than this is seen as a stall (room left for a machine busy with other work).
constexpr double kStallMs = 250.0;

int filledCloudCells(const WindowHarness &h, int rows)
{
    int filled = 0;
    for (int row = 0; row < rows; ++row)
        filled += !h.cell(row, 10).isEmpty();
    return filled;
}

} // namespace

class WindowViewsBench : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        requirePrivateNetworkNamespace();
        QVERIFY(m_data.isValid());
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }

    void cloudColumnOf1000Recorders()
    {
        constexpr int kRecorders = 1000;
        WindowHarness h;
        QVERIFY(h.open(recorders({}), {QStringLiteral("--generate"), QString::number(kRecorders)}));
        QVERIFY(h.waitIdle(20000));
        QCOMPARE(h.window->numberOfRowsInTableView(), kRecorders);
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(!h.window->views().cloudSweep().isRunning(), 60000);
        const qint64 sweepMs = clock.elapsed();
        QCoreApplication::processEvents();
        const int filled = filledCloudCells(h, kRecorders);
        qInfo("Cloud column of %d recorders: sweep done %lld ms after the search, %d cells "
              "filled, %d lanes; longest event-loop pause %.1f ms",
              kRecorders, qlonglong(sweepMs), filled, h.window->views().cloudSweep().lanes(),
              probe.worstMs());
        QCOMPARE(filled, kRecorders);
        CHECK_TIME_GOAL(probe.worstMs() < kStallMs, "the sweep stalls the window");
    }

    void reportOf100Recorders()
    {
        constexpr int kRecorders = 100;
        WindowHarness h;
        QVERIFY(h.open(recorders({}), {QStringLiteral("--generate"), QString::number(kRecorders)}));
        QVERIFY(h.waitIdle(20000));
        QTRY_VERIFY_WITH_TIMEOUT(!h.window->views().cloudSweep().isRunning(), 30000);
        const QString path = h.stateDir.filePath(QStringLiteral("report.html"));
        h.presenter.saveAnswers.push_back(path);
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), QString()));
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        h.widget<QPushButton>("lbReport")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!h.window->views().isReporting(), 120000);
        const qint64 reportMs = clock.elapsed();
        const QFileInfo file(path);
        qInfo("report of %d recorders: %lld ms (4 requests each, one at a time), %lld bytes; "
              "longest event-loop pause %.1f ms",
              kRecorders, qlonglong(reportMs), qlonglong(file.size()), probe.worstMs());
        QVERIFY(file.exists());
        QVERIFY(h.presenter.shown.last().message.contains(QString::number(kRecorders)));
        CHECK_TIME_GOAL(probe.worstMs() < kStallMs, "the report stalls the window");
    }

private:
    QTemporaryDir m_data;
};

QTEST_MAIN(WindowViewsBench)
#include "window_views_bench.moc"
