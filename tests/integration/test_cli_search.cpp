// scoutrel-cli search against scoutrel-sim inside the private test network.
#include "CliRun.h"
#include "Simulator.h"
#include "support/NetnsGuard.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

using scoutrel::test::CliRun;
using scoutrel::test::recorder;
using scoutrel::test::runCli;
using scoutrel::test::Simulator;

namespace {

constexpr int kT = 300; // the scaled receive time-out of these runs
const QString kTimeoutOption = QStringLiteral("--receive-timeout-ms");

// The options go after the caller's arguments, so the command stays first. A run that needs the
// program's own time-outs, or another value, calls runCli without this helper.
QStringList fast(QStringList arguments)
{
    return arguments << kTimeoutOption << QString::number(kT);
}

// A document that is not an array gives an empty array here, just as a valid empty list does. Only
// ok tells the two apart, so a caller that expects no records, or wants a clear failure, has to
// look at ok before the size.
QJsonArray parseJson(const CliRun &run, bool *ok)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(run.out, &error);
    *ok = error.error == QJsonParseError::NoError && document.isArray();
    return document.array();
}

// Counts the text on stderr, so it depends on that wording. Both callers run the search with
// --verbose.
int passesIn(const CliRun &run)
{
    return int(run.err.count("pass ended"));
}

// Lobby keeps the values that recorder() gives, while Office sets its own DHCP flag and port.
// json() expects 0 and 80 for the one, 1 and 8080 for the other, so a value fixed in the output or
// taken from the wrong record shows up. Cellar differs from Lobby's model only in case and must be
// missing from every result.
QJsonArray threeRecorders()
{
    QJsonObject office = recorder(QStringLiteral("Office"), QStringLiteral("NEW-XRV-2"),
                                  QStringLiteral("00:1b:2c:3d:4e:5f"), QStringLiteral("10.77.0.52"),
                                  QStringLiteral("1.5"));
    office.insert(QStringLiteral("dhcp"), 1);
    office.insert(QStringLiteral("httpPort"), 8080);
    return QJsonArray{
        recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"),
                 QStringLiteral("00:11:22:33:44:55"), QStringLiteral("10.77.0.50"),
                 QStringLiteral("1")),
        recorder(QStringLiteral("Cellar"), QStringLiteral("xrv-2000"),
                 QStringLiteral("00:11:22:33:44:66"), QStringLiteral("10.77.0.51"),
                 QStringLiteral("1.5")),
        office,
    };
}

} // namespace

// Qt Test runs initTestCase() first and skips the rest if it fails. A slot whose name ends in
// _data fills the rows for the slot of the same name, which then runs once for each row. Each test
// that needs recorders starts a Simulator of its own as a local object, so no recorders are shared
// between tests.
class TestCliSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void json();
    void table();
    void hostileNames_cannotDriveTheTerminal();
    void oneRecordPerRecorder_data();
    void oneRecordPerRecorder();
    void emptySearchRetries_data();
    void emptySearchRetries();
    void bindFailureIsReportedAtOnce();
    void localAddress();
    void usage_data();
    void usage();
    void helpExplainsEveryOption();
    void macCacheHoldsTheLastSearch();
    void thousandRecordersInOnePass();
};

// The namespace is checked before anything else, since the tests below send broadcasts and count
// on fixed addresses. An unset SCOUTREL_CLI gives an empty path, which does not exist either, so
// it stops the run here as a wrong path does.
void TestCliSearch::initTestCase()
{
    scoutrel::test::requirePrivateNetworkNamespace();
    QVERIFY2(QFile::exists(qEnvironmentVariable("SCOUTREL_CLI")), "SCOUTREL_CLI is not built");
    QVERIFY2(QFile::exists(scoutrel::test::simulatorProgram()), "SCOUTREL_SIM is not built");
}

void TestCliSearch::json()
{
    Simulator sim;
    QVERIFY2(sim.start(threeRecorders()), qPrintable(sim.error));
    const CliRun run = runCli(fast({QStringLiteral("search"), QStringLiteral("--json")}));
    QVERIFY2(run.finished, run.err.constData());
    QCOMPARE(run.exitCode, 0);
    bool ok = false;
    const QJsonArray records = parseJson(run, &ok);
    QVERIFY2(ok, run.out.constData());
    // The lower-case model is filtered out; the filter text may stand inside the name.
    QCOMPARE(records.size(), 2);
    QJsonObject lobby;
    QJsonObject office;
    // The order of the records is not part of the contract, so they are told apart by name.
    // Whatever is not Lobby lands in office, and the check of Office's name further down catches a
    // stranger. Two records named Lobby would leave office empty and fail there too.
    for (const QJsonValue &value : records) {
        const QJsonObject object = value.toObject();
        // The whole set of keys is compared, so a field added to the JSON or dropped from it fails
        // here until this list follows.
        QStringList keys = object.keys();
        keys.sort();
        QCOMPARE(keys, (QStringList{QStringLiteral("dhcp"), QStringLiteral("gateway"),
                                    QStringLiteral("httpPort"), QStringLiteral("interface"),
                                    QStringLiteral("ip"), QStringLiteral("localAddress"),
                                    QStringLiteral("mac"), QStringLiteral("model"),
                                    QStringLiteral("name"), QStringLiteral("netmask"),
                                    QStringLiteral("note"), QStringLiteral("onLocalNetwork"),
                                    QStringLiteral("reached"), QStringLiteral("sharedAddress"),
                                    QStringLiteral("version")}));
        (object.value(QStringLiteral("name")).toString() == QLatin1String("Lobby") ? lobby
                                                                                   : office) =
            object;
    }
    QCOMPARE(lobby.value(QStringLiteral("model")).toString(), QStringLiteral("XRV-2000"));
    QCOMPARE(lobby.value(QStringLiteral("ip")).toString(), QStringLiteral("10.77.0.50"));
    QCOMPARE(lobby.value(QStringLiteral("netmask")).toString(), QStringLiteral("255.255.255.0"));
    QCOMPARE(lobby.value(QStringLiteral("gateway")).toString(), QStringLiteral("10.77.0.1"));
    QCOMPARE(lobby.value(QStringLiteral("mac")).toString(), QStringLiteral("00:11:22:33:44:55"));
    QCOMPARE(lobby.value(QStringLiteral("version")).toString(), QStringLiteral("1"));
    // toInt() gives 0 for a missing field and for a string. Without the type check, a record with
    // no dhcp at all would pass the comparison with 0.
    QVERIFY(lobby.value(QStringLiteral("dhcp")).isDouble());
    QCOMPARE(lobby.value(QStringLiteral("dhcp")).toInt(), 0);
    QVERIFY(lobby.value(QStringLiteral("httpPort")).isDouble());
    QCOMPARE(lobby.value(QStringLiteral("httpPort")).toInt(), 80);
    // The test network's one interface that can broadcast.
    QCOMPARE(lobby.value(QStringLiteral("interface")).toString(), QStringLiteral("t0"));
    QCOMPARE(lobby.value(QStringLiteral("localAddress")).toString(), QStringLiteral("10.77.0.1"));

    QCOMPARE(office.value(QStringLiteral("name")).toString(), QStringLiteral("Office"));
    QCOMPARE(office.value(QStringLiteral("model")).toString(), QStringLiteral("NEW-XRV-2"));
    QCOMPARE(office.value(QStringLiteral("mac")).toString(), QStringLiteral("00:1b:2c:3d:4e:5f"));
    QCOMPARE(office.value(QStringLiteral("version")).toString(), QStringLiteral("1.5"));
    QCOMPARE(office.value(QStringLiteral("dhcp")).toInt(), 1);
    QCOMPARE(office.value(QStringLiteral("httpPort")).toInt(), 8080);
}

void TestCliSearch::table()
{
    Simulator sim;
    QVERIFY2(sim.start(threeRecorders()), qPrintable(sim.error));
    const CliRun run = runCli(fast({QStringLiteral("search")}));
    QCOMPARE(run.exitCode, 0);
    // The empty part after the last line break is dropped, which leaves the heading and two rows.
    const QStringList lines = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 3);
    // Some headings hold a single space, such as IP ADDRESS, so only a gap of two or more spaces
    // separates columns. The table must therefore keep at least two spaces between its headings.
    const QStringList header = lines[0].split(QRegularExpression(QStringLiteral("\\s{2,}")));
    QCOMPARE(header, (QStringList{QStringLiteral("NAME"), QStringLiteral("IP ADDRESS"),
                                  QStringLiteral("NETMASK"), QStringLiteral("GATEWAY"),
                                  QStringLiteral("MAC"), QStringLiteral("MODEL"),
                                  QStringLiteral("PROTOCOL"), QStringLiteral("DHCP"),
                                  QStringLiteral("HTTP PORT"), QStringLiteral("INTERFACE"),
                                  QStringLiteral("LOCAL ADDRESS"), QStringLiteral("MARKS")}));
    // The offsets come from the heading line itself, so the test holds for any column width.
    const qsizetype macColumn = lines[0].indexOf(QLatin1String("MAC"));
    const qsizetype portColumn = lines[0].indexOf(QLatin1String("HTTP PORT"));
    QStringList rows;
    for (const QString &line : lines.mid(1)) {
        // Aligned: every value starts under its heading.
        QCOMPARE(line.mid(macColumn, 2), QStringLiteral("00"));
        // A value must begin exactly at the heading's offset. If 8080 stood one place too far
        // left, its first 8 would be at portColumn - 1 and fail; one place too far right, and the
        // offset itself would hold a space.
        QVERIFY(line.at(portColumn - 1) == u' ' && line.at(portColumn) != u' ');
        // No value in these rows contains a space, so the padding can be reduced to single spaces.
        // The expected rows then do not depend on the widths.
        rows.append(line.split(QRegularExpression(QStringLiteral("\\s+"))).join(u' '));
    }
    rows.sort();
    QCOMPARE(rows, (QStringList{
                       QStringLiteral("Lobby 10.77.0.50 255.255.255.0 10.77.0.1 00:11:22:33:44:55 "
                                      "XRV-2000 1 0 80 t0 10.77.0.1 -"),
                       QStringLiteral("Office 10.77.0.52 255.255.255.0 10.77.0.1 00:1b:2c:3d:4e:5f "
                                      "NEW-XRV-2 1.5 1 8080 t0 10.77.0.1 -"),
                   }));
}

// A name with an escape sequence, a C1 control and a right-to-left override: the table shows
// each as '?', the JSON escapes them and still gives the name as sent.
void TestCliSearch::hostileNames_cannotDriveTheTerminal()
{
    // U+009B is added as a QChar because a hex escape in a literal takes every hex digit after it:
    // written in one string with "1m", the escape would swallow the 1. The escape before "[2J" can
    // stay in the literal, since "[" is not a hex digit.
    const QString name = QChar(0x202E) + QStringLiteral("Lobby\x1b[2J") + QChar(0x9B) +
                         QStringLiteral("1m") + QChar(0x2028);
    const QString model = QStringLiteral("XRV-") + QChar(0x2066) + QStringLiteral("2000");
    Simulator sim;
    QVERIFY2(sim.start({recorder(name, model, QStringLiteral("00:11:22:33:44:55"),
                                 QStringLiteral("10.77.0.50"), QStringLiteral("1.5"))}),
             qPrintable(sim.error));
    // The UTF-8 forms of the five characters: ESC is one byte, U+009B is c2 9b, and U+202E, U+2028
    // and U+2066 take three bytes each. The C1 control is looked for with its lead byte, because
    // 9b alone can also be the tail of a harmless character.
    const QList<QByteArray> raw{"\x1b", "\xc2\x9b", "\xe2\x80\xae", "\xe2\x80\xa8", "\xe2\x81\xa6"};

    const CliRun table = runCli(fast({QStringLiteral("search")}));
    QCOMPARE(table.exitCode, 0);
    for (const QByteArray &bytes : raw)
        QVERIFY2(!table.out.contains(bytes), table.out.toHex(' ').constData());
    // One '?' replaces one character, and the rest stays readable: U+202E, "Lobby", ESC, "[2J",
    // U+009B, "1m", U+2028 become "?Lobby?[2J?1m?". The space at the end is the start of the
    // column gap.
    QVERIFY2(table.out.contains("?Lobby?[2J?1m? ") && table.out.contains("XRV-?2000"),
             table.out.constData());

    const CliRun json = runCli(fast({QStringLiteral("search"), QStringLiteral("--json")}));
    QCOMPARE(json.exitCode, 0);
    for (const QByteArray &bytes : raw)
        QVERIFY2(!json.out.contains(bytes), json.out.constData());
    bool ok = false;
    const QJsonArray records = parseJson(json, &ok);
    QVERIFY2(ok && records.size() == 1, json.out.constData());
    // The raw bytes are absent from the output, yet the parser gives back the name unchanged, so
    // the characters must have been written as JSON escapes. Replacing them with '?' as the table
    // does would fail here.
    QCOMPARE(records[0].toObject().value(QStringLiteral("name")).toString(), name);
    QCOMPARE(records[0].toObject().value(QStringLiteral("model")).toString(), model);
}

// The rows all use one IP address, and one of them also repeats the name, so only the MAC can tell
// recorders apart. expectedMacs has to be in ascending order, because the test sorts what it finds
// before it compares.
void TestCliSearch::oneRecordPerRecorder_data()
{
    QTest::addColumn<QJsonArray>("recorders");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QStringList>("expectedMacs");
    const QString a = QStringLiteral("00:11:22:33:44:55");
    const QString b = QStringLiteral("00:11:22:33:44:56");
    const QString ip = QStringLiteral("10.77.0.50");
    QTest::newRow("1.5 recorder answers both requests")
        << QJsonArray{recorder(QStringLiteral("A"), QStringLiteral("XRV-1"), a, ip,
                               QStringLiteral("1.5"))}
        << QStringList{} << QStringList{a};
    // The version 1.5 recorder answers both requests and the version 1 recorder one of them: three
    // replies with the same name and address, which must become two records.
    QTest::newRow("same name, two MACs")
        << QJsonArray{recorder(QStringLiteral("Same"), QStringLiteral("XRV-1"), a, ip,
                               QStringLiteral("1.5")),
                      recorder(QStringLiteral("Same"), QStringLiteral("XRV-1"), b, ip,
                               QStringLiteral("1"))}
        << QStringList{} << QStringList{a, b};
    // Two recorders answer two requests each and every reply is doubled, so eight replies must
    // shrink to two records.
    QTest::newRow("every reply twice")
        << QJsonArray{recorder(QStringLiteral("A"), QStringLiteral("XRV-1"), a, ip,
                               QStringLiteral("1.5")),
                      recorder(QStringLiteral("B"), QStringLiteral("XRV-1"), b, ip,
                               QStringLiteral("1.5"))}
        << QStringList{QStringLiteral("--duplicate-replies")} << QStringList{a, b};
}

void TestCliSearch::oneRecordPerRecorder()
{
    QFETCH(QJsonArray, recorders);
    QFETCH(QStringList, options);
    QFETCH(QStringList, expectedMacs);
    Simulator sim;
    QVERIFY2(sim.start(recorders, options), qPrintable(sim.error));
    const CliRun run = runCli(fast({QStringLiteral("search"), QStringLiteral("--json")}));
    QCOMPARE(run.exitCode, 0);
    bool ok = false;
    const QJsonArray records = parseJson(run, &ok);
    QVERIFY(ok);
    // A list and not a set, so that a recorder reported twice stays visible: a, a does not equal
    // a.
    QStringList macs;
    for (const QJsonValue &value : records)
        macs.append(value.toObject().value(QStringLiteral("mac")).toString());
    macs.sort();
    QCOMPARE(macs, expectedMacs);
}

// A pass that finds nothing is repeated, six passes at most; "No device found" comes once,
// after the last.
void TestCliSearch::emptySearchRetries_data()
{
    QTest::addColumn<int>("skipped"); // -1: no simulator at all
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<int>("passes");
    // With n searches skipped, the recorder answers in pass n + 1: 2 gives three passes, 5 gives
    // six. With 6 skipped the answer would need a seventh pass, so the search ends with exit code
    // 1, just as with no recorder at all.
    QTest::newRow("found in the third pass") << 2 << 0 << 3;
    QTest::newRow("found in the sixth pass") << 5 << 0 << 6;
    QTest::newRow("silent for six passes") << 6 << 1 << 6;
    QTest::newRow("no recorder") << -1 << 1 << 6;
}

// The time check at the end counts the successful pass as well, since a pass goes on listening
// after the first reply. Three passes must take at least 3 * 300 - 10 = 890 ms, six at least 1790
// ms; the 10 ms allow for rounding in the timers.
void TestCliSearch::emptySearchRetries()
{
    QFETCH(int, skipped);
    QFETCH(int, exitCode);
    QFETCH(int, passes);
    Simulator sim;
    // For -1 the simulator object exists but is not started, so nobody answers.
    if (skipped >= 0) {
        const QJsonArray one{recorder(QStringLiteral("Lobby"), QStringLiteral("XRV-2000"),
                                      QStringLiteral("00:11:22:33:44:55"),
                                      QStringLiteral("10.77.0.50"), QStringLiteral("1.5"))};
        QVERIFY2(sim.start(one, {QStringLiteral("--skip-searches"), QString::number(skipped)}),
                 qPrintable(sim.error));
    }
    const CliRun run = runCli(fast({QStringLiteral("search"), QStringLiteral("--verbose")}));
    QVERIFY(run.finished);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(passesIn(run), passes);
    // The message belongs to the whole search and not to a pass: six empty passes print it once,
    // and a search that succeeds after empty passes does not print it.
    QCOMPARE(run.err.count("No device found"), exitCode == 1 ? 1 : 0);
    if (exitCode == 0)
        QVERIFY(run.out.contains("Lobby"));
    else
        QVERIFY(run.out.isEmpty());
    // Each empty pass lasts one receive time-out.
    QVERIFY2(run.elapsedMs >= passes * kT - 10, qPrintable(QString::number(run.elapsedMs)));
}

void TestCliSearch::bindFailureIsReportedAtOnce()
{
    // Not an address of this host: the bind fails, and with the real time-outs the failure
    // must still come at once, never after a wait.
    const CliRun run = runCli(
        {QStringLiteral("search"), QStringLiteral("--local-address"), QStringLiteral("10.99.0.1")},
        5000);
    QVERIFY(run.finished);
    // A search that could not run gives 2, which keeps it apart from 1, a search that ran and
    // found nothing. A script can tell the two without reading stderr.
    QCOMPARE(run.exitCode, 2);
    QVERIFY(run.elapsedMs < 3000);
    QVERIFY2(run.err.contains("10.99.0.1") && run.err.contains("failed"), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

void TestCliSearch::localAddress()
{
    Simulator sim;
    QVERIFY2(sim.start(threeRecorders()), qPrintable(sim.error));
    // Octets are decimal, leading zeros or not (the system would read 010 as octal).
    for (const QString &address :
         {QStringLiteral("10.77.0.1"), QStringLiteral("010.077.000.001")}) {
        const CliRun run = runCli(fast({QStringLiteral("search"), QStringLiteral("--json"),
                                        QStringLiteral("--local-address"), address}));
        QVERIFY2(run.exitCode == 0, run.err.constData());
        bool ok = false;
        // ok needs no check of its own here: output that does not parse gives an empty array, and
        // 0 is not 2.
        QCOMPARE(parseJson(run, &ok).size(), 2);
    }
}

// Each message is a part of the text expected on stderr, chosen so that it names what was wrong
// with that command line. In the row with two parts, the C library's inet_aton would read 10.1 as
// 10.0.0.1.
void TestCliSearch::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("no command") << QStringList{} << QByteArray("Usage");
    QTest::newRow("unknown command")
        << QStringList{QStringLiteral("find")} << QByteArray("unknown command");
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("search"), QStringLiteral("--fast")} << QByteArray("fast");
    QTest::newRow("address missing")
        << QStringList{QStringLiteral("search"), QStringLiteral("--local-address")}
        << QByteArray("local-address");
    QTest::newRow("not an address")
        << QStringList{QStringLiteral("search"), QStringLiteral("--local-address"),
                       QStringLiteral("nvr.local")}
        << QByteArray("IPv4");
    // Only four decimal octets: the system's reading of these would bind another address.
    QTest::newRow("address of two parts")
        << QStringList{QStringLiteral("search"), QStringLiteral("--local-address"),
                       QStringLiteral("10.1")}
        << QByteArray("IPv4");
    QTest::newRow("interface missing")
        << QStringList{QStringLiteral("search"), QStringLiteral("--interface")}
        << QByteArray("interface");
    // Here the value is present but empty, unlike the row before, where the command line ends
    // after the option. The two must be refused separately, as a parser that only looks for a
    // missing value lets the empty one through.
    QTest::newRow("interface empty")
        << QStringList{QStringLiteral("search"), QStringLiteral("--interface"), QString()}
        << QByteArray("--interface takes the name");
    QTest::newRow("time-out not a number")
        << QStringList{QStringLiteral("search"), kTimeoutOption, QStringLiteral("soon")}
        << QByteArray("milliseconds");
    QTest::newRow("stray argument")
        << QStringList{QStringLiteral("search"), QStringLiteral("now")} << QByteArray("now");
}

void TestCliSearch::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, message);
    const CliRun run = runCli(arguments, 5000);
    // 64 is EX_USAGE of sysexits.h. It keeps a wrong command line apart from a search that failed
    // (2) or found nothing (1).
    QCOMPARE(run.exitCode, 64);
    QVERIFY2(run.err.contains(message), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

void TestCliSearch::helpExplainsEveryOption()
{
    // Help that was asked for goes to stdout with exit code 0, whereas a missing command prints
    // its usage to stderr and gives 64.
    const CliRun top = runCli({QStringLiteral("--help")}, 5000);
    QCOMPARE(top.exitCode, 0);
    QVERIFY(top.out.contains("search"));
    const CliRun run = runCli({QStringLiteral("search"), QStringLiteral("--help")}, 5000);
    QCOMPARE(run.exitCode, 0);
    // Besides the options, the help must mention the message for an empty result and the UDP port
    // the requests go to. A new option is covered only once it is added to this list.
    for (const char *option :
         {"--json", "--local-address <A>", "--interface <NAME>", "--receive-timeout-ms <MS>",
          "--verbose", "--help", "No device found", "62976"})
        QVERIFY2(run.out.contains(option), option);
}

// The kernel's count of datagrams it dropped for a full receive buffer, in this namespace.
qint64 receiveBufferDrops()
{
    // The file holds two lines for each protocol with the same prefix, first the names and then
    // the values. The column is looked up by name, as its place may differ between kernels. If
    // RcvbufErrors is the fifth name after "Udp:", its index is 5 and the value is the fifth
    // number of the next line.
    QFile file(QStringLiteral("/proc/net/snmp"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        // The colon keeps out the "UdpLite:" lines, which begin with the same letters.
        if (!lines[i].startsWith("Udp:") || !lines[i + 1].startsWith("Udp:"))
            continue;
        const QList<QByteArray> names = lines[i].simplified().split(' ');
        const QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        const qsizetype at = names.indexOf("RcvbufErrors");
        // Index 0 is the "Udp:" prefix and -1 means not found, so only an index above 0 is a
        // column.
        return at > 0 && at < values.size() ? values[at].toLongLong() : -1;
    }
    return -1;
}

int systemReceiveBufferCap()
{
    // An unreadable file gives 0, which the caller treats as a cap too small for the burst.
    QFile file(QStringLiteral("/proc/sys/net/core/rmem_max"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toInt() : 0;
}

// All replies of 1,000 recorders come in one burst; none may be lost.
// The completion scripts offer the MACs of the last search that ended: a search that failed
// leaves the file as it was, one that found nothing empties it.
void TestCliSearch::macCacheHoldsTheLastSearch()
{
    // The test overwrites the cache file, so it insists on a folder set for the run. With an empty
    // variable the path would start at the root of the file system.
    const QString cacheHome = qEnvironmentVariable("XDG_CACHE_HOME");
    QVERIFY2(!cacheHome.isEmpty(), "the test runs with a cache folder of its own");
    const QString path = cacheHome + QStringLiteral("/Scoutrel/macs");
    // The file is opened afresh on each call, to see what the last run of the program left. A
    // missing file reads as "(none)", so the last check proves that the file is still there and
    // empty, not that it was deleted.
    const auto cached = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(none)");
    };
    // Opening a file for writing does not create its folders.
    QDir().mkpath(cacheHome + QStringLiteral("/Scoutrel"));
    QFile stale(path);
    // No simulated recorder has this MAC, so its presence shows that the file was left alone and
    // its absence that it was rewritten.
    QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("aa:aa:aa:aa:aa:aa\n") > 0);
    // Closing writes out QFile's buffer. While it is open, the program and cached() could still
    // find the file empty.
    stale.close();

    const CliRun failed = runCli(
        {QStringLiteral("search"), QStringLiteral("--local-address"), QStringLiteral("10.99.0.1")},
        5000);
    QCOMPARE(failed.exitCode, 2);
    QCOMPARE(cached(), QByteArray("aa:aa:aa:aa:aa:aa\n"));

    {
        // The block ends the simulator's life before the last search, which needs a network
        // without recorders.
        Simulator sim;
        QVERIFY2(sim.start(threeRecorders()), qPrintable(sim.error));
        const CliRun found = runCli(fast({QStringLiteral("search")}));
        QCOMPARE(found.exitCode, 0);
        // The recorder that the model filter drops is not offered either.
        QStringList lines = QString::fromLatin1(cached()).split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        QCOMPARE(lines, QStringList({QStringLiteral("00:11:22:33:44:55"),
                                     QStringLiteral("00:1b:2c:3d:4e:5f")}));
    }

    const CliRun none = runCli(fast({QStringLiteral("search")}));
    QCOMPARE(none.exitCode, 1);
    QCOMPARE(cached(), QByteArray());
}

// Half of the generated recorders speak version 1.5 and answer both requests, so 1,500 replies
// have to end as 1,000 records.
void TestCliSearch::thousandRecordersInOnePass()
{
    Simulator sim;
    QVERIFY2(sim.start(QJsonArray{}, {QStringLiteral("--generate"), QStringLiteral("1000")}),
             qPrintable(sim.error));
    // The kernel's counter runs on for as long as the namespace exists, so only the difference
    // between a reading before the search and one after it belongs to this run.
    const qint64 dropsBefore = receiveBufferDrops();
    const CliRun run =
        runCli({QStringLiteral("search"), QStringLiteral("--json"), QStringLiteral("--verbose"),
                kTimeoutOption, QStringLiteral("1000")});
    const qint64 drops = receiveBufferDrops() - dropsBefore;
    QCOMPARE(run.exitCode, 0);
    // The first pass finds recorders, so no second one may follow to make up for lost replies.
    QCOMPARE(passesIn(run), 1);
    bool ok = false;
    const QJsonArray records = parseJson(run, &ok);
    QVERIFY(ok);
    QSet<QString> macs;
    int v15 = 0;
    for (const QJsonValue &value : records) {
        macs.insert(value.toObject().value(QStringLiteral("mac")).toString());
        v15 += value.toObject().value(QStringLiteral("version")).toString() == QLatin1String("1.5");
    }
    // Checked before the branch on the system's cap, because each MAC must appear once even when
    // replies were lost.
    QCOMPARE(macs.size(), records.size());
    // The version 1 socket takes 1,000 replies of about 900 bytes of kernel memory each;
    // a system cap below that cannot hold the burst, whoever reads it.
    const int cap = systemReceiveBufferCap();
    // Linux doubles the buffer size a program asks for, after limiting it to rmem_max, hence the
    // factor 2. The limit is 1,024,000 bytes, so a cap below 512,000 takes this branch: 212,992
    // gives 425,984. The sum is done in 64 bits, since doubling a cap near the top of int would
    // overflow.
    if (2 * qint64(cap) < 1000 * 1024) {
        qWarning("*** net.core.rmem_max is %d: too small for a burst of 1,000 replies; "
                 "found %lld, the kernel dropped %lld",
                 cap, qint64(records.size()), drops);
        // Missing records are accepted only if the kernel counted drops itself. With none counted,
        // the replies reached the socket and the program lost them.
        QVERIFY2(records.size() == 1000 || drops > 0, "replies lost after the kernel took them");
        return;
    }
    QCOMPARE(drops, 0);
    QCOMPARE(records.size(), 1000);
    QCOMPARE(v15, 500);
}

// A Q_OBJECT class defined in a .cpp file needs moc's output included after the class, in the same
// file. The guiless main sets up a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestCliSearch)
#include "test_cli_search.moc"
