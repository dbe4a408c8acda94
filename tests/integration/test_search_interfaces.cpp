// Searches on a computer with two separate networks, as a laptop with a cable and Wi-Fi has:
// t0 (10.77.0.1/24) and u0 (10.78.0.1/24) inside the private test network, each leading to
// a namespace of its own where a simulator answers for the recorders of that network only.
#include "CliRun.h"
#include "Simulator.h"
#include "discovery/SearchDevice.h"
#include "support/NetnsGuard.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <memory>

using scoutrel::test::CliRun;
using scoutrel::test::recorder;
using scoutrel::test::runCli;
using scoutrel::test::Simulator;

namespace {

// Runs the command-line program, and in the last test SearchDevice itself, with two networks
// attached and checks that recorders are found through the right interface. Sides starts a
// simulator for each network that has recorders, runCli runs the command, and whereFound turns its
// JSON into sorted lines to compare. The default route is state shared by all tests: some set it
// before they search, and cleanup points it back to t0 after each test and each row. A Sides
// object has to stay in scope until the command has returned.
constexpr int kT = 300; // the scaled receive time-out of these runs

QStringList fast(QStringList arguments)
{
    // Added at the end of a copy, after the subcommand and the row's own options.
    return arguments << QStringLiteral("--receive-timeout-ms") << QString::number(kT);
}

// The recorders by name: which network each sits on follows from its address.
QJsonObject recorderNamed(const QString &name)
{
    if (name == u"Lobby")
        return recorder(name, QStringLiteral("XRV-2000"), QStringLiteral("00:11:22:33:44:55"),
                        QStringLiteral("10.77.0.50"), QStringLiteral("1"));
    if (name == u"Cellar")
        return recorder(name, QStringLiteral("XRV-2000"), QStringLiteral("00:11:22:33:44:66"),
                        QStringLiteral("10.77.0.51"), QStringLiteral("1.5"));
    // Any name other than the two above ends up with this record, so a new recorder needs a branch
    // of its own, or it would share the Yard's MAC and address.
    QJsonObject yard =
        recorder(name, QStringLiteral("XRV-4000"), QStringLiteral("00:11:22:33:44:77"),
                 QStringLiteral("10.78.0.50"), QStringLiteral("1.5"));
    // The Yard sits on the second network, so its gateway is u0's address there.
    yard.insert(QStringLiteral("gateway"), QStringLiteral("10.78.0.1"));
    return yard;
}

// Where the default route goes: "t0", "u0" or "none".
bool setDefaultRoute(const QString &device)
{
    // The result is ignored on purpose: with no default route the command fails, and nothing
    // needed deleting. Without this step the add below would be refused while an equal route
    // exists.
    QProcess::execute(QStringLiteral("ip"),
                      {QStringLiteral("route"), QStringLiteral("del"), QStringLiteral("default")});
    if (device == u"none")
        return true;
    return QProcess::execute(QStringLiteral("ip"),
                             {QStringLiteral("route"), QStringLiteral("add"),
                              QStringLiteral("default"), QStringLiteral("dev"), device}) == 0;
}

// A simulator on each side that has recorders; none where the list is empty.
struct Sides {
    // Each pointer owns its simulator and stays null for a side without recorders, so destroying
    // Sides destroys both.
    std::unique_ptr<Simulator> t;
    std::unique_ptr<Simulator> u;
    QString error;

    bool start(const QStringList &onT, const QStringList &onU)
    {
        // The t side goes first, and a failure there keeps the u side from starting, so error
        // speaks of the side that failed.
        return startSide(t, qEnvironmentVariable("SCOUTREL_NETNS_PEER_T"), onT) &&
               startSide(u, qEnvironmentVariable("SCOUTREL_NETNS_PEER_U"), onU);
    }

private:
    bool startSide(std::unique_ptr<Simulator> &sim, const QString &ns, const QStringList &names)
    {
        if (names.isEmpty())
            return true;
        QJsonArray recorders;
        for (const QString &name : names)
            recorders.append(recorderNamed(name));
        sim = std::make_unique<Simulator>();
        // Has to be set before start(), so that the simulator comes up on the network it answers
        // for.
        sim->networkNamespace = ns;
        if (!sim->start(recorders)) {
            error = sim->error;
            return false;
        }
        return true;
    }
};

// "Lobby t0 10.77.0.1" per record, sorted.
QStringList whereFound(const CliRun &run)
{
    QStringList found;
    // Output that is no JSON array, such as nothing at all after a failed run, gives an empty
    // array and so an empty list. The rows with exit codes 1 and 2 expect just that.
    for (const QJsonValue &value : QJsonDocument::fromJson(run.out).array()) {
        const QJsonObject object = value.toObject();
        found << QStringLiteral("%1 %2 %3")
                     .arg(object.value(QStringLiteral("name")).toString(),
                          object.value(QStringLiteral("interface")).toString(),
                          object.value(QStringLiteral("localAddress")).toString());
    }
    // Replies may arrive in either order. The expected lists are written sorted as well: Cellar,
    // Lobby, Yard.
    found.sort();
    return found;
}

// Keeps every end reported to it and closes the search from inside the callback, so the test can
// count the ends and read the reason.
class Ends : public SearchDeviceDelegate {
public:
    QList<SocketError> errors;
    void onSearchEnd(SearchDevice *search, const SocketError &error) override
    {
        errors.append(error);
        search->endSearch();
    }
};

} // namespace

class TestSearchInterfaces : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test calls this after every test and every data row, also after a failed one, so a row
    // that removed the route does not affect the next.
    void cleanup() { setDefaultRoute(QStringLiteral("t0")); }

    void search_data();
    void search();
    void tableShowsTheInterface();
    void commandsThatSearchAreNarrowedToo();
    void anyAddressWithoutRouteSaysWhy();
};

void TestSearchInterfaces::initTestCase()
{
    // Comes first because the tests delete and replace the default route, which would cut the
    // computer off if done on its real network.
    scoutrel::test::requirePrivateNetworkNamespace();
    QVERIFY2(!qEnvironmentVariable("SCOUTREL_NETNS_PEER_T").isEmpty() &&
                 !qEnvironmentVariable("SCOUTREL_NETNS_PEER_U").isEmpty(),
             "the test network has no two networks (SCOUTREL_NETNS_TWO_NETWORKS)");
    // Looked up once here, so a program that is not built is named right away instead of showing
    // as a failed run in each row.
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI is not built");
    QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM is not built");
}

void TestSearchInterfaces::search_data()
{
    QTest::addColumn<QString>("route");   // the default route's interface, or "none"
    QTest::addColumn<QStringList>("onT"); // recorders on t0's network
    QTest::addColumn<QStringList>("onU"); // recorders on u0's network
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("found"); // "name interface localAddress", sorted
    QTest::addColumn<QString>("told");      // on standard error

    const QStringList none;
    const QString lobby = QStringLiteral("Lobby t0 10.77.0.1");
    const QString cellar = QStringLiteral("Cellar t0 10.77.0.1");
    const QString yard = QStringLiteral("Yard u0 10.78.0.1");
    const QStringList lobbyCellar{QStringLiteral("Lobby"), QStringLiteral("Cellar")};
    const QStringList theYard{QStringLiteral("Yard")};
    QTest::newRow("split between both networks")
        << QStringLiteral("t0") << lobbyCellar << theYard << none << 0
        << QStringList{cellar, lobby, yard} << QString();
    // The route leads to u0, where nobody answers, yet both recorders on t0 are found: the search
    // must not simply follow the default route.
    QTest::newRow("the default route on the empty network")
        << QStringLiteral("u0") << lobbyCellar << none << none << 0 << QStringList{cellar, lobby}
        << QString();
    QTest::newRow("no default route at all")
        << QStringLiteral("none") << lobbyCellar << theYard << none << 0
        << QStringList{cellar, lobby, yard} << QString();
    QTest::newRow("--interface u0")
        << QStringLiteral("t0") << lobbyCellar << theYard
        << QStringList{QStringLiteral("--interface"), QStringLiteral("u0")} << 0
        << QStringList{yard} << QString();
    // A local address narrows the search as an interface name does. The route points the other
    // way, so only the option can explain that t0's recorders alone are found.
    QTest::newRow("--local-address 10.77.0.1")
        << QStringLiteral("u0") << lobbyCellar << theYard
        << QStringList{QStringLiteral("--local-address"), QStringLiteral("10.77.0.1")} << 0
        << QStringList{cellar, lobby} << QString();
    // Exit code 1 means the search ran and heard nobody, although two recorders answer on t0. The
    // next row's 2 means it could not run.
    QTest::newRow("--interface of the empty network")
        << QStringLiteral("t0") << lobbyCellar << none
        << QStringList{QStringLiteral("--interface"), QStringLiteral("u0")} << 1 << none
        << QStringLiteral("No device found");
    QTest::newRow("--interface that does not exist")
        << QStringLiteral("t0") << lobbyCellar << theYard
        << QStringList{QStringLiteral("--interface"), QStringLiteral("wlan7")} << 2 << none
        << QStringLiteral("the search failed: No interface wlan7 is up with an IPv4 address "
                          "that can broadcast (interfaces that can: t0, u0)");
}

void TestSearchInterfaces::search()
{
    QFETCH(QString, route);
    QFETCH(QStringList, onT);
    QFETCH(QStringList, onU);
    QFETCH(QStringList, options);
    QFETCH(int, exitCode);
    QFETCH(QStringList, found);
    QFETCH(QString, told);
    QVERIFY(setDefaultRoute(route));
    Sides sides;
    QVERIFY2(sides.start(onT, onU), qPrintable(sides.error));
    const CliRun run =
        runCli(fast(QStringList{QStringLiteral("search"), QStringLiteral("--json")} + options));
    // Asked before the exit code, which says nothing about a run that did not finish.
    QVERIFY2(run.finished, run.err.constData());
    QVERIFY2(run.exitCode == exitCode, run.err.constData());
    QCOMPARE(whereFound(run), found);
    QVERIFY2(run.err.contains(told.toUtf8()), run.err.constData());
    // A pass with a failure told at once: no waiting for a network nobody searched.
    if (exitCode == 2)
        QVERIFY2(run.elapsedMs < kT, qPrintable(QString::number(run.elapsedMs)));
}

void TestSearchInterfaces::tableShowsTheInterface()
{
    Sides sides;
    QVERIFY2(sides.start({QStringLiteral("Lobby")}, {QStringLiteral("Yard")}),
             qPrintable(sides.error));
    const CliRun run = runCli(fast({QStringLiteral("search")}));
    QCOMPARE(run.exitCode, 0);
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    // The heading and one line for each of the two recorders; anything more on standard output
    // fails here.
    QCOMPARE(lines.size(), 3);
    // Split at two or more spaces, since headings such as HTTP PORT contain a single one.
    const QStringList header = lines[0].split(QRegularExpression(QStringLiteral("\\s{2,}")));
    // Counted from the end, so columns further left can change without touching this test.
    QCOMPARE(header.mid(header.size() - 4),
             (QStringList{QStringLiteral("HTTP PORT"), QStringLiteral("INTERFACE"),
                          QStringLiteral("LOCAL ADDRESS"), QStringLiteral("MARKS")}));
    // The place of this heading serves as the cut for every row below, so the check holds whatever
    // the widths of the columns before it.
    const qsizetype column = lines[0].indexOf(QLatin1String("INTERFACE"));
    QStringList rows;
    for (const QString &line : lines.mid(1)) {
        // Aligned: the interface starts under its heading.
        QVERIFY2(line.at(column - 1) == u' ' && line.at(column) != u' ', qPrintable(line));
        rows.append(line.section(u' ', 0, 0) + u' ' + line.mid(column).simplified());
    }
    rows.sort();
    QCOMPARE(rows, (QStringList{QStringLiteral("Lobby t0 10.77.0.1 -"),
                                QStringLiteral("Yard u0 10.78.0.1 -")}));
}

// A command that finds its recorder by a search takes the same narrowing: the recorder on
// u0's network is not found on t0's.
void TestSearchInterfaces::commandsThatSearchAreNarrowedToo()
{
    Sides sides;
    QVERIFY2(sides.start({QStringLiteral("Lobby")}, {QStringLiteral("Yard")}),
             qPrintable(sides.error));
    // The MAC is the Yard's, on u0's network. fast() is not used here: verify is given a time
    // option of its own.
    const QStringList verify{QStringLiteral("verify"), QStringLiteral("00:11:22:33:44:77"),
                             QStringLiteral("--time-scale-ms-per-second"), QStringLiteral("50")};
    const CliRun elsewhere =
        runCli(verify + QStringList{QStringLiteral("--interface"), QStringLiteral("t0")});
    QVERIFY2(elsewhere.exitCode == 1, elsewhere.err.constData());
    QVERIFY2(elsewhere.err.contains("no recorder with MAC 00:11:22:33:44:77"),
             elsewhere.err.constData());
    // The same command with only the interface changed succeeds. The failure above therefore comes
    // from the narrowing and not from a recorder that is silent.
    const CliRun there =
        runCli(verify + QStringList{QStringLiteral("--interface"), QStringLiteral("u0")});
    QVERIFY2(there.exitCode == 0, there.err.constData());
}

// A socket bound to no address sends by the default route; with none the send fails, and
// the end names the system's reason, not a number.
void TestSearchInterfaces::anyAddressWithoutRouteSaysWhy()
{
    QVERIFY(setDefaultRoute(QStringLiteral("none")));
    // Declared before the search, which is given its address, so it is destroyed after it.
    Ends ends;
    scoutrel::Timing timing;
    timing.receiveTimeoutMs = kT;
    timing.sendTimeoutMs = kT;
    SearchDevice search(&ends, timing);
    search.setFilterName(QStringLiteral("XRV-"));
    (void)search.startSearchWithLocalHost(); // the ends say how it went
    search.startSearchWithLocalHost15();
    QTRY_COMPARE(ends.errors.size(), 1);
    // The code is a general one and does not tell the cause, so the description has to.
    QCOMPARE(ends.errors[0].code, int(scoutrel::kUdpOtherError));
    // Compared in full, the system's own words included, so a system that phrases this error
    // differently would fail here.
    QCOMPARE(ends.errors[0].description,
             QStringLiteral(
                 "any address: Cannot send to 255.255.255.255:62976: Network is unreachable"));
}

// Runs without a display; the last test needs the application's event loop for its search, while
// the others wait for processes.
QTEST_GUILESS_MAIN(TestSearchInterfaces)
#include "test_search_interfaces.moc"
