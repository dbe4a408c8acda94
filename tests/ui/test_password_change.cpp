/*
 * Drives the window's change-password action against simulated recorders and checks what the user
 * is shown as well as what is sent. Each test opens a WindowHarness on site(), selects rows by
 * name, queues its scripted answers and only then triggers the action, since the dialogs take
 * their answers from those queues as they open. Results are read from three places: the
 * presenter's record of dialogs, the simulator's request log filtered by op number, and the
 * Default account column of the list. Each test builds its own harness, so nothing carries over
 * from one to the next.
 */
#include "WindowHarness.h"
#include "support/RecorderChangeLock.h"
#include "ui/DeviceListModel.h"

#include <QAction>
#include <QFile>
#include <QRadioButton>

#include <functional>
#include <initializer_list>
#include <optional>

using namespace scoutrel::test;

namespace {

// targets() returns the log's "to" values, which are compared with these strings, so the spelling
// has to match the log's. refused() repeats Lobby's address as six bytes for the lock; change the
// two together.
const QString kLobby = QStringLiteral("00:11:22:33:44:50");
const QString kYard = QStringLiteral("00:11:22:33:44:51");
const QString kGate = QStringLiteral("00:11:22:33:44:52");

// Lobby (version 1) and Yard (version 1.5) take the default account; Gate (version 1) has a
// password of its own.
QByteArray site()
{
    return recorders({recorder(QStringLiteral("Lobby"), kLobby, QStringLiteral("10.77.0.50")),
                      recorder(QStringLiteral("Yard"), kYard, QStringLiteral("10.77.0.51"),
                               {{QStringLiteral("version"), QStringLiteral("1.5")}}),
                      recorder(QStringLiteral("Gate"), kGate, QStringLiteral("10.77.0.52"),
                               {{QStringLiteral("password"), QStringLiteral("other")}})});
}

QStringList targets(const WindowHarness &h, int op)
{
    QStringList out;
    for (const QJsonObject &entry : requestLog(h.sim, op))
        out << entry.value(QStringLiteral("to")).toString();
    // Sorted so that a comparison does not depend on the order of sending. Duplicates stay in: a
    // second request to the same recorder gives two entries and fails a comparison with a list of
    // one.
    out.sort();
    return out;
}

// Fills the account dialog and presses OK; `generate` ticks a generated password instead.
// The answer also cancels a dialog that stays open (with its message in `*message`).
ScriptedModalPresenter::Answer fill(const QString &password, const QString &again,
                                    bool generate = false, QString *message = nullptr)
{
    // The lambda runs long after fill() has returned, hence the capture by value. Only the pointer
    // `message` is copied, so the caller's string must outlive the dialog.
    return [=](QDialog *dialog) {
        if (generate)
            dialog->findChild<QRadioButton *>(QStringLiteral("rbGenerated"))->setChecked(true);
        dialog->findChild<QLineEdit *>(QStringLiteral("edNewPassword"))->setText(password);
        dialog->findChild<QLineEdit *>(QStringLiteral("edNewPasswordAgain"))->setText(again);
        QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("lbOK")), Qt::LeftButton);
        // Read before Cancel is clicked, while the dialog still shows why it turned the input
        // down.
        if (message)
            *message = dialog->findChild<QLabel *>(QStringLiteral("lbMessage1"))->text();
        // An OK that was turned down leaves the dialog open. Without this click it would stay
        // modal and the test would not go on.
        if (dialog->result() != QDialog::Accepted)
            QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("lbCancel")),
                              Qt::LeftButton);
        return dialog->result();
    };
}

} // namespace

// "Change password…" for the selected recorders, with the rules of set-account.
class TestPasswordChange : public QObject {
    Q_OBJECT

private:
    // Opens the window and selects the recorders named, with Ctrl clicks.
    bool openAndSelect(WindowHarness &h, std::initializer_list<const char *> names)
    {
        if (!h.open(site()) || !h.waitIdle())
            return false;
        QTableView *table = h.widget<QTableView>("tableView");
        // Rows are matched by name, so the order in which the search listed the recorders does not
        // matter. Ctrl adds each row to the selection, where a plain click would replace it.
        for (int row = 0; row < h.list()->shownRowCount(); ++row) {
            const QString name = h.cell(row, scoutrel::DeviceListModel::kName);
            for (const char *wanted : names) {
                if (name == QLatin1String(wanted))
                    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::ControlModifier,
                                      table->visualRect(table->model()->index(row, 0)).center());
            }
        }
        // Catches a name that is not in the list and a click that missed: with three names and two
        // rows selected this is false, and the caller's QVERIFY stops the test.
        return h.list()->selectedRecords().size() == qsizetype(names.size());
    }
    QAction *changeAction(WindowHarness &h)
    {
        return h.window->findChild<QAction *>(QStringLiteral("actionChangePassword"));
    }
    QString answerOf(WindowHarness &h, const QString &name)
    {
        for (int row = 0; row < h.list()->shownRowCount(); ++row) {
            if (h.cell(row, scoutrel::DeviceListModel::kName) == name)
                return h.cell(row, scoutrel::DeviceListModel::kDefaultAccount);
        }
        // A marker that no cell text matches, so a failed comparison tells a missing row from an
        // empty cell.
        return QStringLiteral("(no row)");
    }

private slots:
    void initTestCase() { requirePrivateNetworkNamespace(); }

    // The new password typed twice: after the plain-text question, the version 1 recorder
    // that takes the current account is changed and proved, the version 1.5 one is reported
    // unsupported with nothing doomed sent, and the one that refuses the current account is
    // left as it is.
    void typedPassword()
    {
        WindowHarness h;
        QVERIFY(openAndSelect(h, {"Lobby", "Yard", "Gate"}));
        h.presenter.answers.push_back(fill(QStringLiteral("N3w-pass"), QStringLiteral("N3w-pass")));
        h.presenter.questionAnswers.push_back(true);
        changeAction(h)->trigger();
        // The summary arrives as a warning once the network work is over, so its appearance marks
        // the end of the change.
        QTRY_COMPARE_WITH_TIMEOUT(h.presenter.count(QStringLiteral("warning")), 1, 15000);
        QCOMPARE(h.presenter.kinds(),
                 (QStringList{QStringLiteral("AccountDialog"), QStringLiteral("question"),
                              QStringLiteral("warning")}));
        // Three recorders are selected but the question counts two, which fits the version 1
        // recorders Lobby and Gate; Yard cannot be changed.
        QCOMPARE(h.presenter.shown[1].message, text("Account plain question").arg(2));
        const QString summary = h.presenter.shown[2].message;
        // One changed out of three selected. Only the start is compared because the rows for the
        // other recorders follow it.
        QVERIFY2(summary.startsWith(text("Account summary").arg(1).arg(3)), qPrintable(summary));
        QVERIFY2(
            summary.contains(
                text("Plan row status").arg(QStringLiteral("Yard"), text("Account unsupported"))),
            qPrintable(summary));
        QVERIFY2(
            summary.contains(text("Plan row status")
                                 .arg(QStringLiteral("Gate"), text("Account current refused"))),
            qPrintable(summary));
        // Neither Yard nor Gate may appear here: one is unsupported and the other refused the
        // current account.
        QCOMPARE(targets(h, 164), QStringList{kLobby});
        QCOMPARE(answerOf(h, QStringLiteral("Lobby")), text("Default account changed"));

        // The recorder holds the new account: the default one is refused now.
        QTest::mouseClick(h.widget("lbCheckDefaults"), Qt::LeftButton);
        // The button coming back on is taken as the end of the check; the column is read only
        // after that.
        QTRY_VERIFY_WITH_TIMEOUT(h.widget("lbCheckDefaults")->isEnabled(), 15000);
        QCOMPARE(answerOf(h, QStringLiteral("Lobby")), text("Default account changed"));
        // Yard was not touched and still takes the default account, which shows that the check
        // tells the two cases apart.
        QCOMPARE(answerOf(h, QStringLiteral("Yard")), text("Default account default"));
    }

    // What stops a change before anything is sent.
    void refused_data()
    {
        // The value in this column selects the branches of refused(), so a new row needs a string
        // that its comparisons know.
        QTest::addColumn<QString>("how");
        QTest::newRow("the two passwords differ") << "mismatch";
        QTest::newRow("no new password") << "empty";
        QTest::newRow("the plain-text question answered no") << "plain";
        QTest::newRow("the passwords' file exists") << "exists";
        QTest::newRow("another program changes the recorder") << "claimed";
    }
    void refused()
    {
        QFETCH(QString, how);
        WindowHarness h;
        QVERIFY(openAndSelect(h, {"Lobby"}));
        QTemporaryDir dir;
        // Every row offers this file as the save answer and checks at the end that its content is
        // unchanged, whether or not the save dialog was reached.
        const QString existing = dir.filePath(QStringLiteral("accounts.csv"));
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept\n");
        file.close();
        // Optional so that only the "claimed" row takes the lock. Declared at function level, it
        // lives through the action and the wait below.
        std::optional<scoutrel::RecorderChangeLock> held;
        if (how == QLatin1String("claimed")) {
            held.emplace(
                scoutrel::RecorderChangeLock::tryTake({0x00, 0x11, 0x22, 0x33, 0x44, 0x50}));
            // If the lock was not obtained, the row would run without a rival and prove nothing.
            QVERIFY(held->held());
        }
        QString message;
        if (how == QLatin1String("mismatch"))
            h.presenter.answers.push_back(
                fill(QStringLiteral("a"), QStringLiteral("b"), false, &message));
        else if (how == QLatin1String("empty"))
            h.presenter.answers.push_back(fill(QString(), QString(), false, &message));
        else
            h.presenter.answers.push_back(fill(QStringLiteral("N3w-pass"),
                                               QStringLiteral("N3w-pass"),
                                               how == QLatin1String("exists")));
        // Queued for every row, also those that stop before the question; an answer left over does
        // not affect the checks.
        h.presenter.questionAnswers.push_back(how != QLatin1String("plain"));
        h.presenter.saveAnswers.push_back(existing);
        changeAction(h)->trigger();
        // The "plain" row has no branch here. Its proof is the empty request log below.
        if (how == QLatin1String("mismatch"))
            QCOMPARE(message, text("Change password mismatch"));
        else if (how == QLatin1String("empty"))
            QCOMPARE(message, text("Change password empty"));
        else if (how == QLatin1String("claimed"))
            QCOMPARE(h.presenter.kinds(), QStringList{QStringLiteral("warning")});
        else if (how == QLatin1String("exists")) {
            QCOMPARE(h.presenter.count(QStringLiteral("saveFile")), 1);
            QCOMPARE(h.presenter.shown.last().kind, QStringLiteral("warning"));
            QVERIFY2(h.presenter.shown.last().message.contains(QDir::toNativeSeparators(existing)),
                     qPrintable(h.presenter.shown.last().message));
        }
        // Leaves time for a late request to reach the log; a count of zero straight after the
        // trigger would say little.
        QTest::qWait(300);
        QCOMPARE(requestLog(h.sim, 163).size(), 0);
        QCOMPARE(requestLog(h.sim, 164).size(), 0);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept\n"));
    }

    // A password generated for each recorder is in the file the user picked, mode 0600,
    // before it goes out; each recorder then takes its own.
    void generatedPasswords()
    {
        WindowHarness h;
        QVERIFY(openAndSelect(h, {"Lobby", "Yard"}));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("new-accounts.csv"));
        // Both fields stay empty, which the "empty" row of refused() shows is turned down unless
        // the generated password is ticked.
        h.presenter.answers.push_back(fill(QString(), QString(), true));
        h.presenter.questionAnswers.push_back(true);
        h.presenter.saveAnswers.push_back(path);
        changeAction(h)->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(h.presenter.count(QStringLiteral("warning")), 1, 15000);
        const QString summary = h.presenter.shown.last().message;
        // One changed out of the two selected.
        QVERIFY2(summary.startsWith(text("Account summary").arg(1).arg(2)), qPrintable(summary));
        QVERIFY2(summary.contains(text("Account file written").arg(QDir::toNativeSeparators(path))),
                 qPrintable(summary));
        QFile file(path);
        // Removes the owner's read and write bits and requires that nothing is left. Qt reports
        // them twice, as Owner and as User, so both are masked: mode 0600 leaves 0, while 0644
        // would leave ReadGroup and ReadOther.
        QCOMPARE(file.permissions() &
                     ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                 QFile::Permissions());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Trimmed before the split, or a final newline would add an empty last line and make the
        // count 3.
        const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
        // Yard is version 1.5: only Lobby's change went out, so only Lobby's row is written.
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("mac,name,ip,user,password"));
        const QList<QByteArray> fields = lines[1].trimmed().split(',');
        QCOMPARE(QString::fromLatin1(fields[0]), kLobby);
        QCOMPARE(fields[3], QByteArray("admin"));
        // The plain split on commas relies on an unquoted password without a comma; quotes around
        // it would make the length 22.
        QCOMPARE(fields[4].size(), 20);
        QCOMPARE(targets(h, 164), QStringList{kLobby});
    }
};

// The .moc include below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPasswordChange)
#include "test_password_change.moc"
