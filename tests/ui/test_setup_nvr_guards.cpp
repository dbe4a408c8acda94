/*
 * Opens the real window against a simulated set of recorders, plays one user action on it and
 * checks what followed. Each test builds its own WindowHarness, so nothing carries over from one
 * to the next. Dialogs are answered from lists the test fills before the click, and the presenter
 * records what was shown. Whether something was really sent is read from the simulator's request
 * log, next to the countdown state of the apply engine. Tests that expect silence wait a fixed
 * time first, because a late request would otherwise go unseen.
 */
#include "WindowHarness.h"
#include "config/ProtocolSettings.h"
#include "flow/ApplyFlow.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QProgressBar>
#include <QSignalSpy>

using namespace scoutrel::test;

namespace {

// The password travels as an extra field of the recorder. Left out, it is a null string, but the
// field is still there.
QJsonObject lobby(const QString &password = QString())
{
    return recorder(QStringLiteral("Lobby"), QStringLiteral("00:11:22:33:44:55"),
                    QStringLiteral("10.77.0.50"), {{QStringLiteral("password"), password}});
}

// Differs from the lobby recorder in the last part of both addresses, so a last octet of 50 or 51
// in the panel tells which of the two is shown.
QJsonObject yard()
{
    return recorder(QStringLiteral("Yard"), QStringLiteral("00:11:22:33:44:66"),
                    QStringLiteral("10.77.0.51"));
}

// After a question before an apply: with "go on" the apply runs and checks the credentials,
// with "go back" nothing is sent.
bool applyRanAsAnswered(WindowHarness &h, bool goOn)
{
    // Read before the event loop is given any more time: the countdown must already run, or not
    // run, when the click returns.
    if (h.window->applyEngine().isCountingDown() != goOn)
        return false;
    if (goOn) {
        // The request arrives some time after the click. qWait keeps the event loop turning, so
        // the log is polled every 20 ms and the wait ends at the first entry, or after 3 seconds.
        QElapsedTimer clock;
        clock.start();
        while (requestLog(h.sim, 163).isEmpty() && clock.elapsed() < 3000)
            QTest::qWait(20);
    } else {
        // The absence of a request cannot be polled for, so an apply that started by mistake gets
        // 300 ms to show itself.
        QTest::qWait(300);
    }
    // Exactly one request, not at least one: a second one already in the log fails too.
    return requestLog(h.sim, 163).size() == (goOn ? 1 : 0);
}

// The spaces around the number belong to the two pieces passed to text(), so the pieces must stay
// letter for letter the same.
QString countdownLine(int seconds)
{
    return text("Please wait while setting.  remaining ") + QString::number(seconds) +
           text(" seconds");
}

} // namespace

// What keeps the window from acting on the wrong recorder, or on none, without a word: the
// keys that leave the list, Enter, Apply with no recorder selected or with nothing to change,
// and screens that show the state they are in.
class TestSetupNvrGuards : public QObject {
    Q_OBJECT

private:
    // Returns a bool for the caller to wrap in QVERIFY, since that macro returns without a value
    // and cannot stand in a function that has one. The row is selected only once the window is
    // idle, and the last line makes sure the selection took.
    bool openAndSelect(WindowHarness &h, const QList<QJsonObject> &list, int row = 0)
    {
        if (!h.open(recorders(list)) || !h.waitIdle())
            return false;
        h.select(row);
        return h.window->getSelcetedNvr().has_value();
    }

private slots:
    void initTestCase() { scoutrel::test::requirePrivateNetworkNamespace(); }

    void tabKeysLeaveTheList_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Tab") << int(Qt::Key_Tab) << int(Qt::NoModifier);
        // Qt reports Tab with Shift held as Key_Backtab, so both rows with Shift use that key.
        QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier);
        QTest::newRow("Ctrl+Tab") << int(Qt::Key_Tab) << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Shift+Tab")
            << int(Qt::Key_Backtab) << int(Qt::ControlModifier | Qt::ShiftModifier);
    }
    void tabKeysLeaveTheList()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby(), yard()}));
        // Focus counts only in an active window, and activation may come later from the window
        // system; hence the retrying compare two lines down.
        h.window->activateWindow();
        h.widget("tableView")->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), h.widget("tableView"));
        QTest::keyClick(h.widget("tableView"), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCoreApplication::processEvents();
        QVERIFY(QApplication::focusWidget() != h.widget("tableView"));
        // The keys moved the focus, not the selection.
        QCOMPARE(h.window->selrow(), 0);
        // The panel follows the selection: had it moved on to the second recorder, this octet
        // would read 51.
        QCOMPARE(h.widget<QLineEdit>("edIP4")->text(), QStringLiteral("50"));
    }

    void enterInTheListStartsNothing()
    {
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby()}));
        // even with a change in the panel
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("60"));
        h.widget("tableView")->setFocus();
        QTest::keyClick(h.widget("tableView"), Qt::Key_Return);
        // Key_Return is the main key and Key_Enter the one on the keypad. Qt treats them as
        // different keys, so both are tried.
        QTest::keyClick(h.widget("tableView"), Qt::Key_Enter);
        QTest::qWait(300);
        QVERIFY(!h.window->applyEngine().isCountingDown());
        QVERIFY(requestLog(h.sim, 163).isEmpty());
        QVERIFY(h.buttonsOn());
    }

    void applyOfTheRecordersOwnSettingsAsksFirst_data()
    {
        QTest::addColumn<bool>("goOn");
        QTest::newRow("go back") << false;
        QTest::newRow("send anyway") << true;
    }
    void applyOfTheRecordersOwnSettingsAsksFirst()
    {
        QFETCH(bool, goOn);
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby()}));
        // Set before the click, because the question is asked and answered while the click is
        // being handled.
        h.presenter.questionAnswers = {goOn};
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        // The whole list is compared, so a second dialog of whatever kind would fail here as well.
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("question")});
        QCOMPARE(h.presenter.shown[0].message, text("Same settings"));
        QVERIFY(applyRanAsAnswered(h, goOn));

        // A change in any octet is no question.
        if (!goOn) {
            // Only after "go back" is the window free for another try; in the other case an apply
            // is already under way.
            h.widget<QLineEdit>("edGateway4")->setText(QStringLiteral("254"));
            QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
            // The presenter keeps what it showed earlier, so a list that still holds one question
            // means that the second click asked nothing.
            QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("question")});
            QVERIFY(h.window->applyEngine().isCountingDown());
        }
    }

    void applyThatWouldLoseTheRecorderAsksFirst_data()
    {
        QTest::addColumn<QStringList>("address"); // ip, netmask, gateway
        QTest::addColumn<QString>("says");
        QTest::addColumn<bool>("goOn");
        QTest::newRow("another recorder's address, go back")
            << QStringList{QStringLiteral("10.77.0.51"), QStringLiteral("255.255.255.0"),
                           QStringLiteral("10.77.0.1")}
            << QStringLiteral("Yard already uses the address 10.77.0.51") << false;
        QTest::newRow("off this computer's networks, send anyway")
            << QStringList{QStringLiteral("192.168.7.20"), QStringLiteral("255.255.255.0"),
                           QStringLiteral("192.168.7.1")}
            << QStringLiteral("outside every network of this computer") << true;
    }
    void applyThatWouldLoseTheRecorderAsksFirst()
    {
        QFETCH(QStringList, address);
        QFETCH(QString, says);
        QFETCH(bool, goOn);
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby(), yard()}));
        const QList<QLineEdit *> fields = h.addressFields();
        // The twelve fields lie in one flat list, four to a row. For row 1 and i 3 the index is 7,
        // the last octet of the netmask, which gets "0" from 255.255.255.0.
        for (int row = 0; row < 3; ++row)
            for (int i = 0; i < 4; ++i)
                fields[row * 4 + i]->setText(address[row].section(u'.', i, i));
        h.presenter.questionAnswers = {goOn};
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("question")});
        QVERIFY2(h.presenter.shown[0].message.contains(says),
                 qPrintable(h.presenter.shown[0].message));
        QVERIFY(applyRanAsAnswered(h, goOn));
    }

    void applyWithNoRecorderSelectedSaysWhy()
    {
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby(), yard()}));
        QCOMPARE(h.widget<QLineEdit>("edIP4")->text(), QStringLiteral("50"));
        // A click on the blank part of the list below the rows.
        QWidget *viewport = h.widget<QTableView>("tableView")->viewport();
        // Three pixels above the bottom edge. This relies on two rows being too few to fill the
        // list; on a row, the click would select it instead.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(5, viewport->height() - 3));
        QCoreApplication::processEvents();
        QVERIFY(!h.window->getSelcetedNvr());
        // The panel shows no recorder rather than the one that was selected.
        QCOMPARE(h.fieldTexts(0), (QStringList{QString(), QString(), QString(), QString()}));
        // The click still reaches the window with nothing selected, and has to end in a note
        // instead of a request.
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QCOMPARE(h.widget<QLabel>("lbIpNote")->text(), text("Select a recorder"));
        QTest::qWait(200);
        QVERIFY(requestLog(h.sim, 163).isEmpty());
        QVERIFY(!h.window->applyEngine().isCountingDown());
        // Choosing a recorder fills the panel again and clears the note.
        h.select(1);
        QCOMPARE(h.widget<QLineEdit>("edIP4")->text(), QStringLiteral("51"));
    }

    void secondDialogOpensOverAFreshCountdownNamingTheRecorder()
    {
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby(QStringLiteral("1234"))}));
        // Differs from the recorder's own 50, so the question about unchanged settings does not
        // come before the password dialog.
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("61"));
        QStringList linesAtOpen, titles, userNames;
        // Everything is copied while the dialog is up: the countdown line keeps changing
        // afterwards, and the title and user name belong to the dialog.
        h.presenter.whenShown = [&](const Shown &shown) {
            linesAtOpen << h.widget<QLabel>("lbWarning")->text();
            titles << shown.dialog->findChild<QLabel *>(QStringLiteral("lbTitle"))->text();
            userNames << shown.dialog->findChild<QLineEdit *>(QStringLiteral("edUserName"))->text();
        };
        // Used in order. The recorder's password is 1234, so "wrong" is refused and brings up the
        // second dialog; cancelling that one ends the exchange.
        h.presenter.answers.push_back(
            ScriptedModalPresenter::ok(QStringLiteral("installer"), QStringLiteral("wrong")));
        h.presenter.answers.push_back(ScriptedModalPresenter::cancel());
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(h.presenter.count(QStringLiteral("ReConfirmPassword")), 1, 8000);
        // Must come before the index below, which would be out of range had only one dialog
        // opened.
        QCOMPARE(linesAtOpen.size(), 2);
        // The refusal started the countdown again, and the dialog shows it so.
        QCOMPARE(linesAtOpen[1], countdownLine(40));
        // Both dialogs say which recorder asks; the first offers the protocol settings' user
        // name, the second keeps the user name typed.
        for (const QString &title : titles)
            QVERIFY2(title.contains(QLatin1String("Lobby at 10.77.0.50 (00:11:22:33:44:55)")),
                     qPrintable(title));
        QCOMPARE(userNames, (QStringList{scoutrel::ProtocolSettings::shared().defaultUserName(),
                                         QStringLiteral("installer")}));
    }

    void everyControlHasANameAndNotesAreSaid()
    {
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby()}));
        QList<QWidget *> controls;
        for (const char *name : {"tableView", "cbSelectDHCP", "lbFresh", "lbConfiguration",
                                 "lbAbout", "lbApply", "lbExit", "edIP1", "edMask2", "edGateway4",
                                 "pbApply", "lbIpNote", "lbWarning", "lbApplyResult"})
            controls << h.widget(name);
        for (QWidget *control : controls) {
            QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(control);
            QVERIFY2(accessible, qPrintable(control->objectName()));
            QVERIFY2(!accessible->text(QAccessible::Name).trimmed().isEmpty(),
                     qPrintable(control->objectName()));
        }
        // Drops what opening and selecting announced, so the exact compare below sees only what
        // the click caused.
        h.window->announced.clear();
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("255"));
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton); // a red note
        QLabel *note = h.widget<QLabel>("lbIpNote");
        // With 255 as the last octet the click ends in the note. The list must hold that label
        // once and nothing else.
        QCOMPARE(h.window->announced, QList<QWidget *>{note});
        // A screen reader gets the description, so it has to carry the same words as the visible
        // note.
        QCOMPARE(note->accessibleDescription(), note->text());
        h.widget<QLineEdit>("edIP4")->setText(QStringLiteral("63"));
        QTest::mouseClick(h.widget("lbApply"), Qt::LeftButton); // the countdown
        // Looks for the label instead of comparing the list, which still holds the note from the
        // first click.
        QTRY_VERIFY_WITH_TIMEOUT(h.window->announced.contains(h.widget("lbWarning")), 3000);
    }

    // A field that has the focus ends its editing as the window goes, and says so: that must
    // not reach the window's operations once the window is no longer one (the sanitizer
    // build stops on it).
    void closingWithTheFocusInAnAddressField()
    {
        WindowHarness h;
        QVERIFY(openAndSelect(h, {lobby()}));
        h.window->activateWindow();
        QLineEdit *field = h.widget<QLineEdit>("edGateway4");
        field->setFocus();
        // Without this the test could pass over the case it is about: a field that never had the
        // focus has no editing to end.
        QTRY_COMPARE(QApplication::focusWidget(), field);
        QSignalSpy ended(field, &QLineEdit::editingFinished);
        // Destroys the window while the harness lives on. The spy keeps its own record of
        // emissions, so it can be read after the field is gone.
        h.window.reset();
        QCOMPARE(ended.count(), 1);
    }

    void noDeviceFoundComesAfterTheBusyPanel()
    {
        WindowHarness h;
        // Starts as true, so the last check can pass only if the callback ran and found the panel
        // hidden.
        bool busyAtAlert = true;
        h.presenter.whenShown = [&](const Shown &) {
            busyAtAlert = h.widget("contentBox")->isVisible();
        };
        QVERIFY(h.open(recorders({})));
        // The alert comes only when the search has ended without an answer, hence the long limit.
        QTRY_VERIFY_WITH_TIMEOUT(h.presenter.count(QStringLiteral("warning")) == 1, 15000);
        QVERIFY(h.presenter.shown[0].message.startsWith(text("No device found")));
        QVERIFY(!busyAtAlert);
    }
};

QTEST_MAIN(TestSetupNvrGuards)
#include "test_setup_nvr_guards.moc"
