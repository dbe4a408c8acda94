/*
 * Runs both credential dialogs modally under simulated typing and clicks, and checks their texts,
 * what they hand over and how the run ends. A test builds a dialog through makeDialog, attaches a
 * recording delegate and client, and passes its input to runWith, which plays it once the modal
 * loop is running. The recorders write into one shared list, events, so a single comparison covers
 * which calls came, how often and in what order. That list has to be emptied before each run, and
 * the marked texts have to be loaded before the first dialog is built.
 */
#include "MarkedTexts.h"
#include "config/ProtocolSettings.h"
#include "flow/ConfigClient.h"
#include "ui/ConfirmPasswordDelegate.h"
#include "ui/ModalPresenter.h"
#include "ui/ReConfirmPassword.h"
#include "ui/confirmPassword.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Everything the dialog tells the outside world, in order.
QStringList events;

// Stands in for the receiver of the user's answer and writes the calls it gets into events.
class RecordingDelegate : public ConfirmPasswordDelegate {
public:
    // Not owned. It serves only to tell whether the dialog is still on screen when the answer
    // arrives; left null, an answer is logged as coming after the run.
    QDialog *dialog = nullptr;
    void passInformation(const QString &userName, const QString &password) override
    {
        // With admin and 1234 this logs "pass(admin,1234)" while the dialog is visible and
        // "pass(admin,1234) after run" otherwise, so a late hand-over fails the plain comparison.
        // All three values go into one arg call, so a percent sign in a password is not taken for
        // a place marker.
        events << QStringLiteral("pass(%1,%2)%3")
                      .arg(userName, password,
                           dialog && dialog->isVisible() ? QString()
                                                         : QStringLiteral(" after run"));
    }
    void onCancelClicked() override { events << QStringLiteral("cancel"); }
};

// Gives the dialogs a client that touches no network. Opening and closing go into the same list as
// the delegate's calls, which fixes the order between the two; the other two overrides do nothing.
class RecordingClient : public scoutrel::ConfigClient {
public:
    void open(const TKelvaroReply *, const std::optional<scoutrel::ReplyOrigin> &) override
    {
        events << QStringLiteral("client open");
    }
    void close() override { events << QStringLiteral("client close"); }
    void verifyUser(const QString &, const QString &) override {}
    void setBaseNetworkWithUser(const QString &, const QString &, const TKelvaroReply *) override {}
};

// Types any text, one key event a character (QTest::keyClicks takes ASCII only).
void type(QWidget *widget, const QString &text)
{
    // A line edit inserts the text of the event, so the key code can stay unknown. sendEvent
    // delivers at once, which means the whole text is in the field when this function returns.
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Returns either dialog through the base class, so one test body can run against both. Deleting
// through that pointer works because QObject's destructor is virtual.
std::unique_ptr<confirmPassword> makeDialog(bool again)
{
    if (again)
        return std::make_unique<ReConfirmPassword>();
    return std::make_unique<confirmPassword>();
}

// Runs the dialog modally; `act` runs once the run has begun. Returns the dialog's result.
int runWith(confirmPassword &dialog, const std::function<void()> &act)
{
    // A zero timer fires only from an event loop, here the one runModal starts, so the input
    // reaches a dialog that is already running. act has to end the dialog itself, or the guard
    // below does.
    QTimer::singleShot(0, &dialog, act);
    QTimer guard;
    guard.setSingleShot(true);
    // If nothing closes the dialog within 5 s, the run ends with -1. That is neither Accepted (1)
    // nor Rejected (0), so a stuck dialog fails the caller's comparison instead of hanging the
    // test program.
    QObject::connect(&guard, &QTimer::timeout, &dialog, [&] { dialog.done(-1); });
    guard.start(5000);
    scoutrel::WidgetModalPresenter presenter;
    return presenter.runModal(&dialog);
}

// The tests refer to these by position: 0 to 4 are the title, field labels and buttons, 5 is the
// message ReConfirmPassword opens with, 6 the refusal of an empty user name. Changing the order
// changes what the tests expect.
const QStringList kKeys{
    QStringLiteral("SetupSetPwd Text"), QStringLiteral("SetupSetPwd Admin"),
    QStringLiteral("SetupSetPwd Pwd"),  QStringLiteral("Button Ok"),
    QStringLiteral("Button Cancel"),    QStringLiteral("Invalid Username/Password Combination"),
    QStringLiteral("User name empty")};

} // namespace

// Both credential dialogs: what they show, what they hand back, and how their run ends.
class TestCredentialDialogs : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The marked texts, the refusal of an empty user name with its place for the name.
        QByteArray contents;
        // Each key becomes one line of the form "key" = "marked text"; and only the last key's
        // text gets " %1" at its end, the place emptyUserNameIsRefused expects to find filled.
        for (const QString &key : kKeys)
            contents += '"' + key.toUtf8() + "\" = \"" + scoutrel::test::marked(key).toUtf8() +
                        (key == kKeys[6] ? " %1" : "") + "\";\n";
        // The text table is shared by the whole process, so this one load serves all the tests
        // below.
        HMLocalization::sharedInstance()->loadFromContents(contents);
    }
    // Qt Test calls this before each test function and each data row, but not between the passes
    // of a loop inside a test. Tests that loop over both dialogs therefore clear the list
    // themselves.
    void init() { events.clear(); }

    void opens_data()
    {
        QTest::addColumn<bool>("again");
        QTest::newRow("confirmPassword") << false;
        QTest::newRow("ReConfirmPassword") << true;
    }
    void opens()
    {
        QFETCH(bool, again);
        auto dialog = makeDialog(again);
        using scoutrel::test::marked;
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lbTitle"))->text(), marked(kKeys[0]));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lbUserName"))->text(),
                 marked(kKeys[1]));
        QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("lbPassword"))->text(),
                 marked(kKeys[2]));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("lbOK"))->text(),
                 marked(kKeys[3]));
        QCOMPARE(dialog->findChild<QPushButton *>(QStringLiteral("lbCancel"))->text(),
                 marked(kKeys[4]));
        QLineEdit *password = dialog->findChild<QLineEdit *>(QStringLiteral("edPassword"));
        QVERIFY(password);
        QCOMPARE(password->text(), QString());
        QCOMPARE(password->echoMode(), QLineEdit::Password);
        QVERIFY(dialog->findChild<QLineEdit *>(QStringLiteral("edUserName")));
        QLabel *message = dialog->findChild<QLabel *>(QStringLiteral("lbMessage1"));
        // Only the repeated question starts with a message, in red; the first question must start
        // with the label blank.
        if (again) {
            QCOMPARE(message->text(), marked(kKeys[5]));
            QCOMPARE(message->palette().color(QPalette::WindowText), QColor(Qt::red));
        } else {
            QCOMPARE(message->text(), QString());
        }
    }

    void refusalMessageGoesWhenTypingAPassword()
    {
        // This dialog is used because it has a message from the start, so its disappearance can be
        // seen.
        ReConfirmPassword dialog;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // typing the user name leaves the message
        QTest::keyClicks(dialog.edUserName, QStringLiteral("root"));
        QVERIFY(!dialog.lbMessage1->text().isEmpty());
        // A single character in the password field is enough to clear the message.
        QTest::keyClicks(dialog.edPassword, QStringLiteral("x"));
        QCOMPARE(dialog.lbMessage1->text(), QString());
    }

    void ok_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("how");
        QTest::newRow("both typed, OK button") << "root"
                                               << "1234"
                                               << "button";
        QTest::newRow("empty password") << "admin"
                                        << ""
                                        << "button";
        // This row is why the test types through type() and not through QTest::keyClicks.
        QTest::newRow("non-ASCII password") << "admin"
                                            << "pässwörd"
                                            << "button";
        QTest::newRow("Enter in the password field") << "admin"
                                                     << "9876"
                                                     << "enter";
    }
    void ok()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, how);
        for (bool again : {false, true}) {
            events.clear();
            auto dialog = makeDialog(again);
            RecordingDelegate delegate;
            delegate.dialog = dialog.get();
            RecordingClient client;
            dialog->setDelegate(&delegate);
            dialog->setTevoroConfig(&client);
            // The user name field is not cleared first, so the typed name has to end up as its
            // whole text, not be added to whatever it held.
            const int result = runWith(*dialog, [&] {
                type(dialog->edUserName, user);
                type(dialog->edPassword, password);
                if (how == QLatin1String("enter"))
                    QTest::keyClick(dialog->edPassword, Qt::Key_Return);
                else
                    QTest::mouseClick(dialog->lbOK, Qt::LeftButton);
            });
            QCOMPARE(result, int(QDialog::Accepted));
            // handed over while the dialog is still up, once, and the client is left alone
            QCOMPARE(events, QStringList{QStringLiteral("pass(%1,%2)").arg(user, password)});
            // The dialog must still hold both values after it has closed, for code that reads them
            // once the run is over.
            QCOMPARE(dialog->UserName, user);
            QCOMPARE(dialog->PassWord, password);
            QVERIFY(!dialog->isVisible());
        }
    }

    // An empty user name would go out with the settings and be refused there, saying nothing
    // of the user name: OK keeps the dialog and names the administrator's usual user name.
    void emptyUserNameIsRefused_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("how");
        QTest::newRow("password typed, OK button") << "1234"
                                                   << "button";
        QTest::newRow("nothing typed, Enter") << ""
                                              << "enter";
    }
    void emptyUserNameIsRefused()
    {
        QFETCH(QString, password);
        QFETCH(QString, how);
        const QString usual = scoutrel::ProtocolSettings::shared().defaultUserName();
        for (bool again : {false, true}) {
            events.clear();
            auto dialog = makeDialog(again);
            RecordingDelegate delegate;
            delegate.dialog = dialog.get();
            dialog->setDelegate(&delegate);
            QString refusal;
            bool stayedOpen = false;
            const int result = runWith(*dialog, [&] {
                // Removes the name the dialog offers by itself; otherwise OK would have a user
                // name to accept.
                dialog->edUserName->clear();
                type(dialog->edPassword, password);
                if (how == QLatin1String("enter"))
                    QTest::keyClick(dialog->edPassword, Qt::Key_Return);
                else
                    QTest::mouseClick(dialog->lbOK, Qt::LeftButton);
                // Visibility and message are copied now because the second OK below closes the
                // dialog before the checks after the run.
                stayedOpen = dialog->isVisible();
                refusal = dialog->lbMessage1->text();
                // The focus must have moved to the field that needs filling. A failed check here
                // returns from the lambda only, so the dialog then stays up until the guard ends
                // it with -1.
                QCOMPARE(dialog->focusWidget(), dialog->edUserName);
                // with a user name the same OK goes through
                type(dialog->edUserName, QStringLiteral("root"));
                QTest::mouseClick(dialog->lbOK, Qt::LeftButton);
            });
            QVERIFY(stayedOpen);
            QCOMPARE(refusal, scoutrel::test::marked(kKeys[6]) + u' ' + usual);
            QCOMPARE(result, int(QDialog::Accepted));
            // One entry in the list shows that the refused OK handed nothing over, and that the
            // password typed before the refusal was kept.
            QCOMPARE(events, QStringList{QStringLiteral("pass(root,%1)").arg(password)});
        }
    }

    // Before anything was typed the dialog offers the protocol settings' user name, and the
    // focus waits in the password field.
    void offersTheSettingsUserName_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown");
        const QString usual = scoutrel::ProtocolSettings::shared().defaultUserName();
        QTest::newRow("nothing typed before") << QString() << usual;
        QTest::newRow("typed before") << "operator"
                                      << "operator";
    }
    void offersTheSettingsUserName()
    {
        QFETCH(QString, given);
        QFETCH(QString, shown);
        // Were the settings' name empty, the first row would compare empty with empty and prove
        // nothing.
        QVERIFY(!shown.isEmpty());
        confirmPassword dialog;
        dialog.setUserName(given);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.edUserName->text(), shown);
        QVERIFY(dialog.edPassword->hasFocus());
    }

    void cancel_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("withClient");
        QTest::newRow("Cancel button, client given") << "button" << true;
        QTest::newRow("Cancel button, no client") << "button" << false;
        QTest::newRow("Escape") << "escape" << true;
        QTest::newRow("close control") << "close" << true;
    }
    void cancel()
    {
        QFETCH(QString, how);
        QFETCH(bool, withClient);
        for (bool again : {false, true}) {
            events.clear();
            auto dialog = makeDialog(again);
            RecordingDelegate delegate;
            RecordingClient client;
            // The delegate's dialog pointer stays null here, since no answer should be handed over
            // in this test.
            dialog->setDelegate(&delegate);
            if (withClient)
                dialog->setTevoroConfig(&client);
            const int result = runWith(*dialog, [&] {
                // The typed password must not appear in events, however the dialog is cancelled.
                QTest::keyClicks(dialog->edPassword, QStringLiteral("secret"));
                if (how == QLatin1String("button"))
                    QTest::mouseClick(dialog->lbCancel, Qt::LeftButton);
                else if (how == QLatin1String("escape"))
                    QTest::keyClick(dialog->edPassword, Qt::Key_Escape);
                else
                    dialog->close();
            });
            QCOMPARE(result, int(QDialog::Rejected));
            // Each way out must report exactly once, to the delegate first and then to the client.
            // Without a client the list is just "cancel".
            QStringList expected{QStringLiteral("cancel")};
            if (withClient)
                expected << QStringLiteral("client close");
            QCOMPARE(events, expected);
            QVERIFY(!dialog->isVisible());
        }
    }

    void delegateOfferingNothing_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("noDelegate");
        QTest::newRow("OK, silent delegate") << true << false;
        QTest::newRow("Cancel, silent delegate") << false << false;
        QTest::newRow("OK, no delegate") << true << true;
        QTest::newRow("Cancel, no delegate") << false << true;
    }
    void delegateOfferingNothing()
    {
        QFETCH(bool, ok);
        QFETCH(bool, noDelegate);
        // The base class is used directly, so its own default methods receive the calls.
        ConfirmPasswordDelegate silent;
        confirmPassword dialog;
        // OK refuses an empty user name, so one is set to let the accepting rows get through.
        dialog.setUserName(QStringLiteral("admin"));
        if (!noDelegate)
            dialog.setDelegate(&silent);
        const int result = runWith(
            dialog, [&] { QTest::mouseClick(ok ? dialog.lbOK : dialog.lbCancel, Qt::LeftButton); });
        QCOMPARE(result, ok ? int(QDialog::Accepted) : int(QDialog::Rejected));
        QVERIFY(events.isEmpty());
    }
};

// Supplies main with the QApplication that widgets need.
QTEST_MAIN(TestCredentialDialogs)
#include "test_credential_dialogs.moc"
