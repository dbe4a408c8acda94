// scoutrel-cli's command frame and what it prints, without a network: the command lines a
// command accepts or refuses with its usage error, its help, the top-level help, the exit-code
// texts, and the values its options read.
#include "CommandFrame.h"
#include "CommandLine.h"
#include "ExitCodes.h"
#include "HttpRecordOutput.h"
#include "StreamCapture.h"
#include "Subcommand.h"

#include <QCoreApplication>
#include <QTest>

using namespace scoutrel::cli;
using scoutrel::test::StreamCapture;

// Qt Test runs each private slot as a test, except those ending in _data, which supply the rows
// for the slot of the same name. Tests that look at printed text put a StreamCapture on the stream
// and read it back before checking.
class TestCommandFrame : public QObject {
    Q_OBJECT
private slots:
    void commandLines_data();
    void commandLines();
    void helpNamesTheProgramAndTheExitCodes();
    void topLevelHelpListsEveryExitCodeOnce();
    void unknownCommandIsAUsageError();
    void macTexts_data();
    void macTexts();
    void dottedQuads_data();
    void dottedQuads();
    void timeScale();
    void failSaysTheCommandAndMakesThePeerPrintable();
    void emptyCameraPasswordShowsEmpty();
    void jsonWhateverEndsTheCommand_data();
    void jsonWhateverEndsTheCommand();
    void ownArgumentsAreLeftToTheCommand();
};

// Each row gives the features of a frame, the arguments after the program name, the expected exit
// code, and a fragment to find in the error text. An empty fragment means that the error text is
// not searched.
void TestCommandFrame::commandLines_data()
{
    QTest::addColumn<int>("features");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode"); // -1: the command goes on
    QTest::addColumn<QString>("message");
    using F = CommandFrame;
    // Json is left out on purpose: the row that expects --json to be refused relies on it.
    const int oneMac = F::OneMac | F::Credentials | F::Searches | F::TimeScale;
    const QString mac = QStringLiteral("00:11:22:33:44:55");
    QTest::newRow("one MAC") << oneMac << QStringList{mac} << -1 << QString();
    QTest::newRow("MAC with dashes, upper case")
        << oneMac << QStringList{QStringLiteral("00-11-22-AA-BB-CC")} << -1 << QString();
    QTest::newRow("no MAC") << oneMac << QStringList() << int(kExitUsage)
                            << QStringLiteral("give exactly one MAC address");
    QTest::newRow("two MACs") << oneMac << QStringList{mac, mac} << int(kExitUsage)
                              << QStringLiteral("give exactly one MAC address");
    QTest::newRow("not a MAC") << oneMac << QStringList{QStringLiteral("00:11:22:33:44")}
                               << int(kExitUsage) << QStringLiteral("is not a MAC address");
    // Either separator is accepted when used throughout, so only the mixture can be what is
    // refused here.
    QTest::newRow("mixed separators") << oneMac << QStringList{QStringLiteral("00:11-22:33:44:55")}
                                      << int(kExitUsage) << QStringLiteral("is not a MAC address");
    QTest::newRow("unknown option") << oneMac << QStringList{mac, QStringLiteral("--nope")}
                                    << int(kExitUsage) << QStringLiteral("Unknown option");
    // 0 lies just below the lower limit; timeScale() tries 1001, just above the upper one.
    QTest::newRow("time scale out of range")
        << oneMac
        << QStringList{mac, QStringLiteral("--time-scale-ms-per-second"), QStringLiteral("0")}
        << int(kExitUsage) << QStringLiteral("takes 1 to 1000");
    QTest::newRow("local address of two parts")
        << oneMac << QStringList{mac, QStringLiteral("--local-address"), QStringLiteral("10.1")}
        << int(kExitUsage) << QStringLiteral("--local-address");
    QTest::newRow("no MACs where it takes none")
        << int(F::Json) << QStringList{mac} << int(kExitUsage)
        << QStringLiteral("unexpected argument");
    QTest::newRow("--json where it is not taken")
        << oneMac << QStringList{mac, QStringLiteral("--json")} << int(kExitUsage)
        << QStringLiteral("Unknown option");
    QTest::newRow("several MACs") << int(F::ManyMacs) << QStringList{mac, mac} << -1 << QString();
    // An empty list is accepted here, while the same empty list is a usage error for OneMac.
    QTest::newRow("none of several") << int(F::ManyMacs) << QStringList() << -1 << QString();
    QTest::newRow("two where at most one") << int(F::OptionalMac) << QStringList{mac, mac}
                                           << int(kExitUsage) << QStringLiteral("at most one MAC");
    QTest::newRow("help") << oneMac << QStringList{QStringLiteral("--help")} << int(kExitOk)
                          << QString();
}

// Runs one row through parse() with both streams captured. An empty result means that the command
// goes on, and is compared as -1.
void TestCommandFrame::commandLines()
{
    QFETCH(int, features);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    CommandFrame frame(QStringLiteral("try"), QStringLiteral("Tries."),
                       CommandFrame::Features(features), {kExitOk, kExitUsage});
    StreamCapture err(STDERR_FILENO);
    StreamCapture out(STDOUT_FILENO);
    const std::optional<int> code =
        frame.parse(QStringList{QStringLiteral("scoutrel-cli try")} + arguments);
    const QString errText = QString::fromUtf8(err.text());
    // The text is dropped; the call is made to put standard output back before the checks, since
    // Qt Test reports failures there by default.
    out.text();
    QCOMPARE(code.value_or(-1), exitCode);
    if (!message.isEmpty()) {
        QVERIFY2(errText.startsWith(QLatin1String("scoutrel-cli try: ")), qPrintable(errText));
        QVERIFY2(errText.contains(message), qPrintable(errText));
    }
    if (exitCode == -1) {
        QVERIFY(errText.isEmpty());
        // Holds because the accepted rows consist of MAC addresses only. An accepted row with an
        // option in it would make the counts differ.
        QCOMPARE(frame.macs().size(), arguments.size());
    }
}

// The rows pair what the command prints itself with the text set for the case that it prints
// nothing, and give the standard output expected from the two together.
void TestCommandFrame::jsonWhateverEndsTheCommand_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("printed"); // what the command prints itself, if anything
    QTest::addColumn<QByteArray>("whenNothing");
    QTest::addColumn<QByteArray>("out"); // standard output once the frame is gone
    const QStringList json{QStringLiteral("--json")};
    const QByteArray array = "[]\n";
    QTest::newRow("its result") << json << QByteArray("[1]\n") << array << QByteArray("[1]\n");
    QTest::newRow("ended without it") << json << QByteArray() << array << array;
    QTest::newRow("one object") << json << QByteArray() << QByteArray("null\n")
                                << QByteArray("null\n");
    // The unknown option ends the command inside parse(), yet the reader of standard output still
    // gets the array.
    QTest::newRow("a usage error after --json")
        << QStringList{QStringLiteral("--json"), QStringLiteral("--nope")} << QByteArray() << array
        << array;
    QTest::newRow("without --json") << QStringList() << QByteArray() << array << QByteArray();
    // An empty fallback text leaves the output empty even with --json, as suits a command whose
    // output is a series of lines.
    QTest::newRow("lines of events: nothing")
        << json << QByteArray() << QByteArray() << QByteArray();
}

// A script that reads the JSON of --json never meets an empty stream, however the command ends.
void TestCommandFrame::jsonWhateverEndsTheCommand()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, printed);
    QFETCH(QByteArray, whenNothing);
    QFETCH(QByteArray, out);
    StreamCapture err(STDERR_FILENO);
    // Declared outside the block below so that it outlives the frame and also catches what is
    // written as the frame is destroyed.
    StreamCapture captured(STDOUT_FILENO);
    {
        // The block ends the frame's life before the output is compared; the fallback text is
        // expected only once the frame is gone.
        CommandFrame frame(QStringLiteral("try"), QStringLiteral("Tries."),
                           CommandFrame::Features(CommandFrame::Json), {kExitOk, kExitUsage});
        // Set before parse(), which may itself end the command with a usage error.
        frame.jsonWhenNothing = whenNothing;
        const std::optional<int> code =
            frame.parse(QStringList{QStringLiteral("scoutrel-cli try")} + arguments);
        // A command prints its result only if parse() let it go on.
        if (!code && !printed.isEmpty())
            frame.printJson(printed);
    }
    // text() restores standard output before the comparison is made, so a failure report is not
    // swallowed by the capture.
    QCOMPARE(captured.text(), out);
    err.text();
}

// With OwnArguments the frame does not judge the positional arguments: "rack 2" is no MAC address
// and still passes, and the genuine address before it is not taken as the frame's own.
void TestCommandFrame::ownArgumentsAreLeftToTheCommand()
{
    CommandFrame frame(QStringLiteral("try"), QStringLiteral("Tries."),
                       CommandFrame::Features(CommandFrame::OwnArguments), {kExitOk, kExitUsage});
    QVERIFY(!frame.parse({QStringLiteral("scoutrel-cli try"), QStringLiteral("00:11:22:33:44:55"),
                          QStringLiteral("rack 2")}));
    // Three strings went in; the first is the program name and does not count as an argument.
    QCOMPARE(frame.parser.positionalArguments().size(), 2);
    QVERIFY(!frame.hasMac());
}

// Checks that the help follows what the frame was built with: its summary, its features, its exit
// codes and its trailer.
void TestCommandFrame::helpNamesTheProgramAndTheExitCodes()
{
    CommandFrame frame(QStringLiteral("try"), QStringLiteral("Tries a thing."),
                       CommandFrame::Features(CommandFrame::OneMac | CommandFrame::Json),
                       {kExitOk, kExitBusy}, QStringLiteral("The trailer."));
    StreamCapture out(STDOUT_FILENO);
    QCOMPARE(frame.parse({QStringLiteral("scoutrel-cli try"), QStringLiteral("-h")}).value_or(-1),
             int(kExitOk));
    const QString help = QString::fromUtf8(out.text());
    // Whatever path the program was started by, the usage line names it as typed.
    QVERIFY2(help.startsWith(QLatin1String("Usage: scoutrel-cli try [options] MAC")),
             qPrintable(help));
    QVERIFY(help.contains(QLatin1String("Tries a thing.")));
    // Two spaces, then the code padded to four columns: "0" and three spaces.
    QVERIFY(help.contains(QStringLiteral("  0   ") + exitCodeText(kExitOk)));
    QVERIFY(help.contains(QStringLiteral("  6   ") + exitCodeText(kExitBusy)));
    // This code was not in the list given to the frame, so its text must be absent.
    QVERIFY(!help.contains(exitCodeText(kExitRefused)));
    QVERIFY(help.indexOf(QLatin1String("Exit codes:")) <
            help.indexOf(QLatin1String("The trailer.")));
    // Json is among this frame's features and Credentials is not, so one option shows and the
    // other must not.
    QVERIFY(help.contains(QLatin1String("--json")));
    QVERIFY(!help.contains(QLatin1String("--password-stdin")));
}

void TestCommandFrame::topLevelHelpListsEveryExitCodeOnce()
{
    StreamCapture out(STDOUT_FILENO);
    QCOMPARE(runCommandLine({QStringLiteral("/some/path/scoutrel-cli"), QStringLiteral("--help")}),
             int(kExitOk));
    const QString help = QString::fromUtf8(out.text());
    // The codes are listed by hand; a new one is checked only after it is added here.
    for (const ExitCode code : {kExitOk, kExitNotFound, kExitFailed, kExitRefused, kExitNotOffered,
                                kExitNothingDone, kExitBusy, kExitUsage}) {
        QVERIFY(!exitCodeText(code).isEmpty());
        // A width of -4 pads on the right, so code 6 gives "6" and three spaces. The line feeds at
        // both ends make the search match whole lines only.
        const QString line =
            QStringLiteral("\n  %1%2\n").arg(int(code), -4).arg(exitCodeText(code));
        // Exactly one match catches a code listed twice as well as one left out.
        QCOMPARE(help.count(line), 1);
    }
    QVERIFY(help.startsWith(QLatin1String("Usage: scoutrel-cli COMMAND")));
    // The program was started by a full path, which must not show up in the help.
    QVERIFY(!help.contains(QLatin1String("/some/path")));
}

// A misspelt command must end with the usage code and be quoted back, so the user can see the
// typing error.
void TestCommandFrame::unknownCommandIsAUsageError()
{
    StreamCapture err(STDERR_FILENO);
    QCOMPARE(runCommandLine({QStringLiteral("scoutrel-cli"), QStringLiteral("serch")}),
             int(kExitUsage));
    QVERIFY(QString::fromUtf8(err.text()).contains(QLatin1String("unknown command 'serch'")));
}

void TestCommandFrame::macTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("colons") << QStringLiteral("00:11:22:aa:BB:cc") << true;
    QTest::newRow("dashes") << QStringLiteral("00-11-22-aa-bb-cc") << true;
    // In many regular expression dialects "$" also matches before a final line feed, so a pattern
    // anchored that way would let this text through.
    QTest::newRow("a final line feed") << QStringLiteral("00:11:22:aa:bb:cc\n") << false;
    QTest::newRow("no separators") << QStringLiteral("001122aabbcc") << false;
    QTest::newRow("a seventh byte") << QStringLiteral("00:11:22:aa:bb:cc:dd") << false;
    QTest::newRow("not hex") << QStringLiteral("00:11:22:aa:bb:cg") << false;
}

void TestCommandFrame::macTexts()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto mac = parseMac(text);
    QCOMPARE(mac.has_value(), valid);
    // Checks the last byte, which shows that the digits were read to the end in either case. Every
    // valid row therefore has to end in "cc".
    if (valid)
        QCOMPARE(int((*mac)[5]), 0xcc);
}

void TestCommandFrame::dottedQuads_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("plain") << QStringLiteral("10.77.0.1") << true;
    // Read as octal, "010" would be 8 and "077" would be 63; the text must give 10 and 77.
    QTest::newRow("leading zeros are decimal") << QStringLiteral("010.077.000.001") << true;
    QTest::newRow("octet over 255") << QStringLiteral("10.77.0.256") << false;
    QTest::newRow("two parts") << QStringLiteral("10.1") << false;
    QTest::newRow("hex") << QStringLiteral("0x0a.77.0.1") << false;
    // The value would be 1 and in range, so it is the number of digits that is refused.
    QTest::newRow("four digits") << QStringLiteral("10.77.0.0001") << false;
    QTest::newRow("space") << QStringLiteral("10.77.0.1 ") << false;
}

void TestCommandFrame::dottedQuads()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const auto quad = strictDottedQuad(text);
    QCOMPARE(quad.has_value(), valid);
    // The second part tells the two readings of leading zeros apart: 77 in decimal, 63 in octal.
    // Every valid row needs 77 there.
    if (valid)
        QCOMPARE((*quad)[1].toInt(), 77);
}

// At 50 ms for each second the expected values stand for 6 seconds of receive timeout, a tick of 1
// second and a search pass of 30 seconds.
void TestCommandFrame::timeScale()
{
    const auto scaled = scaledTiming(QStringLiteral("50"));
    QVERIFY(scaled);
    QCOMPARE(scaled->receiveTimeoutMs, 300);
    QCOMPARE(scaled->countdownTickMs, 50);
    QCOMPARE(scaled->searchPassLimitMs, 1500);
    // One above the limit of 1000, then a text that is no number; both give no timing at all.
    QVERIFY(!scaledTiming(QStringLiteral("1001")));
    QVERIFY(!scaledTiming(QStringLiteral("fast")));
}

void TestCommandFrame::failSaysTheCommandAndMakesThePeerPrintable()
{
    CommandFrame frame(QStringLiteral("try"), QStringLiteral("Tries."), CommandFrame::OneMac,
                       {kExitOk});
    StreamCapture err(STDERR_FILENO);
    // The message holds an escape character, which would start a terminal colour sequence, and
    // U+202E, which would show the text after it from right to left.
    QCOMPARE(frame.fail(kExitRefused, QStringLiteral("the portal said \x1b[31mno\u202e")),
             int(kExitRefused));
    const QString text = QString::fromUtf8(err.text());
    // Each of the two characters becomes one "?", and the rest of the colour sequence stays as
    // plain text. Comparing the whole text also fixes the command's prefix and the single line
    // feed at the end.
    QCOMPARE(text, QStringLiteral("scoutrel-cli try: the portal said ?[31mno?\n"));
}

// A camera without a password must be distinguishable from one whose password is hidden, so only
// the latter gets the asterisks.
void TestCommandFrame::emptyCameraPasswordShowsEmpty()
{
    TCameraInfo empty;
    empty.passWord = QString();
    TCameraInfo set;
    set.passWord = QStringLiteral("secret");
    const QString table = camerasToTable({empty, set}, false);
    QVERIFY(!table.contains(QLatin1String("secret")));
    // Two cameras but one mask: it belongs to the camera with a password.
    QCOMPARE(table.count(QLatin1String("***")), 1);
    QCOMPARE(cameraToJson(empty, false).value(QStringLiteral("passWord")).toString(), QString());
    QCOMPARE(cameraToJson(set, false).value(QStringLiteral("passWord")).toString(),
             QStringLiteral("***"));
}

int main(int argc, char *argv[])
{
    // Created before the tests and kept alive until they have all run.
    QCoreApplication app(argc, argv);
    TestCommandFrame test;
    // qExec() returns 0 when no test failed, which becomes the exit status of the program.
    return QTest::qExec(&test, argc, argv);
}

#include "test_command_frame.moc"
