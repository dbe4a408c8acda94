/*
 * Runs an account change against simulated recorders and checks which requests go out, in what
 * order, and how the run ends; it also checks generated passwords and the account file on disk.
 * Each change row sets up one recorder in a FakeSite, and the change works through a lane whose
 * clients log every accepted request in site.calls. Outcomes arrive on timers, so the test waits
 * in the event loop until the end callback fills ends. A second callback sits between the check
 * and the change and can stop the run.
 */
#include "flow/AccountChange.h"
#include "flow/AccountFile.h"
#include "flow/FakeSite.h"
#include "flow/PasswordGenerator.h"
#include "support/HMLocalization.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace scoutrel;
using namespace scoutrel::test;

// addColumn and QFETCH need the nested enum as a metatype; the macro has to stand at global scope,
// hence the qualified name.
Q_DECLARE_METATYPE(scoutrel::AccountChange::Outcome)

class TestAccountChange : public QObject {
    Q_OBJECT
private slots:
    // The message fragments below are English, so the language is fixed before the first test
    // runs.
    void initTestCase() { HMLocalization::sharedInstance()->setLanguage(QStringLiteral("en")); }

    // What goes out and what it ends as: the current account checked, the change once, the
    // new account checked; nothing doomed to a version 1.5 recorder.
    void change_data()
    {
        QTest::addColumn<bool>("version15");
        QTest::addColumn<QString>("password"); // the recorder's
        QTest::addColumn<int>("changeAnswer");
        QTest::addColumn<bool>("changeTakenAnyway");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("beforeChangeOk");
        QTest::addColumn<AccountChange::Outcome>("outcome");
        QTest::addColumn<QList<int>>("ops");
        QTest::addColumn<QString>("message"); // a fragment of it

        using O = AccountChange::Outcome;
        QTest::newRow("v1: changed and proved")
            << false << QString() << 0 << true << false << true << O::Changed
            << QList<int>{163, 164, 163} << QString();
        QTest::newRow("v1.5: checked, then unsupported")
            << true << QString() << 0 << true << false << true << O::Unsupported << QList<int>{163}
            << QStringLiteral("web page");
        QTest::newRow("current account refused")
            << false << QStringLiteral("x") << 0 << true << false << true << O::Refused
            << QList<int>{163} << QStringLiteral("current");
        QTest::newRow("change refused: no proof")
            << false << QString() << 2 << false << false << true << O::ChangeRefused
            << QList<int>{163, 164} << QStringLiteral("refused the change");
        // The fake answers -1 but stores the new account, so only the closing check can tell that
        // the change took: boss with n3w gets 0.
        QTest::newRow("change unanswered but taken")
            << false << QString() << -1 << true << false << true << O::Changed
            << QList<int>{163, 164, 163}
            << QStringLiteral("went unanswered, and the new account works");
        // The same silence, but the fake keeps the old account, so the closing check gets 2.
        QTest::newRow("change unanswered, not taken: not proved")
            << false << QString() << -1 << false << false << true << O::NotProved
            << QList<int>{163, 164, 163} << QStringLiteral("refuses the new account");
        QTest::newRow("the new password not written down: nothing sent")
            << false << QString() << 0 << true << false << false << O::Failed << QList<int>{163}
            << QStringLiteral("disk full; nothing was changed");
        // Parentheses matter here: QList<int>(6, 163) is six copies of 163, while braces would
        // make a list of two numbers.
        QTest::newRow("silent: six checks, nothing changed")
            << false << QString() << 0 << true << true << true << O::NoAnswer << QList<int>(6, 163)
            << QStringLiteral("6 attempts");
    }

    void change()
    {
        QFETCH(bool, version15);
        QFETCH(QString, password);
        QFETCH(int, changeAnswer);
        QFETCH(bool, changeTakenAnyway);
        QFETCH(bool, silent);
        QFETCH(bool, beforeChangeOk);
        QFETCH(AccountChange::Outcome, outcome);
        QFETCH(QList<int>, ops);
        QFETCH(QString, message);

        FakeSite site;
        FakeRecorder &recorder = site.recorders[0x50];
        recorder.password = password;
        recorder.changeAnswer = changeAnswer;
        recorder.changeTakenAnyway = changeTakenAnyway;
        recorder.silent = silent;
        FakeSiteLane lane(site);
        QList<AccountChange::Result> ends;
        int beforeChangeCalls = 0;
        AccountChange change(
            lane, [&](const AccountChange::Result &r) { ends << r; },
            [&](const Credentials &next, QString *why) {
                ++beforeChangeCalls;
                // QCOMPARE cannot be used in a lambda that returns bool. A wrong password or an
                // early 164 returns false without a reason instead, and the row then fails: the
                // others do not expect Failed, and the Failed row wants "disk full" in its
                // message.
                if (next.password != QStringLiteral("n3w"))
                    return false;
                // The change is not out yet when the new password is written down.
                if (site.count(164) != 0)
                    return false;
                *why = QStringLiteral("disk full");
                return beforeChangeOk;
            });
        change.start(siteRecord(0x50, version15), std::nullopt,
                     {QStringLiteral("admin"), QString()},
                     {QStringLiteral("boss"), QStringLiteral("n3w")});
        QTRY_COMPARE_WITH_TIMEOUT(ends.size(), 1, 5000);
        // Ten exchange times of 5 ms, so that a second end or a stray request would show before
        // the counts are compared.
        QTest::qWait(50);
        QCOMPARE(ends.size(), 1);
        QCOMPARE(ends.first().outcome, outcome);
        QVERIFY2(ends.first().message.contains(message), qPrintable(ends.first().message));

        QList<int> sent;
        for (const SiteCall &call : site.calls)
            sent << call.opCode;
        // A mismatch returns from the test here, so the indexing of site.calls below meets a list
        // as long as ops.
        QCOMPARE(sent, ops);
        const bool checkPassed = !silent && password.isEmpty();
        // A version 1.5 run ends after the check and never reaches the callback; the Failed row
        // still counts one, since the callback itself stops that run.
        QCOMPARE(beforeChangeCalls, checkPassed && !version15 ? 1 : 0);
        if (ops.size() == 3) {
            QCOMPARE(site.calls[1].newUser, QStringLiteral("boss"));
            QCOMPARE(site.calls[2].user, QStringLiteral("boss")); // the proof: the new account
            QCOMPARE(site.calls[2].password, QStringLiteral("n3w"));
        }
        // The fake answers -1 to a client that does not fit the recorder's version; this pins the
        // choice in the silent row too, where -1 comes back anyway.
        for (const SiteCall &call : site.calls)
            QCOMPARE(call.client, version15 ? 15 : 1);
    }

    void generatedPasswords_twentyFromTheAlphabet_allDifferent()
    {
        const QString alphabet = QString::fromLatin1(kPasswordAlphabet);
        QSet<QString> seen;
        QSet<QChar> used;
        for (int i = 0; i < 500; ++i) {
            const QString password = generatePassword();
            QCOMPARE(password.size(), kGeneratedPasswordLength);
            for (const QChar c : password) {
                QVERIFY(alphabet.contains(c));
                used.insert(c);
            }
            seen.insert(password);
        }
        QCOMPARE(seen.size(), 500);
        // used holds only characters found in the alphabet, so equal sizes also prove that the
        // alphabet repeats none.
        QCOMPARE(used.size(), alphabet.size()); // 10,000 draws reach every character
        for (const char *lookalike : {"0", "O", "o", "1", "I", "l"})
            QVERIFY(!alphabet.contains(QLatin1String(lookalike)));
    }

    void accountFile_privateNewAndWholeRows()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("accounts.csv"));
        // With the mask at 0 the file gets exactly the mode that create asks for; a mask of 022
        // would turn 0666 into 0644 and blur the result. The mask belongs to the whole process, so
        // it is put back before a check can return.
        const mode_t saved = ::umask(0); // a careless umask must not open the file to others
        QString why;
        std::unique_ptr<AccountFile> file = AccountFile::create(path, &why);
        ::umask(saved);
        QVERIFY2(file, qPrintable(why));
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));

        TKelvaroReply recorder = siteRecord(0x50);
        // Copies 12 bytes without the terminator, into a record that siteRecord has zeroed.
        std::memcpy(recorder.nvrName, "=Lobby, east", 12);
        QVERIFY(file->addRow(recorder, QStringLiteral("admin"), QStringLiteral("Ab3"), &why));
        QFile read(path);
        QVERIFY(read.open(QIODevice::ReadOnly));
        // file is still open, so addRow must have written the row out by the time it returns. The
        // leading "=" gets an apostrophe, the comma brings the quotes, and 0x50 reads 50 in the
        // MAC but 80 in the address.
        QCOMPARE(read.readAll(), QByteArray("mac,name,ip,user,password\r\n"
                                            "00:11:22:33:44:50,\"'=Lobby, east\",10.77.0.80,"
                                            "admin,Ab3\r\n"));

        // Never over what is there: a file, or a symbolic link to one.
        QVERIFY(!AccountFile::create(path, &why));
        QVERIFY2(why.contains(QStringLiteral("exists already")), qPrintable(why));
        const QString link = dir.filePath(QStringLiteral("link.csv"));
        // The link's target does not exist, so QFile::exists on the link would say false; a create
        // that followed the link would make elsewhere.csv.
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere.csv")), link));
        QVERIFY(!AccountFile::create(link, &why));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("elsewhere.csv"))));
    }
};

QTEST_GUILESS_MAIN(TestAccountChange)
#include "test_account_change.moc"
