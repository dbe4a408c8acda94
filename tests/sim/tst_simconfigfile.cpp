// The simulator's recorder file, the made-up recorders of load runs and its command line.
#include "SimBytes.h"
#include "SimConfigFile.h"
#include "SimOptions.h"

#include <QFile>
#include <QSet>
#include <QTest>

using namespace scoutrel::sim;

// Checks the three sources of the simulator's settings: JSON text read by parseRecorders,
// recorders made by generateRecorders, and arguments read by parseOptions. Accepted input is
// compared value by value, while refused input must give an empty result together with a message.
// Each method ending in _data fills a table, and Qt Test then runs the slot of the same name
// without that ending once for every row. The recorders file of the examples folder is parsed too,
// so it has to keep up with the format.
class TestSimConfigFile : public QObject {
    Q_OBJECT
private slots:
    void parse_fullEntry();
    void parse_defaults();
    void parse_refuses_data();
    void parse_refuses();
    void demoFile();
    void generate();
    void options_data();
    void options();
};

void TestSimConfigFile::parse_fullEntry()
{
    // Values differ from the defaults that parse_defaults expects, so a key that is silently
    // ignored fails here. The MAC mixes upper and lower case digits, and both have to be read.
    const QByteArray json = R"({"recorders": [{
        "name": "Lobby", "model": "XRV-2000", "mac": "00:11:22:AA:bb:55", "ip": "10.77.0.50",
        "netmask": "255.255.0.0", "gateway": "10.77.0.1", "httpPort": 8080, "dhcp": 1,
        "version": "1.5", "user": "root", "password": "pw", "dhcpPool": ["10.77.0.200", "10.77.0.201"],
        "fault": "retcode:7", "infoText1": "a", "infoText2": "b", "infoText3": "c", "infoText4": "d",
        "infoBytes1": "0102", "infoBytes2": "0a0b0c0d", "infoBytes3": "ff",
        "infoByte1": 1, "infoByte2": 2, "infoByte3": 255, "extraAddr1": "1.2.3.4", "extraAddr2": "5.6.7.8"}]})";
    QString why;
    const auto list = parseRecorders(json, &why);
    QVERIFY2(list.has_value(), qPrintable(why));
    QCOMPARE(list->size(), 1);
    const Recorder &r = list->first();
    QCOMPARE(r.name, QStringLiteral("Lobby"));
    QCOMPARE(r.model, QStringLiteral("XRV-2000"));
    QCOMPARE(r.mac, QByteArray::fromHex("001122aabb55"));
    QCOMPARE(r.ip, QByteArray::fromHex("0a4d0032"));
    QCOMPARE(r.netmask, QByteArray::fromHex("ffff0000"));
    QCOMPARE(r.gateway, QByteArray::fromHex("0a4d0001"));
    QCOMPARE(r.httpPort, quint16(8080));
    QCOMPARE(int(r.dhcp), 1);
    QVERIFY(r.version == ProtocolVersion::V15);
    // The version byte is a code of its own and not the number from the file: "1.5" gives 3.
    QCOMPARE(int(r.versionByte()), 3);
    QCOMPARE(r.user, QStringLiteral("root"));
    QCOMPARE(r.password, QStringLiteral("pw"));
    // The outer parentheses keep the comma between the two list items from being taken as a
    // separator of the macro's arguments.
    QCOMPARE(r.dhcpPool,
             (QList<QByteArray>{QByteArray::fromHex("0a4d00c8"), QByteArray::fromHex("0a4d00c9")}));
    QVERIFY(r.fault == (Fault{Fault::Kind::RetCode, 7}));
    // Texts are stored at a fixed length and filled up with zero bytes: one letter and 63 zeros
    // make 64 bytes here, and infoText4 below has 16.
    QCOMPARE(r.infoText1, QByteArray("a") + QByteArray(63, '\0'));
    QCOMPARE(r.infoText4, QByteArray("d") + QByteArray(15, '\0'));
    QCOMPARE(r.infoBytes1, QByteArray::fromHex("0102"));
    QCOMPARE(r.infoBytes2, QByteArray::fromHex("0a0b0c0d"));
    QCOMPARE(r.infoBytes3, QByteArray::fromHex("ff00")); // shorter hex is zero-padded
    QCOMPARE(int(r.infoByte1), 1);
    QCOMPARE(int(r.infoByte2), 2);
    // 255 is the largest value of a byte; a signed 8-bit field would give -1 here.
    QCOMPARE(int(r.infoByte3), 255);
    QCOMPARE(r.extraAddr1, QByteArray::fromHex("01020304"));
    QCOMPARE(r.extraAddr2, QByteArray::fromHex("05060708"));
}

void TestSimConfigFile::parse_defaults()
{
    QString why;
    // The first entry has just a MAC, so everything else in it is a default. The second gives the
    // version as a JSON number, where parse_fullEntry uses text; both spellings have to mean V15.
    const auto list = parseRecorders(
        R"({"recorders": [{"mac": "00:11:22:33:44:55"}, {"mac": "00:11:22:33:44:56", "version": 1.5}]})",
        &why);
    QVERIFY2(list.has_value(), qPrintable(why));
    const Recorder &r = list->first();
    QCOMPARE(int(r.dhcp), 0);
    QCOMPARE(r.httpPort, quint16(80));
    QVERIFY(r.version == ProtocolVersion::V1);
    QCOMPARE(r.user, QStringLiteral("admin"));
    QVERIFY(r.password.isEmpty());
    QVERIFY(!r.fault.has_value());
    // An address that is left out is four zero bytes, not an empty array, so its length stays the
    // same as that of a given one.
    QCOMPARE(r.extraAddr1, QByteArray(4, '\0'));
    QVERIFY(list->at(1).version == ProtocolVersion::V15);
}

void TestSimConfigFile::parse_refuses_data()
{
    // parse_refuses fetches the columns by these names and types, so a change here has to be made
    // there too. Apart from the few general messages, the reason is the offending key in quotes.
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason"); // a piece of the message
    QTest::newRow("not JSON") << QByteArray("{\"recorders\": [") << QStringLiteral("not JSON");
    // This is valid JSON, but the key is spelled without its last letter, so the list itself is
    // what is missing.
    QTest::newRow("no list") << QByteArray("{\"recorder\": []}") << QStringLiteral("\"recorders\"");
    QTest::newRow("entry not an object")
        << QByteArray("{\"recorders\": [3]}") << QStringLiteral("not an object");
    QTest::newRow("no MAC") << QByteArray(R"({"recorders": [{"name": "x"}]})")
                            << QStringLiteral("\"mac\"");
    QTest::newRow("MAC of five bytes")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44"}]})") << QStringLiteral("\"mac\"");
    QTest::newRow("MAC with a bad digit")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:5g"}]})")
        << QStringLiteral("\"mac\"");
    // 256 is one more than a byte holds; cut down to eight bits it would pass as 0.
    QTest::newRow("IP 256")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "ip": "10.77.0.256"}]})")
        << QStringLiteral("\"ip\"");
    QTest::newRow("IP of three parts")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "ip": "10.77.0"}]})")
        << QStringLiteral("\"ip\"");
    // 65536 is one above the highest port; narrowed to 16 bits it would become port 0.
    QTest::newRow("port 65536")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "httpPort": 65536}]})")
        << QStringLiteral("\"httpPort\"");
    // Unlike the version, the port is accepted as a number only, even when the text holds a valid
    // one.
    QTest::newRow("port as text")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "httpPort": "80"}]})")
        << QStringLiteral("\"httpPort\"");
    QTest::newRow("version 2")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "version": "2"}]})")
        << QStringLiteral("\"version\"");
    // The first address is good, so the refusal has to come from the second: each entry of the
    // pool needs checking, not just the start of the list.
    QTest::newRow("bad pool entry")
        << QByteArray(
               R"({"recorders": [{"mac": "00:11:22:33:44:55", "dhcpPool": ["10.77.0.9", "x"]}]})")
        << QStringLiteral("\"dhcpPool\"");
    QTest::newRow("bad fault")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "fault": "loud"}]})")
        << QStringLiteral("\"fault\"");
    // infoBytes1 holds two bytes and this gives three. Hex that is too long is refused, not cut,
    // while hex that is too short is padded, as parse_fullEntry shows.
    QTest::newRow("hex too long")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "infoBytes1": "010203"}]})")
        << QStringLiteral("\"infoBytes1\"");
    QTest::newRow("password a number")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "password": 1234}]})")
        << QStringLiteral("\"password\"");
    // Each entry is valid by itself; the refusal comes from comparing the entries with one
    // another.
    QTest::newRow("one MAC twice")
        << QByteArray(
               R"({"recorders": [{"mac": "00:11:22:33:44:55"}, {"mac": "00:11:22:33:44:55"}]})")
        << QStringLiteral("used twice");
}

void TestSimConfigFile::parse_refuses()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, reason);
    QString why;
    QVERIFY(!parseRecorders(json, &why).has_value());
    // Checking the message as well keeps a row from passing because its input was refused for some
    // other reason.
    QVERIFY2(why.contains(reason), qPrintable(why));
}

void TestSimConfigFile::demoFile()
{
    // The macro has to expand to a string literal, because the compiler joins it with the file
    // name that follows.
    QFile file(QStringLiteral(SCOUTREL_SIM_EXAMPLES "/demo.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString why;
    const auto list = parseRecorders(file.readAll(), &why);
    QVERIFY2(list.has_value(), qPrintable(why));
    // Each flag turns true once any recorder in the file matches, so the entries may be reordered
    // or extended as long as one of each kind stays.
    bool v1AdminEmpty = false, v15Demo = false, onDhcp = false;
    for (const Recorder &r : *list) {
        QVERIFY(r.model.contains(QLatin1String("XRV-")));
        v1AdminEmpty |= r.version == ProtocolVersion::V1 && r.user == QLatin1String("admin") &&
                        r.password.isEmpty();
        v15Demo |= r.version == ProtocolVersion::V15 && r.password == QLatin1String("demo1234");
        // A recorder counts here only if its current address is also one of the addresses in its
        // own pool.
        onDhcp |= r.dhcp == 1 && r.dhcpPool.contains(r.ip);
    }
    QVERIFY(v1AdminEmpty);
    QVERIFY(v15Demo);
    QVERIFY(onDhcp);
}

void TestSimConfigFile::generate()
{
    // A thousand recorders do not fit into the 254 allowed values of the last address byte, so the
    // generator has to move on through the third byte. That is where a repeated address or a last
    // byte of 0 or 255 would turn up.
    const QList<Recorder> list = generateRecorders(1000);
    QCOMPARE(list.size(), 1000);
    QSet<QByteArray> macs, ips;
    for (const Recorder &r : list) {
        QCOMPARE(r.mac.left(2), QByteArray::fromHex("0200"));
        QCOMPARE(r.ip.left(2), QByteArray::fromHex("0a4d"));
        // The cast is needed where char is signed: a byte of 255 would otherwise compare as -1 and
        // slip through.
        QVERIFY(quint8(r.ip[3]) != 0 && quint8(r.ip[3]) != 255);
        QVERIFY(r.ip != QByteArray::fromHex("0a4d0001")); // the namespace's own address
        QCOMPARE(r.model, QStringLiteral("XRV-5000"));
        macs.insert(r.mac);
        ips.insert(r.ip);
    }
    // A set drops duplicates, so a full count of 1000 proves that no MAC is repeated; the next
    // line does the same for addresses.
    QCOMPARE(macs.size(), 1000);
    QCOMPARE(ips.size(), 1000);
    // The number in the name is the list position plus one, padded to four digits: position 0
    // gives 0001 and position 999 gives 1000.
    QCOMPARE(list[0].name, QStringLiteral("NVR-0001"));
    QCOMPARE(list[999].name, QStringLiteral("NVR-1000"));
    QVERIFY(list[0].version == ProtocolVersion::V15); // index 1: odd
    QVERIFY(list[1].version == ProtocolVersion::V1);
}

void TestSimConfigFile::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("summary"); // port delay drop dup skip fault apply run log gen seed
    // A dash stands for no fault and, later in the string, for no log file. Since a summary holds
    // all eleven values, a row that sets one option also proves that the others kept their
    // defaults.
    const QString defaults = QStringLiteral("62976 0 0 0 0 - 2000 600 - 0 1");
    QTest::newRow("defaults") << QStringList{QStringLiteral("--config"), QStringLiteral("f.json")}
                              << true << defaults;
    // The option --duplicate-replies takes no value and shows as 1 in the fourth place. It stands
    // in the middle of the list, so it must not swallow the option after it.
    QTest::newRow("everything") << QStringList{QStringLiteral("--config"),
                                               QStringLiteral("f.json"),
                                               QStringLiteral("--port"),
                                               QStringLiteral("9000"),
                                               QStringLiteral("--reply-delay-ms"),
                                               QStringLiteral("50"),
                                               QStringLiteral("--drop-fraction"),
                                               QStringLiteral("0.25"),
                                               QStringLiteral("--duplicate-replies"),
                                               QStringLiteral("--skip-searches"),
                                               QStringLiteral("2"),
                                               QStringLiteral("--fault"),
                                               QStringLiteral("stray-first"),
                                               QStringLiteral("--apply-delay-ms"),
                                               QStringLiteral("100"),
                                               QStringLiteral("--run-seconds"),
                                               QStringLiteral("1.5"),
                                               QStringLiteral("--log"),
                                               QStringLiteral("l.jsonl"),
                                               QStringLiteral("--generate"),
                                               QStringLiteral("10"),
                                               QStringLiteral("--seed"),
                                               QStringLiteral("42")}
                                << true
                                << QStringLiteral(
                                       "9000 50 0.25 1 2 stray-first 100 1.5 l.jsonl 10 42");
    // Made-up recorders are enough without a file, just as a file is enough without them; the row
    // before has both.
    QTest::newRow("generate alone")
        << QStringList{QStringLiteral("--generate"), QStringLiteral("3")} << true
        << QStringLiteral("62976 0 0 0 0 - 2000 600 - 3 1");
    QTest::newRow("nothing to serve") << QStringList{} << false << QString();
    // This row and the ones after it include --generate 1, which is valid alone, so the refusal
    // can only come from the argument added to it.
    QTest::newRow("drop above 1") << QStringList{QStringLiteral("--generate"), QStringLiteral("1"),
                                                 QStringLiteral("--drop-fraction"),
                                                 QStringLiteral("1.5")}
                                  << false << QString();
    // Narrowed to 16 bits, 70000 would turn into 4464, a usable port, and the mistake would go
    // unnoticed.
    QTest::newRow("port 70000") << QStringList{QStringLiteral("--generate"), QStringLiteral("1"),
                                               QStringLiteral("--port"), QStringLiteral("70000")}
                                << false << QString();
    QTest::newRow("negative delay")
        << QStringList{QStringLiteral("--generate"), QStringLiteral("1"),
                       QStringLiteral("--reply-delay-ms"), QStringLiteral("-5")}
        << false << QString();
    // The run time has to be above zero, though it may be a fraction, as the 1.5 accepted above
    // shows.
    QTest::newRow("run seconds 0")
        << QStringList{QStringLiteral("--generate"), QStringLiteral("1"),
                       QStringLiteral("--run-seconds"), QStringLiteral("0")}
        << false << QString();
    // The word before the colon is a known fault, so it is the part after it, which is not a
    // number, that has to be refused.
    QTest::newRow("bad fault") << QStringList{QStringLiteral("--generate"), QStringLiteral("1"),
                                              QStringLiteral("--fault"),
                                              QStringLiteral("retcode:x")}
                               << false << QString();
    QTest::newRow("unknown option")
        << QStringList{QStringLiteral("--generate"), QStringLiteral("1"), QStringLiteral("--loud")}
        << false << QString();
    QTest::newRow("stray argument")
        << QStringList{QStringLiteral("--generate"), QStringLiteral("1"), QStringLiteral("extra")}
        << false << QString();
}

void TestSimConfigFile::options()
{
    QFETCH(QStringList, args);
    QFETCH(bool, valid);
    QFETCH(QString, summary);
    QString message;
    bool help = false;
    // The program name goes first, as in the argument list of a real process.
    const auto o =
        parseOptions(QStringList{QStringLiteral("scoutrel-sim")} + args, &message, &help);
    QCOMPARE(o.has_value(), valid);
    QVERIFY(!help);
    // A refused row ends here: there are no options to dereference, and its empty summary is not
    // meant to be compared.
    if (!valid) {
        QVERIFY(!message.isEmpty());
        return;
    }
    // The order has to follow the column comment in options_data. QString::number drops trailing
    // zeros, so the fractions come out as typed, 0.25 and 1.5, and whole numbers without a decimal
    // point.
    const QString got = QStringList{QString::number(o->port),
                                    QString::number(o->replyDelayMs),
                                    QString::number(o->dropFraction),
                                    QString::number(int(o->duplicateReplies)),
                                    QString::number(o->skipSearches),
                                    o->fault ? faultText(*o->fault) : QStringLiteral("-"),
                                    QString::number(o->applyDelayMs),
                                    QString::number(o->runSeconds),
                                    o->logFile.isEmpty() ? QStringLiteral("-") : o->logFile,
                                    QString::number(o->generate),
                                    QString::number(o->seed)}
                            .join(QLatin1Char(' '));
    QCOMPARE(got, summary);
}

QTEST_APPLESS_MAIN(TestSimConfigFile)
#include "tst_simconfigfile.moc"
