// The simulator's recorder file, the made-up recorders of load runs and its command line.
#include "SimBytes.h"
#include "SimConfigFile.h"
#include "SimOptions.h"
#include "SimState.h"

#include <QFile>
#include <QSet>
#include <QTest>

using namespace scoutrel::sim;

// Checks the simulator's input side: the JSON recorder file with its optional portal section, the
// generated recorder list, the command line, and the saved state laid over the recorders. Each
// test hands text or arguments to one of the parsers, which return an empty optional or false and
// fill a message on refusal, and then compares the parsed fields with values written out by hand.
// Accepting tests print that message when they fail, and refusing tests look inside it, mostly for
// the quoted key at fault. The table-driven tests come in pairs, where the function ending in
// _data supplies the rows for its partner. The tests share no members, so none depends on another
// having run; two of them read the same demo file from disk.
class TestSimConfigFile : public QObject {
    Q_OBJECT
private slots:
    // Qt Test finds tests through the private slots and runs them in the order declared here. A
    // test function moved out of this section would still compile but would no longer run.
    void parse_fullEntry();
    void parse_defaults();
    // Qt Test pairs the two functions by name: it calls this one once to build the table, then the
    // partner once per row. Renaming one without the other leaves the partner with no rows to
    // fetch.
    void parse_refuses_data();
    void parse_refuses();
    void demoFile();
    void generate();
    void options_data();
    void options();
    void parse_httpSide();
    void parse_httpDefaults();
    void parse_httpRefuses_data();
    void parse_httpRefuses();
    void demoFile_httpSide();
    void options_noHttp();
    void state_laidOverTheRecorders();
    void state_refusesMalformed_data();
    void state_refusesMalformed();
};

// One entry with nearly every recorder field set to something other than its default, so that a
// field that is read from the wrong key or not read at all shows up as a wrong value below.
void TestSimConfigFile::parse_fullEntry()
{
    // The MAC mixes upper and lower case on purpose: AA:bb must come out as the bytes aa bb. The
    // raw string lets the JSON stand with its own quotes unescaped.
    const QByteArray json = R"({"recorders": [{
        "name": "Lobby", "model": "XRV-2000", "mac": "00:11:22:AA:bb:55", "ip": "10.77.0.50",
        "netmask": "255.255.0.0", "gateway": "10.77.0.1", "httpPort": 8080, "dhcp": 1,
        "version": "1.5", "user": "root", "password": "pw", "dhcpPool": ["10.77.0.200", "10.77.0.201"],
        "fault": "retcode:7", "infoText1": "a", "infoText2": "b", "infoText3": "c", "infoText4": "d",
        "infoBytes1": "0102", "infoBytes2": "0a0b0c0d", "infoBytes3": "ff",
        "infoByte1": 1, "infoByte2": 2, "infoByte3": 255, "extraAddr1": "1.2.3.4", "extraAddr2": "5.6.7.8",
        "configFromOwnNetworkOnly": true}]})";
    QString why;
    const auto list = parseRecorders(json, &why);
    // This check has to come before the list is used. QVERIFY2 returns from the test on failure,
    // so the optional is not dereferenced when it is empty, and the parser's message is printed
    // instead.
    QVERIFY2(list.has_value(), qPrintable(why));
    QCOMPARE(list->size(), 1);
    const Recorder &r = list->first();
    QCOMPARE(r.name, QStringLiteral("Lobby"));
    QCOMPARE(r.model, QStringLiteral("XRV-2000"));
    QCOMPARE(r.mac, QByteArray::fromHex("001122aabb55"));
    // Addresses are kept as four raw bytes in the order they are written: 0a is 10, 4d is 77, 00
    // is 0 and 32 is 50.
    QCOMPARE(r.ip, QByteArray::fromHex("0a4d0032"));
    QCOMPARE(r.netmask, QByteArray::fromHex("ffff0000"));
    QCOMPARE(r.gateway, QByteArray::fromHex("0a4d0001"));
    QCOMPARE(r.httpPort, quint16(8080));
    QCOMPARE(int(r.dhcp), 1);
    QVERIFY(r.version == ProtocolVersion::V15);
    // The version is held as an enum, and versionByte gives its number on the wire, which is 3 for
    // V15. The frames in the test helpers use the same 3 for their longer header.
    QCOMPARE(int(r.versionByte()), 3);
    QCOMPARE(r.user, QStringLiteral("root"));
    QCOMPARE(r.password, QStringLiteral("pw"));
    // The pool keeps the order of the file. The last bytes c8 and c9 are 200 and 201.
    QCOMPARE(r.dhcpPool,
             (QList<QByteArray>{QByteArray::fromHex("0a4d00c8"), QByteArray::fromHex("0a4d00c9")}));
    // The text "retcode:7" is split at the colon into a kind and a number, and both must match.
    QVERIFY(r.fault == (Fault{Fault::Kind::RetCode, 7}));
    // Info texts have a fixed width and are filled up with zero bytes: one letter and 63 zeros
    // make 64 bytes here, one letter and 15 zeros make 16 for infoText4. The comparison covers the
    // padding, so a field of the wrong width fails even when its text is right.
    QCOMPARE(r.infoText1, QByteArray("a") + QByteArray(63, '\0'));
    QCOMPARE(r.infoText4, QByteArray("d") + QByteArray(15, '\0'));
    QCOMPARE(r.infoBytes1, QByteArray::fromHex("0102"));
    QCOMPARE(r.infoBytes2, QByteArray::fromHex("0a0b0c0d"));
    QCOMPARE(r.infoBytes3, QByteArray::fromHex("ff00")); // shorter hex is zero-padded
    QCOMPARE(int(r.infoByte1), 1);
    QCOMPARE(int(r.infoByte2), 2);
    QCOMPARE(int(r.infoByte3), 255);
    QCOMPARE(r.extraAddr1, QByteArray::fromHex("01020304"));
    QCOMPARE(r.extraAddr2, QByteArray::fromHex("05060708"));
    QVERIFY(r.configFromOwnNetworkOnly);
}

// An entry needs no more than a MAC. This test pins what the other fields become when they are
// left out, which files that rely on short entries depend on.
void TestSimConfigFile::parse_defaults()
{
    QString why;
    // The second entry gives the version as the JSON number 1.5, where the full entry above gives
    // it as text; both spellings must lead to V15. The two MACs differ in the last byte because a
    // repeated MAC is refused.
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
    // A missing address becomes four zero bytes rather than an empty array, so the field keeps its
    // size whether or not the file sets it.
    QCOMPARE(r.extraAddr1, QByteArray(4, '\0'));
    QVERIFY(!r.configFromOwnNetworkOnly);
    QVERIFY(list->at(1).version == ProtocolVersion::V15);
}

// Rows of files that must be refused as a whole. Apart from the broken part each row is kept
// valid, so that the message can be tied to one cause. The reason column holds the key with its
// quotes, which keeps a match on "ip" from being satisfied by some longer word.
void TestSimConfigFile::parse_refuses_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("reason"); // a piece of the message
    QTest::newRow("not JSON") << QByteArray("{\"recorders\": [") << QStringLiteral("not JSON");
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
    // 256 is the first value that no longer fits in a byte, so a parser that merely cuts the
    // number down would read it as 0.
    QTest::newRow("IP 256")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "ip": "10.77.0.256"}]})")
        << QStringLiteral("\"ip\"");
    QTest::newRow("IP of three parts")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "ip": "10.77.0"}]})")
        << QStringLiteral("\"ip\"");
    // Addresses, MACs and hex are ASCII digits and nothing else; a number reader would stop
    // at the NUL and take 10.77.0.2, or take the sign or the other script's digits.
    QTest::newRow("IP with a NUL inside")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "ip": "10.77.0.2\u00005"}]})")
        << QStringLiteral("\"ip\"");
    QTest::newRow("IP with a sign")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "ip": "10.77.+0.5"}]})")
        << QStringLiteral("\"ip\"");
    QTest::newRow("MAC with a blank")
        << QByteArray(R"({"recorders": [{"mac": " 0:11:22:33:44:55"}]})")
        << QStringLiteral("\"mac\"");
    QTest::newRow("hex in Arabic-Indic digits")
        << QByteArray(
               R"({"recorders": [{"mac": "00:11:22:33:44:55", "infoBytes1": "\u0661\u0662"}]})")
        << QStringLiteral("\"infoBytes1\"");
    // One above the largest 16-bit port. Stored unchecked in a quint16 it would wrap round to 0.
    QTest::newRow("port 65536")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "httpPort": 65536}]})")
        << QStringLiteral("\"httpPort\"");
    // Types are strict: a number in quotes is not converted, and the row with a numeric password
    // below checks the opposite direction.
    QTest::newRow("port as text")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "httpPort": "80"}]})")
        << QStringLiteral("\"httpPort\"");
    QTest::newRow("version 2")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "version": "2"}]})")
        << QStringLiteral("\"version\"");
    QTest::newRow("bad pool entry")
        << QByteArray(
               R"({"recorders": [{"mac": "00:11:22:33:44:55", "dhcpPool": ["10.77.0.9", "x"]}]})")
        << QStringLiteral("\"dhcpPool\"");
    QTest::newRow("bad fault")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "fault": "loud"}]})")
        << QStringLiteral("\"fault\"");
    // Three bytes for a field that holds two. Shorter hex is padded, as the full entry shows, but
    // longer hex is refused rather than cut.
    QTest::newRow("hex too long")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "infoBytes1": "010203"}]})")
        << QStringLiteral("\"infoBytes1\"");
    QTest::newRow("password a number")
        << QByteArray(R"({"recorders": [{"mac": "00:11:22:33:44:55", "password": 1234}]})")
        << QStringLiteral("\"password\"");
    QTest::newRow("own network only as text")
        << QByteArray(
               R"({"recorders": [{"mac": "00:11:22:33:44:55", "configFromOwnNetworkOnly": "yes"}]})")
        << QStringLiteral("\"configFromOwnNetworkOnly\" must be true or false");
    // Both entries are valid taken alone, so this can be caught only by comparing across the list.
    // The MAC has to be unique because it is what tells one recorder from another.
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
    // Refusing is not enough: the message must also name the right cause. Without this check a row
    // could pass because of a slip in its own JSON and hide that the rule it was written for is
    // gone.
    QVERIFY2(why.contains(reason), qPrintable(why));
}

// Keeps the example file that ships with the simulator parseable and holds it to the kinds of
// recorder a demonstration needs. Editing the file can break this test without a change in code.
void TestSimConfigFile::demoFile()
{
    // SCOUTREL_SIM_EXAMPLES must be defined by the build as a string literal, since it is joined
    // to the file name by the compiler and not at run time.
    QFile file(QStringLiteral(SCOUTREL_SIM_EXAMPLES "/demo.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString why;
    const auto list = parseRecorders(file.readAll(), &why);
    QVERIFY2(list.has_value(), qPrintable(why));
    bool v1AdminEmpty = false, v15Demo = false, onDhcp = false;
    for (const Recorder &r : *list) {
        QVERIFY(r.model.contains(QLatin1String("XRV-")));
        // Each flag is gathered over the whole list with |=, so one matching recorder is enough,
        // but the conditions on a line must hold for the same recorder. If the list were empty the
        // loop would not run and the checks after it would fail.
        v1AdminEmpty |= r.version == ProtocolVersion::V1 && r.user == QLatin1String("admin") &&
                        r.password.isEmpty();
        v15Demo |= r.version == ProtocolVersion::V15 && r.password == QLatin1String("demo1234");
        // A recorder that starts on DHCP must have its present address in its own pool.
        onDhcp |= r.dhcp == 1 && r.dhcpPool.contains(r.ip);
    }
    QVERIFY(v1AdminEmpty);
    QVERIFY(v15Demo);
    QVERIFY(onDhcp);
}

// Uses a thousand recorders because one run of last bytes from 1 to 254 is far too short for them.
// The third byte has to move on at least three times (3 x 254 = 762, 4 x 254 = 1016), which is
// where repeated or unusable addresses would appear.
void TestSimConfigFile::generate()
{
    const QList<Recorder> list = generateRecorders(1000);
    QCOMPARE(list.size(), 1000);
    QSet<QByteArray> macs, ips;
    for (const Recorder &r : list) {
        QCOMPARE(r.mac.left(2), QByteArray::fromHex("0200"));
        QCOMPARE(r.ip.left(2), QByteArray::fromHex("0a4d"));
        // The last byte must not be 0 or 255. The cast matters: where char is signed, a byte of
        // 255 reads as -1 and a comparison with 255 would not notice it.
        QVERIFY(quint8(r.ip[3]) != 0 && quint8(r.ip[3]) != 255);
        QVERIFY(r.ip != QByteArray::fromHex("0a4d0001")); // the namespace's own address
        QCOMPARE(r.model, QStringLiteral("XRV-5000"));
        macs.insert(r.mac);
        ips.insert(r.ip);
    }
    // A set drops duplicates, so a size equal to the number of recorders proves that no MAC was
    // used twice. The same goes for the addresses.
    QCOMPARE(macs.size(), 1000);
    QCOMPARE(ips.size(), 1000);
    // Names count from 1 while the list counts from 0, so position 999 carries number 1000, and
    // the number is padded to four digits.
    QCOMPARE(list[0].name, QStringLiteral("NVR-0001"));
    QCOMPARE(list[999].name, QStringLiteral("NVR-1000"));
    // The protocol version alternates with the number counted from 1, so a generated list of two
    // or more holds both versions.
    QVERIFY(list[0].version == ProtocolVersion::V15); // index 1: odd
    QVERIFY(list[1].version == ProtocolVersion::V1);
}

// Rows of command lines. A valid row describes the parsed result as one line of values separated
// by blanks, in the order given beside the summary column; a dash means no fault or no log file.
// Refused rows leave the summary empty because it is not read for them.
void TestSimConfigFile::options_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("summary"); // port delay drop dup skip fault apply run log gen seed
    // Read in that order: port 62976, no delay, nothing dropped, duplicated or skipped, no fault,
    // 2000 ms before settings apply, 600 seconds of running, no log, nothing generated, seed 1.
    const QString defaults = QStringLiteral("62976 0 0 0 0 - 2000 600 - 0 1");
    QTest::newRow("defaults") << QStringList{QStringLiteral("--config"), QStringLiteral("f.json")}
                              << true << defaults;
    // Each value differs from its default, so an option that is accepted but not stored is
    // noticed. The switch --duplicate-replies takes no value and appears as 1.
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
    QTest::newRow("generate alone")
        << QStringList{QStringLiteral("--generate"), QStringLiteral("3")} << true
        << QStringLiteral("62976 0 0 0 0 - 2000 600 - 3 1");
    // Either a recorder file or a number to generate is required. For that reason the refused rows
    // below carry --generate 1, which leaves their last option or argument as the only thing to
    // object to.
    QTest::newRow("nothing to serve") << QStringList{} << false << QString();
    QTest::newRow("drop above 1") << QStringList{QStringLiteral("--generate"), QStringLiteral("1"),
                                                 QStringLiteral("--drop-fraction"),
                                                 QStringLiteral("1.5")}
                                  << false << QString();
    QTest::newRow("port 70000") << QStringList{QStringLiteral("--generate"), QStringLiteral("1"),
                                               QStringLiteral("--port"), QStringLiteral("70000")}
                                << false << QString();
    QTest::newRow("negative delay")
        << QStringList{QStringLiteral("--generate"), QStringLiteral("1"),
                       QStringLiteral("--reply-delay-ms"), QStringLiteral("-5")}
        << false << QString();
    QTest::newRow("run seconds 0")
        << QStringList{QStringLiteral("--generate"), QStringLiteral("1"),
                       QStringLiteral("--run-seconds"), QStringLiteral("0")}
        << false << QString();
    // "retcode" is a known kind, as the recorder file test shows, so it is the part after the
    // colon that makes this fail: x is not a number.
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
    const auto o =
        parseOptions(QStringList{QStringLiteral("scoutrel-sim")} + args, &message, &help);
    QCOMPARE(o.has_value(), valid);
    // The help flag has to stay false for refused lines too, so that a caller can tell a request
    // for help from a mistake.
    QVERIFY(!help);
    if (!valid) {
        QVERIFY(!message.isEmpty());
        // Leaves before the result is read: for a refused line the optional is empty and reading
        // its fields would be undefined behaviour.
        return;
    }
    // Builds the same line of values from the parsed options. A new option is not covered by the
    // table until it is added here, to the column comment and to the valid rows. The fault is
    // turned back into text, so the row also checks that parsing and printing agree on its
    // spelling.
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

// Covers what parseSimConfig reads beyond the plain recorder fields: the portal and the recorder's
// HTTP side. Several parts are deliberately given only in part, to show that a missing field is
// filled in on its own while its neighbours keep the values from the file.
void TestSimConfigFile::parse_httpSide()
{
    const QByteArray json = R"({"portal": {"address": "10.77.0.9:8081", "accounts": [
          {"email": "a@b.c", "password": "pw", "first": "A", "last": "B"}, {"email": "x@y.z"}]},
        "recorders": [{"mac": "00:11:22:33:44:55", "model": "XRV-4000", "httpPort": 8080,
        "storage": [{"storageid": "9", "partitionInfos": [
                       {"capacity": "10", "usedSpace": "4", "freeSpace": "6", "recordable": "1",
                        "status": "normal", "fileSystem": "ext4"}, {"capacity": "5"}]},
                    {"storageid": "8", "type": "SATA", "devicename": "sdb", "modelname": "M",
                     "usedpartition": "1", "partitions": "3"}],
        "formatStep": 100, "regStatus": "1",
        "portalInfo": {"status": "0", "portal_url": "portal.example:81", "model": "X"},
        "cameras": [{"ip": "10.77.5.1", "mac": "AA", "brand": "B", "model": "M", "user": "u",
                     "password": "p", "protocol": "onvif", "protocolType": "1"},
                    {"isAdded": "1", "ip": "10.77.5.2"}],
        "cameraSlots": {"64": "10.77.5.1"},
        "tlsCertificate": "certs/a.pem", "tlsKey": "/abs/a.key"}]})";
    QString why;
    // The second argument is the directory against which relative file names are resolved. It need
    // not exist for this test, since only the resulting paths are compared.
    const auto config = parseSimConfig(json, QStringLiteral("/etc/sim"), &why);
    QVERIFY2(config.has_value(), qPrintable(why));
    QVERIFY(config->portal.has_value());
    // The address text is split at the colon: the part before it becomes four bytes, the part
    // after it the port.
    QCOMPARE(config->portal->ip, QByteArray::fromHex("0a4d0009"));
    QCOMPARE(config->portal->port, quint16(8081));
    QCOMPARE(config->portal->accounts.size(), 2);
    QCOMPARE(config->portal->accounts[0].last, QStringLiteral("B"));
    QVERIFY(config->portal->accounts[1].password.isEmpty());

    // A reference into config, so it holds only while config lives, which here is to the end of
    // the test.
    const HttpState &h = config->recorders.first().http;
    QCOMPARE(h.storage[0].storageid, QStringLiteral("9"));
    QCOMPARE(h.storage[0].partitions, QStringLiteral("2")); // counted when not given
    QCOMPARE(h.storage[0].partitionInfos.size(), 2);
    QCOMPARE(h.storage[0].partitionInfos[0].freeSpace, QStringLiteral("6"));
    QCOMPARE(h.storage[0].partitionInfos[1].capacity, QStringLiteral("5"));
    QVERIFY(h.storage[0].partitionInfos[1].fileSystem.isEmpty());
    // A given count wins over counting: this slot lists no partitionInfos, and its "3" is still
    // kept.
    QCOMPARE(h.storage[1].partitions, QStringLiteral("3"));
    QCOMPARE(h.storage[1].usedpartition, QStringLiteral("1"));
    // 100 is the largest step allowed; 101 is among the refused entries.
    QCOMPARE(h.formatStep, 100);
    QCOMPARE(h.regStatus, QStringLiteral("1"));
    QCOMPARE(h.portalInfo.status, QStringLiteral("0"));
    QCOMPARE(h.portalInfo.access, QStringLiteral("1"));
    QCOMPARE(h.portalInfo.portalUrl, std::optional<QString>(QStringLiteral("portal.example:81")));
    // The portal number was not in the file, so it is built from a T and the twelve hex digits of
    // the MAC, even though other fields of portalInfo were given.
    QCOMPARE(h.portalInfo.portalNumber, QStringLiteral("T001122334455"));
    QCOMPARE(h.portalInfo.model, QStringLiteral("X"));
    QCOMPARE(h.cameras.size(), 2);
    QCOMPARE(h.cameras[0].protocolType, QStringLiteral("1"));
    QCOMPARE(h.cameras[1].isAdded, QStringLiteral("1"));
    QCOMPARE(h.cameras[0].isAdded, QStringLiteral("0"));
    // The JSON key "64" becomes the integer 64, which is also the highest slot accepted.
    QCOMPARE(h.cameraSlots.keys(), QList<int>{64});
    // The file gives just an address for a slot. The rest is copied from the camera with that
    // address: hostid comes from its MAC, avdevname from its model, and user and password as they
    // stand.
    const CameraSlot slot = h.cameraSlots.value(64);
    QCOMPARE(slot.hostname, QStringLiteral("10.77.5.1"));
    QCOMPARE(slot.hostid, QStringLiteral("AA"));
    QCOMPARE(slot.avdevname, QStringLiteral("M"));
    QCOMPARE(slot.user, QStringLiteral("u"));
    QCOMPARE(slot.password, QStringLiteral("p"));
    // The relative name is put behind the directory passed in, while the absolute key path stays
    // as it was.
    QCOMPARE(h.tlsCertificateFile, QStringLiteral("/etc/sim/certs/a.pem"));
    QCOMPARE(h.tlsKeyFile, QStringLiteral("/abs/a.key"));
}

// Pins the HTTP side of a bare recorder in three settings: with no portal, with a portal that
// gives only its address, and for generated recorders. The same recorder text serves the first
// two, so any difference between them comes from the portal.
void TestSimConfigFile::parse_httpDefaults()
{
    QString why;
    const QByteArray recorders =
        R"("recorders": [{"mac": "00:11:22:33:44:55", "model": "XRV-2000"}])";
    const auto bare = parseSimConfig("{" + recorders + "}", QString(), &why);
    QVERIFY2(bare.has_value(), qPrintable(why));
    QVERIFY(!bare->portal.has_value());
    const HttpState &h = bare->recorders.first().http;
    QCOMPARE(h.storage[0].storageid, QStringLiteral("1"));
    QCOMPARE(h.storage[0].type, QStringLiteral("SATA"));
    QCOMPARE(h.storage[0].devicename, QStringLiteral("sda"));
    QCOMPARE(h.storage[0].modelname, QStringLiteral("WD40PURZ"));
    QCOMPARE(h.storage[0].usedpartition, QStringLiteral("0"));
    QCOMPARE(h.storage[0].partitions, QStringLiteral("1"));
    QCOMPARE(h.storage[0].partitionInfos.size(), 1);
    const Partition &p = h.storage[0].partitionInfos.first();
    // The six fields are joined so that one comparison covers them in order. The sizes add up:
    // 1522000 used and 2293447 free make the capacity of 3815447.
    QCOMPARE(
        QStringList({p.capacity, p.usedSpace, p.freeSpace, p.recordable, p.status, p.fileSystem})
            .join(QLatin1Char(',')),
        QStringLiteral("3815447,1522000,2293447,1,normal,ext4"));
    QCOMPARE(h.storage[1].storageid, QStringLiteral("2"));
    QCOMPARE(h.storage[1].partitions, QStringLiteral("0"));
    // There are two storage slots even when the file names none. The second is an empty bay with
    // no partitions, so code that walks the slots must ask holdsDisk rather than count entries.
    QVERIFY(!h.storage[1].holdsDisk());
    QCOMPARE(h.formatStep, 25);
    QCOMPARE(h.regStatus, QStringLiteral("0"));
    QVERIFY(h.cameras.isEmpty());
    QVERIFY(h.cameraSlots.isEmpty());
    QVERIFY(h.tlsCertificateFile.isEmpty());
    QCOMPARE(h.portalInfo.status, QStringLiteral("1"));
    QCOMPARE(h.portalInfo.access, QStringLiteral("1"));
    QVERIFY(!h.portalInfo.portalUrl.has_value()); // no portal, no portal_url line
    QCOMPARE(h.portalInfo.portalNumber, QStringLiteral("T001122334455"));
    // echo -n 00:11:22:33:44:55 | sha256sum
    QCOMPARE(h.portalInfo.portalDfp, QStringLiteral("66fd6ef831e4ec98"));
    QCOMPARE(h.portalInfo.model, QStringLiteral("XRV-2000"));

    // Without a port the portal is on 80, and the recorders are given the address as text in the
    // form the file used, so no ":80" is added.
    const auto withPortal = parseSimConfig(
        R"({"portal": {"address": "10.77.0.9"}, )" + recorders + "}", QString(), &why);
    QVERIFY2(withPortal.has_value(), qPrintable(why));
    QCOMPARE(withPortal->portal->port, quint16(80));
    QVERIFY(withPortal->portal->accounts.isEmpty());
    QCOMPARE(withPortal->recorders.first().http.portalInfo.portalUrl,
             std::optional<QString>(QStringLiteral("10.77.0.9")));

    const QList<Recorder> generated = generateRecorders(2, QStringLiteral("10.77.0.9:8081"));
    // The second generated recorder has the MAC bytes 02 00 00 00 00 02, which gives the twelve
    // digits after the T.
    QCOMPARE(generated[1].http.portalInfo.portalNumber, QStringLiteral("T020000000002"));
    QCOMPARE(generated[1].http.portalInfo.portalUrl,
             std::optional<QString>(QStringLiteral("10.77.0.9:8081")));
    QCOMPARE(generated[1].http.portalInfo.model, QStringLiteral("XRV-5000"));
    QCOMPARE(generated[1].http.storage[0].storageid, QStringLiteral("1"));
    // Called without an address, the generator leaves the URL unset, which is not the same as an
    // empty text.
    QVERIFY(!generateRecorders(1).first().http.portalInfo.portalUrl.has_value());
}

// Each row is a fragment that the partner test splices in after a valid MAC, so it must be a bare
// list of JSON members without outer braces. The refusals cover wrong types, limits, characters
// that would break the text a value ends up in, and references that lead nowhere.
void TestSimConfigFile::parse_httpRefuses_data()
{
    QTest::addColumn<QByteArray>("entry"); // fields after the MAC
    QTest::addColumn<QString>("reason");
    // 443 is a proper port number, so this is a rule apart from the range check. It is the
    // standard port of HTTPS.
    QTest::newRow("HTTP port 443")
        << QByteArray(R"("httpPort": 443)") << QStringLiteral("\"httpPort\"");
    QTest::newRow("one storage slot")
        << QByteArray(R"("storage": [{"storageid": "1"}])") << QStringLiteral("\"storage\"");
    QTest::newRow("three storage slots")
        << QByteArray(R"("storage": [{}, {}, {}])") << QStringLiteral("\"storage\"");
    QTest::newRow("storage slot not an object")
        << QByteArray(R"("storage": [{}, "sdb"])") << QStringLiteral("\"storage\"");
    // The rows about one bad slot still list two, because any other number of slots is refused
    // first-hand and would blame "storage" instead of the field.
    QTest::newRow("storage id a number")
        << QByteArray(R"("storage": [{"storageid": 1}, {}])") << QStringLiteral("\"storageid\"");
    QTest::newRow("partitions not a list")
        << QByteArray(R"("storage": [{"partitionInfos": {}}, {}])")
        << QStringLiteral("\"partitionInfos\"");
    QTest::newRow("partition not an object")
        << QByteArray(R"("storage": [{"partitionInfos": ["1,2"]}, {}])")
        << QStringLiteral("\"partitionInfos\"");
    QTest::newRow("capacity with a comma")
        << QByteArray(R"("storage": [{"partitionInfos": [{"capacity": "1,5"}]}, {}])")
        << QStringLiteral("\"capacity\"");
    // In a raw string the \r\n stays as JSON escapes. It turns into a real line break only when
    // the JSON is decoded, so the check must look at the decoded text.
    QTest::newRow("model with a line break")
        << QByteArray(R"("storage": [{"modelname": "a\r\nb=c"}, {}])")
        << QStringLiteral("\"modelname\"");
    QTest::newRow("recorder model with a line break, a line of the portal information")
        << QByteArray(R"("model": "XRV-2000\r\nportal_url=10.0.0.1")")
        << QStringLiteral("\"model\"");
    // The step is a whole number from 1 to 100. This row and the two after it try just below, just
    // above and a fraction between.
    QTest::newRow("format step 0")
        << QByteArray(R"("formatStep": 0)") << QStringLiteral("\"formatStep\"");
    QTest::newRow("format step 101")
        << QByteArray(R"("formatStep": 101)") << QStringLiteral("\"formatStep\"");
    QTest::newRow("format step 2.5")
        << QByteArray(R"("formatStep": 2.5)") << QStringLiteral("\"formatStep\"");
    QTest::newRow("registration a number")
        << QByteArray(R"("regStatus": 1)") << QStringLiteral("\"regStatus\"");
    QTest::newRow("portal information a list")
        << QByteArray(R"("portalInfo": ["1"])") << QStringLiteral("\"portalInfo\"");
    QTest::newRow("portal number a number") << QByteArray(R"("portalInfo": {"portal_number": 5})")
                                            << QStringLiteral("\"portal_number\"");
    QTest::newRow("cameras an object")
        << QByteArray(R"("cameras": {"ip": "10.77.5.1"})") << QStringLiteral("\"cameras\"");
    QTest::newRow("camera a text")
        << QByteArray(R"("cameras": ["10.77.5.1"])") << QStringLiteral("\"cameras\"");
    QTest::newRow("camera field with a semicolon")
        << QByteArray(R"("cameras": [{"model": "a;b"}])") << QStringLiteral("\"model\"");
    // A slot points at a camera by address, and that camera must be in the same recorder's list,
    // since the slot takes its other fields from there.
    QTest::newRow("slot of an unknown camera")
        << QByteArray(R"("cameras": [{"ip": "10.77.5.1"}], "cameraSlots": {"1": "10.77.5.2"})")
        << QStringLiteral("\"cameraSlots\"");
    // Slots run from 1 to 64. This row and the next sit just outside both ends.
    QTest::newRow("slot 0")
        << QByteArray(R"("cameras": [{"ip": "10.77.5.1"}], "cameraSlots": {"0": "10.77.5.1"})")
        << QStringLiteral("\"cameraSlots\"");
    QTest::newRow("slot 65")
        << QByteArray(R"("cameras": [{"ip": "10.77.5.1"}], "cameraSlots": {"65": "10.77.5.1"})")
        << QStringLiteral("\"cameraSlots\"");
    QTest::newRow("slots a list") << QByteArray(R"("cameraSlots": ["10.77.5.1"])")
                                  << QStringLiteral("\"cameraSlots\"");
    QTest::newRow("unknown missing command")
        << QByteArray(R"("missingCommands": ["reboot"])") << QStringLiteral("\"missingCommands\"");
    QTest::newRow("missing commands a text") << QByteArray(R"("missingCommands": "storageinfo")")
                                             << QStringLiteral("\"missingCommands\"");
    // Certificate and key are accepted only together. The message names the one that was given, so
    // the two rows expect different keys.
    QTest::newRow("certificate without key")
        << QByteArray(R"("tlsCertificate": "a.pem")") << QStringLiteral("\"tlsCertificate\"");
    QTest::newRow("key without certificate")
        << QByteArray(R"("tlsKey": "a.key")") << QStringLiteral("\"tlsKey\"");
    QTest::newRow("certificate a number") << QByteArray(R"("tlsCertificate": 1, "tlsKey": "a.key")")
                                          << QStringLiteral("\"tlsCertificate\"");
}

void TestSimConfigFile::parse_httpRefuses()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, reason);
    QString why;
    // The fragment lands between the MAC and the closing brackets, so it is the only part that
    // differs from row to row.
    const QByteArray json = R"({"recorders": [{"mac": "00:11:22:33:44:55", )" + entry + "}]}";
    QVERIFY(!parseSimConfig(json, QString(), &why).has_value());
    // The message starts with the position of the entry, counted from 0, so that in a long file
    // the reader can find the recorder meant.
    QVERIFY2(why.startsWith(QLatin1String("recorder 0")) && why.contains(reason), qPrintable(why));

    // The same checks hold for the portal.
    const QList<QPair<QByteArray, QString>> portals{
        {R"("portal": "10.77.0.9")", QStringLiteral("\"portal\"")},
        {R"("portal": {"address": "portal.example"})", QStringLiteral("\"address\"")},
        {R"("portal": {"address": "10.77.0.9:0"})", QStringLiteral("\"address\"")},
        {R"("portal": {"address": "10.77.0.9:65536"})", QStringLiteral("\"address\"")},
        {R"("portal": {"address": "10.77.0.9:80\u00001"})", QStringLiteral("\"address\"")},
        {R"("portal": {"address": "10.77.0.9:80 "})", QStringLiteral("\"address\"")},
        {R"("portal": {})", QStringLiteral("\"address\"")},
        {R"("portal": {"address": "10.77.0.9", "accounts": {}})", QStringLiteral("\"accounts\"")},
        {R"("portal": {"address": "10.77.0.9", "accounts": [{"email": "a"}, {"email": "a"}]})",
         QStringLiteral("\"email\"")},
        {R"("portal": {"address": "10.77.0.9", "accounts": [{"email": "a", "password": 1}]})",
         QStringLiteral("\"password\"")}};
    // These cases do not depend on the row, so they run again with each one. The recorder list is
    // empty so that only the portal can be refused, and the message must name both the section and
    // the key. Ports 0 and 65536 lie just outside the range, and a NUL or a trailing blank after
    // the digits must not be skipped over.
    for (const auto &p : portals) {
        QVERIFY(!parseSimConfig("{" + p.first + R"(, "recorders": []})", QString(), &why));
        QVERIFY2(why.contains(QLatin1String("portal")) && why.contains(p.second), qPrintable(why));
    }
}

void TestSimConfigFile::demoFile_httpSide()
{
    QFile file(QStringLiteral(SCOUTREL_SIM_EXAMPLES "/demo.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString why;
    // The directory of the examples is passed along so that relative certificate and key names in
    // the file would be looked for beside it.
    const auto config = parseSimConfig(file.readAll(), QStringLiteral(SCOUTREL_SIM_EXAMPLES), &why);
    QVERIFY2(config.has_value(), qPrintable(why));
    QVERIFY(config->portal.has_value());
    QCOMPARE(config->portal->address, QStringLiteral("10.77.0.9:8081"));
    bool demoAccount = false;
    for (const PortalAccount &a : config->portal->accounts)
        demoAccount |= a.email == QLatin1String("demo@example.com") &&
                       a.password == QLatin1String("demo-cloud");
    QVERIFY(demoAccount);
    // Recorders are looked up by name so that the test does not depend on their order in the file.
    // The map holds pointers into config, which stay good because config is const and outlives it.
    QMap<QString, const Recorder *> byName;
    for (const Recorder &r : config->recorders)
        byName.insert(r.name, &r);
    // Must come before the lookups below: for an unknown name value() returns a null pointer,
    // which would then be followed.
    QVERIFY(byName.contains(QStringLiteral("Lobby")) &&
            byName.contains(QStringLiteral("Warehouse")));
    const HttpState &lobby = byName.value(QStringLiteral("Lobby"))->http;
    const HttpState &warehouse = byName.value(QStringLiteral("Warehouse"))->http;
    QCOMPARE(lobby.cameras.size(), 2);
    QCOMPARE(warehouse.cameras.size(), 3);
    QCOMPARE(warehouse.cameraSlots.size(), 1);
    QVERIFY(warehouse.storage[0].holdsDisk() && warehouse.storage[1].holdsDisk());
    for (const Recorder &r : config->recorders) {
        QVERIFY(r.http.storage[0].holdsDisk());
        // No recorder in the demo may point away from the demo portal; one that sets its own
        // portal_url to something else would fail here.
        QCOMPARE(r.http.portalInfo.portalUrl, std::optional<QString>(config->portal->address));
    }
}

// The HTTP side is on unless switched off. The option is tested here because the summary line of
// the options table does not include it.
void TestSimConfigFile::options_noHttp()
{
    QString message;
    bool help = false;
    const QStringList base{QStringLiteral("scoutrel-sim"), QStringLiteral("--generate"),
                           QStringLiteral("1")};
    // The result is dereferenced without a check, so the base line must stay a valid one: it needs
    // --generate to have something to serve.
    QVERIFY(parseOptions(base, &message, &help)->http);
    QVERIFY(!parseOptions(base + QStringList{QStringLiteral("--no-http")}, &message, &help)->http);
}

// What a simulator wrote of its recorders comes back over the recorders file: the changed
// account and addresses, and nothing of a recorder the file no longer has.
void TestSimConfigFile::state_laidOverTheRecorders()
{
    QList<Recorder> before = generateRecorders(3);
    // A cheap copy: QList shares its data until one side is changed, so the edits below leave the
    // list taken before untouched.
    QList<Recorder> changed = before;
    changed[1].user = QStringLiteral("boss");
    // The comma and the quotes have to survive being written as JSON and read back.
    changed[1].password = QStringLiteral("n3w, \"quoted\"");
    changed[1].ip = QByteArray::fromHex("0a4d6301");
    changed[1].dhcp = 1;
    changed[2].name = QStringLiteral("Yard");
    // With the first recorder gone, the state holds two entries, at positions 0 and 1, for the
    // recorders at 1 and 2. Matching by position would give "boss" to the first recorder; the
    // checks below pass only if entries find their recorder by MAC.
    changed.removeFirst();
    const QByteArray state = stateToJson(changed);

    // Stands for a fresh start: the list as the recorder file gives it, with none of the changes.
    // applyState alters it in place.
    QList<Recorder> restarted = before;
    QString why;
    QVERIFY2(applyState(restarted, state, &why), qPrintable(why));
    // A recorder that the state does not mention keeps what the file gave it.
    QCOMPARE(restarted[0].user, before[0].user);
    QCOMPARE(restarted[1].user, QStringLiteral("boss"));
    QCOMPARE(restarted[1].password, QStringLiteral("n3w, \"quoted\""));
    // The last two bytes were set to 63 and 01 in hex, which are 99 and 1.
    QCOMPARE(quadText(restarted[1].ip), QStringLiteral("10.77.99.1"));
    QCOMPARE(int(restarted[1].dhcp), 1);
    QCOMPARE(restarted[2].name, QStringLiteral("Yard"));
    QCOMPARE(restarted[1].model, before[1].model); // what the state does not hold stays
}

// No reason column here: the partner test asks only for some message and for recorders left alone.
void TestSimConfigFile::state_refusesMalformed_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::newRow("not JSON") << QByteArray("{\"recorders\": [");
    QTest::newRow("no list") << QByteArray("{\"recorder\": []}");
    QTest::newRow("a bad MAC") << QByteArray(R"({"recorders": [{"mac": "00:11"}]})");
    // The gateway is the field left out. A state entry must be complete, unlike an entry of the
    // recorder file, where it would fall back to a default.
    QTest::newRow("an address missing")
        << QByteArray(R"({"recorders": [{"mac": "02:00:00:00:00:01", "ip": "10.77.1.1",
                          "netmask": "255.255.0.0", "dhcp": 0, "httpPort": 80,
                          "user": "admin", "password": "", "name": "x"}]})");
    QTest::newRow("a password not text")
        << QByteArray(R"({"recorders": [{"mac": "02:00:00:00:00:01", "ip": "10.77.1.1",
                          "netmask": "255.255.0.0", "gateway": "10.77.0.1", "dhcp": 0,
                          "httpPort": 80, "user": "admin", "password": 7, "name": "x"}]})");
}

void TestSimConfigFile::state_refusesMalformed()
{
    QFETCH(QByteArray, json);
    QList<Recorder> recorders = generateRecorders(1);
    // Taken before the call so that the comparison below can show that a refused state changed
    // neither the password nor the address. A caller can then go on with the recorders it had.
    const QList<Recorder> before = recorders;
    QString why;
    QVERIFY(!applyState(recorders, json, &why));
    QVERIFY(!why.isEmpty());
    QCOMPARE(recorders[0].password, before[0].password);
    QCOMPARE(recorders[0].ip, before[0].ip);
}

// This form of the Qt Test main creates no application object, so tests added here cannot rely on
// an event loop. The moc include after it is needed because the class with Q_OBJECT is defined in
// a source file and not in a header.
QTEST_APPLESS_MAIN(TestSimConfigFile)
#include "test_sim_config_file.moc"
