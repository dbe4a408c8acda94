#include "WindowHarness.h"
#include "app/mainmenuAppDelegate.h"

using namespace scoutrel::test;

// Start-up: the delegate opens the main window, the window starts the first search, and the
// text table holds the locale's language, "en" in the tests' English locale.
class TestAppDelegate : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void launchingOpensTheWindowAndSearches()
    {
        scoutrel::test::Simulator sim;
        QVERIFY(sim.start(
            recorders({recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:55"),
                                QStringLiteral("10.77.0.50"))})));
        HMLocalization::sharedInstance()->loadFromContents(QByteArray());
        mainmenuAppDelegate delegate;
        delegate.applicationDidFinishLaunching();
        SetupNvr *window = delegate.window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QVERIFY(window->isSearching());
        QCOMPARE(HMLocalization::sharedInstance()->activeLanguage(), QStringLiteral("en"));
        // the shipped English texts are in use
        QVERIFY(window->windowTitle() != QStringLiteral("Window Title"));
        QVERIFY(control<QPushButton>(window, "lbFresh")->text() != QString());
        window->setTerminator([] {});
        // the real time limits: the first pass ends 6 s after the last reply
        QTRY_VERIFY_WITH_TIMEOUT(!window->isSearching(), 15000);
        QCOMPARE(window->numberOfRowsInTableView(), 1);
        // The window keeps one HTTP client for its views, idle while the LAN view shows.
        QVERIFY(window->httpClient().theDelegate() != nullptr);
        QVERIFY(!window->httpClient().httpget()->isLoading());
    }
};

QTEST_MAIN(TestAppDelegate)
#include "test_app_delegate.moc"
