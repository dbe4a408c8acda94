// The main window with 1,000 simulated recorders listed: the list fills, scrolls and selects
// through the real widgets without a pause the user would see, and the LAN panel follows
// the selection. Prints the time of every kind of step. Runs inside the test network
// namespace only: the window searches the simulator for the recorders.
#include "WindowBench.h"
#include "ui/WindowHarness.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QWheelEvent>

#include <algorithm>
#include <functional>

using namespace scoutrel::test;

using scoutrel::bench::StallProbe;

namespace {

constexpr int kRecorders = 1000;
// A pause longer than this is seen as a stall; a typical step must fit in one 60 Hz frame.
// Both leave room for a machine busy with other tests.
constexpr double kStallMs = 250.0;
constexpr double kFrameMs = 16.7;

// Durations of repeated steps, in milliseconds.
struct Steps {
    QList<double> ms;

    void time(const std::function<void()> &step)
    {
        QElapsedTimer clock;
        clock.start();
        step();
        ms << double(clock.nsecsElapsed()) / 1e6;
    }
    double median() const
    {
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0.0 : sorted[sorted.size() / 2];
    }
    double worst() const { return ms.isEmpty() ? 0.0 : *std::max_element(ms.begin(), ms.end()); }
    void report() const
    {
        qInfo("%lld steps, median %.2f ms, worst %.2f ms", qlonglong(ms.size()), median(), worst());
    }
};

QStringList octets(const quint8 (&bytes)[4])
{
    QStringList out;
    for (quint8 b : bytes)
        out << QString::number(b);
    return out;
}

enum class Scroll { ScrollBarPage, Wheel, JumpToEnd };
enum class Select { SelectRow, Click, DownKey, PageDownKey, CtrlEndKey };

} // namespace

class WindowListBench : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        requirePrivateNetworkNamespace();
        StallProbe probe;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(h.open(recorders({}), {QStringLiteral("--generate"), QString::number(kRecorders)}));
        QVERIFY(h.waitIdle());
        qInfo("list filled after %lld ms (200 ms receive windows); longest event-loop pause "
              "%.1f ms",
              qlonglong(clock.elapsed()), probe.worstMs());
        QCOMPARE(h.window->numberOfRowsInTableView(), kRecorders);
        QCOMPARE(h.widget<QTableView>("tableView")->model()->rowCount(), kRecorders);
        CHECK_TIME_GOAL(probe.worstMs() < kStallMs, "filling the list stalls");
        QVERIFY(h.buttonsOn());
    }

    void init()
    {
        table()->clearSelection();
        table()->scrollToTop();
        QCoreApplication::processEvents();
    }

    void scrollsToTheEnd_data()
    {
        QTest::addColumn<Scroll>("how");
        QTest::newRow("scroll bar, a page at a time") << Scroll::ScrollBarPage;
        QTest::newRow("mouse wheel") << Scroll::Wheel;
        QTest::newRow("scroll bar dragged to the end and back") << Scroll::JumpToEnd;
    }

    // Every step paints the window at once, so a step's time is what the user waits for.
    void scrollsToTheEnd()
    {
        QFETCH(Scroll, how);
        QScrollBar *bar = table()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        Steps steps;
        auto paint = [this] { h.window->repaint(); };
        if (how == Scroll::JumpToEnd) {
            steps.time([&] {
                bar->setValue(bar->maximum());
                paint();
            });
            QCOMPARE(lastVisibleRow(), kRecorders - 1);
            steps.time([&] {
                bar->setValue(0);
                paint();
            });
            QCOMPARE(table()->rowAt(0), 0);
        } else {
            for (int guard = 0; bar->value() < bar->maximum() && guard < 5 * kRecorders; ++guard) {
                steps.time([&] {
                    if (how == Scroll::ScrollBarPage) {
                        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
                    } else {
                        const QPointF at = QRectF(table()->viewport()->rect()).center();
                        QWheelEvent wheel(at, table()->viewport()->mapToGlobal(at), QPoint(),
                                          QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                                          Qt::NoScrollPhase, false);
                        QCoreApplication::sendEvent(table()->viewport(), &wheel);
                    }
                    paint();
                });
            }
            QCOMPARE(lastVisibleRow(), kRecorders - 1);
        }
        steps.report();
        QVERIFY(steps.ms.size() >= 2);
        CHECK_TIME_GOAL(steps.median() < kFrameMs,
                        "a typical scroll step takes longer than a frame");
        CHECK_TIME_GOAL(steps.worst() < kStallMs, "a scroll step stalls");
    }

    void selectionFillsThePanel_data()
    {
        QTest::addColumn<Select>("how");
        QTest::newRow("rows chosen across the list") << Select::SelectRow;
        QTest::newRow("mouse click on a row") << Select::Click;
        QTest::newRow("Down key") << Select::DownKey;
        QTest::newRow("Page Down key") << Select::PageDownKey;
        QTest::newRow("Ctrl+End key") << Select::CtrlEndKey;
    }

    // The step includes the panel's deferred refill and a paint of the whole window.
    void selectionFillsThePanel()
    {
        QFETCH(Select, how);
        QTableView *view = table();
        Steps steps;
        int expected = -1;
        auto settle = [this] {
            QCoreApplication::processEvents();
            h.window->repaint();
        };
        auto checkPanel = [&](int row) {
            QCOMPARE(view->selectionModel()->selectedRows().size(), 1);
            QCOMPARE(view->selectionModel()->selectedRows().first().row(), row);
            const TKelvaroReply &record = h.window->deviceList().at(row);
            QCOMPARE(h.fieldTexts(0), octets(record.ip));
            QCOMPARE(h.fieldTexts(4), octets(record.netmask));
        };

        if (how == Select::SelectRow || how == Select::Click) {
            QList<int> rows{0, 1, kRecorders / 2, kRecorders - 2, kRecorders - 1};
            for (int row = 7; row < kRecorders; row += 97)
                rows << row;
            for (int row : rows) {
                if (how == Select::Click) {
                    view->scrollTo(view->model()->index(row, 0));
                    settle();
                }
                steps.time([&] {
                    if (how == Select::SelectRow) {
                        view->selectRow(row);
                    } else {
                        const QRect cell = view->visualRect(view->model()->index(row, 1));
                        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
                    }
                    settle();
                });
                checkPanel(row);
                if (QTest::currentTestFailed())
                    return;
            }
        } else {
            view->setFocus();
            view->selectRow(0);
            settle();
            const Qt::Key key = how == Select::DownKey       ? Qt::Key_Down
                                : how == Select::PageDownKey ? Qt::Key_PageDown
                                                             : Qt::Key_End;
            const Qt::KeyboardModifiers modifiers =
                how == Select::CtrlEndKey ? Qt::ControlModifier : Qt::NoModifier;
            for (int i = 0; i < (how == Select::CtrlEndKey ? 1 : 40) && expected < kRecorders - 1;
                 ++i) {
                steps.time([&] {
                    QTest::keyClick(view, key, modifiers);
                    settle();
                });
                expected = view->currentIndex().row();
            }
            if (how == Select::DownKey)
                QCOMPARE(expected, 40);
            else if (how == Select::CtrlEndKey)
                QCOMPARE(expected, kRecorders - 1);
            else
                QVERIFY(expected > 40 * 10); // a page is more than ten rows
            checkPanel(expected);
            if (QTest::currentTestFailed())
                return;
            QVERIFY(lastVisibleRow() >= expected);
        }
        steps.report();
        CHECK_TIME_GOAL(steps.median() < kFrameMs, "a typical selection takes longer than a frame");
        CHECK_TIME_GOAL(steps.worst() < kStallMs, "a selection stalls");
    }

private:
    QTableView *table() const { return h.widget<QTableView>("tableView"); }
    int lastVisibleRow() const
    {
        const int row = table()->rowAt(table()->viewport()->height() - 1);
        return row < 0 ? table()->model()->rowCount() - 1 : row;
    }

    WindowHarness h;
};

QTEST_MAIN(WindowListBench)
#include "window_list_bench.moc"
