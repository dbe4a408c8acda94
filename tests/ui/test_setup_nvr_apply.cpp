/*
 * Drives the main window through its own widgets and compares what it shows with what the
 * simulated recorders logged. Each test opens a WindowHarness on recorders described in JSON,
 * selects one, changes the address panel and, in nearly every case, clicks Apply. The log kept
 * under 163 holds the credential checks and the one under 162 the settings requests, so their
 * sizes and fields tell how far an apply got. Scripted dialog answers must be queued before the
 * click that leads to their dialog. Most outcomes arrive through the event loop, so the tests wait
 * for a signal, a log entry or a dialog before they compare.
 */
#include "WindowHarness.h"
#include "config/ProtocolSettings.h"
#include "flow/ApplyFlow.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace scoutrel::test;

namespace {

// Used for each "Lobby" record; the tests with a second recorder give that one a different
// address.
const QString kMac = QStringLiteral("00:11:22:33:44:55");

QJsonObject lobby(const QString &version, const QString &password = QString())
{
    return recorder(QStringLiteral("Lobby"), kMac, QStringLiteral("10.77.0.50"),
                    {{QStringLiteral("version"), version}, {QStringLiteral("password"), password}});
}

// The spaces inside and at the end of the pieces belong to the line shown, and the comparisons are
// exact.
QString countdownLine(int seconds)
{
    return text("Please wait while setting.  remaining ") + QString::number(seconds) +
           text(" seconds");
}

// Collects one value per log entry, in the order logged. Because the list is as long as the log,
// comparing it with a one-element list also proves that exactly one request was made. An entry
// without the key adds an empty string instead of being skipped, which keeps the positions
// aligned.
QStringList field(const QList<QJsonObject> &log, const char *key)
{
    QStringList out;
    for (const QJsonObject &entry : log) {
        const QJsonValue v = entry.value(QLatin1String(key));
        // toString() gives an empty string for a value that is not a string, so booleans and
        // numbers are converted first: true becomes "1" and a result of 2 becomes "2".
        out << (v.isBool()     ? QString::number(int(v.toBool()))
                : v.isDouble() ? QString::number(v.toInt())
                               : v.toString());
    }
    return out;
}

// Waits until the apply is over: the countdown has stopped and no dialog is pending.
bool waitApplyOver(WindowHarness &h, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // qWait runs the event loop, without which neither the countdown timer nor the network answers
    // would advance. The state is read once more after the loop, so running out of time gives
    // false.
    while (h.window->applyEngine().isCountingDown() && clock.elapsed() < ms)
        QTest::qWait(10);
    return !h.window->applyEngine().isCountingDown();
}

} // namespace

// The apply from the main window: address checks, credentials, the settings request through
// the recorder's own client, the countdown and the search that follows, against simulated
// recorders.
class TestSetupNvrApply : public QObject {
    Q_OBJECT

private:
    // Opens the window on the recorders and selects the first row.
    bool openAndSelect(WindowHarness &h, const QList<QJsonObject> &list,
                       const QStringList &simArgs = {})
    {
        // The first search has to finish before a row can be selected. A false from here ends the
        // calling test in its QVERIFY, before it clicks on a window that has no recorder selected.
        if (!h.open(recorders(list), simArgs) || !h.waitIdle())
            return false;
        h.select(0);
        return h.window->getSelcetedNvr().has_value();
    }

private slots:
    // Runs before the first harness is opened, so the requirement is met before a simulator or a
    // search uses the network.
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void invalidAddress_data()
    {
        // The index counts through all twelve fields in order: 0 to 3 are the IP address, 4 to 7
        // the netmask and 8 to 11 the gateway. Index 9 is therefore the second byte of the
        // gateway.
        QTest::addColumn<int>("fieldIndex");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("key");
        QTest::newRow("IP last byte 255") << 3 << "255"
                                          << "Invalid IP Address";
        QTest::newRow("IP first byte 0") << 0 << "0"
                                         << "Invalid IP Address";
        QTest::newRow("empty netmask field") << 4 << ""
                                             << "SetupNet Invalid Netmask";
        QTest::newRow("gateway byte 255") << 9 << "255"
                                          << "SetupNet Invalid Gateway";
    }
    void invalidAddress()
    {
        QFETCH(int, fieldIndex);
        QFETCH(QString, value);
        QFETCH(QString, key);
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby(QStringLiteral("1"))}));
        QLineEdit *edit = h.window
                              ->findChildren<QLineEdit *>(
                                  QRegularExpression(QStringLiteral("^ed(IP|Mask|Gateway)\\d$")))
                              .value(0);
        QVERIFY(edit);
        const QList<QLineEdit *> fields = h.addressFields();
        // One field is spoilt while the other eleven keep the values of the selected recorder, so
        // the message must come from that field.
        fields[fieldIndex]->setText(value);
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QCOMPARE(h.widget<QLabel>("lbIpNote")->text(), text(key.toLatin1().constData()));
        QCOMPARE(h.widget("lbIpNote")->palette().color(QPalette::WindowText), QColor(Qt::red));
        // The refusal happens within the click itself: buttons, message and countdown are checked
        // before the event loop runs again.
        QVERIFY(h.buttonsOn());
        QVERIFY(!h.window->applyEngine().isCountingDown());
        // A request sent in spite of the refusal would need time to reach the log. Without this
        // wait the zero below would prove little.
        QTest::qWait(100);
        QCOMPARE(requestLog(h.sim, 163).size(), 0);
        // editing any address field clears the message
        QTest::keyClicks(h.widget<QLineEdit>("edGateway4"), QStringLiteral("1"));
        QCOMPARE(h.widget<QLabel>("lbIpNote")->text(), QString());
    }

    // The recorder already uses DHCP and the panel still says so, hence there is nothing to
    // change: the click starts no countdown, sends no check and opens no dialog.
    void dhcpForARecorderOnDhcpDoesNothing()
    {
        WindowHarness h;
        QVERIFY(
            openAndSelect(h, {recorder(QStringLiteral("Lobby"), kMac, QStringLiteral("10.77.0.50"),
                                       {{QStringLiteral("dhcp"), 1}})}));
        // Index 0 is the DHCP choice. This confirms that selecting the recorder set the box from
        // its reply, which the rest of the test depends on.
        QCOMPARE(h.widget<QComboBox>("cbSelectDHCP")->currentIndex(), 0);
        h.widget<QLabel>("lbIpNote")->setText(QStringLiteral("stale"));
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QVERIFY(h.buttonsOn());
        QVERIFY(!h.window->applyEngine().isCountingDown());
        QCOMPARE(h.widget<QLabel>("lbWarning")->text(), QString());
        QTest::qWait(300);
        QCOMPARE(requestLog(h.sim, 163).size(), 0);
        QCOMPARE(h.presenter.shown.size(), 0);
    }

    // Refresh empties the twelve fields and the countdown line, keeps the address message,
    // and searches with a fresh budget.
    void refreshKeepsTheAddressMessage()
    {
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby(QStringLiteral("1"))}));
        // A first byte of 0 is refused, which leaves the message standing that Refresh must not
        // clear.
        h.widget<QLineEdit>("edIP1")->setText(QStringLiteral("0"));
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QCOMPARE(h.widget<QLabel>("lbIpNote")->text(), text("Invalid IP Address"));
        QTest::mouseClick(h.widget("lbFresh"), Qt::LeftButton);
        // The search starts within the click, so the retry budget is read while still untouched,
        // and the fields are seen empty before any reply can bring the row back.
        QVERIFY(h.window->isSearching());
        QCOMPARE(h.window->search_retry(), 5);
        QCOMPARE(h.fieldTexts(0, 12), QStringList(12, QString()));
        QCOMPARE(h.widget<QLabel>("lbIpNote")->text(), text("Invalid IP Address"));
        QVERIFY(h.waitIdle());
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
    }

    // For the fixed rows newIp is typed into the panel. For the DHCP row it is not typed: it is
    // the address at which the simulated recorder turns up after the change.
    void defaultCredentialsAccepted_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("byEnter");
        QTest::addColumn<bool>("toDhcp");
        QTest::addColumn<QString>("newIp");
        QTest::newRow("version 1, fixed, Apply button") << "1" << false << false << "10.77.0.60";
        QTest::newRow("version 1.5, fixed, Enter") << "1.5" << true << false << "10.77.0.61";
        QTest::newRow("version 1.5, to DHCP") << "1.5" << false << true << "10.77.0.210";
    }
    void defaultCredentialsAccepted()
    {
        QFETCH(QString, version);
        QFETCH(bool, byEnter);
        QFETCH(bool, toDhcp);
        QFETCH(QString, newIp);
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby(version)}));
        if (toDhcp) {
            // Setting the index from code does not emit the combo box's activated signal, so
            // selectDHCP() is called here directly. The address fields are then disabled, as they
            // no longer decide anything.
            h.widget<QComboBox>("cbSelectDHCP")->setCurrentIndex(0);
            h.window->selectDHCP();
            QVERIFY(h.fieldsDisabled());
        } else {
            h.widget<QLineEdit>("edIP4")->setText(newIp.section(u'.', 3));
        }
        // Made after the window's first search has ended and before the apply starts, so each pass
        // it counts belongs to the apply.
        QSignalSpy searches(&h.window->searchEngine(), &scoutrel::SearchFlow::passStarted);
        if (byEnter) {
            h.widget<QLineEdit>("edIP4")->setFocus();
            QTest::keyClick(h.widget<QLineEdit>("edIP4"), Qt::Key_Return);
        } else {
            QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        }
        // Checked straight after the click or key press: the window must lock before the first
        // answer arrives, or a second apply could be started. Exit stays usable throughout.
        QVERIFY(h.buttonsOff());
        QVERIFY(h.fieldsDisabled());
        QVERIFY(h.widget("lbExit")->isEnabled());

        // the first tick shows 39, in red
        QTRY_VERIFY_WITH_TIMEOUT(!h.window->countdownLines.isEmpty(), 2000);
        // The count starts at 40 and is lowered before it is shown, so 40 itself does not appear.
        QCOMPARE(h.window->countdownLines.first(), countdownLine(39));
        QCOMPARE(h.widget("lbWarning")->palette().color(QPalette::WindowText), QColor(Qt::red));

        // after the 40th tick the line is empty and a search runs
        QTRY_VERIFY_WITH_TIMEOUT(searches.count() >= 1, 6000);
        QCOMPARE(h.widget<QLabel>("lbWarning")->text(), QString());
        QStringList everyTick;
        // The expected list has 40 lines, from 39 down to 0. Comparing whole lists shows that no
        // tick was skipped, repeated or shown out of order.
        for (int left = 39; left >= 0; --left)
            everyTick << countdownLine(left);
        QCOMPARE(h.window->countdownLines, everyTick);
        QVERIFY(h.waitIdle());
        QCOMPARE(h.presenter.shown.size(), 0);

        // One accepted check is expected, in the form that matches the recorder's version, with
        // the name "admin" and a password the simulator found right.
        const QList<QJsonObject> checks = requestLog(h.sim, 163);
        QCOMPARE(field(checks, "form"), QStringList{version});
        QCOMPARE(field(checks, "user"), QStringList{QStringLiteral("admin")});
        QCOMPARE(field(checks, "passwordOk"), QStringList{QStringLiteral("1")});
        const QList<QJsonObject> sent = requestLog(h.sim, 162);
        QCOMPARE(field(sent, "form"), QStringList{version});
        QCOMPARE(field(sent, "user"), QStringList{QStringLiteral("admin")});
        QCOMPARE(field(sent, "passwordOk"), QStringList{QStringLiteral("1")});
        // sent[0] exists here: the comparisons above return from the test when the log is empty.
        const QJsonObject settings = sent[0].value(QStringLiteral("settings")).toObject();
        QCOMPARE(settings.value(QStringLiteral("dhcp")).toInt(), toDhcp ? 1 : 0);
        // With DHCP the recorder gets its address elsewhere, so the address values are compared
        // for the fixed rows alone. The netmask and gateway were not edited and must arrive as the
        // recorder had reported them.
        if (!toDhcp) {
            QCOMPARE(settings.value(QStringLiteral("ip")).toString(), newIp);
            QCOMPARE(settings.value(QStringLiteral("netmask")).toString(),
                     QStringLiteral("255.255.255.0"));
            QCOMPARE(settings.value(QStringLiteral("gateway")).toString(),
                     QStringLiteral("10.77.0.1"));
        }
        // The name travels with the address settings, so an apply that left it out could rename
        // the recorder.
        QCOMPARE(settings.value(QStringLiteral("name")).toString(), QStringLiteral("Lobby"));

        // the search after the countdown finds the recorder at its new address
        QCOMPARE(h.window->numberOfRowsInTableView(), 1);
        // Column 1 holds the address. The change is thus confirmed by the recorder's own reply to
        // the new search, not by what was typed.
        QCOMPARE(h.cell(0, 1), newIp);
        QVERIFY(h.buttonsOn());
    }

    // Refused defaults, then the dialog; the checks always name "admin", the settings request
    // carries the dialog's user name.
    // A recorder that answers the credential check only at the sixth try, after the countdown
    // would have run out: the countdown holds until the settings are sent, and the search that
    // follows finds the recorder at its new address.
    void slowCheckStillSendsTheSettings()
    {
        WindowHarness h;
        scoutrel::Timing timing = fastTiming();
        timing.receiveTimeoutMs = 450; // six checks take 2.7 s, past the 2.4 s countdown
        timing.sendTimeoutMs = 450;
        QJsonObject slow = lobby(QStringLiteral("1"));
        // The first five checks go unanswered and the sixth is answered. Six receive windows of
        // 450 ms make the 2.7 s that outlast the countdown.
        slow.insert(QStringLiteral("fault"), QStringLiteral("silent:5"));
        // Opened without openAndSelect, which has no parameter for the timing.
        QVERIFY(h.open(recorders({slow}), {}, timing));
        QVERIFY(h.waitIdle());
        h.select(0);
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("66"));
        QSignalSpy searches(&h.window->searchEngine(), &scoutrel::SearchFlow::passStarted);
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        // The limit leaves room for the checks, the held countdown and the settings request before
        // the search starts.
        QTRY_VERIFY_WITH_TIMEOUT(searches.count() >= 1, 12000);
        QVERIFY(h.waitIdle());
        // Six entries show that the five silent tries really took place. With fewer, the countdown
        // would not have been outrun and the test would prove nothing about holding it.
        QCOMPARE(requestLog(h.sim, 163).size(), 6);
        QCOMPARE(field(requestLog(h.sim, 162), "result"), QStringList{QStringLiteral("0")});
        QCOMPARE(h.cell(0, 1), QStringLiteral("10.77.0.66"));
        QCOMPARE(h.presenter.shown.size(), 0);
    }

    // The wait names the recorder and fills a bar; the search after it selects the recorder
    // again and says where it is now, or that it did not answer.
    void waitShowsProgressAndWhereTheRecorderIsNow_data()
    {
        // The first two flags choose the outcome: found at the new address, found at the old one,
        // or not found. The third repeats the successful case with the layout mirrored.
        QTest::addColumn<bool>("answersAfterwards");
        QTest::addColumn<bool>("takesTheSettings");
        QTest::addColumn<bool>("rightToLeft"); // the window mirrored, as for Arabic
        QTest::newRow("found again") << true << true << false;
        QTest::newRow("found again, right to left") << true << true << true;
        QTest::newRow("gone") << false << true << false;
        QTest::newRow("accepted, but still at the old address") << true << false << false;
    }
    void waitShowsProgressAndWhereTheRecorderIsNow()
    {
        QFETCH(bool, answersAfterwards);
        QFETCH(bool, takesTheSettings);
        QFETCH(bool, rightToLeft);
        WindowHarness h;
        // A recorder that takes its new settings only long after it accepted them.
        const QStringList slowApply{QStringLiteral("--apply-delay-ms"), QStringLiteral("60000")};
        // Attic is listed first so that Lobby is not the row a plain "select the first" would
        // pick. The delay of 60 s is far longer than this test waits, so with it Lobby keeps
        // answering at its old address.
        QVERIFY(
            openAndSelect(h,
                          {recorder(QStringLiteral("Attic"), QStringLiteral("00:11:22:33:44:01"),
                                    QStringLiteral("10.77.0.40")),
                           lobby(QStringLiteral("1"))},
                          takesTheSettings ? QStringList() : slowApply));
        // The texts stay English; only the direction changes.
        const auto direction =
            qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
        // The direction belongs to the whole application, not to this window. The guard is in
        // place before the change and also restores it when a failed check returns early, so later
        // tests are not mirrored.
        if (rightToLeft)
            QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        h.select(1);
        // Proves that row 1 is Lobby at .50 and not Attic at .40 before its address is changed.
        QCOMPARE(h.widget<QLineEdit>("edIP4")->text(), QStringLiteral("50"));
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("62"));
        QList<int> bar;
        QProgressBar *progress = h.widget<QProgressBar>("pbApply");
        QLabel *applying = h.widget<QLabel>("lbApplying");
        QLabel *result = h.widget<QLabel>("lbApplyResult");
        // Connected before the click, so the list holds each value the bar takes during the wait.
        QObject::connect(progress, &QProgressBar::valueChanged, [&](int v) { bar << v; });
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QVERIFY(progress->isVisible());
        QCOMPARE(applying->text(),
                 QStringLiteral("Changing Lobby (10.77.0.50) to the fixed address 10.77.0.62"));
        if (!answersAfterwards) {
            // The simulator is stopped after the settings request has been logged. Stopped sooner,
            // the credential check would fail and the apply would end before reaching the case
            // meant here.
            QTRY_COMPARE_WITH_TIMEOUT(requestLog(h.sim, 162).size(), 1, 5000);
            h.sim.stop();
        }
        QVERIFY(waitApplyOver(h, 8000));
        QVERIFY(!progress->isVisible());
        QCOMPARE(applying->text(), QString());
        // valueChanged is emitted when the value differs from the last one, so at least 39 entries
        // mean the bar moved in single ticks, not in jumps. The bar fills while the countdown
        // falls: it must end at 40 and, being sorted, has never moved back.
        QVERIFY(bar.size() >= 39);
        QCOMPARE(bar.last(), 40);
        QVERIFY(std::is_sorted(bar.begin(), bar.end()));
        QVERIFY(h.waitIdle(10000));
        // The three outcomes have different sentences. Still answering at .50 means the request
        // was accepted without taking effect, which must not be reported as a success.
        if (!takesTheSettings) {
            QVERIFY2(result->text().startsWith(
                         QLatin1String("Lobby still answers at 10.77.0.50 with its old settings")),
                     qPrintable(result->text()));
        } else if (answersAfterwards) {
            QCOMPARE(result->text(), QStringLiteral("Lobby is now at 10.77.0.62."));
            // The search has rebuilt the list, so this selection was made again by the window. The
            // last byte of 62 shows that it picked Lobby at its new address.
            const std::optional<TKelvaroReply> selected = h.window->getSelcetedNvr();
            QVERIFY(selected);
            QCOMPARE(selected->ip[3], quint8(62));
            // The line is about that recorder: selecting another one clears it.
            h.select((h.window->selrow() + 1) % h.window->numberOfRowsInTableView());
            // With two rows the modulo turns row 1 into 0 and row 0 into 1, so another recorder is
            // selected wherever Lobby was listed.
            QCOMPARE(result->text(), QString());
        } else {
            QVERIFY2(result->text().contains(QLatin1String("Lobby did not answer")),
                     qPrintable(result->text()));
            // No recorder is listed, so the panel shows none rather than the one just changed.
            QCOMPARE(h.fieldTexts(0), (QStringList{QString(), QString(), QString(), QString()}));
        }
    }

    void unansweredSettings_searchSaysWhereTheRecorderIs_data()
    {
        // The fault decides what happens to the answer, and the apply delay whether the recorder
        // changes its address during the test. In both "lost" rows the window sees the same
        // silence; the search afterwards tells them apart.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QStringList>("simArgs");
        QTest::addColumn<bool>("answersAfterwards");
        QTest::addColumn<QString>("result");
        QTest::newRow("answer lost, settings taken")
            << QStringLiteral("settings-lost") << QStringList{} << true
            << QStringLiteral("Lobby did not answer the new settings, but took them: it is now at "
                              "10.77.0.63.");
        QTest::newRow("answer cut short, not taken")
            << QStringLiteral("settings-cut")
            << QStringList{QStringLiteral("--apply-delay-ms"), QStringLiteral("60000")} << true
            << QStringLiteral("Lobby did not answer the new settings and still answers at "
                              "10.77.0.50 with its old ones.");
        QTest::newRow("answer lost, gone")
            << QStringLiteral("settings-lost") << QStringList{} << false
            << QStringLiteral("Lobby did not answer the new "
                              "settings, nor the search after them.");
    }
    // The recorder may have taken settings whose answer never came: the window says so, lets
    // the countdown run on instead of calling it a network failure, and the search after it
    // says where the recorder is.
    void unansweredSettings_searchSaysWhereTheRecorderIs()
    {
        QFETCH(QString, fault);
        QFETCH(QStringList, simArgs);
        QFETCH(bool, answersAfterwards);
        QFETCH(QString, result);
        WindowHarness h;
        QJsonObject record = lobby(QStringLiteral("1"));
        record.insert(QStringLiteral("fault"), fault);
        QVERIFY(openAndSelect(h, {record}, simArgs));
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("63"));
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        // The warning is awaited first, because the checks below are about the state it leaves:
        // the countdown still running and the panel still locked.
        QTRY_VERIFY_WITH_TIMEOUT(h.presenter.count(QStringLiteral("warning")) == 1, 8000);
        QCOMPARE(h.presenter.shown[0].message, text("Settings unanswered"));
        QVERIFY(h.window->applyEngine().isCountingDown());
        QVERIFY(h.fieldsDisabled());
        // Stopping after the warning lets the settings request reach the recorder first, so the
        // only thing missing later is its reply to the search.
        if (!answersAfterwards)
            h.sim.stop();
        QVERIFY(waitApplyOver(h, 8000));
        QVERIFY(h.waitIdle(10000));
        QVERIFY2(h.widget<QLabel>("lbApplyResult")->text().startsWith(result),
                 qPrintable(h.widget<QLabel>("lbApplyResult")->text()));
        // The first warning is about the unanswered settings. When the recorder is gone, the
        // search adds a second one because it found no device at all.
        QCOMPARE(h.presenter.count(QStringLiteral("warning")), answersAfterwards ? 1 : 2);
        if (!answersAfterwards)
            QVERIFY(h.presenter.shown[1].message.startsWith(text("No device found")));
        // The request is not repeated when its answer is missing: the recorder may have taken the
        // settings, and the search finds that out instead.
        QCOMPARE(requestLog(h.sim, 162).size(), 1);
    }

    void refusedThenDialog_data()
    {
        // In the last row the password is right and the name is not. The check still succeeds, as
        // it names "admin", while the settings request carries "operator" and is refused.
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("typedUser");
        QTest::addColumn<bool>("settingsAccepted");
        QTest::newRow("version 1, right account") << "1"
                                                  << "admin" << true;
        QTest::newRow("version 1.5, right account") << "1.5"
                                                    << "admin" << true;
        QTest::newRow("version 1, other user name") << "1"
                                                    << "operator" << false;
    }
    void refusedThenDialog()
    {
        QFETCH(QString, version);
        QFETCH(QString, typedUser);
        QFETCH(bool, settingsAccepted);
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby(version, QStringLiteral("1234"))}));
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("70"));
        // The two counters start with different values, so the comparison at the end fails if the
        // dialog's callback never ran.
        int counterAtOpen = -1, counterBeforeOk = -2;
        QString lineAtOpen, lineBeforeOk;
        // The callback runs with the dialog open. It reads the counter and the line, lets the
        // event loop run for 400 ms and reads them again; a countdown that went on would give a
        // lower second value.
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(typedUser, QStringLiteral("1234"), [&] {
                counterAtOpen = h.window->applyEngine().timerCounter();
                lineAtOpen = h.widget<QLabel>("lbWarning")->text();
                QTest::qWait(400); // the user takes a while to type
                counterBeforeOk = h.window->applyEngine().timerCounter();
                lineBeforeOk = h.widget<QLabel>("lbWarning")->text();
            }));
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        // Accepted settings lead to the search and to the new address in the list. Refused ones
        // end the apply with a warning and no countdown line.
        if (settingsAccepted) {
            QSignalSpy searches(&h.window->searchEngine(), &scoutrel::SearchFlow::passStarted);
            QTRY_VERIFY_WITH_TIMEOUT(searches.count() >= 1, 8000);
            QVERIFY(h.waitIdle());
            QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("confirmPassword")});
            QCOMPARE(h.cell(0, 1), QStringLiteral("10.77.0.70"));
        } else {
            QVERIFY(waitApplyOver(h, 8000));
            QCOMPARE(h.presenter.kinds(),
                     (QStringList{QStringLiteral("confirmPassword"), QStringLiteral("warning")}));
            // the settings were refused, not the password, which the check accepted
            QCOMPARE(h.presenter.shown[1].message, text("Settings refused"));
            QVERIFY(h.buttonsOn());
            QCOMPARE(h.widget<QLabel>("lbWarning")->text(), QString());
        }
        // the countdown stood still while the dialog was open
        QCOMPARE(counterBeforeOk, counterAtOpen);
        QCOMPARE(lineBeforeOk, lineAtOpen);

        const QList<QJsonObject> checks = requestLog(h.sim, 163);
        // Result 2 is a refusal and 0 an acceptance: the first entry is the check with the default
        // credentials, the second the one with the password from the dialog.
        QCOMPARE(field(checks, "result"), (QStringList{QStringLiteral("2"), QStringLiteral("0")}));
        QCOMPARE(field(checks, "form"), (QStringList{version, version}));
        // the accepted check names "admin" whatever the dialog's user name (a refused
        // version 1.5 check cannot be read by the recorder, so its user name is not known)
        QCOMPARE(field(checks.mid(1), "user"), QStringList{QStringLiteral("admin")});
        const QList<QJsonObject> sent = requestLog(h.sim, 162);
        // One settings request is sent in either case, and its result decides between the two
        // endings above.
        QCOMPARE(field(sent, "user"), QStringList{typedUser});
        QCOMPARE(field(sent, "result"),
                 QStringList{settingsAccepted ? QStringLiteral("0") : QStringLiteral("2")});
    }

    // Each credential check waits its receive window: the panel names the recorder whose
    // password is checked until the answer comes. The dialog that follows offers the user
    // name of the protocol settings, the one the settings request then carries.
    void checkIsShownAndDialogOffersTheUserName()
    {
        // The recorder's password is "1234", so the default check is refused and the dialog is
        // certain to open.
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby(QStringLiteral("1"), QStringLiteral("1234"))}));
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("74"));
        QLabel *note = h.widget<QLabel>("lbApplyResult");
        QString offered, noteAtDialog;
        // This answer fills in the password and leaves the user name untouched, so the name found
        // later in the settings request is the one the dialog offered. Clicking OK closes the
        // dialog, and its result is handed back as the presenter's.
        h.presenter.answers.push_back([&](QDialog *dialog) {
            offered = dialog->findChild<QLineEdit *>(QStringLiteral("edUserName"))->text();
            noteAtDialog = note->text();
            dialog->findChild<QLineEdit *>(QStringLiteral("edPassword"))
                ->setText(QStringLiteral("1234"));
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("lbOK")),
                              Qt::LeftButton);
            return dialog->result();
        });
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        const QString checking = text("Checking password").arg(QStringLiteral("Lobby"));
        // Read directly after the click, while the default check is still waiting for its answer.
        // Once the event loop runs, the text may already be gone.
        QCOMPARE(note->text(), checking);
        QVERIFY(h.window->announced.contains(note));
        QTRY_COMPARE_WITH_TIMEOUT(h.presenter.count(QStringLiteral("confirmPassword")), 1, 5000);
        QCOMPARE(noteAtDialog, QString()); // the default check has ended
        QCOMPARE(offered, scoutrel::ProtocolSettings::shared().defaultUserName());
        QTRY_VERIFY_WITH_TIMEOUT(requestLog(h.sim, 162).size() == 1, 5000);
        // Ties the ends together: the name read from the dialog is the name the recorder received,
        // and it was accepted.
        QCOMPARE(field(requestLog(h.sim, 162), "user"), QStringList{offered});
        QCOMPARE(field(requestLog(h.sim, 162), "result"), QStringList{QStringLiteral("0")});
        QVERIFY(note->text() != checking);
        // Lets the countdown finish before the harness is destroyed at the end of the test.
        QVERIFY(waitApplyOver(h, 8000));
    }

    // The real presenter: modal runs with their own event loops, opened from inside the
    // clients' completions, and a re-check started from inside the dialog.
    void realModalRuns()
    {
        WindowHarness h;
        QVERIFY(h.open(recorders({lobby(QStringLiteral("1.5"), QStringLiteral("1234"))}), {},
                       fastTiming(), true));
        QVERIFY(h.waitIdle());
        h.select(0);
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("75"));
        // Created before the click, because a modal dialog runs its own event loop and the test's
        // next lines wait until it closes. Whatever fills in the dialog must therefore act from
        // inside that loop.
        DesktopUser user(QStringLiteral("admin"), QStringLiteral("1234"));
        QSignalSpy searches(&h.window->searchEngine(), &scoutrel::SearchFlow::passStarted);
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(searches.count() >= 1, 8000);
        QVERIFY(h.waitIdle());
        // The right password is given the first time, so one dialog is seen and no second one asks
        // again.
        QCOMPARE(user.seen, QStringList{QStringLiteral("confirmPassword")});
        QCOMPARE(h.cell(0, 1), QStringLiteral("10.77.0.75"));
        QCOMPARE(field(requestLog(h.sim, 162), "result"), QStringList{QStringLiteral("0")});
    }

    void threeWrongPasswords()
    {
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby(QStringLiteral("1.5"), QStringLiteral("1234"))}));
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("71"));
        QList<int> counters;
        // Records the countdown as it stands when each dialog is answered, giving one value per
        // dialog in the order they open.
        const auto note = [&] { counters << h.window->applyEngine().timerCounter(); };
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), QStringLiteral("x1"), note));
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), QStringLiteral("x2"), note));
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("admin"), QStringLiteral("x3"), note));
        // The fourth dialog is cancelled. Three wrong passwords do not end the apply by
        // themselves: the window asks again until the user gives up.
        h.presenter.answers.push_back([&](QDialog *dialog) {
            note();
            return ScriptedModalPresenter::cancel()(dialog);
        });
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QVERIFY(waitApplyOver(h, 8000));
        // The first dialog asks, and each later one follows a refusal. Those carry the message
        // about the wrong combination, so the loop starts at 1.
        QCOMPARE(h.presenter.kinds(), (QStringList{QStringLiteral("confirmPassword"),
                                                   QStringLiteral("ReConfirmPassword"),
                                                   QStringLiteral("ReConfirmPassword"),
                                                   QStringLiteral("ReConfirmPassword")}));
        for (int i = 1; i < 4; ++i)
            QCOMPARE(h.presenter.shown[i].message, text("Invalid Username/Password Combination"));
        // the first dialog comes after the default check used some of the countdown; every
        // refusal after it starts the countdown again
        QVERIFY(counters[0] < 40);
        QCOMPARE(counters.mid(1), (QList<int>{40, 40, 40}));
        // Four refusals: the default credentials, then x1, x2 and x3. The cancelled dialog adds no
        // check, and without an accepted one no settings are sent.
        QCOMPARE(field(requestLog(h.sim, 163), "result"),
                 (QStringList{QStringLiteral("2"), QStringLiteral("2"), QStringLiteral("2"),
                              QStringLiteral("2")}));
        QCOMPARE(requestLog(h.sim, 162).size(), 0);
        QVERIFY(h.buttonsOn());
    }

    // Six checks without an accepting or refusing answer; a result code other than 0 and 2 is
    // shown with its number.
    void checkNeverAnswered_data()
    {
        // Both faults use up all tries. Silence is reported as a network failure, while an answer
        // with an unknown code is reported with that code.
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        QTest::newRow("silent recorder")
            << QStringLiteral("silent") << text("Check network Failed");
        QTest::newRow("result code 7")
            << QStringLiteral("retcode:7") << scoutrel::ApplyFlow::unexpectedResultText(7);
    }

    void checkNeverAnswered()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        WindowHarness h;
        QJsonObject silent = lobby(QStringLiteral("1"));
        silent.insert(QStringLiteral("fault"), fault);
        QVERIFY(openAndSelect(h, {silent}));
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("72"));
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        // The apply addresses the recorder where the search heard it.
        const std::optional<scoutrel::ReplyOrigin> &origin =
            h.window->applyEngine().selectedOrigin();
        QVERIFY(origin);
        // The typed address ends in 72, yet the request still has to go to .50, where the recorder
        // is until it has taken the new settings.
        QCOMPARE(origin->fromAddress, QHostAddress(QStringLiteral("10.77.0.50")));
        QTRY_VERIFY_WITH_TIMEOUT(h.presenter.count(QStringLiteral("warning")) == 1, 8000);
        QCOMPARE(h.presenter.shown[0].message, message);
        // The expected message comes from the same function the window uses, so equality alone
        // would accept any wording. This makes sure the number is really in it.
        if (fault.startsWith(QLatin1String("retcode")))
            QVERIFY2(message.contains(QStringLiteral("result code 7")), qPrintable(message));
        QCOMPARE(h.presenter.shown[0].button, text("Button Close"));
        // The log counts six received checks, so each try reached the recorder and the apply gave
        // up after the last. No settings follow unaccepted credentials.
        QCOMPARE(requestLog(h.sim, 163).size(), 6);
        QCOMPARE(requestLog(h.sim, 162).size(), 0);
        // Giving up must return the window to a usable state: the user can correct something and
        // press Apply again without a new search.
        QVERIFY(h.buttonsOn());
        QVERIFY(h.fieldsEnabled());
        QVERIFY(!h.window->applyEngine().isCountingDown());
        QCOMPARE(h.widget<QLabel>("lbWarning")->text(), QString());
        // and stays that way: no late search, no second alert
        QTest::qWait(600);
        QCOMPARE(h.presenter.shown.size(), 1);
        QVERIFY(!h.window->isSearching());
    }

    void cancelAbandonsTheApply()
    {
        WindowHarness h;
        // The second recorder is there for the end of the test, which needs another row to select.
        QVERIFY(
            openAndSelect(h, {lobby(QStringLiteral("1"), QStringLiteral("1234")),
                              recorder(QStringLiteral("Yard"), QStringLiteral("00:11:22:33:44:66"),
                                       QStringLiteral("10.77.0.90"))}));
        const QString firstIp = h.widget<QLineEdit>("edIP4")->text();
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("73"));
        // Queued before the click, since the dialog opens as soon as the default check is refused.
        h.presenter.answers.push_back(ScriptedModalPresenter::cancel());
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(h.presenter.count(QStringLiteral("confirmPassword")) == 1, 5000);
        QVERIFY(!h.window->applyEngine().isCountingDown());
        QVERIFY(h.buttonsOn());
        QVERIFY(h.fieldsEnabled());
        QCOMPARE(h.widget<QLabel>("lbWarning")->text(), QString());
        QCOMPARE(h.widget<QLabel>("lbIpNote")->text(), QString());
        // Gives a settings request or a second check time to show up. The single check logged is
        // the default one that led to the dialog.
        QTest::qWait(300);
        QCOMPARE(requestLog(h.sim, 162).size(), 0);
        QCOMPARE(requestLog(h.sim, 163).size(), 1);

        // With the apply over, the panel follows the selection again, so that the next Apply
        // sends the settings shown for the recorder it acts on.
        h.select(1);
        QVERIFY(h.widget<QLineEdit>("edIP4")->text() != firstIp);
        QCOMPARE(h.fieldTexts(0), h.cell(1, 1).split(u'.'));
    }

    // While an apply runs, the panel holds the settings being sent. Were it to follow the
    // selection, the values on show would belong to a recorder other than the one being changed.
    void selectionDuringAnApplyKeepsThePanel()
    {
        WindowHarness h;
        QVERIFY(
            openAndSelect(h, {lobby(QStringLiteral("1")),
                              recorder(QStringLiteral("Yard"), QStringLiteral("00:11:22:33:44:66"),
                                       QStringLiteral("10.77.0.90"))}));
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("80"));
        // Taken after the edit, so all twelve fields are compared including the typed 80.
        const QStringList typed = h.fieldTexts(0, 12);
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        // The click has started the apply and its answers are still to come, so this selection
        // falls in the middle of it. The row does change; the panel alone stays as it was.
        h.select(1);
        QCOMPARE(h.window->selrow(), 1);
        QCOMPARE(h.fieldTexts(0, 12), typed);
    }
};

// Supplies main() with the QApplication the widgets need. The moc output is included below because
// the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestSetupNvrApply)
#include "test_setup_nvr_apply.moc"
