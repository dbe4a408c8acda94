// Renders the main window against the recorders of sim/examples/demo.json, Warehouse selected,
// into PNGs: docs/screenshot.png (the LAN view) and, beside it, screenshot-storage.png,
// screenshot-cameras.png and screenshot-cloud.png come from here (make screenshot).
// Offscreen, inside the test network namespace.
#include "WindowHarness.h"
#include "ui/RecorderView.h"
#include "ui/RecorderViews.h"

#include <QFile>
#include <QFileInfo>
#include <QTabWidget>

using namespace scoutrel::test;

class WindowScreenshot : public QObject {
    Q_OBJECT
private slots:
    void render()
    {
        scoutrel::test::requirePrivateNetworkNamespace();
        const QString out = qEnvironmentVariable("SCOUTREL_SCREENSHOT");
        QVERIFY2(!out.isEmpty(), "SCOUTREL_SCREENSHOT names the PNG to write");
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toUtf8()); // the demo's certificates stay there
        QFile demo(QStringLiteral(SCOUTREL_DEMO_JSON));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        WindowHarness h;
        QVERIFY(h.open(demo.readAll()));
        QVERIFY(h.waitIdle());
        h.window->resize(1360, 680);
        h.select(1);
        QTRY_VERIFY(!h.cell(1, 10).isEmpty()); // the Cloud column filled
        QTest::qWait(200);
        QVERIFY(h.window->grab().save(out));

        // Warehouse's password, asked once and kept for the other views.
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), QStringLiteral("demo1234")));
        const QFileInfo main(out);
        const char *names[] = {"storage", "cameras", "cloud"};
        for (int view = 1; view <= 3; ++view) {
            h.window->views().showView(view);
            auto *shown = qobject_cast<scoutrel::RecorderView *>(
                h.widget<QTabWidget>("recorderViews")->currentWidget());
            QTRY_VERIFY_WITH_TIMEOUT(shown->isLoaded(), 10000);
            QTest::qWait(100);
            const QString path = main.dir().filePath(
                QStringLiteral("%1-%2.png")
                    .arg(main.completeBaseName(), QLatin1String(names[view - 1])));
            QVERIFY(h.window->grab().save(path));
        }
    }
};

QTEST_MAIN(WindowScreenshot)
#include "window_screenshot.moc"
