// scoutrel-cli watch against scoutrel-sim inside the private test network: recorders that
// appear, change, go missing and come back while it runs, and how it ends.
#include "CliRun.h"
#include "Simulator.h"
#include "support/NetnsGuard.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <csignal>

using scoutrel::test::recorder;
using scoutrel::test::runCli;
using scoutrel::test::Simulator;

namespace {

// Passed to the program as --receive-timeout-ms in the watches and the --passes runs;
// endsOnEitherSignal also derives its pause from it, so a new value shifts that pause too.
constexpr int kT = 300; // the scaled receive time-out of these runs
const QString kLobby = QStringLiteral("00:11:22:33:44:55");
const QString kYard = QStringLiteral("00:11:22:33:44:66");

// A watch that runs while the test changes the network, its lines read as they come.
class Watch {
public:
    // The fixed arguments come first and the test's `options` after them. A program that does not
    // start is not reported here: the next until() finds it not running and returns its "(not
    // seen" line.
    explicit Watch(const QStringList &options, const QString &timeZone = QString())
    {
        // Starts from the test's own environment so that XDG_DATA_HOME and the rest reach the
        // child; TZ is set for the child alone, and the test process keeps its zone.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (!timeZone.isEmpty())
            environment.insert(QStringLiteral("TZ"), timeZone);
        m_process.setProcessEnvironment(environment);
        m_process.start(qEnvironmentVariable("SCOUTREL_CLI"),
                        QStringList{QStringLiteral("watch"), QStringLiteral("--interval"),
                                    QStringLiteral("0.1"), QStringLiteral("--receive-timeout-ms"),
                                    QString::number(kT)} +
                            options);
        m_process.waitForStarted(5000);
    }
    // A failed QVERIFY or QCOMPARE returns from the test at once, before stop() is reached, so a
    // watch still running is killed here.
    ~Watch()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(3000);
        }
    }

    // Lines until one contains every text of `wanted`, or `limitMs` passes; all of them.
    QList<QByteArray> until(const QList<QByteArray> &wanted, int limitMs = 10000)
    {
        // Holds this call's lines only, while m_lines gathers those of every call. Reading stops
        // at the matching line, so later output stays in the process buffer for the next until()
        // or stop(), and a line consumed by one call is not found by the next.
        QList<QByteArray> got;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < limitMs) {
            while (m_process.canReadLine()) {
                // canReadLine() has promised a whole line, so the one byte chopped is its newline.
                const QByteArray line = m_process.readLine().chopped(1);
                m_lines << line;
                got << line;
                // All the texts must be in the same line, in whatever order: {"appeared", MAC} is
                // not met by one line with the event and another with the MAC.
                if (std::all_of(wanted.cbegin(), wanted.cend(),
                                [&](const QByteArray &w) { return line.contains(w); }))
                    return got;
            }
            // Checked only after the buffered lines are drained; the other way round, the last
            // lines of a watch that has just ended would be lost.
            if (m_process.state() == QProcess::NotRunning)
                break;
            // Waits in slices of 100 ms, so the time limit and the process state are looked at
            // again even when nothing is printed.
            m_process.waitForReadyRead(100);
        }
        // The failure marker goes into `got` but not m_lines, so lines() holds program output
        // alone. A missed Yard ends the list with "(not seen: appeared 00:11:22:33:44:66)", which
        // callers look for and print.
        got << QByteArray("(not seen: ") + wanted.join(' ') + ')';
        return got;
    }

    // Stops it with `signalNumber`; its exit code, or -1 when it did not end by itself.
    int stop(int signalNumber)
    {
        ::kill(pid_t(m_process.processId()), signalNumber);
        // After -1 the process may still be running; the destructor then kills it.
        if (!m_process.waitForFinished(5000))
            return -1;
        // Adds what no until() has read. "a\nb\n" splits into "a", "b" and an empty piece, which
        // is dropped below; a last line without its newline stays in the list, so a test that
        // checks each line meets the cut one.
        m_lines += m_process.readAllStandardOutput().split('\n');
        if (!m_lines.isEmpty() && m_lines.last().isEmpty())
            m_lines.removeLast();
        // A process killed by the signal counts as a crash exit and gives -1, so 0 shows that the
        // program handled the signal and left normally.
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    // Complete only after stop() has returned an exit code, since stop() adds the output still
    // unread.
    const QList<QByteArray> &lines() const { return m_lines; }
    QByteArray errors() { return m_process.readAllStandardError(); }

private:
    QProcess m_process;
    QList<QByteArray> m_lines;
};

// Needed where the results of two until() calls are joined: a marker from the first is then no
// longer the last line.
bool contains(const QList<QByteArray> &lines, const QByteArray &text)
{
    return std::any_of(lines.cbegin(), lines.cend(),
                       [&](const QByteArray &l) { return l.contains(text); });
}

QString joined(const QList<QByteArray> &lines)
{
    return QString::fromUtf8(lines.join('\n'));
}

QJsonArray lobbyAndYard(const QString &lobbyName = QStringLiteral("Lobby"),
                        const QString &lobbyIp = QStringLiteral("10.77.0.50"), int yardSkips = 0)
{
    QJsonObject yard = recorder(QStringLiteral("Yard"), QStringLiteral("XRV-1"), kYard,
                                QStringLiteral("10.77.0.51"), QStringLiteral("1"));
    yard.insert(QStringLiteral("skipSearches"), yardSkips);
    return {recorder(lobbyName, QStringLiteral("XRV-2000"), kLobby, lobbyIp, QStringLiteral("1.5")),
            yard};
}

} // namespace

// Qt Test runs the slots in the order they are declared, calls init() before each test and each
// data row, and takes the rows of a test from the slot of the same name ending in _data.
class TestCliWatch : public QObject {
    Q_OBJECT
private slots:
    // When this slot fails, Qt Test runs none of the tests, so a missing program is reported once
    // and by its variable.
    void initTestCase()
    {
        scoutrel::test::requirePrivateNetworkNamespace();
        QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI is not built");
        QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM is not built");
    }
    void init()
    {
        // Each test starts with no known recorder.
        const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Scoutrel");
        // The path may be a plain file, left when knownListThatCannotBeKeptIsSaidOnce fails before
        // its clean-up, or a folder. Each of the two calls removes one kind and does nothing to
        // the other. Everything under this path is lost, so XDG_DATA_HOME must point to a place
        // meant for the tests.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
    }

    // One recorder at the start, one that answers from its third search on; then both go
    // (the simulator stops), and come back with the first on another name and address.
    void recordersComeChangeGoAndComeBack()
    {
        Simulator sim;
        QVERIFY2(sim.start(lobbyAndYard(QStringLiteral("Lobby"), QStringLiteral("10.77.0.50"), 2)),
                 qPrintable(sim.error));
        // An offset of its own: every time must carry the zone, not just "Z".
        Watch watch({QStringLiteral("--json")}, QStringLiteral("XST-5:30"));
        // Yard skips two searches, so its line comes after Lobby's and waiting for it covers both.
        QList<QByteArray> seen = watch.until({"appeared", kYard.toLatin1()});
        QVERIFY2(!seen.last().startsWith("(not seen"), qPrintable(joined(seen)));

        sim.stop();
        // The second wait reads on from where the first stopped, so this relies on Lobby being
        // reported missing before Yard, the order compared further down.
        seen = watch.until({"missing", kLobby.toLatin1()});
        seen += watch.until({"missing", kYard.toLatin1()});
        QVERIFY2(!contains(seen, "(not seen"), qPrintable(joined(seen)));

        QVERIFY2(sim.start(lobbyAndYard(QStringLiteral("Hall"), QStringLiteral("10.77.0.61"))),
                 qPrintable(sim.error));
        seen = watch.until({"changed", kLobby.toLatin1()});
        seen += watch.until({"back", kYard.toLatin1()});
        QVERIFY2(!contains(seen, "(not seen"), qPrintable(joined(seen)));
        // Must come before the loop over lines(), because stop() also collects the remaining
        // output.
        QCOMPARE(watch.stop(SIGTERM), 0);

        // Each line one object, in the order things happened, with the record of search --json.
        QStringList events;
        QJsonObject changed;
        // POSIX writes TZ offsets with the sign reversed: XST-5:30 lies five and a half hours east
        // of Greenwich, so the times must end in +05:30. A time in "Z" or with fractions of a
        // second does not match.
        static const QRegularExpression rfc3339(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\+05:30$"));
        for (const QByteArray &line : watch.lines()) {
            QJsonParseError error;
            // Valid JSON that is not an object gives an empty object here, which then fails the
            // check of its time.
            const QJsonObject object = QJsonDocument::fromJson(line, &error).object();
            QVERIFY2(error.error == QJsonParseError::NoError, line.constData());
            QVERIFY2(rfc3339.match(object.value(QStringLiteral("time")).toString()).hasMatch(),
                     line.constData());
            const QJsonObject record = object.value(QStringLiteral("record")).toObject();
            // Two absent values would compare equal; the key loop below rules that out by
            // requiring "mac" in the record.
            QCOMPARE(record.value(QStringLiteral("mac")), object.value(QStringLiteral("mac")));
            for (const char *key : {"name", "ip", "netmask", "gateway", "mac", "model", "version",
                                    "dhcp", "httpPort", "interface", "localAddress", "note"})
                QVERIFY2(record.contains(QLatin1String(key)), key);
            const QString event = object.value(QStringLiteral("event")).toString();
            // Pairs the event with the name in its own record, so "back Hall" shows that the
            // record already had the new name when the recorder came back.
            events << event + u' ' + record.value(QStringLiteral("name")).toString();
            if (event == u"changed")
                changed = object;
            if (event == u"missing")
                QVERIFY2(
                    rfc3339.match(object.value(QStringLiteral("lastSeen")).toString()).hasMatch(),
                    line.constData());
        }
        // Yard answers from the third pass on; both go in one pass and come back in one, where
        // the order of their answers is the network's.
        QCOMPARE(events.mid(0, 4),
                 (QStringList{QStringLiteral("appeared Lobby"), QStringLiteral("appeared Yard"),
                              QStringLiteral("missing Lobby"), QStringLiteral("missing Yard")}));
        QStringList comeBack = events.mid(4);
        // A missing "back Hall" has index -1 and would pass this comparison; the full list
        // compared below catches it.
        QVERIFY2(comeBack.indexOf(QStringLiteral("back Hall")) <
                     comeBack.indexOf(QStringLiteral("changed Hall")),
                 qPrintable(comeBack.join(u',')));
        // Sorting takes the position of "back Yard" out of the comparison, which is why the order
        // of Hall's two events is checked before it. The exact list also proves that there was one
        // "changed" event, the one kept in `changed`.
        comeBack.sort();
        QCOMPARE(comeBack, (QStringList{QStringLiteral("back Hall"), QStringLiteral("back Yard"),
                                        QStringLiteral("changed Hall")}));
        // Whole objects are compared, so "before" and "after" may hold the differing fields only;
        // an unchanged model listed there would fail.
        QCOMPARE(changed.value(QStringLiteral("before")).toObject(),
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("Lobby")},
                              {QStringLiteral("ip"), QStringLiteral("10.77.0.50")}}));
        QCOMPARE(changed.value(QStringLiteral("after")).toObject(),
                 (QJsonObject{{QStringLiteral("name"), QStringLiteral("Hall")},
                              {QStringLiteral("ip"), QStringLiteral("10.77.0.61")}}));
    }

    void endsOnEitherSignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }
    // Between passes or in the middle of one: exit 0, every line whole.
    void endsOnEitherSignal()
    {
        QFETCH(int, signalNumber);
        Simulator sim;
        QVERIFY2(sim.start(lobbyAndYard()), qPrintable(sim.error));
        Watch watch({});
        const QList<QByteArray> seen = watch.until({"appeared", kYard.toLatin1()});
        QVERIFY2(!seen.last().startsWith("(not seen"), qPrintable(joined(seen)));
        // 150 ms pass between reading Yard's line and sending the signal, so the watch has gone on
        // past the report before it is stopped.
        QTest::qWait(kT / 2);
        QCOMPARE(watch.stop(signalNumber), 0);
        // One line for each recorder: passes that hear the same again print nothing, and neither
        // does the ending.
        QCOMPARE(watch.lines().size(), 2);
        // The alternatives tie each MAC ending to its own name and address, so a line with 55 and
        // Yard does not match; the anchors reject cut or merged lines.
        static const QRegularExpression line(QStringLiteral(
            "^\\S+ appeared 00:11:22:33:44:(55 Lobby 10\\.77\\.0\\.50|66 Yard 10\\.77\\.0\\.51)$"));
        for (const QByteArray &text : watch.lines())
            QVERIFY2(line.match(QString::fromUtf8(text)).hasMatch(), text.constData());
    }

    // --passes N: N passes and exit 0, whatever they heard; the known list follows each.
    void endsAfterItsPasses()
    {
        Simulator sim;
        QVERIFY2(sim.start(lobbyAndYard()), qPrintable(sim.error));
        const scoutrel::test::CliRun run =
            runCli({QStringLiteral("watch"), QStringLiteral("--passes"), QStringLiteral("3"),
                    QStringLiteral("--interval"), QStringLiteral("0"), QStringLiteral("--verbose"),
                    QStringLiteral("--receive-timeout-ms"), QString::number(kT)});
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 0);
        // Two over three passes, not six: a recorder already heard is not announced again.
        QCOMPARE(run.out.count("appeared"), 2);
        // --verbose writes this to the error output once a pass, so its count is the number of
        // passes made.
        QCOMPARE(run.err.count("recorder(s) heard"), 3);
        QFile known(qEnvironmentVariable("XDG_DATA_HOME") +
                    QStringLiteral("/Scoutrel/recorders.json"));
        QVERIFY(known.open(QIODevice::ReadOnly));
        // init() removed the folder, so both entries come from this run, and three passes have not
        // stored a recorder twice.
        QCOMPARE(QJsonDocument::fromJson(known.readAll())
                     .object()
                     .value(QStringLiteral("recorders"))
                     .toArray()
                     .size(),
                 2);
    }

    // Known recorders that cannot be kept are said once, not at every pass; the watch goes on.
    void knownListThatCannotBeKeptIsSaidOnce()
    {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        // init() deletes only the Scoutrel entry, so the data folder itself may not exist yet, and
        // opening the blocker would fail without it.
        QVERIFY(QDir().mkpath(data));
        QFile blocker(data + QStringLiteral("/Scoutrel")); // a file where the folder goes
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Simulator sim;
        QVERIFY2(sim.start(lobbyAndYard()), qPrintable(sim.error));
        const scoutrel::test::CliRun run =
            runCli({QStringLiteral("watch"), QStringLiteral("--passes"), QStringLiteral("3"),
                    QStringLiteral("--interval"), QStringLiteral("0"),
                    QStringLiteral("--receive-timeout-ms"), QString::number(kT)});
        // Removed before the checks, since a failing one returns at once and would leave the file
        // behind.
        QFile::remove(blocker.fileName());
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.out.count("appeared"), 2);
        QCOMPARE(run.err.count("the known recorders were not kept"), 1);
    }

    // A first pass that cannot search ends the watch at once; nothing else is wrong with it.
    void firstPassFailureEndsIt()
    {
        // No --passes is given, so the watch has no set end, and finishing with code 2 comes from
        // the failed search.
        const scoutrel::test::CliRun run =
            runCli({QStringLiteral("watch"), QStringLiteral("--local-address"),
                    QStringLiteral("10.99.0.1")},
                   5000);
        QVERIFY(run.finished);
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(run.err.contains("the search failed"), run.err.constData());
        // Errors stay off the standard output, so a reader of the events gets no stray line.
        QVERIFY(run.out.isEmpty());
    }

    void usage_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("interval not a number")
            << QStringList{QStringLiteral("--interval"), QStringLiteral("soon")}
            << QByteArray("--interval takes");
        QTest::newRow("interval below 0")
            << QStringList{QStringLiteral("--interval"), QStringLiteral("-1")}
            << QByteArray("--interval takes");
        // 31536000 seconds are 365 days of 86400, so the interval has an upper limit as well as a
        // lower one.
        QTest::newRow("interval of a year")
            << QStringList{QStringLiteral("--interval"), QStringLiteral("31536000")}
            << QByteArray("--interval takes");
        QTest::newRow("no passes") << QStringList{QStringLiteral("--passes"), QStringLiteral("0")}
                                   << QByteArray("--passes takes");
        // watch takes options only; even a well-formed MAC is refused.
        QTest::newRow("a MAC") << QStringList{kLobby} << QByteArray("unexpected argument");
    }
    void usage()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, message);
        const scoutrel::test::CliRun run =
            runCli(QStringList{QStringLiteral("watch")} + arguments, 5000);
        // Differs from the 2 of a failed search, so a caller can tell bad arguments from a network
        // failure.
        QCOMPARE(run.exitCode, 64);
        QVERIFY2(run.err.contains(message), run.err.constData());
    }
};

QTEST_GUILESS_MAIN(TestCliWatch)
#include "test_cli_watch.moc"
