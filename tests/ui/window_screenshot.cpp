// Renders the main window against the recorders of sim/examples/demo.json, Warehouse selected,
// into PNGs: docs/screenshot.png (the LAN view) and, beside it, screenshot-storage.png,
// screenshot-cameras.png and screenshot-cloud.png come from here (make screenshot), and
// screenshot-live.png: the list kept current, with a recorder new, one changed, one missing.
// Offscreen, inside the test network namespace.
#include "WindowHarness.h"
#include "ui/RecorderView.h"
#include "ui/RecorderViews.h"

#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QTabWidget>

using namespace scoutrel::test;

// Each slot builds its own harness and data directory, so neither depends on the other having run.
// SCOUTREL_SCREENSHOT names the main picture, and the other file names are derived from it.
class WindowScreenshot : public QObject {
    Q_OBJECT
private slots:
    void render()
    {
        scoutrel::test::requirePrivateNetworkNamespace();
        const QString out = qEnvironmentVariable("SCOUTREL_SCREENSHOT");
        QVERIFY2(!out.isEmpty(), "SCOUTREL_SCREENSHOT names the PNG to write");
        QTemporaryDir data;
        // Set before the harness opens the window, so that paths looked up from then on use the
        // temporary directory. The directory is declared before the harness and therefore outlives
        // it, as locals are destroyed in reverse order.
        qputenv("XDG_DATA_HOME", data.path().toUtf8()); // the demo's certificates stay there
        QFile demo(QStringLiteral(SCOUTREL_DEMO_JSON));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        WindowHarness h;
        QVERIFY(h.open(demo.readAll()));
        QVERIFY(h.waitIdle());
        h.window->resize(1360, 680);
        h.select(1);
        // Being idle is not enough here: the cell is polled until it has text, or the picture
        // could show an empty column.
        QTRY_VERIFY(!h.cell(1, 10).isEmpty()); // the Cloud column filled
        QTest::qWait(200);
        QVERIFY(h.window->grab().save(out));

        // Warehouse's password, asked once and kept for the other views.
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), QStringLiteral("demo1234")));
        const QFileInfo main(out);
        const char *names[] = {"storage", "cameras", "cloud"};
        // Starts at 1 because the first view is already saved above; names is therefore indexed
        // with view - 1.
        for (int view = 1; view <= 3; ++view) {
            h.window->views().showView(view);
            auto *shown = qobject_cast<scoutrel::RecorderView *>(
                h.widget<QTabWidget>("recorderViews")->currentWidget());
            // Loading finishes while the event loop runs, so this polls for up to ten seconds; the
            // short wait after it lets the page repaint.
            QTRY_VERIFY_WITH_TIMEOUT(shown->isLoaded(), 10000);
            QTest::qWait(100);
            // With docs/screenshot.png as the main picture, view 1 goes to
            // docs/screenshot-storage.png.
            const QString path = main.dir().filePath(
                QStringLiteral("%1-%2.png")
                    .arg(main.completeBaseName(), QLatin1String(names[view - 1])));
            QVERIFY(h.window->grab().save(path));
        }
    }

    void renderLive()
    {
        const QFileInfo main(qEnvironmentVariable("SCOUTREL_SCREENSHOT"));
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        QFile demo(QStringLiteral(SCOUTREL_DEMO_JSON));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        // Kept as an object because the same site is edited below and served a second time.
        QJsonObject site = QJsonDocument::fromJson(demo.readAll()).object();
        WindowHarness h;
        scoutrel::Timing timing = fastTiming();
        // Short enough that the 700 ms wait further down spans two intervals, at 300 and 600 ms.
        timing.liveIntervalMs = 300;
        QVERIFY(h.open(QJsonDocument(site).toJson(), {}, timing));
        QVERIFY(h.waitIdle());
        h.window->resize(1360, 680);
        QTableView *table = h.widget<QTableView>("tableView");
        // Hiding affects only the header's view; the model keeps its column numbers, so the
        // indexes used below still hold.
        for (int column : {3, 6, 8, 9}) // gateway, protocol, HTTP port, interface
            table->horizontalHeader()->setSectionHidden(column, true);
        h.widget<QCheckBox>("cbKeepSearching")->click();
        // The note is the model's last column, written through the model as an edit in the table
        // would be.
        const int note = table->model()->columnCount() - 1;
        QVERIFY(table->model()->setData(table->model()->index(0, note),
                                        QStringLiteral("Rack 2, left of the switch")));

        // Office leaves, Warehouse moves, Gate comes.
        QJsonArray recorders = site.value(QStringLiteral("recorders")).toArray();
        QJsonObject warehouse = recorders.at(1).toObject();
        warehouse.insert(QStringLiteral("ip"), QStringLiteral("10.77.0.52"));
        // Copied after the address change, so Gate shares every other field with Warehouse; its
        // own name, mac and ip make it a separate recorder. Warehouse keeps its mac and differs
        // only in ip.
        QJsonObject gate = warehouse;
        gate.insert(QStringLiteral("name"), QStringLiteral("Gate"));
        gate.insert(QStringLiteral("mac"), QStringLiteral("00:11:22:33:44:88"));
        gate.insert(QStringLiteral("ip"), QStringLiteral("10.77.0.53"));
        // Only the first recorder is carried over unchanged; whatever followed Warehouse in the
        // list is dropped.
        site.insert(QStringLiteral("recorders"), QJsonArray{recorders.at(0), warehouse, gate});
        QTest::qWait(700);
        // The simulator is replaced while the window stays open, so the changes reach a list that
        // is already filled.
        h.sim.stop();
        QVERIFY(h.sim.start(QJsonDocument(site).toJson()));
        // Both conditions must hold at once: the absent recorder keeps row 2 with a tooltip, and
        // Gate is added below it in row 3. The tooltip is compared only up to the first percent
        // sign of the text, since what follows is filled in at run time.
        QTRY_VERIFY_WITH_TIMEOUT(h.cell(3, 0) == QStringLiteral("Gate") &&
                                     table->model()
                                         ->index(2, 0)
                                         .data(Qt::ToolTipRole)
                                         .toString()
                                         .startsWith(text("Row missing").section(u'%', 0, 0)),
                                 10000);
        // Moves the selection to the unchanged first row before the picture is taken.
        h.select(0);
        QTest::qWait(200);
        QVERIFY(h.window->grab().save(
            main.dir().filePath(main.completeBaseName() + QStringLiteral("-live.png"))));
    }
};

QTEST_MAIN(WindowScreenshot)
#include "window_screenshot.moc"
