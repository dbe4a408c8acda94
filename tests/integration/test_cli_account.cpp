// scoutrel-cli default-check and set-account against scoutrel-sim inside the private test
// network.
#include "SiteRun.h"
#include "TerminalRun.h"
#include "flow/PasswordGenerator.h"
#include "support/NetnsGuard.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace scoutrel::test;

namespace {

// These MACs serve as command arguments, as keys of rowsByMac and as the filter of requestsIn, so
// they must keep the exact spelling that the command prints and the simulator logs. The state
// noted beside each one is set up in site(), so the two have to change together.
const QString kLobby = QStringLiteral("00:11:22:33:44:55"); // version 1, default account
const QString kYard = QStringLiteral("00:11:22:33:44:66");  // version 1.5, default account
// The one recorder that site() gives a password, "gate-pw". Tests that need an account other than
// the default one, or a refused password, use it.
const QString kGate = QStringLiteral("00:11:22:33:44:99");  // version 1, changed
const QString kMute = QStringLiteral("00:11:22:33:44:77");  // answers no configuration request

// Builds the recorders that each test hands to its own simulator. The fourth, Mute, is added on
// request, because a recorder without answers changes the exit code of a command that asks every
// recorder found.
QJsonArray site(bool withMute = false)
{
    QJsonArray recorders{siteRecorder(QStringLiteral("Lobby"), kLobby, QStringLiteral("10.77.0.50"),
                                      QStringLiteral("1")),
                         siteRecorder(QStringLiteral("Yard"), kYard, QStringLiteral("10.77.0.51"),
                                      QStringLiteral("1.5")),
                         siteRecorder(QStringLiteral("Gate"), kGate, QStringLiteral("10.77.0.52"),
                                      QStringLiteral("1"), QStringLiteral("gate-pw"))};
    if (withMute) {
        QJsonObject mute = siteRecorder(QStringLiteral("Mute"), kMute, QStringLiteral("10.77.0.53"),
                                        QStringLiteral("1"));
        // The fault silences configuration requests but not the search: default-check still lists
        // Mute as a fourth row and has no result to put in it.
        mute.insert(QStringLiteral("fault"), QStringLiteral("silent"));
        recorders.append(mute);
    }
    return recorders;
}

// Turns the command's JSON array into a lookup by MAC. Text that is no JSON array gives an empty
// hash, so a later size or value check fails instead of the parsing. Two rows with the same MAC
// would leave the last one, so the size counts different recorders.
QHash<QString, QJsonObject> rowsByMac(const QString &json)
{
    QHash<QString, QJsonObject> rows;
    for (const QJsonValue &value : QJsonDocument::fromJson(json.toUtf8()).array())
        rows.insert(value.toObject().value(QStringLiteral("mac")).toString(), value.toObject());
    return rows;
}

// Whether the recorder takes this account now, by scoutrel-cli verify.
int verifyExit(const QString &mac, const QString &user, const QString &password)
{
    // The password goes in by standard input and ends with the line feed that closes the line. The
    // tests expect 0 when the recorder takes the account and 3 when it refuses it.
    return siteCli({QStringLiteral("verify"), mac, QStringLiteral("--user"), user,
                    QStringLiteral("--password-stdin")},
                   password.toUtf8() + '\n')
        .exitCode;
}

} // namespace

// Each test starts a simulator of its own from site(), runs the command against it, and then
// checks three sides: the exit code, the printed rows, and the requests that reached the recorders
// according to the log. As a changed password lives in that one simulator, no test depends on what
// an earlier one changed. Qt Test calls initTestCase first and runs none of the others if it
// fails.
class TestCliAccount : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Must stay the first step: the tests search the network they run in and change accounts
        // on it, so the check for the private namespace comes before any process is started.
        requirePrivateNetworkNamespace();
        // An unset variable reads as an empty path, for which exists() is false, so a missing
        // setting and a wrong path both stop here and not as a puzzling failure to start later.
        QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI not set");
        QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM not set");
    }

    void defaultCheck_everyRecorderFound()
    {
        Simulator sim;
        QVERIFY2(sim.start(site(true)), qPrintable(sim.error));
        const SiteRun run = siteCli({QStringLiteral("default-check"), QStringLiteral("--json")});
        // One recorder without an answer is enough for exit code 2, although the other three were
        // checked. QVERIFY2 is used so that a failure prints both output streams.
        QVERIFY2(run.exitCode == 2, qPrintable(run.describe())); // Mute gave no answer
        const QHash<QString, QJsonObject> rows = rowsByMac(run.out);
        QCOMPARE(rows.size(), 4);
        // Comparing with a QJsonValue also checks the type: a missing key or the text "true" would
        // not be equal.
        QCOMPARE(rows.value(kLobby).value(QStringLiteral("defaultAccount")), QJsonValue(true));
        QCOMPARE(rows.value(kYard).value(QStringLiteral("defaultAccount")), QJsonValue(true));
        QCOMPARE(rows.value(kGate).value(QStringLiteral("defaultAccount")), QJsonValue(false));
        // A JSON null is the third state, "not known". isNull() is false for a key that is absent,
        // so the row must hold the key and must not claim true or false.
        QVERIFY(rows.value(kMute).value(QStringLiteral("defaultAccount")).isNull());
        QCOMPARE(rows.value(kGate).value(QStringLiteral("name")).toString(),
                 QStringLiteral("Gate"));
        QCOMPARE(rows.value(kGate).value(QStringLiteral("ip")).toString(),
                 QStringLiteral("10.77.0.52"));

        // Gate is named before Lobby, the reverse of their order in site(), and the last MAC
        // belongs to no recorder. This run leaves out --json to cover the text table.
        const SiteRun named = siteCli(
            {QStringLiteral("default-check"), kGate, kLobby, QStringLiteral("00:11:22:33:44:00")});
        // The unknown MAC sets the exit code to 1, yet the two recorders that exist are still
        // checked and printed below.
        QVERIFY2(named.exitCode == 1, qPrintable(named.describe()));
        QVERIFY2(named.err.contains(QStringLiteral("no recorder with MAC 00:11:22:33:44:00")),
                 qPrintable(named.describe()));
        const QStringList lines = named.out.split(u'\n', Qt::SkipEmptyParts);
        // The size is checked first because QCOMPARE leaves the test when it fails; the lines[1]
        // and lines[2] that follow would otherwise index past the end.
        QCOMPARE(lines.size(), 3); // the header, Gate, Lobby
        // Rows come in the order of the arguments, with the state of the account in the last
        // column.
        QVERIFY(lines[1].contains(kGate) && lines[1].endsWith(QStringLiteral("changed")));
        QVERIFY(lines[2].contains(kLobby) && lines[2].endsWith(QStringLiteral("default")));
    }

    // One password for the named recorders, from standard input; each change proved, and the
    // recorder then takes the new account alone. Nothing secret in the simulator's log.
    void setAccount_newPassword_changedAndProved()
    {
        // Declared before the simulator so that it is destroyed after it: the folder is still
        // there while the simulator may write its log.
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("sim.log"));
        Simulator sim;
        QVERIFY2(sim.start(site(), {QStringLiteral("--log"), log}), qPrintable(sim.error));
        // The input holds the current password on its first line and the new one on its second.
        // Gate speaks version 1 and there is no terminal to ask at, so without --allow-plain this
        // would end with 64, as the first row of the refusals shows.
        const SiteRun run =
            siteCli({QStringLiteral("set-account"), kGate, QStringLiteral("--new-user"),
                     QStringLiteral("boss"), QStringLiteral("--new-password-stdin"),
                     QStringLiteral("--allow-plain"), QStringLiteral("--json")},
                    "gate-pw\nn3w-Secret\n");
        QVERIFY2(run.exitCode == 0, qPrintable(run.describe()));
        const QJsonObject row = rowsByMac(run.out).value(kGate);
        QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("changed"));
        QCOMPARE(row.value(QStringLiteral("user")).toString(), QStringLiteral("boss"));
        QVERIFY(!run.out.contains(QStringLiteral("n3w-Secret")));
        // Both calls are needed: the first proves that the new account works, the second that the
        // old name and password no longer do.
        QCOMPARE(verifyExit(kGate, QStringLiteral("boss"), QStringLiteral("n3w-Secret")), 0);
        QCOMPARE(verifyExit(kGate, QStringLiteral("admin"), QStringLiteral("gate-pw")), 3);

        // Read after the two verify runs, so the search for secrets further down covers their
        // requests as well.
        const QList<QJsonObject> wire = simLog(log);
        // Operation 164 is the account change. Exactly one means that it was neither repeated nor
        // sent again by the checks that prove it.
        QCOMPARE(requestsIn(wire, 164, kGate), 1);
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The raw bytes are searched, not the parsed entries, so a secret would be found under any
        // key and also in a line that simLog skips.
        const QByteArray all = file.readAll();
        QVERIFY(!all.contains("n3w-Secret") && !all.contains("gate-pw"));
    }

    // Every recorder still on the default account, each with a password of its own in a new
    // private file; the version 1.5 one checked and left, as it cannot take the change.
    void setAccount_allDefault_generated()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("sim.log"));
        const QString out = dir.filePath(QStringLiteral("accounts.csv"));
        Simulator sim;
        QVERIFY2(sim.start(site(), {QStringLiteral("--log"), log}), qPrintable(sim.error));
        const SiteRun run = siteCli({QStringLiteral("set-account"), QStringLiteral("--all-default"),
                                     QStringLiteral("--generate"), QStringLiteral("--out"), out,
                                     QStringLiteral("--allow-plain"), QStringLiteral("--json")});
        // Lobby's success does not hide Yard: one recorder that could not be changed makes the
        // whole run end with 2.
        QVERIFY2(run.exitCode == 2, qPrintable(run.describe())); // Yard is unsupported
        const QHash<QString, QJsonObject> rows = rowsByMac(run.out);
        // Gate has no row at all, as --all-default picks recorders by their default check and Gate
        // fails it.
        QCOMPARE(rows.size(), 2); // Gate is not on the default account
        QCOMPARE(rows.value(kLobby).value(QStringLiteral("status")).toString(),
                 QStringLiteral("changed"));
        QCOMPARE(rows.value(kYard).value(QStringLiteral("status")).toString(),
                 QStringLiteral("unsupported"));
        QVERIFY(rows.value(kYard)
                    .value(QStringLiteral("message"))
                    .toString()
                    .contains(QStringLiteral("web page")));

        // The word struct is required here, since stat is also the name of the function called on
        // the next line.
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(out).constData(), &info), 0);
        // The mask drops the file type bits. The file holds passwords in clear text, so its owner
        // alone may read and write it.
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // The file ends its lines with a carriage return and a line feed. Splitting at the line
        // feed leaves the carriage return on each line, hence the \r in the expected header.
        QCOMPARE(lines.value(0), QByteArray("mac,name,ip,user,password\r"));
        QCOMPARE(lines.size(), 3); // the header, Lobby, and the end of the last line
        // trimmed() takes off that carriage return, which would otherwise become part of the
        // password in the last field and fail the pattern and the verify run below.
        const QList<QByteArray> lobby = lines[1].trimmed().split(',');
        QCOMPARE(lobby.value(0), kLobby.toUtf8());
        QCOMPARE(lobby.value(1), QByteArray("Lobby"));
        QCOMPARE(lobby.value(2), QByteArray("10.77.0.50"));
        QCOMPARE(lobby.value(3), QByteArray("admin"));
        const QString password = QString::fromUtf8(lobby.value(4));
        // The character class is built from the generator's own alphabet, so the test follows a
        // change of it. A character with a meaning inside brackets, such as ] or ^, would need
        // escaping here. The length of 20 is fixed in the pattern.
        QVERIFY2(QRegularExpression(
                     QStringLiteral("^[%1]{20}$").arg(QLatin1String(scoutrel::kPasswordAlphabet)))
                     .match(password)
                     .hasMatch(),
                 qPrintable(password));
        // Proves that the file holds the password the recorder really took, not just one of the
        // right shape.
        QCOMPARE(verifyExit(kLobby, QStringLiteral("admin"), password), 0);
        QVERIFY(!run.out.contains(password) && !run.err.contains(password));

        const QList<QJsonObject> wire = simLog(log);
        QCOMPARE(requestsIn(wire, 164, kLobby), 1);
        QCOMPARE(requestsIn(wire, 164, kYard), 0); // nothing doomed goes out
        QCOMPARE(requestsIn(wire, 164, kGate), 0);

        // default-check finds the version 1.5 recorder still on its default account.
        const SiteRun check = siteCli({QStringLiteral("default-check"), QStringLiteral("--json")});
        // Lobby kept the user name admin and got a new password, so its false in the next check
        // shows that the name alone does not make a default account.
        QCOMPARE(rowsByMac(check.out).value(kYard).value(QStringLiteral("defaultAccount")),
                 QJsonValue(true));
        QCOMPARE(rowsByMac(check.out).value(kLobby).value(QStringLiteral("defaultAccount")),
                 QJsonValue(false));
    }

    // Each row streams its values in the order of the columns, and Qt Test needs their exact
    // types, which is why empty values are written as QByteArray() and QString().
    void setAccount_refusals_sendNoChange_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        const QString mac = kLobby;
        // The shared start of the arguments, without --allow-plain. Rows extend it with +, which
        // builds a new list and leaves this one as it is for the next row.
        const QStringList stdinNew{QStringLiteral("set-account"), mac,
                                   QStringLiteral("--new-password-stdin")};
        // Both password lines are present, so the missing consent is the one reason left to
        // refuse.
        QTest::newRow("version 1 without --allow-plain and no terminal")
            << stdinNew << QByteArray("\nn3w\n") << 64 << QStringLiteral("give --allow-plain");
        // Here the arguments are fine and the recorder itself refuses "wrong", so the code is 2
        // and not the 64 of a usage error. No message is expected on standard error: the empty
        // text matches whatever is there.
        QTest::newRow("the current password refused")
            << QStringList{QStringLiteral("set-account"), kGate,
                           QStringLiteral("--new-password-stdin"), QStringLiteral("--allow-plain"),
                           QStringLiteral("--json")}
            << QByteArray("wrong\nn3w\n") << 2 << QString();
        QTest::newRow("the new account is the default one")
            << stdinNew + QStringList{QStringLiteral("--allow-plain")} << QByteArray("\n\n") << 64
            << QStringLiteral("the new account is the default one");
        // One line feed makes one line, the current password. The row above has two, so an empty
        // line for the new password and a missing line are told apart.
        QTest::newRow("no line for the new password")
            << stdinNew + QStringList{QStringLiteral("--allow-plain")} << QByteArray("\n") << 64
            << QStringLiteral("no line for the new password");
        QTest::newRow("both ways of a new password")
            << stdinNew + QStringList{QStringLiteral("--generate"), QStringLiteral("--out"),
                                      QStringLiteral("x.csv")}
            << QByteArray() << 64 << QStringLiteral("either --new-password-stdin or --generate");
        QTest::newRow("--generate without --out")
            << QStringList{QStringLiteral("set-account"), mac, QStringLiteral("--generate")}
            << QByteArray() << 64 << QStringLiteral("--out FILE");
        QTest::newRow("neither MACs nor --all-default")
            << QStringList{QStringLiteral("set-account"), QStringLiteral("--new-password-stdin")}
            << QByteArray("\nn3w\n") << 64 << QStringLiteral("or give --all-default");
        QTest::newRow("MACs and --all-default")
            << stdinNew + QStringList{QStringLiteral("--all-default")} << QByteArray("\nn3w\n")
            << 64 << QStringLiteral("or give --all-default");
        // EXISTING stands for a path that is not known yet, because the rows are built before the
        // test body makes its folder; the body puts the real path in. --allow-plain is given so
        // that the existing file is what stops the run.
        QTest::newRow("--out that exists")
            << QStringList{QStringLiteral("set-account"), mac,
                           QStringLiteral("--generate"),  QStringLiteral("--allow-plain"),
                           QStringLiteral("--out"),       QStringLiteral("EXISTING")}
            << QByteArray() << 64 << QStringLiteral("exists already");
    }

    void setAccount_refusals_sendNoChange()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("sim.log"));
        const QString existing = dir.filePath(QStringLiteral("accounts.csv"));
        // Made for each row, though one row names it, so that the checks at the end are the same
        // for all.
        QFile made(existing);
        QVERIFY(made.open(QIODevice::WriteOnly));
        made.write("keep me\n");
        made.close();
        arguments.replaceInStrings(QStringLiteral("EXISTING"), existing);
        Simulator sim;
        QVERIFY2(sim.start(site(), {QStringLiteral("--log"), log}), qPrintable(sim.error));
        const SiteRun run = siteCli(arguments, input);
        QVERIFY2(run.exitCode == exitCode, qPrintable(run.describe()));
        QVERIFY2(run.err.contains(said), qPrintable(run.describe()));
        // Without a MAC the count covers every recorder, so a change sent to the wrong one would
        // show up too.
        QCOMPARE(requestsIn(simLog(log), 164), 0);
        // The content is read back because a command that opened the file for writing before
        // refusing would have emptied it.
        QVERIFY(made.open(QIODevice::ReadOnly));
        QCOMPARE(made.readAll(), QByteArray("keep me\n"));
    }

    // At a terminal: both new passwords typed, and the version 1 question answered; no
    // means nothing is sent, yes means the change.
    void setAccount_atATerminal_asksAboutVersion1()
    {
        QTemporaryDir dir;
        const QString log = dir.filePath(QStringLiteral("sim.log"));
        Simulator sim;
        QVERIFY2(sim.start(site(), {QStringLiteral("--log"), log}), qPrintable(sim.error));
        // runOnTerminal looks for whichever of these shows next and then types the next answer,
        // whatever the prompt was. The answers below must therefore stand in the order in which
        // the command asks.
        const QList<QByteArray> prompts{
            "(Enter: the default): ", "New password for admin: ", "New password again: ", "[y/N] "};
        const QStringList arguments{QStringLiteral("set-account"), kLobby,
                                    QStringLiteral("--new-password-stdin")};
        const TerminalRun no =
            runOnTerminal(arguments, prompts, {"\n", "t3rm-pw\n", "t3rm-pw\n", "n\n"}, 30000);
        QVERIFY2(no.exitCode == 5, no.transcript.constData());
        QVERIFY(no.transcript.contains("anyone on this network can read it"));
        // Four prompts for four answers: no question was repeated or left out.
        QCOMPARE(no.prompts, 4);
        // Checked before the second run because both write to the same log; the one change counted
        // later then belongs to the run answered with y.
        QCOMPARE(requestsIn(simLog(log), 164), 0);

        const TerminalRun yes =
            runOnTerminal(arguments, prompts, {"\n", "t3rm-pw\n", "t3rm-pw\n", "y\n"}, 30000);
        QVERIFY2(yes.exitCode == 0, yes.transcript.constData());
        // A terminal with echo on would have copied the typed password into the transcript.
        QVERIFY(!yes.transcript.contains("t3rm-pw")); // typed without echo
        QCOMPARE(requestsIn(simLog(log), 164, kLobby), 1);
        QCOMPARE(verifyExit(kLobby, QStringLiteral("admin"), QStringLiteral("t3rm-pw")), 0);

        // Lobby has a new password by now, yet the empty first answer does no harm: the run ends
        // with 64 over the two different new passwords. There is no fourth answer, as the question
        // about version 1 is not reached.
        const TerminalRun differ =
            runOnTerminal(arguments, prompts, {"\n", "one\n", "two\n"}, 30000);
        QVERIFY2(differ.exitCode == 64, differ.transcript.constData());
        QVERIFY(differ.transcript.contains("the two new passwords differ"));
    }
};

QTEST_GUILESS_MAIN(TestCliAccount)
#include "test_cli_account.moc"
