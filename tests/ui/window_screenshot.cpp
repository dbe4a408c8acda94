// Renders the main window against the recorders of sim/examples/demo.json, Warehouse selected,
// into a PNG: docs/screenshot.png comes from here (make screenshot). Offscreen, inside the test
// network namespace.
#include "WindowHarness.h"

#include <QFile>

using namespace scoutrel::test;

class WindowScreenshot : public QObject {
    Q_OBJECT
private slots:
    void render()
    {
        scoutrel::test::requirePrivateNetworkNamespace();
        const QString out = qEnvironmentVariable("SCOUTREL_SCREENSHOT");
        QVERIFY2(!out.isEmpty(), "SCOUTREL_SCREENSHOT names the PNG to write");
        QFile demo(QStringLiteral(SCOUTREL_DEMO_JSON));
        QVERIFY(demo.open(QIODevice::ReadOnly));
        WindowHarness h;
        QVERIFY(h.open(demo.readAll()));
        QVERIFY(h.waitIdle());
        h.window->resize(1100, 560);
        h.select(1);
        QTest::qWait(200);
        QVERIFY(h.window->grab().save(out));
    }
};

QTEST_MAIN(WindowScreenshot)
#include "window_screenshot.moc"
