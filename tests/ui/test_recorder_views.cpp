/*
 * Exercises the window's views of one selected recorder (LAN settings, storage, cameras, cloud),
 * the site report and the keyboard handling against three simulated recorders that behave
 * differently. Most tests call openSite(), which opens the window, waits for the search and
 * selects a recorder by name, then queue scripted answers, show a view by index and poll until it
 * has loaded or refused. Answers are queued first because a dialog can open inside the call that
 * shows the view or clicks the button. Outcomes are read from the status texts, the record of
 * dialogs and the simulator's HTTP log. The tests share one data directory for certificate pins,
 * which init() clears before each run.
 */
#include "WindowHarness.h"
#include "http/CertificatePins.h"
#include "ui/CamerasView.h"
#include "ui/CloudView.h"
#include "ui/DeviceListModel.h"
#include "ui/RecorderViews.h"
#include "ui/StorageView.h"
#include "ui/ViewServices.h"

#include <QClipboard>
#include <QHeaderView>
#include <QProgressBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QXmlStreamReader>

using namespace scoutrel::test;

namespace {

// The password of all three recorders in site(). They refuse the default account, so the first
// view that reads one has to ask, and the tests script this value as the answer.
const QString kPassword = QStringLiteral("pw1234");

QJsonObject camera(const QString &ip, const QString &mac,
                   const QString &added = QStringLiteral("0"))
{
    // The password holds '&' and '=', which have a meaning of their own in a URL query, so it only
    // survives a request if it is encoded. Its five characters are also the five dots the storage
    // test expects. `added` starts at "0" and reads "1" once the recorder has taken the camera.
    return {{QStringLiteral("isAdded"), added},
            {QStringLiteral("ip"), ip},
            {QStringLiteral("mac"), mac},
            {QStringLiteral("brand"), QStringLiteral("Axel")},
            {QStringLiteral("model"), QStringLiteral("D100")},
            {QStringLiteral("user"), QStringLiteral("cam")},
            {QStringLiteral("password"), QStringLiteral("c&m=1")},
            {QStringLiteral("protocol"), QStringLiteral("onvif")},
            {QStringLiteral("protocolType"), QStringLiteral("1")}};
}

// Three recorders: one that answers everything, one whose web server hangs on the storage
// read, one that lacks the storage and camera commands.
QByteArray site()
{
    // The name contains markup characters on purpose: the report test needs them to come back as
    // text, and the format test expects them unchanged in its messages. The formatStep of 50 goes
    // with the format test, which looks for 50 on the progress bar before 100.
    QJsonObject lobby = recorder(
        QStringLiteral("Lobby <b>&"), QStringLiteral("00:11:22:33:44:55"),
        QStringLiteral("10.77.0.50"),
        {{QStringLiteral("password"), kPassword},
         {QStringLiteral("formatStep"), 50},
         {QStringLiteral("cameras"),
          QJsonArray{camera(QStringLiteral("10.77.0.101"), QStringLiteral("00:40:8C:10:00:01")),
                     camera(QStringLiteral("10.77.0.102"), QStringLiteral("00:40:8C:10:00:02"))}}});
    // Only the storage read hangs. The recorder is still found by the search and can be selected
    // like the others.
    QJsonObject stall = recorder(
        QStringLiteral("Stall"), QStringLiteral("00:11:22:33:44:66"), QStringLiteral("10.77.0.51"),
        {{QStringLiteral("password"), kPassword},
         {QStringLiteral("stalledCommands"), QJsonArray{QStringLiteral("storageinfo")}}});
    // Lacks exactly the two commands behind the storage and camera views, which gives the two 404
    // rows of the refusals test.
    QJsonObject old = recorder(
        QStringLiteral("Old"), QStringLiteral("00:11:22:33:44:77"), QStringLiteral("10.77.0.52"),
        {{QStringLiteral("password"), kPassword},
         {QStringLiteral("missingCommands"),
          QJsonArray{QStringLiteral("storageinfo"), QStringLiteral("cirrovadiscovery")}}});
    QJsonArray list{lobby, stall, old};
    // The cloud test repeats this address, e-mail and password as literals, so a change here has
    // to be made there too.
    QJsonObject portal{
        {QStringLiteral("address"), QStringLiteral("10.77.0.9:8081")},
        {QStringLiteral("accounts"),
         QJsonArray{QJsonObject{{QStringLiteral("email"), QStringLiteral("demo@example.com")},
                                {QStringLiteral("password"), QStringLiteral("demo-cloud")},
                                {QStringLiteral("first"), QStringLiteral("Demo")},
                                {QStringLiteral("last"), QStringLiteral("User")}}}}};
    return QJsonDocument(
               QJsonObject{{QStringLiteral("recorders"), list}, {QStringLiteral("portal"), portal}})
        .toJson();
}

scoutrel::Timing viewTiming()
{
    // Shortens the waits that the tests sit through. A stalled read gives up after 500 ms, well
    // inside the 5 s that the refusals test allows, and a running format is polled every 40 ms.
    scoutrel::Timing timing = fastTiming();
    timing.httpStallTimeoutMs = 500;
    timing.formatPollMs = 40;
    return timing;
}

// The simulator's log of HTTP requests whose target starts with `path` ("/config/storageformat").
int httpRequests(const scoutrel::test::Simulator &sim, const QString &path)
{
    // Matching by prefix lets a caller fix the parameters as well. The trailing '&' in
    // "avdevid=5&" keeps a request for slot 50 from being counted as slot 5. Entries not flagged
    // "http" are skipped, since the log holds other kinds of request too.
    int count = 0;
    for (const QJsonObject &entry : requestLog(sim)) {
        if (entry.value(QStringLiteral("http")).toBool() &&
            entry.value(QStringLiteral("target")).toString().startsWith(path))
            ++count;
    }
    return count;
}

} // namespace

// The views of the selected recorder against simulated recorders: each view's main path, a
// refused password, a command the recorder lacks, a recorder that stalls, a changed
// certificate, the format's question and progress, the kept password, and the report.
class TestRecorderViews : public QObject {
    Q_OBJECT

private:
    // One directory for the whole run, not one per test, which is why init() has to remove the
    // pins file.
    QTemporaryDir m_data;
    WindowHarness *m_h = nullptr;

    // `row` is not a position in the list but a choice of recorder: 0 is Lobby, 1 is Stall and
    // anything else is Old. On success the match is left as the selected row, which the tests rely
    // on.
    bool openSite(WindowHarness &h, int row = 0)
    {
        if (!h.open(site(), {}, viewTiming()) || !h.waitIdle())
            return false;
        // The list keeps the search's order, which is not the file's: pick by name.
        for (int i = 0; i < h.window->numberOfRowsInTableView(); ++i) {
            // Each row is selected in turn because the name is read through the window's current
            // selection.
            h.select(i);
            const QString name = QString::fromLatin1(h.window->getSelcetedNvr()->nvrName);
            if (name.startsWith(row == 0   ? QStringLiteral("Lobby")
                                : row == 1 ? QStringLiteral("Stall")
                                           : QStringLiteral("Old")))
                return true;
        }
        return false;
    }
    // The index given to showView() is the tab's: 0 for the LAN settings, 1 for storage, 2 for
    // cameras, 3 for cloud.
    scoutrel::RecorderViews &views(WindowHarness &h) { return h.window->views(); }
    QStringList dialogs(const WindowHarness &h) const
    {
        // Leaving out the first letter lets one case-sensitive test match both "confirmPassword"
        // and "ReConfirmPassword". The result keeps the order in which they were shown, so its
        // size counts how often a password was asked for.
        QStringList out;
        for (const QString &kind : h.presenter.kinds()) {
            if (kind.contains(QLatin1String("onfirmPassword")))
                out << kind;
        }
        return out;
    }

private slots:
    void initTestCase()
    {
        // The trust file is the test's own.
        QVERIFY(m_data.isValid());
        // Set before the first test opens a window, so that the default pins path is worked out
        // from this directory and not from the user's own.
        qputenv("XDG_DATA_HOME", m_data.path().toUtf8());
    }

    // Qt Test calls this before every test function and every data row. The simulator's
    // certificate is fresh, so a pin left by an earlier test would not match it and would bring up
    // the changed-certificate question where no test expects it.
    void init() { QFile::remove(scoutrel::http::CertificatePins::defaultFilePath()); }

    // On a 1,366 x 768 screen the window opens with every column of the list in view, and the
    // status line counts the recorders.
    void defaultSize_showsEveryColumn()
    {
        if (!qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR"))
            QSKIP("measured at 100 %");
        WindowHarness h;
        QVERIFY(h.open(site(), {}, viewTiming()));
        QVERIFY(h.waitIdle());
        QVERIFY(h.window->width() <= 1366 && h.window->height() <= 768);
        auto *table = h.widget<QTableView>("tableView");
        // A maximum of 0 means there is nothing to scroll to, so the visible columns fit the
        // table's width.
        QCOMPARE(table->horizontalScrollBar()->maximum(), 0);
        // The Default account column shows once a check has filled it; the last-seen time and
        // the note once a switch of the list is turned on.
        for (int column = 0; column < table->model()->columnCount(); ++column)
            QCOMPARE(table->horizontalHeader()->isSectionHidden(column),
                     column == scoutrel::DeviceListModel::kDefaultAccount ||
                         column >= scoutrel::DeviceListModel::kColumns);
        // The last number follows the selection: 0 here, and 1 and then 3 in the keyboard test.
        QCOMPARE(h.widget<QLabel>("lbListStatus")->text(),
                 text("List status").arg(3).arg(3).arg(0));
    }

    void noRecorderSelected_neutralDisabledPanels()
    {
        WindowHarness h;
        QVERIFY(h.open(site(), {}, viewTiming()));
        QVERIFY(h.waitIdle());
        // Nothing is selected after the search: the LAN panel shows no choice over empty
        // fields, all switched off.
        QVERIFY(!h.window->getSelcetedNvr());
        // An index of -1 is a combo box with no current item, so neither choice is suggested while
        // no recorder is selected.
        QCOMPARE(h.widget<QComboBox>("cbSelectDHCP")->currentIndex(), -1);
        QVERIFY(!h.widget("cbSelectDHCP")->isEnabled());
        QVERIFY(h.fieldsDisabled());
        QVERIFY(h.buttonsOn());
        // A selection brings the recorder's settings, and takes them away again.
        h.select(0);
        QVERIFY(h.widget("cbSelectDHCP")->isEnabled());
        QVERIFY(h.fieldsEnabled());
        h.list()->clearSelection();
        // Lets any events queued by the cleared selection run before the panel is checked.
        QCoreApplication::processEvents();
        QVERIFY(!h.widget("cbSelectDHCP")->isEnabled());
        QVERIFY(h.fieldsDisabled());
        views(h).showView(1);
        QVERIFY(h.widget("storageNeutral")->isVisible());
        QVERIFY(!h.widget("storageTree")->isVisible());
        QVERIFY(!h.widget("storageReload")->isEnabled());
        QCOMPARE(dialogs(h).size(), 0); // nothing asked without a recorder
    }

    void storage_readsBothSlots_andKeepsThePassword()
    {
        WindowHarness h;
        QVERIFY(openSite(h));
        // One answer is enough for the whole test up to "Forget passwords": a second question
        // before that would show in the dialog counts below.
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), kPassword));
        h.window->activateWindow();
        // A window shortcut fires only in the active window, so Ctrl+2 sent earlier could be lost.
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        QTest::keyClick(h.window.get(), Qt::Key_2, Qt::ControlModifier);
        QCOMPARE(h.widget<QTabWidget>("recorderViews")->currentIndex(), 1);
        auto *storage = h.widget<scoutrel::StorageView>("storageView");
        QTRY_VERIFY(storage->isLoaded());
        // The empty slot counts as an entry too, so two slots give two disks and two top-level
        // items.
        QCOMPARE(storage->disks().size(), 2);
        auto *tree = h.widget<QTreeWidget>("storageTree");
        QCOMPARE(tree->topLevelItemCount(), 2);
        QVERIFY(tree->topLevelItem(0)->text(0).contains(QLatin1String("WD40PURZ")));
        QCOMPARE(tree->topLevelItem(0)->child(0)->text(6), QStringLiteral("ext4"));
        // Slots are numbered from 1 while the tree counts from 0, so item 1 is slot 2.
        QCOMPARE(tree->topLevelItem(1)->text(0), text("Slot empty").arg(2));
        // Only a disk that was read whole can be ticked; the empty slot cannot.
        QVERIFY(tree->topLevelItem(0)->flags() & Qt::ItemIsUserCheckable);
        QVERIFY(!(tree->topLevelItem(1)->flags() & Qt::ItemIsUserCheckable));
        QVERIFY(!h.widget<QLabel>("storageLoaded")->text().isEmpty());
        QCOMPARE(dialogs(h), QStringList{QStringLiteral("confirmPassword")});

        // The password that worked is kept: the cameras view asks nothing, and says that the
        // first HTTPS contact pinned the certificate.
        views(h).showView(2);
        auto *cameras = h.widget<scoutrel::CamerasView>("camerasView");
        QTRY_VERIFY(cameras->isLoaded());
        QCOMPARE(cameras->cameras().size(), 2);
        // Still one dialog in total, the one from the storage view.
        QCOMPARE(dialogs(h).size(), 1);
        QVERIFY2(cameras->statusText().contains(QLatin1String("SHA256:")),
                 qPrintable(cameras->statusText()));
        // Passwords show as dots until asked for.
        auto *table = h.widget<QTableWidget>("cameraTable");
        // Five bullets for the five characters of the camera's password.
        QCOMPARE(table->item(0, 7)->text(), QString(5, QChar(0x2022)));
        table->selectRow(0);
        h.widget<QPushButton>("cameraShowPassword")->click();
        QCOMPARE(table->item(0, 7)->text(), QStringLiteral("c&m=1"));

        // A view whose read another view abandoned reads again when it shows: the storage
        // read gives way to the cloud view at once, and comes back.
        h.widget<QPushButton>("storageReload")->setEnabled(true);
        views(h).showView(1);
        h.widget<QPushButton>("storageReload")->click();
        views(h).showView(3);
        views(h).showView(1);
        // The storage view was left in the middle of its read. If it did not read again when
        // shown, the status would stay at the loading text and this would time out.
        QTRY_VERIFY(storage->statusText() != text("View loading"));
        QVERIFY(storage->isLoaded());

        // Forget passwords: the next read asks again.
        h.widget<QPushButton>("lbForget")->click();
        // Cancelling shows both effects at once: the count of dialogs rises to 2, so the password
        // was no longer kept, and the view reports that it has none.
        h.presenter.answers.push_back(ScriptedModalPresenter::cancel());
        h.widget<QPushButton>("camerasReload")->click();
        QCOMPARE(dialogs(h).size(), 2);
        QCOMPARE(cameras->statusText(), text("View no password"));
    }

    void lanApply_offersTheKeptPassword()
    {
        WindowHarness h;
        QVERIFY(openSite(h));
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), kPassword));
        // Loading the storage view is what makes the window keep the password; without it the
        // apply would have nothing to offer.
        views(h).showView(1);
        QTRY_VERIFY(h.widget<scoutrel::StorageView>("storageView")->isLoaded());
        views(h).showView(0);
        // The recorder refuses the default account, so the apply asks: with the kept one.
        QString offered;
        // Set only after the first password dialog has closed, so it records what the apply offers
        // and not the answer typed for the storage view. It captures a local by reference, which
        // has to live as long as dialogs can open.
        h.presenter.whenShown = [&offered](const Shown &shown) {
            if (shown.kind == QLatin1String("confirmPassword"))
                offered =
                    shown.dialog->findChild<QLineEdit *>(QStringLiteral("edPassword"))->text();
        };
        // The field has been read by then, so the test cancels here and does not wait for the
        // settings to be applied.
        h.presenter.answers.push_back(ScriptedModalPresenter::cancel());
        h.presenter.questionAnswers.push_back(true); // the same settings again
        h.widget<QPushButton>("lbApply")->click();
        // The first of the two came from the storage view, the second from the apply.
        QTRY_COMPARE_WITH_TIMEOUT(h.presenter.count(QStringLiteral("confirmPassword")), 2, 5000);
        QCOMPARE(offered, kPassword);
    }

    void wrongPassword_asksAgainAndSaysSo()
    {
        WindowHarness h;
        QVERIFY(openSite(h));
        // The order matters: the first dialog gets the wrong password and the one that follows the
        // refusal gets the right one.
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), QStringLiteral("wrong")));
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), kPassword));
        views(h).showView(1);
        auto *storage = h.widget<scoutrel::StorageView>("storageView");
        QTRY_VERIFY(storage->isLoaded());
        QCOMPARE(dialogs(h), (QStringList{QStringLiteral("confirmPassword"),
                                          QStringLiteral("ReConfirmPassword")}));
        // kinds() and shown run in parallel, so an index found in one is valid in the other.
        QCOMPARE(
            h.presenter.shown.at(h.presenter.kinds().indexOf(QStringLiteral("ReConfirmPassword")))
                .message,
            text("Invalid Username/Password Combination"));
    }

    void refusals_eachWithItsOwnText_data()
    {
        // `row` picks the recorder as in openSite() and `view` is the tab index, so 2 and 1 is the
        // storage view of Old.
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("view");
        QTest::addColumn<QString>("expected");
        QTest::newRow("404 for storage")
            << 2 << 1 << text("View not offered").arg(text("Thing storage"));
        QTest::newRow("404 for cameras")
            << 2 << 2 << text("View not offered").arg(text("Thing cameras"));
        // Keeps the text in front of the first placeholder, since the filled-in values are not
        // known here.
        QTest::newRow("stalled storage read")
            << 1 << 1 << text("View timed out").section(u'%', 0, 0);
    }
    void refusals_eachWithItsOwnText()
    {
        QFETCH(int, row);
        QFETCH(int, view);
        QFETCH(QString, expected);
        WindowHarness h;
        QVERIFY(openSite(h, row));
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), kPassword));
        views(h).showView(view);
        // Cast to the common base class so that one test body serves the storage view and the
        // cameras view alike.
        auto *shown = qobject_cast<scoutrel::RecorderView *>(
            h.widget<QTabWidget>("recorderViews")->currentWidget());
        // The status line may say first that a certificate was pinned; then the refusal.
        if (expected.endsWith(u'.'))
            QTRY_COMPARE_WITH_TIMEOUT(shown->statusText(), expected, 5000);
        else // the time-out names the recorder, then the failure
            QTRY_VERIFY2_WITH_TIMEOUT(
                shown->statusText().contains(QStringLiteral("did not answer in time")),
                qPrintable(shown->statusText()), 5000);
        // A refusal must not count as an empty but successful read.
        QVERIFY(!shown->isLoaded());
    }

    void changedCertificate_showsBothAndTrustsOnlyWhenAsked_data()
    {
        QTest::addColumn<bool>("trust");
        QTest::newRow("cancel") << false;
        QTest::newRow("trust the new one") << true;
    }
    void changedCertificate_showsBothAndTrustsOnlyWhenAsked()
    {
        QFETCH(bool, trust);
        // A pin that the simulator's fresh certificate cannot match.
        scoutrel::http::CertificatePins pins;
        // 32 bytes, the length of a SHA-256 digest. It is pinned before the window opens, so the
        // first HTTPS contact with Lobby already finds a pin to compare with.
        const QByteArray old(32, '\x11');
        QVERIFY(pins.pin(QStringLiteral("00:11:22:33:44:55"), old));
        WindowHarness h;
        QVERIFY(openSite(h));
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), kPassword));
        h.presenter.questionAnswers.push_back(trust);
        views(h).showView(2);
        auto *cameras = h.widget<scoutrel::CamerasView>("camerasView");
        QTRY_VERIFY(h.presenter.count(QStringLiteral("question")) == 1);
        const Shown question =
            h.presenter.shown.at(h.presenter.kinds().indexOf(QStringLiteral("question")));
        QVERIFY(question.message.contains(scoutrel::http::fingerprintText(old)));
        // Two fingerprints, the pinned one and the one just received, so that the user can compare
        // them.
        QCOMPARE(question.message.count(QStringLiteral("SHA256:")), 2);
        // Cancel is the default answer.
        QCOMPARE(question.button, text("Button Trust new") + u'/' + text("Button Cancel"));
        if (trust) {
            QTRY_VERIFY(cameras->isLoaded());
            QVERIFY(pins.pinFor(QStringLiteral("00:11:22:33:44:55"))->sha256 != old);
        } else {
            // isLoaded() is false during the read as well, so the test first waits for a status
            // other than the loading text. Checked too early, the next line would pass without
            // proving anything.
            QTRY_VERIFY(!cameras->statusText().isEmpty() &&
                        cameras->statusText() != text("View loading"));
            QVERIFY(!cameras->isLoaded());
            // Cancelling leaves the old pin in place.
            QCOMPARE(pins.pinFor(QStringLiteral("00:11:22:33:44:55"))->sha256, old);
        }
    }

    void format_asksNamingTheDisks_thenFollowsTheProgress_data()
    {
        QTest::addColumn<bool>("erase");
        QTest::newRow("cancel") << false;
        QTest::newRow("erase") << true;
    }
    void format_asksNamingTheDisks_thenFollowsTheProgress()
    {
        QFETCH(bool, erase);
        WindowHarness h;
        QVERIFY(openSite(h));
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), kPassword));
        views(h).showView(1);
        auto *storage = h.widget<scoutrel::StorageView>("storageView");
        QTRY_VERIFY(storage->isLoaded());
        QVERIFY(!h.widget("storageFormat")->isEnabled()); // nothing ticked
        // Takes the slot number, counted from 1. It is the same 1 as in "formatBar1" and in the
        // request's storageid.
        storage->tickDisk(1, true);
        QVERIFY(h.widget("storageFormat")->isEnabled());
        h.presenter.questionAnswers.push_back(erase);
        QList<int> seen;
        // Connected before the click so that no value is missed, since the bar may pass an
        // intermediate step quickly.
        connect(h.widget<QProgressBar>("formatBar1"), &QProgressBar::valueChanged, this,
                [&seen](int value) { seen << value; });
        // The question is asked and answered within the click, so the lines below can read it
        // without waiting.
        h.widget<QPushButton>("storageFormat")->click();
        const Shown question =
            h.presenter.shown.at(h.presenter.kinds().indexOf(QStringLiteral("question")));
        QVERIFY(question.message.contains(QLatin1String("WD40PURZ")));
        QVERIFY(question.message.contains(QLatin1String("Lobby")));
        QCOMPARE(question.button, text("Button Erase") + u'/' + text("Button Cancel"));
        if (!erase) {
            // Gives a wrongly sent format request time to show in the log before the count is
            // compared.
            QTest::qWait(200);
            QCOMPARE(httpRequests(h.sim, QStringLiteral("/config/storageformat?")), 0);
            QCOMPARE(storage->statusText(), text("Format declined"));
            return;
        }
        // While it runs, the other views and the recorder's LAN apply wait.
        QVERIFY(storage->isFormatRunning());
        QVERIFY(!h.widget<QTabWidget>("recorderViews")->isTabEnabled(2));
        h.widget<QPushButton>("lbApply")->click();
        // The message gives the name with its "<b>&" as it stands, followed by the MAC address.
        QCOMPARE(h.presenter.shown.last().message,
                 text("Format running").arg(QStringLiteral("Lobby <b>& (00:11:22:33:44:55)")));
        // Closing asks first while the format runs; Cancel keeps the window.
        h.presenter.questionAnswers.push_back(false);
        h.window->close();
        QCOMPARE(h.presenter.shown.last().message,
                 text("Close during format").arg(QStringLiteral("Lobby <b>& (00:11:22:33:44:55)")));
        QVERIFY(h.window->isVisible());
        // The close request was turned down completely: the window stays and the application was
        // not asked to end.
        QCOMPARE(h.terminations, 0);
        QTRY_VERIFY_WITH_TIMEOUT(!storage->isFormatRunning(), 5000);
        // With a formatStep of 50 the bar passes 50 and ends at 100. Requiring both shows that it
        // followed the recorder and did not just jump to the end.
        QVERIFY2(seen.contains(50) && seen.last() == 100, qPrintable(QString::number(seen.size())));
        QTRY_VERIFY(storage->statusText().startsWith(text("Format done").section(u'%', 0, 0)));
        // Exactly one request, although the progress was polled many times: the polls must not
        // start the format again.
        QCOMPARE(httpRequests(h.sim, QStringLiteral("/config/storageformat?storageid=1")), 1);
        QVERIFY(h.widget<QTabWidget>("recorderViews")->isTabEnabled(2));
    }

    void cameras_addToChosenSlot_andEmptyOneAfterAQuestion()
    {
        WindowHarness h;
        QVERIFY(openSite(h));
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), kPassword));
        views(h).showView(2);
        auto *cameras = h.widget<scoutrel::CamerasView>("camerasView");
        QTRY_VERIFY(cameras->isLoaded());
        // Row 1 is the second camera. Selecting it fills in the account fields, which the next
        // line checks before the camera is added.
        h.widget<QTableWidget>("cameraTable")->selectRow(1);
        QCOMPARE(h.widget<QLineEdit>("cameraUser")->text(), QStringLiteral("cam"));
        // The slot chosen here has to come back in three places: avdevid=5 in the add request, the
        // status text, and the delete further down.
        h.widget<QSpinBox>("cameraSlot")->setValue(5);
        h.widget<QPushButton>("cameraAdd")->click();
        QTRY_VERIFY(cameras->statusText() ==
                    text("Camera added").arg(QStringLiteral("Axel D100 (10.77.0.102)")).arg(5));
        QCOMPARE(httpRequests(h.sim, QStringLiteral("/config/addavdev?avdevid=5&")), 1);
        // The recorder now shows the camera as added.
        QTRY_VERIFY(cameras->cameras().size() == 2 &&
                    cameras->cameras().at(1).isAdded == QLatin1String("1"));

        h.presenter.questionAnswers.push_back(false);
        h.widget<QPushButton>("cameraDelete")->click();
        // A declined delete changes nothing to wait for, so a short pause stands in before the log
        // is checked.
        QTest::qWait(100);
        QCOMPARE(httpRequests(h.sim, QStringLiteral("/config/delavdev")), 0);
        h.presenter.questionAnswers.push_back(true);
        h.widget<QPushButton>("cameraDelete")->click();
        QTRY_COMPARE(cameras->statusText(), text("Camera deleted").arg(5));
        QCOMPARE(httpRequests(h.sim, QStringLiteral("/config/delavdev?avdevid=5")), 1);
    }

    void cloud_enable_thenRegisterAfterNamingThePortal()
    {
        WindowHarness h;
        QVERIFY(openSite(h));
        // The list's Cloud column, from the sweep after the search.
        QTRY_COMPARE(h.cell(h.window->selrow(), 10), text("List cloud off"));
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), kPassword));
        views(h).showView(3);
        auto *cloud = h.widget<scoutrel::CloudView>("cloudView");
        QTRY_VERIFY(cloud->isLoaded());
        QCOMPARE(cloud->regStatus(), QStringLiteral("0"));
        // The portal's address comes from the recorder, so it can be read only after isLoaded().
        // The question and the final status must name the same address.
        QCOMPARE(*cloud->portal().portal_url, QStringLiteral("10.77.0.9:8081"));
        h.widget<QPushButton>("cloudEnable")->click();
        // The status goes from "0" to "1" on the recorder's word, and the text that confirms it is
        // waited for separately because it may come later.
        QTRY_COMPARE(cloud->regStatus(), QStringLiteral("1"));
        QTRY_COMPARE(cloud->statusText(), text("Cloud enabled"));

        h.widget<QLineEdit>("cloudEmail")->setText(QStringLiteral("demo@example.com"));
        h.widget<QLineEdit>("cloudPassword")->setText(QStringLiteral("demo-cloud"));
        // Declined: nothing goes to the portal.
        h.presenter.questionAnswers.push_back(false);
        // Registering asks before anything is sent, and the dialog runs within the click, so
        // `shown` already holds the question on the next line.
        h.widget<QPushButton>("cloudRegister")->click();
        const Shown question = h.presenter.shown.last();
        QCOMPARE(question.kind, QStringLiteral("question"));
        QCOMPARE(question.message, text("Portal question").arg(QStringLiteral("10.77.0.9:8081")));
        QCOMPARE(cloud->statusText(), text("Portal declined"));
        h.presenter.questionAnswers.push_back(true);
        h.widget<QPushButton>("cloudRegister")->click();
        // The final status begins with the recorder's name, which tells it from the "Portal
        // declined" text still showing from the first attempt.
        QTRY_VERIFY_WITH_TIMEOUT(cloud->statusText().startsWith(QLatin1String("Lobby")), 5000);
        QVERIFY2(cloud->statusText().contains(QLatin1String("10.77.0.9:8081")),
                 qPrintable(cloud->statusText()));
    }

    void report_listsEveryRecorderWithEscapedNames()
    {
        WindowHarness h;
        QVERIFY(openSite(h));
        // Inside the harness's own state directory, so the report leaves nothing in the user's
        // folders.
        const QString path = h.stateDir.filePath(QStringLiteral("site.html"));
        h.presenter.saveAnswers.push_back(path);
        // One answer for three recorders: they share the password, so it is scripted only once.
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), kPassword));
        h.widget<QPushButton>("lbReport")->click();
        // The click returns while the recorders are still being read. The flag has to be up
        // already, or the wait below would end at once.
        QVERIFY(views(h).isReporting());
        QTRY_VERIFY_WITH_TIMEOUT(!views(h).isReporting(), 10000);
        // Only the first 20 characters are compared, so differences further on in the message,
        // such as in the path, do not matter.
        QCOMPARE(h.presenter.shown.last().message.left(20),
                 text("Report saved").arg(3).arg(3).arg(path).left(20));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray page = file.readAll();
        // The page has to stand alone: no script and no reference that a browser would fetch from
        // elsewhere.
        QVERIFY(!page.contains("<script"));
        QVERIFY(!page.contains("http://") && !page.contains("https://"));
        // Parsed as XML: the names are text, never markup.
        QXmlStreamReader reader(page);
        QStringList names;
        while (!reader.atEnd()) {
            // By default readElementText() raises an error on a child element. An unescaped "<b>"
            // in Lobby's name would therefore end in hasError() below and not slip through as
            // text.
            if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == u"h2")
                names << reader.readElementText();
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        // Sorted because the report's order of recorders is not what is tested here.
        names.sort();
        QCOMPARE(names, (QStringList{QStringLiteral("Lobby <b>&"), QStringLiteral("Old"),
                                     QStringLiteral("Stall")}));
        // The recorder that stalled and the one without storage are in it, with the reason.
        QVERIFY(page.contains("does not offer this command"));
        QVERIFY(page.contains("Not read"));
    }

    void octetFields_takeADotOrAPastedAddress()
    {
        WindowHarness h;
        QVERIFY(openSite(h));
        h.widget<QComboBox>("cbSelectDHCP")->setCurrentIndex(1);
        QLineEdit *first = h.widget<QLineEdit>("edIP1");
        // A disabled field cannot take the focus, so it is enabled explicitly before setFocus().
        first->setEnabled(true);
        first->setFocus();
        first->selectAll();
        // Typed as a person types, each key to whichever field has the focus then.
        const auto type = [](const QString &keys) {
            // The focus is looked up again for each key because a dot or a third digit moves it to
            // the next field. toLatin1() is enough for digits and dots.
            for (const QChar key : keys)
                QTest::keyClick(QApplication::focusWidget(), key.toLatin1());
        };
        type(QStringLiteral("10.77.0.99"));
        QCOMPARE(h.fieldTexts(0), (QStringList{QStringLiteral("10"), QStringLiteral("77"),
                                               QStringLiteral("0"), QStringLiteral("99")}));
        // A completed third digit goes on by itself.
        first->setFocus();
        // Selected so that the first key replaces the "10" left by the step above.
        first->selectAll();
        // The keys 1, 9, 2 fill the first field and the focus moves on, so 1, 6, 8 land in the
        // second without a dot between them.
        type(QStringLiteral("192168"));
        QCOMPARE(h.fieldTexts(0, 2), (QStringList{QStringLiteral("192"), QStringLiteral("168")}));
        // A pasted address fills the row, whichever octet has the focus.
        QGuiApplication::clipboard()->setText(QStringLiteral(" 10.77.0.42 "));
        QLineEdit *third = h.widget<QLineEdit>("edMask3");
        third->setFocus();
        QTest::keyClick(third, Qt::Key_V, Qt::ControlModifier);
        // Index 4 is the first octet of the mask row. The paste went into the third field, yet the
        // row is filled from its first.
        QCOMPARE(h.fieldTexts(4), (QStringList{QStringLiteral("10"), QStringLiteral("77"),
                                               QStringLiteral("0"), QStringLiteral("42")}));
    }

    void keys_filterRefreshAndTheResultLine()
    {
        WindowHarness h;
        QVERIFY(openSite(h));
        h.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        QTest::keyClick(h.window.get(), Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), h.widget("edFilter"));
        h.list()->clearSelection();
        // With nothing selected, Down in the filter moves the focus to the list and selects its
        // first row.
        QTest::keyClick(h.widget("edFilter"), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), h.widget("tableView"));
        QCOMPARE(h.window->selrow(), 0);
        QVERIFY(h.widget<QLabel>("lbListStatus")->text() ==
                text("List status").arg(3).arg(3).arg(1));
        // Every selected row counts, not only a single one.
        h.widget<QTableView>("tableView")->selectAll();
        QCOMPARE(h.widget<QLabel>("lbListStatus")->text(),
                 text("List status").arg(3).arg(3).arg(3));
        h.widget<QTableView>("tableView")->selectRow(0);
        // Return on a row opens its views; the export keys work from anywhere in the window.
        QTest::keyClick(h.widget("tableView"), Qt::Key_Return);
        // Tab 1 is the storage view, the first one after the LAN settings.
        QCOMPARE(h.widget<QTabWidget>("recorderViews")->currentIndex(), 1);
        h.presenter.answers.push_back(ScriptedModalPresenter::cancel());
        h.widget("edFilter")->setFocus();
        // Sent with the focus in the filter field, to show that a text field does not swallow the
        // export shortcut.
        QTest::keyClick(h.widget("edFilter"), Qt::Key_E, Qt::ControlModifier);
        QCOMPARE(h.presenter.count(QStringLiteral("saveFile")), 1);
        // Return presses the focused button: here About, which the presenter closes.
        h.widget("lbAbout")->setFocus();
        QTest::keyClick(h.widget("lbAbout"), Qt::Key_Return);
        QCOMPARE(h.presenter.count(QStringLiteral("About")), 1);
        views(h).showView(0);
        // The dialogs above may have taken the activation, and F5 needs the window active again.
        h.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.window.get()));
        h.widget("tableView")->setFocus();
        // F5 searches again; the focus comes back to the list, never to Exit.
        QTest::keyClick(h.window.get(), Qt::Key_F5);
        // The search starts within the key press. Without this check waitIdle() could return at
        // once on a window that never began one.
        QVERIFY(h.window->isSearching());
        QVERIFY(h.waitIdle());
        QCOMPARE(QApplication::focusWidget(), h.widget("tableView"));
    }
};

QTEST_MAIN(TestRecorderViews)
#include "test_recorder_views.moc"
