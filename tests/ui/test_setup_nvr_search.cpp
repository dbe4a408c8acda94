/*
 * Runs the main window against simulated recorders and checks what a user would see: table rows,
 * alerts, enabled buttons, the address panel and pages opened in a browser. Each test builds its
 * own WindowHarness, hands open() the recorders plus optional simulator arguments and timing, and,
 * except where the running search itself is looked at, calls waitIdle() before checking results.
 * Alerts and dialogs go to the harness's presenter, which lists them in shown and takes scripted
 * replies from answers; one test uses real message boxes instead. Pass counts come from the
 * window's own search engine.
 */
#include "WindowHarness.h"
#include "ui/DeviceListModel.h"
#include "ui/Setup_MessageView.h"

#include <QDesktopServices>
#include <QFrame>
#include <QHeaderView>
#include <QSignalSpy>
#include <QUrl>

using namespace scoutrel::test;

namespace {

// Catches what the window would open in the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they were opened, so a test can check both how many there were and
    // which.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this slot by its name as a string, so a rename must be repeated in
    // the setUrlHandler call; the compiler will not notice a mismatch.
    void open(const QUrl &url) { urls << url; }
};

} // namespace

// The main window's search, list, LAN panel and plain buttons against simulated recorders.
class TestSetupNvrSearch : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this slot once before the other tests, so the namespace check comes ahead of
    // the first search broadcast.
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void emptyTwiceThenOneRecorder()
    {
        WindowHarness h;
        // The simulator is told to skip two searches, so the recorder shows up only on the third
        // pass.
        QVERIFY(
            h.open(recorders({recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:55"),
                                       QStringLiteral("10.77.0.50"))}),
                   {QStringLiteral("--skip-searches"), QStringLiteral("2")}));
        QVERIFY(h.waitIdle());
        // Two empty passes plus the one that finds the recorder: 2 + 1 = 3. The search stops there
        // and does not use up its remaining retries.
        QCOMPARE(h.window->searchEngine().passesStarted(), 3);
        // Empty passes followed by a find stay silent; an alert comes only when a whole search
        // ends with nothing.
        QCOMPARE(h.presenter.shown.size(), 0);
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        const QAbstractItemModel *model = h.widget<QTableView>("tableView")->model();
        // The four columns of a recorder's addresses first, then what installers look up.
        // The Cloud column, once the registration sweep after the search has asked it, and
        // the Default account column, empty until a check. The live list's columns (the
        // last-seen time, the note) come after them.
        QTRY_COMPARE(model->index(0, scoutrel::DeviceListModel::kCloud).data().toString(),
                     text("List cloud off"));
        const int shown = scoutrel::DeviceListModel::kColumns;
        QStringList cells;
        for (int column = 0; column < shown; ++column)
            cells << model->index(0, column).data().toString();
        // Comparing the lists also compares their lengths, so kColumns has to be 12 here. A column
        // added before the live list's columns needs its expected text added at the same position.
        QCOMPARE(cells,
                 (QStringList{QStringLiteral("Lobby"), QStringLiteral("10.77.0.50"),
                              QStringLiteral("255.255.255.0"), QStringLiteral("10.77.0.1"),
                              QStringLiteral("00:11:22:33:44:55"), QStringLiteral("XRV-2000"),
                              QStringLiteral("1"), text("List fixed"), QStringLiteral("80"),
                              QStringLiteral("t0"), text("List cloud off"), QString()}));
        QVERIFY(h.buttonsOn());
        QVERIFY(!h.widget("contentBox")->isVisible());
        QVERIFY(h.window->didRefresh());
    }

    // With nothing to find, the search runs through all its retries and then gives a single alert.
    // The second half repeats this from the refresh button, to show that a failed search leaves
    // the window able to start afresh.
    void noRecorderAtAll()
    {
        WindowHarness h;
        QVERIFY(h.open(recorders({})));
        QVERIFY(h.waitIdle());
        // One first pass and five retries, the same five that search_retry() reports below just
        // after a new search begins.
        QCOMPARE(h.window->searchEngine().passesStarted(), 6);
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("warning")});
        QVERIFY(h.presenter.shown[0].message.startsWith(text("No device found")));
        // It names where it searched: the namespace's one interface and this host's address.
        QVERIFY2(h.presenter.shown[0].message.contains(QStringLiteral("t0 (10.77.0.1)")),
                 qPrintable(h.presenter.shown[0].message));
        QCOMPARE(h.presenter.shown[0].button, text("Button Close"));
        // The alert has to belong to the main window, not float without a parent.
        QCOMPARE(h.presenter.shown[0].window, h.window.get());
        QVERIFY(h.buttonsOn());
        QVERIFY(!h.widget("contentBox")->isVisible());
        // Stays false after a search that found nothing, whereas the search that found a recorder
        // sets it.
        QVERIFY(!h.window->didRefresh());
        QCOMPARE(h.window->numberOfRowsInTableView(), 0);

        QTest::mouseClick(h.widget("lbFresh"), Qt::LeftButton);
        // Checked without waiting: the click itself must put the window into the searching state
        // before control returns here.
        QVERIFY(h.window->isSearching());
        QCOMPARE(h.window->search_retry(), 5);
        QVERIFY(h.waitIdle());
        // The count begins again with each search, so it is 6 once more and not 12.
        QCOMPARE(h.window->searchEngine().passesStarted(), 6);
        QCOMPARE(h.presenter.count(QStringLiteral("warning")), 2);
    }

    // A search that cannot run says why, not "No device found", and is not repeated.
    void searchThatCannotRunSaysWhy()
    {
        WindowHarness h;
        QVERIFY(
            h.open(recorders({recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:55"),
                                       QStringLiteral("10.77.0.50"))})));
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        // The first search ran on a working interface and filled one row. Naming an interface that
        // the namespace lacks makes the next search fail to start, with an old row still in the
        // list.
        h.window->searchEngine().setInterfaceName(QStringLiteral("wlan7"));
        QTest::mouseClick(h.widget("lbFresh"), Qt::LeftButton);
        QVERIFY(h.waitIdle());
        // One attempt and no retries, where an empty search would make six. The good search before
        // it is not counted, as the count is per search.
        QCOMPARE(h.window->searchEngine().passesStarted(), 1);
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("warning")});
        const QString message = h.presenter.shown[0].message;
        // The translated text has a %1 where the reason goes, so only the part before it is a
        // fixed prefix; section() cuts that out, and the reason is looked for separately.
        QVERIFY2(message.startsWith(text("Search failed").section(QStringLiteral("%1"), 0, 0)) &&
                     message.contains(QStringLiteral("No interface wlan7")),
                 qPrintable(message));
        QVERIFY(h.buttonsOn());
        QVERIFY(!h.widget("contentBox")->isVisible());
        // The row from the earlier search is gone, so a failed search does not leave old results
        // looking current.
        QCOMPARE(h.window->numberOfRowsInTableView(), 0);
    }

    // The real alert, opened from inside the end of the last pass.
    void realAlertAfterTheLastPass()
    {
        WindowHarness h;
        // Made before open(), so that it is already in place when the message box comes up at the
        // end of the search.
        DesktopUser user{QString(), QString()};
        QVERIFY(h.open(recorders({}), {}, fastTiming(), true));
        QVERIFY(h.waitIdle());
        // Retried for a while because the box may be noticed only after waitIdle() has returned.
        // The exact list also proves that six empty passes raise one box, not six.
        QTRY_COMPARE(user.seen, QStringList{QStringLiteral("QMessageBox")});
        QVERIFY(h.buttonsOn());
        QCOMPARE(h.window->searchEngine().passesStarted(), 6);
        QTest::mouseClick(h.widget("lbFresh"), Qt::LeftButton);
        QVERIFY(h.waitIdle());
        // A second box after a second search shows that opening the first one from within the
        // search's end did not block later searches.
        QTRY_COMPARE(user.seen.size(), 2);
    }

    // Looks at the window in the middle of a pass, so there is no waitIdle() here; waiting would
    // let the search end and every state checked below would be the opposite.
    void whileSearching()
    {
        WindowHarness h;
        // Replies come late, so the pass runs long enough to look at.
        QVERIFY(h.open(recorders({}), {}, [] {
            scoutrel::Timing t = fastTiming();
            t.receiveTimeoutMs = 1500;
            return t;
        }()));
        QVERIFY(h.window->isSearching());
        QVERIFY(h.buttonsOff());
        // Exit is the exception to the disabled buttons: the user can leave without waiting for
        // the search to finish.
        QVERIFY(h.widget("lbExit")->isEnabled());
        QVERIFY(h.widget("contentBox")->isVisible());
        const auto *messageView = h.widget<Setup_MessageView>("setupMessageView");
        QVERIFY(messageView->isVisible());
        QCOMPARE(messageView->lbMessage->text(), text("Waiting"));
        QVERIFY(messageView->lbMessage->isVisible());
        QTest::mouseClick(h.widget("lbExit"), Qt::LeftButton);
        // The harness counts requests to end the application, which lets the test go on after one.
        QCOMPARE(h.terminations, 1);
    }

    void closingEndsTheApplicationAndAboutDoesNot()
    {
        WindowHarness h;
        QVERIFY(
            h.open(recorders({recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:55"),
                                       QStringLiteral("10.77.0.50"))})));
        QVERIFY(h.waitIdle());
        // The presenter calls this with the About dialog. It closes the dialog and hands back its
        // result, as if the user had dismissed it.
        h.presenter.answers.push_back([](QDialog *about) {
            about->close();
            return about->result();
        });
        QTest::mouseClick(h.widget("lbAbout"), Qt::LeftButton);
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("About")});
        QCOMPARE(h.terminations, 0);
        QVERIFY(h.window->isVisible());
        // Closing the main window raises the count from 0 to 1, where closing About left it at 0.
        h.window->close();
        QCOMPARE(h.terminations, 1);
    }

    // The panel for each DHCP flag; flag 2 keeps what the panel showed before.
    void lanPanel_data()
    {
        // Both before and row index the recorders A, B and C, whose DHCP flags are 0, 1 and 2.
        // Combo entry 1 goes with editable fields and entry 0 with locked ones, the reverse of the
        // flag's own value.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("comboIndex");
        QTest::addColumn<bool>("editable");
        // The first two rows start from the other flag, so the panel must really change: B
        // (locked) is selected first, then A has to unlock the fields.
        QTest::newRow("flag 0") << 1 << 0 << 1 << true;
        QTest::newRow("flag 1") << 0 << 1 << 0 << false;
        QTest::newRow("flag 2 after flag 0") << 0 << 2 << 1 << true;
        QTest::newRow("flag 2 after flag 1") << 1 << 2 << 0 << false;
    }
    void lanPanel()
    {
        QFETCH(int, before);
        QFETCH(int, row);
        QFETCH(int, comboIndex);
        QFETCH(bool, editable);
        WindowHarness h;
        QVERIFY(h.open(
            recorders({recorder(QStringLiteral("A"), QStringLiteral("00:11:22:33:44:01"),
                                QStringLiteral("10.0.0.255"),
                                {{QStringLiteral("netmask"), QStringLiteral("255.0.0.0")},
                                 {QStringLiteral("gateway"), QStringLiteral("10.0.0.1")}}),
                       recorder(QStringLiteral("B"), QStringLiteral("00:11:22:33:44:02"),
                                QStringLiteral("10.77.0.52"), {{QStringLiteral("dhcp"), 1}}),
                       recorder(QStringLiteral("C"), QStringLiteral("00:11:22:33:44:03"),
                                QStringLiteral("192.168.1.9"),
                                {{QStringLiteral("dhcp"), 2},
                                 {QStringLiteral("gateway"), QStringLiteral("0.0.0.0")}})})));
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->numberOfRowsInTableView(), 3);
        // rows by name: the order is the order of arrival
        QHash<QString, int> rowOf;
        for (int i = 0; i < 3; ++i)
            rowOf[h.cell(i, 0)] = i;
        const QStringList names{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        // The earlier selection matters for flag 2, which has no panel state of its own. After A
        // it must show entry 1 and editable fields, after B entry 0 and locked fields.
        h.select(rowOf[names[before]]);
        h.select(rowOf[names[row]]);
        QCOMPARE(h.widget<QComboBox>("cbSelectDHCP")->currentIndex(), comboIndex);
        QVERIFY(editable ? h.fieldsEnabled() : h.fieldsDisabled());
        const QList<QStringList> expected{
            {QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("255"),
             QStringLiteral("255"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
             QStringLiteral("10"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1")},
            {QStringLiteral("10"), QStringLiteral("77"), QStringLiteral("0"), QStringLiteral("52"),
             QStringLiteral("255"), QStringLiteral("255"), QStringLiteral("255"),
             QStringLiteral("0"), QStringLiteral("10"), QStringLiteral("77"), QStringLiteral("0"),
             QStringLiteral("1")},
            {QStringLiteral("192"), QStringLiteral("168"), QStringLiteral("1"), QStringLiteral("9"),
             QStringLiteral("255"), QStringLiteral("255"), QStringLiteral("255"),
             QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
             QStringLiteral("0")}};
        QCOMPARE(h.fieldTexts(0, 12), expected[row]);
    }

    void configurationOpensTheRecorderPage_data()
    {
        QTest::addColumn<bool>("selectRow");
        QTest::addColumn<QString>("url");
        // The port must come from the recorder's httpPort, here 8080. An empty url in the next row
        // means that nothing may be opened.
        QTest::newRow("selected") << true << "http://10.77.0.20:8080";
        QTest::newRow("no selection") << false << "";
    }
    void configurationOpensTheRecorderPage()
    {
        QFETCH(bool, selectRow);
        QFETCH(QString, url);
        UrlCatcher catcher;
        // Sends http addresses to the catcher in place of a real browser. The handler is
        // registered for the whole process, not for this window.
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "open");
        WindowHarness h;
        QVERIFY(h.open(recorders(
            {recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:55"),
                      QStringLiteral("10.77.0.20"), {{QStringLiteral("httpPort"), 8080}})})));
        QVERIFY(h.waitIdle());
        if (selectRow)
            h.select(0);
        QTest::mouseClick(h.widget("lbConfiguration"), Qt::LeftButton);
        // Removed before the checks below, since a failing check returns from the function at once
        // and would skip the removal.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        if (url.isEmpty()) {
            QVERIFY(catcher.urls.isEmpty());
        } else {
            QCOMPARE(catcher.urls.size(), 1);
            QCOMPARE(catcher.urls[0].toString(), url);
        }
    }

    void configurationWithNoBrowserShowsTheAddress()
    {
        // A handler whose slot does not exist: opening fails, as with no browser installed.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &catcher, "noSuchSlot");
        WindowHarness h;
        QVERIFY(h.open(recorders(
            {recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:55"),
                      QStringLiteral("10.77.0.20"), {{QStringLiteral("httpPort"), 8080}})})));
        QVERIFY(h.waitIdle());
        h.select(0);
        QTest::mouseClick(h.widget("lbConfiguration"), Qt::LeftButton);
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        // The failed opening must lead to one warning, and its text must hold the full address
        // with port, which the user can then type elsewhere.
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("warning")});
        QVERIFY2(h.presenter.shown[0].message.contains(QLatin1String("http://10.77.0.20:8080")),
                 qPrintable(h.presenter.shown[0].message));
    }

    void fieldsTakeOctetsOnly()
    {
        WindowHarness h;
        QVERIFY(
            h.open(recorders({recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:55"),
                                       QStringLiteral("10.77.0.50"))})));
        QVERIFY(h.waitIdle());
        h.select(0);
        // Selecting the recorder put 50 in this field. With a limit of three characters, that
        // would leave room for just one more.
        h.widget<QLineEdit>("edIP4")->clear();
        // Keys arrive one by one, so each is judged alone: 1 and 2 go in, x is refused, 3 fills
        // the field and 4 is one too many, which leaves 123.
        QTest::keyClicks(h.widget<QLineEdit>("edIP4"), QStringLiteral("12x34"));
        QCOMPARE(h.widget<QLineEdit>("edIP4")->text(), QStringLiteral("123"));
    }

    // A search cut short by its bound of recorders, or one that still lost replies after
    // asking again (a receive buffer that holds a few replies, no asks again), lists what it
    // found and says so in one alert.
    void searchWarnings_data()
    {
        QTest::addColumn<int>("recorderLimit");
        QTest::addColumn<int>("receiveBuffer"); // 0: the socket's own
        QTest::addColumn<int>("expectedRows");  // -1: some
        QTest::addColumn<QString>("expected");
        // The bound of 10 is well below the 300 generated recorders, so the row count is exact and
        // the alert names the same 10.
        QTest::newRow("stopped at the bound")
            << 10 << 0 << 10 << text("Search stopped at recorders").arg(10);
        // Here the bound is far above 300, so only the small buffer can shorten the list. How many
        // replies get through varies from run to run, hence no fixed row count.
        QTest::newRow("replies lost")
            << 50000 << 2048 << -1 << QStringLiteral("net.core.rmem_max=4194304");
    }

    void searchWarnings()
    {
        QFETCH(int, recorderLimit);
        QFETCH(int, receiveBuffer);
        QFETCH(int, expectedRows);
        QFETCH(QString, expected);
        scoutrel::Timing timing = fastTiming();
        timing.searchRecorderLimit = recorderLimit;
        timing.searchReceiveBufferBytes = receiveBuffer;
        // Asking again could recover the lost replies, and then there would be no warning to
        // check.
        timing.searchReasks = 0;
        WindowHarness h;
        QVERIFY(
            h.open(recorders({}), {QStringLiteral("--generate"), QStringLiteral("300")}, timing));
        QVERIFY(h.waitIdle());
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("warning")});
        QVERIFY2(h.presenter.shown[0].message.contains(expected),
                 qPrintable(h.presenter.shown[0].message));
        const int rows = h.window->numberOfRowsInTableView();
        // Without an exact count, the list must still be partial: at least one recorder found, and
        // fewer than the 300 that were generated.
        if (expectedRows >= 0)
            QCOMPARE(rows, expectedRows);
        else
            QVERIFY(rows > 0 && rows < 300);
        QVERIFY(h.buttonsOn());
    }

    // 500 recorders in one burst: all listed after one pass.
    void manyRecorders()
    {
        WindowHarness h;
        QElapsedTimer clock;
        clock.start();
        QVERIFY(h.open(recorders({}), {QStringLiteral("--generate"), QStringLiteral("500")}));
        QVERIFY(h.waitIdle());
        // The clock started before open(), so this time includes setting up the window and the
        // simulator as well as the search.
        const qint64 searchMs = clock.elapsed();
        QCOMPARE(h.window->searchEngine().passesStarted(), 1);
        QCOMPARE(h.window->numberOfRowsInTableView(), 500);
        QSet<QString> names;
        for (int i = 0; i < 500; ++i)
            names << h.cell(i, 0);
        // A set drops repeats, so 500 names in 500 rows means that no recorder is listed twice in
        // place of another.
        QCOMPARE(names.size(), 500);
        clock.restart();
        h.widget<QTableView>("tableView")->scrollToBottom();
        // grab() paints the window into a pixmap before it returns, so the drawing falls within
        // the measured time. Both times are only logged; no limit is checked.
        h.window->grab();
        qInfo("500 recorders: search and list %lld ms (200 ms receive window), redraw %lld ms",
              searchMs, clock.elapsed());
    }
};

// The classes with Q_OBJECT are defined in this source file, so the moc output included below has
// to come after them.
QTEST_MAIN(TestSetupNvrSearch)
#include "test_setup_nvr_search.moc"
