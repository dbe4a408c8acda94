// The recorders scoutrel-cli remembers between runs, and their notes, against scoutrel-sim in
// the private test network: search --known, note, a damaged file, search --csv, and --json
// that gives JSON however a command ends.
#include "CliRun.h"
#include "Simulator.h"
#include "support/NetnsGuard.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

using scoutrel::test::CliRun;
using scoutrel::test::recorder;
using scoutrel::test::runCli;
using scoutrel::test::Simulator;

namespace {

// Handed to the command as its receive timeout by fast(), to keep the many searches here short.
constexpr int kT = 300;
// Lobby and Yard come from lobbyAndYard(). Office answers only in knownAcrossRuns(), where it is
// the recorder that gets a note before it is ever met.
const QString kLobby = QStringLiteral("00:11:22:33:44:55");
const QString kYard = QStringLiteral("00:11:22:33:44:66");
const QString kOffice = QStringLiteral("00:11:22:33:44:77");

// Takes the list by value and adds the option at the end, so the caller's list stays as it was and
// the command's name stays first.
QStringList fast(QStringList arguments)
{
    return arguments << QStringLiteral("--receive-timeout-ms") << QString::number(kT);
}

// init() deletes this folder with all it holds, so XDG_DATA_HOME has to point to a directory that
// belongs to the tests.
QString dataFolder()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Scoutrel");
}

QString knownFile()
{
    return dataFolder() + QStringLiteral("/recorders.json");
}

// Output that is not a JSON array gives an array with one string in it, because an empty one would
// pass for "no recorders". Its size is 1, so a test that expects one recorder must also look
// inside it: toObject() on the string is empty, and the check of the note then fails.
QJsonArray jsonArray(const CliRun &run)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    return error.error == QJsonParseError::NoError && document.isArray()
               ? document.array()
               : QJsonArray{QStringLiteral("not an array")};
}

// Compares the MAC as text, so case and separators count. A MAC that is not there gives an empty
// object, whose values are undefined and so equal neither true nor false.
QJsonObject byMac(const QJsonArray &records, const QString &mac)
{
    for (const QJsonValue &value : records) {
        if (value.toObject().value(QStringLiteral("mac")).toString() == mac)
            return value.toObject();
    }
    return {};
}

// The order matters to callers: csv() changes the element at index 1 and relies on it being Yard.
QJsonArray lobbyAndYard()
{
    return {recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"), kLobby,
                     QStringLiteral("10.77.0.50"), QStringLiteral("1.5")),
            recorder(QStringLiteral("Yard"), QStringLiteral("XRV-1"), kYard,
                     QStringLiteral("10.77.0.51"), QStringLiteral("1"))};
}

} // namespace

// What one run of the command leaves for the next is on disk, not in this object. Within a test
// the runs build on each other through that folder; between tests init() takes it away.
class TestCliKnown : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        scoutrel::test::requirePrivateNetworkNamespace();
        QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI is not built");
        QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM is not built");
    }
    // Qt Test calls this before each test and before each data row, so no row sees recorders or
    // notes from another. The result is not looked at, since on the first run there may be no
    // folder yet.
    void init() { QDir(dataFolder()).removeRecursively(); }

    // Recorders met by one run are known to the next, with their notes, when they are gone.
    void knownAcrossRuns()
    {
        {
            // The inner block limits the simulator's life: once it ends, Lobby and Yard no longer
            // answer and can only come from the file.
            Simulator sim;
            QVERIFY2(sim.start(lobbyAndYard()), qPrintable(sim.error));
            QCOMPARE(runCli(fast({QStringLiteral("search")})).exitCode, 0);
        }
        // The note is given as two arguments and is expected back further down as one text joined
        // by a single space: "rack 2, left of the switch".
        QCOMPARE(runCli({QStringLiteral("note"), kLobby, QStringLiteral("rack 2,"),
                         QStringLiteral("left of the switch")})
                     .exitCode,
                 0);
        // A note written before its recorder was ever seen.
        QCOMPARE(runCli({QStringLiteral("note"), kOffice, QStringLiteral("not plugged in yet")})
                     .exitCode,
                 0);

        Simulator office;
        QVERIFY2(
            office.start({recorder(QStringLiteral("Office"), QStringLiteral("XRV-2000"), kOffice,
                                   QStringLiteral("10.77.0.52"), QStringLiteral("1"))}),
            qPrintable(office.error));
        // Without --known only Office is listed, since it alone answers. The note written ahead of
        // time is attached to it all the same.
        const CliRun plain = runCli(fast({QStringLiteral("search"), QStringLiteral("--json")}));
        QCOMPARE(plain.exitCode, 0);
        const QJsonArray heard = jsonArray(plain);
        QCOMPARE(heard.size(), 1);
        QCOMPARE(heard[0].toObject().value(QStringLiteral("note")).toString(),
                 QStringLiteral("not plugged in yet"));
        // The "seen" key belongs to --known. A plain search lists only what it heard, so the key
        // would say nothing there.
        QVERIFY(!heard[0].toObject().contains(QStringLiteral("seen")));

        const CliRun run = runCli(
            fast({QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("--known")}));
        QCOMPARE(run.exitCode, 0);
        const QJsonArray all = jsonArray(run);
        // Three is Office, heard just now, plus Lobby and Yard from the earlier run.
        QCOMPARE(all.size(), 3);
        const QJsonObject lobby = byMac(all, kLobby);
        // Compared as a QJsonValue and not through toBool(), which would turn a missing key into
        // false and let the check pass without it.
        QCOMPARE(lobby.value(QStringLiteral("seen")), QJsonValue(false));
        QCOMPARE(lobby.value(QStringLiteral("name")).toString(), QStringLiteral("Lobby"));
        QCOMPARE(lobby.value(QStringLiteral("ip")).toString(), QStringLiteral("10.77.0.50"));
        QCOMPARE(lobby.value(QStringLiteral("note")).toString(),
                 QStringLiteral("rack 2, left of the switch"));
        // isValid() is asked first because secsTo() gives 0 for an invalid time, which would pass
        // as "less than 60 seconds ago".
        const QDateTime lastSeen =
            QDateTime::fromString(lobby.value(QStringLiteral("lastSeen")).toString(), Qt::ISODate);
        QVERIFY2(lastSeen.isValid() && lastSeen.secsTo(QDateTime::currentDateTime()) < 60,
                 qPrintable(lobby.value(QStringLiteral("lastSeen")).toString()));
        QCOMPARE(byMac(all, kYard).value(QStringLiteral("seen")), QJsonValue(false));
        QCOMPARE(byMac(all, kOffice).value(QStringLiteral("seen")), QJsonValue(true));
        // QJsonObject returns its keys sorted, so this compares the sets of fields: a recorder
        // that is gone has the same ones as a recorder that answered.
        QStringList keys = lobby.keys();
        QCOMPARE(keys, byMac(all, kOffice).keys());

        // With no recorder answering: still the known ones, and "No device found".
        office.stop();
        const CliRun none = runCli(fast({QStringLiteral("search"), QStringLiteral("--known")}));
        // The exit code tells whether the search heard anything, not whether the table has rows:
        // it is 1 here although three known recorders are printed.
        QCOMPARE(none.exitCode, 1);
        QVERIFY(none.err.contains("No device found"));
        const QStringList lines = QString::fromUtf8(none.out).split(u'\n', Qt::SkipEmptyParts);
        // One header line and three recorders. The empty piece after the last newline has already
        // been dropped by the split.
        QCOMPARE(lines.size(), 4);
        QVERIFY2(lines[0].contains(QStringLiteral("LAST SEEN")) &&
                     lines[0].contains(QStringLiteral("NOTE")),
                 qPrintable(lines[0]));
        QVERIFY2(lines.filter(QStringLiteral("rack 2, left of the switch")).size() == 1,
                 none.out.constData());
    }

    // A file that cannot be read is set aside with a warning, never written over, and what
    // could be read of it goes on.
    void damagedFileSetAside_data()
    {
        // The damaged file's bytes, exactly as they are written before the run and looked for
        // afterwards.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("kept"); // recorders carried into the fresh file, before the search
        // The text ends inside a string, so it is not valid JSON as a whole and no recorder can be
        // taken from it.
        QTest::newRow("cut short")
            << QByteArray("{\"format\": 1, \"recorders\": [{\"mac\": \"00:11") << 0;
        // The first entry is sound and the second has a number for its MAC, so one is kept. Its
        // MAC belongs to neither simulated recorder, so it adds to the count instead of merging
        // with one of them.
        QTest::newRow("one entry bad")
            << QByteArray("{\"recorders\": [{\"mac\": \"00:11:22:33:44:99\", \"note\": \"spare\"}, "
                          "{\"mac\": 5}]}")
            << 1;
    }
    void damagedFileSetAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, kept);
        // init() has just removed the folder, and opening a file for writing does not create the
        // directories above it.
        QVERIFY(QDir().mkpath(dataFolder()));
        QFile file(knownFile());
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(content) == content.size());
        // Closing flushes the buffered bytes, so the command started below finds the complete
        // content.
        file.close();
        Simulator sim;
        QVERIFY2(sim.start(lobbyAndYard()), qPrintable(sim.error));
        const CliRun run = runCli(
            fast({QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("--known")}));
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("warning: ") && run.err.contains("set aside as"),
                 run.err.constData());
        // Lobby and Yard are heard, and the entries saved from the damaged file come on top: 2 + 0
        // for the cut file, 2 + 1 for the one with a bad entry.
        QCOMPARE(jsonArray(run).size(), 2 + kept);
        // The end of the name is left open and matched by the pattern. Exactly one match means
        // that the run set the file aside once.
        const QStringList aside =
            QDir(dataFolder()).entryList({QStringLiteral("recorders.json.unreadable-*")});
        QCOMPARE(aside.size(), 1);
        QVERIFY2(run.err.contains(aside.first().toUtf8()), run.err.constData());
        QFile old(dataFolder() + u'/' + aside.first());
        QVERIFY(old.open(QIODevice::ReadOnly));
        // Compared byte for byte: the old file has to be moved as it was, not rewritten from what
        // could be parsed.
        QCOMPARE(old.readAll(), content);
        // The fresh file reads whole: no warning the next time.
        const CliRun again = runCli(fast({QStringLiteral("search")}));
        QCOMPARE(again.exitCode, 0);
        QVERIFY2(!again.err.contains("warning"), again.err.constData());
    }

    // Steps in order, each on what the ones before it left.
    void noteWrittenShownAndCleared()
    {
        // One call of the note command. With exit code 0, out is the whole of standard output;
        // with another code it is a part of the error text.
        struct Step {
            QStringList arguments;
            int exitCode;
            QByteArray out; // or, for an error, what standard error says
        };
        // The first step needs an empty folder, which init() provides. The MAC written with dashes
        // must find the note stored under the one with colons, a second note replaces the first,
        // and clearing twice succeeds both times. The steps that end in 64 are wrong command
        // lines.
        const Step steps[] = {
            {{kLobby}, 1, "no note on 00:11:22:33:44:55"},
            {{kLobby, QStringLiteral("rack"), QStringLiteral("2")}, 0, ""},
            {{QStringLiteral("00-11-22-33-44-55")}, 0, "rack 2\n"},
            {{kLobby, QStringLiteral("rack 3")}, 0, ""},
            {{kLobby}, 0, "rack 3\n"},
            {{kLobby, QStringLiteral("--clear")}, 0, ""},
            {{kLobby}, 1, "no note"},
            {{kLobby, QStringLiteral("--clear")}, 0, ""},
            {{}, 64, "give the recorder's MAC"},
            {{QStringLiteral("rack")}, 64, "is not a MAC"},
            {{kLobby, QStringLiteral("x"), QStringLiteral("--clear")}, 64, "not both"},
            {{kLobby, QStringLiteral(" ")}, 64, "empty"},
            {{kLobby, QStringLiteral("\x1b[2J")}, 64, "U+001B"},
            {{kLobby, QString(501, u'x')}, 64, "longer than 500"},
        };
        for (const Step &step : steps) {
            const CliRun run = runCli(QStringList{QStringLiteral("note")} + step.arguments, 5000);
            // Names the step in a failure message. It is cut to 40 characters because the last
            // step carries a note of 501.
            const QByteArray said = step.arguments.join(u' ').left(40).toUtf8();
            QVERIFY2(run.exitCode == step.exitCode, said.constData());
            // A success must match exactly, so that an extra line is noticed and a step expecting
            // no output really prints none. An error only has to contain the expected words.
            if (step.exitCode == 0)
                QVERIFY2(run.out == step.out, said + ": " + run.out);
            else
                QVERIFY2(run.err.contains(step.out), said + ": " + run.err);
        }
        // A recorder that was only ever noted goes with its note.
        QFile file(knownFile());
        // The file is still there after the last note is cleared; it is its list of recorders that
        // has become empty.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll())
                     .object()
                     .value(QStringLiteral("recorders"))
                     .toArray()
                     .size(),
                 0);
    }

    // The columns of the window's CSV export, so that an export can be edited into a plan.
    void csv()
    {
        QJsonArray recorders = lobbyAndYard();
        // toObject() returns a copy, so the changed object has to be put back into the array below
        // or the simulator would start with the old name.
        QJsonObject formula = recorders[1].toObject();
        // A spreadsheet takes a cell that starts with = for a formula. The expected row has an
        // apostrophe in front, which makes it plain text.
        formula.insert(QStringLiteral("name"), QStringLiteral("=cmd|' /C calc'!A0"));
        recorders[1] = formula;
        Simulator sim;
        QVERIFY2(sim.start(recorders), qPrintable(sim.error));
        // The comma in this note is what forces quotes around the last field of Lobby's row.
        QCOMPARE(runCli({QStringLiteral("note"), kLobby, QStringLiteral("rack 2, left")}).exitCode,
                 0);
        const CliRun run = runCli(fast({QStringLiteral("search"), QStringLiteral("--csv")}));
        QCOMPARE(run.exitCode, 0);
        // Lines end in CR LF. Splitting at LF leaves the CR on each line, which is why the
        // expected rows end in \r.
        QList<QByteArray> lines = run.out.split('\n');
        // The empty last piece shows that the output ends with a line break. Taking it off leaves
        // the header and two recorders.
        QCOMPARE(lines.takeLast(), QByteArray());
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines[0],
                 QByteArray("name,ip,netmask,gateway,mac,model,version,dhcp,httpPort,interface,"
                            "localAddress,reached,onLocalNetwork,sharedAddress,note\r"));
        lines.removeFirst();
        // The order in which recorders are listed is not checked, so the rows are sorted first.
        // The header is taken off before that so that it cannot land among them. An apostrophe
        // sorts before L, which puts Yard's row first.
        std::sort(lines.begin(), lines.end());
        QCOMPARE(
            lines,
            (QList<QByteArray>{
                "'=cmd|' /C "
                "calc'!A0,10.77.0.51,255.255.255.0,10.77.0.1,00:11:22:33:44:66,XRV-1,1,0,80,"
                "t0,10.77.0.1,broadcast,true,false,\r",
                "Lobby,10.77.0.50,255.255.255.0,10.77.0.1,00:11:22:33:44:55,XRV-2000,1.5,0,80,t0,"
                "10.77.0.1,broadcast,true,false,\"rack 2, left\"\r"}));
        const CliRun both = runCli(
            fast({QStringLiteral("search"), QStringLiteral("--csv"), QStringLiteral("--json")}));
        QCOMPARE(both.exitCode, 64);
    }

    // Whatever ends a command, --json gives JSON on standard output: a script's reader never
    // meets an empty stream. The exit code says what happened, as without --json.
    void jsonWhateverHappens_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("out");
        const QString other = QStringLiteral("00:11:22:33:44:99");
        // No simulator is started for these rows, so nothing answers on the network. A search that
        // hears nobody ends in 1, one that could not be made in 2 and a wrong option in 64, yet
        // all three print the same empty array.
        QTest::newRow("search finds nothing")
            << fast({QStringLiteral("search"), QStringLiteral("--json")}) << 1
            << QByteArray("[]\n");
        QTest::newRow("search cannot search")
            << QStringList{QStringLiteral("search"), QStringLiteral("--json"),
                           QStringLiteral("--local-address"), QStringLiteral("10.99.0.1")}
            << 2 << QByteArray("[]\n");
        QTest::newRow("search, a wrong option")
            << QStringList{QStringLiteral("search"), QStringLiteral("--json"),
                           QStringLiteral("--fast")}
            << 64 << QByteArray("[]\n");
        QTest::newRow("disks of a recorder not there")
            << QStringList{QStringLiteral("disks"), other, QStringLiteral("--json"),
                           QStringLiteral("--time-scale-ms-per-second"), QStringLiteral("50")}
            << 1 << QByteArray("[]\n");
        QTest::newRow("cameras of a recorder not there")
            << QStringList{QStringLiteral("cameras"), other, QStringLiteral("--json"),
                           QStringLiteral("--time-scale-ms-per-second"), QStringLiteral("50")}
            << 1 << QByteArray("[]\n");
        // This command's result is one object and not a list, so its empty form is null instead of
        // [].
        QTest::newRow("portal-info, one object, of a recorder not there")
            << QStringList{QStringLiteral("portal-info"), other, QStringLiteral("--json"),
                           QStringLiteral("--time-scale-ms-per-second"), QStringLiteral("50")}
            << 1 << QByteArray("null\n");
        QTest::newRow("cloud-status of a recorder not there")
            << QStringList{QStringLiteral("cloud-status"), other, QStringLiteral("--json"),
                           QStringLiteral("--time-scale-ms-per-second"), QStringLiteral("50")}
            << 1 << QByteArray("[]\n");
        // The empty expected output marks the one row in which text is wanted: --help wins over
        // --json.
        QTest::newRow("help is text")
            << QStringList{QStringLiteral("search"), QStringLiteral("--json"),
                           QStringLiteral("--help")}
            << 0 << QByteArray();
    }
    void jsonWhateverHappens()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, out);
        const CliRun run = runCli(arguments, 20000);
        // Checked before the exit code, which says nothing useful about a command that never came
        // to its end.
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, exitCode);
        // An empty expectation stands for the usage text, so it cannot be used in a new row to
        // mean "prints nothing".
        if (out.isEmpty())
            QVERIFY(run.out.startsWith("Usage: scoutrel-cli search"));
        else
            QCOMPARE(run.out, out);
    }
};

QTEST_GUILESS_MAIN(TestCliKnown)
#include "test_cli_known.moc"
