/*
 * Checks the functions that turn device and portal replies into records, each against a table of
 * raw bodies and expected results. A body first has to be pure ASCII. It is then cut into lines at
 * CR LF or read as one text, and the lines are cut at an equals sign, comma, colon or semicolon,
 * depending on the reply. Expected records start as new ones and get the fields a row names, so a
 * field without a value in the reply stays absent, which is not the same as empty. The printing
 * functions put such records into failure messages, where absent and empty have to look different.
 */
#include "http/ReplyParsers.h"
#include "http/ReplyText.h"

#include <QTest>

using namespace scoutrel::http;
using namespace Qt::StringLiterals;

namespace {

// A record with only the fields a row names; the others as a new record has them.
template <typename Record, typename Set> Record record(Set set)
{
    // Starting from a default record matters for the optional fields: one the callable leaves
    // alone stays absent, so a row also states which fields the parser must not fill.
    Record r;
    set(r);
    return r;
}

QString shown(const OptionalText &text)
{
    // The quotes keep a present but empty value, printed as "", apart from the bare word absent.
    // Many rows differ in nothing else.
    return text ? u'"' + *text + u'"' : QStringLiteral("absent");
}

char *printed(const QString &text)
{
    // The UTF-8 bytes live in a temporary that ends with this statement, so they are copied.
    // qstrdup() allocates with new[], which is what Qt Test expects of a toString() result, as it
    // releases it with delete[].
    return qstrdup(text.toUtf8().constData());
}

// A storage reply as a recorder writes it: key lines, then the closing empty line.
QByteArray storageReply(const QByteArray &lines)
{
    // The lines passed in already end in CR LF, so this adds an empty line. "a=1\r\n" becomes
    // "a=1\r\n\r\n", which splits into "a=1" and two empty pieces; those two are what the storage
    // parsers drop.
    return lines + "\r\n";
}

// Two lines, each ending in CR LF, with no equals sign, colon or semicolon in them. The key=value
// parsers therefore find no value here, while the camera parser takes each line as a single field.
// Adding one of these characters would change what the rows using this page expect.
const QByteArray kUnauthorizedPage = "<html><head><title>401 Unauthorized</title></head>\r\n"
                                     "<body>Authorization required.</body></html>\r\n";

} // namespace

// Readable failure output for the records.
char *toString(const TPartition &p)
{
    // One arg() call with all the values replaces the place markers in a single pass. With chained
    // calls, a value that itself holds text such as %2 would be filled in by the next call.
    return printed(
        QStringLiteral("{capacity %1, used %2, free %3, recordable %4, status %5, fs %6}")
            .arg(shown(p.capacity), shown(p.usedSpace), shown(p.FreeSpace), shown(p.Recordable),
                 shown(p.status), shown(p.fileSystem)));
}

char *toString(const THddInfo &h)
{
    QStringList partitions;
    for (const TPartition &p : h.partitionInfos) {
        // The caller owns the text that toString() returns. It is copied into a QString and then
        // freed with delete[], to match the new[] inside qstrdup().
        char *one = toString(p);
        partitions.append(QString::fromUtf8(one));
        delete[] one;
    }
    return printed(
        QStringLiteral("{checked %1, storageid %2, type %3, devicename %4, modelname %5, "
                       "usedpartition %6, partitions %7, [%8]}")
            .arg(h.checked ? QStringLiteral("true") : QStringLiteral("false"), shown(h.storageid),
                 shown(h.type), shown(h.deviceName), shown(h.modelName), shown(h.usedPartition),
                 shown(h.partitions), partitions.join(QStringLiteral(", "))));
}

char *toString(const TCirrovaInfo &c)
{
    return printed(QStringLiteral("{status %1, access %2, portal_url %3, portal_number %4, "
                                  "dfp %5, model %6}")
                       .arg(shown(c.status), shown(c.access), shown(c.portal_url),
                            shown(c.portal_number), shown(c.dfp), shown(c.model)));
}

char *toString(const TCameraInfo &c)
{
    // The fields are joined in the order and with the separator of a discovery line, so a printed
    // record can be laid beside the reply and a shifted field shows at once.
    return printed(QStringList{shown(c.isAdded), shown(c.ip), shown(c.mac), shown(c.brandName),
                               shown(c.modelName), shown(c.userName), shown(c.passWord),
                               shown(c.protocol), shown(c.protocolType)}
                       .join(u';'));
}

namespace scoutrel::http {
// This overload stands in the namespace of PortalReply so that argument-dependent lookup from Qt
// Test's own templates can find it; the using directives at the top of the file have no effect
// there.
char *toString(const PortalReply &r)
{
    return printed(
        QStringLiteral("{%1, \"%2\"}")
            .arg(r.status ? QStringLiteral("success") : QStringLiteral("failure"), r.key));
}
} // namespace scoutrel::http

// Qt Test runs each private slot as a test, except that a slot ending in _data fills the table for
// the slot of the same name without that ending, which then runs once per row. Both names of a
// pair have to change together. The check of non-ASCII bodies has no table and runs once.
class TestReplyParsers : public QObject {
    Q_OBJECT
private slots:
    void replyText_isAsciiOrEmpty_data();
    void replyText_isAsciiOrEmpty();
    void nonAsciiBody_everyParserFindsNothing();
    void linesButLast_dropsTrailingPieces_data();
    void linesButLast_dropsTrailingPieces();
    void firstLine_endsAtFirstCrLf_data();
    void firstLine_endsAtFirstCrLf();
    void splitKeyValue_cutsAtEveryEquals_data();
    void splitKeyValue_cutsAtEveryEquals();

    void parseHddInfo_followsKeyTable_data();
    void parseHddInfo_followsKeyTable();
    void parsePartition_readsSixValuesByPosition_data();
    void parsePartition_readsSixValuesByPosition();
    void parseFormatStatus_isFirstLineValue_data();
    void parseFormatStatus_isFirstLineValue();
    void parseRegistStatus_isOneCharacterOfWholeText_data();
    void parseRegistStatus_isOneCharacterOfWholeText();
    void parseCirrovaInfo_followsKeyTable_data();
    void parseCirrovaInfo_followsKeyTable();

    void parseCirrovaSignin_successNeedsKeyPiece_data();
    void parseCirrovaSignin_successNeedsKeyPiece();
    void parseCirrovaAdd_secondPieceIsExactlyPrefix_data();
    void parseCirrovaAdd_secondPieceIsExactlyPrefix();

    void parseCameraDiscovery_oneCameraPerLine_data();
    void parseCameraDiscovery_oneCameraPerLine();
};

void TestReplyParsers::replyText_isAsciiOrEmpty_data()
{
    // Name and type of a column must agree with the QFETCH that reads it. Both are looked up at
    // run time, so a mismatch stops the test when it runs, not when it is compiled.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain reply") << QByteArray("status=1\r\n") << QStringLiteral("status=1\r\n");
    QTest::newRow("empty body") << QByteArray() << QString();
    // The length 3 is given because the literal holds a NUL; without it both strings would end
    // after "a". DEL, 0x7F, is the highest byte that still counts as ASCII, and the next row uses
    // 0x80, the lowest that does not.
    QTest::newRow("NUL and DEL are ASCII")
        << QByteArray("a\0\x7F", 3) << QString::fromLatin1("a\0\x7F", 3);
    // One high byte empties the whole text, not just its own place. The hex escape ends here
    // because the equals sign is no hex digit; a digit or a letter from a to f right after it
    // would be read as part of the escape.
    QTest::newRow("byte 0x80 in the middle") << QByteArray("status\x80=1") << QString();
    QTest::newRow("byte 0xFF at the end") << QByteArray("status=1\xFF") << QString();
    QTest::newRow("UTF-8 text") << QByteArray("model=caf\xC3\xA9\r\n") << QString();
}

void TestReplyParsers::replyText_isAsciiOrEmpty()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, text);
    // QString treats a null and an empty string as equal, so the rows with an empty result do not
    // settle which of the two is returned.
    QCOMPARE(replyText(body), text);
}

// Each body would parse to something if it were ASCII; one high byte at the end voids it.
void TestReplyParsers::nonAsciiBody_everyParserFindsNothing()
{
    const QByteArray high = "\xE9";
    THddInfo noDisk;
    // A disk record that found nothing has checked set. The body below holds partitions=0, which
    // would clear the flag if it were read, so the comparison fails should the high byte be let
    // through.
    noDisk.checked = true;
    // The high byte comes after the closing empty line, so it takes the place of the last of the
    // two dropped pieces. Without the ASCII rule both key lines would be kept and read.
    QCOMPARE(parseHddInfo("storageid=0\r\npartitions=0\r\n\r\n" + high), noDisk);
    QCOMPARE(parseCirrovaInfo("portal_url=portal.example.com\r\n\r\n" + high), TCirrovaInfo{});
    QCOMPARE(parseFormatStatus("percent=100\r\n" + high), QString());
    QCOMPARE(parseRegistStatus("status=1\r\n" + high), QString());
    QCOMPARE(parseCameraDiscovery("0;10.0.0.9;mac\r\n" + high), QList<TCameraInfo>{});
    // The extra parentheses are needed because the preprocessor does not see braces as grouping:
    // the comma inside PortalReply{...} would otherwise split the argument of QCOMPARE in two.
    QCOMPARE(parseCirrovaSignin("success:KEY\r\n" + high), (PortalReply{false, QString()}));
    QCOMPARE(parseCirrovaAdd("7:XRV-\r\n" + high, QStringLiteral("XRV-")),
             (PortalReply{false, QString()}));
}

void TestReplyParsers::linesButLast_dropsTrailingPieces_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("dropped");
    QTest::addColumn<QStringList>("lines");
    // The text splits into "a=1", "b=2" and two empty pieces, the first for the closing empty line
    // and the second for what follows the last CR LF. Dropping two leaves exactly the key lines.
    QTest::newRow("storage body with closing empty line")
        << QStringLiteral("a=1\r\nb=2\r\n\r\n") << 2 << QStringList{u"a=1"_s, u"b=2"_s};
    // Here the pieces are "a=1", "b=2" and one empty piece. The count is dropped whatever the
    // pieces hold, so "b=2" goes as well.
    QTest::newRow("storage body without it loses its last line")
        << QStringLiteral("a=1\r\nb=2\r\n") << 2 << QStringList{u"a=1"_s};
    QTest::newRow("two pieces, two dropped") << QStringLiteral("a=1\r\n") << 2 << QStringList{};
    // There is one piece and two are to be dropped. The result is an empty list, so a count larger
    // than the number of pieces is allowed.
    QTest::newRow("no CR LF at all") << QStringLiteral("a=1") << 2 << QStringList{};
    QTest::newRow("camera body ending in CR LF")
        << QStringLiteral("x\r\ny\r\n") << 1 << QStringList{u"x"_s, u"y"_s};
    // The last piece is dropped even though it holds text: "y" has no CR LF after it and is lost.
    QTest::newRow("camera body without final CR LF")
        << QStringLiteral("x\r\ny") << 1 << QStringList{u"x"_s};
    // Splitting an empty text gives one empty piece, not zero pieces. Dropping one therefore
    // leaves nothing, and a caller that dropped none would see one empty line.
    QTest::newRow("empty text is one piece") << QString() << 1 << QStringList{};
    QTest::newRow("empty pieces inside count")
        << QStringLiteral("x\r\n\r\ny\r\n") << 1 << QStringList{u"x"_s, QString(), u"y"_s};
    QTest::newRow("lone CR and lone LF do not split")
        << QStringLiteral("a\rb\nc\r\n") << 1 << QStringList{u"a\rb\nc"_s};
    // Only the CR and LF in the middle stand next to each other in that order, so the text is cut
    // once and the outer two characters remain. Zero as a count keeps all the pieces.
    QTest::newRow("CR CR LF LF") << QStringLiteral("\r\r\n\n") << 0
                                 << QStringList{u"\r"_s, u"\n"_s};
}

void TestReplyParsers::linesButLast_dropsTrailingPieces()
{
    QFETCH(QString, text);
    QFETCH(int, dropped);
    QFETCH(QStringList, lines);
    QCOMPARE(linesButLast(text, dropped), lines);
}

void TestReplyParsers::firstLine_endsAtFirstCrLf_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("line");
    QTest::newRow("two lines") << QStringLiteral("success:K\r\nmore\r\n")
                               << QStringLiteral("success:K");
    QTest::newRow("no CR LF is the whole text")
        << QStringLiteral("error:x") << QStringLiteral("error:x");
    // An empty first line is returned as it is; the search does not go on to the next line that
    // has text.
    QTest::newRow("leading CR LF") << QStringLiteral("\r\nsuccess:K") << QString();
    QTest::newRow("lone CR and LF stay")
        << QStringLiteral("a\rb\nc\r\nd") << QStringLiteral("a\rb\nc");
}

void TestReplyParsers::firstLine_endsAtFirstCrLf()
{
    QFETCH(QString, text);
    QFETCH(QString, line);
    QCOMPARE(firstLine(text), line);
}

void TestReplyParsers::splitKeyValue_cutsAtEveryEquals_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("key");
    QTest::addColumn<OptionalText>("value");
    QTest::newRow("key and value")
        << QStringLiteral("type=SATA") << QStringLiteral("type") << OptionalText(u"SATA"_s);
    // The line is cut into four pieces and the value is the second one, so everything from the
    // second equals sign on is lost.
    QTest::newRow("equals inside the value cuts it")
        << QStringLiteral("modelname=WD=Blue=2") << QStringLiteral("modelname")
        << OptionalText(u"WD"_s);
    // The piece after the equals sign exists but is empty, so the value is present. In the row
    // without an equals sign there is no second piece and the value is absent, while the whole
    // line becomes the key.
    QTest::newRow("empty value is present")
        << QStringLiteral("devicename=") << QStringLiteral("devicename") << OptionalText(QString());
    QTest::newRow("empty key") << QStringLiteral("=5") << QString() << OptionalText(u"5"_s);
    QTest::newRow("no equals has no value")
        << QStringLiteral("Unauthorized") << QStringLiteral("Unauthorized") << OptionalText();
    QTest::newRow("empty line") << QString() << QString() << OptionalText();
}

void TestReplyParsers::splitKeyValue_cutsAtEveryEquals()
{
    QFETCH(QString, line);
    QFETCH(QString, key);
    QFETCH(OptionalText, value);
    const KeyValue pair = splitKeyValue(line);
    QCOMPARE(pair.key, key);
    QCOMPARE(pair.value, value);
}

void TestReplyParsers::parseHddInfo_followsKeyTable_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<THddInfo>("info");

    // Stands for the value 1000,250,750,1,ok,ext4. All six parts differ, so two fields read from
    // swapped positions would show up.
    const TPartition first = record<TPartition>([&](TPartition &r) {
        r.capacity = u"1000"_s;
        r.usedSpace = u"250"_s;
        r.fileSystem = u"ext4"_s;
        r.FreeSpace = u"750"_s;
        r.Recordable = u"1"_s;
        r.status = u"ok"_s;
    });
    // Stands for 500,0,500,0,idle,xfs. Capacity equals free space and used space equals the
    // recordable mark here, so this record alone would not reveal a swap within those pairs. Rows
    // copy the records, so these locals need not outlive the function.
    const TPartition second = record<TPartition>([&](TPartition &r) {
        r.capacity = u"500"_s;
        r.usedSpace = u"0"_s;
        r.fileSystem = u"xfs"_s;
        r.FreeSpace = u"500"_s;
        r.Recordable = u"0"_s;
        r.status = u"idle"_s;
    });

    QTest::newRow("every key of a disk")
        << storageReply("storageid=sda\r\ntype=SATA\r\ndevicename=/dev/sda\r\n"
                        "modelname=WD40PURZ\r\nusedpartition=1\r\npartitions=2\r\n"
                        "partitioninfo0=1000,250,750,1,ok,ext4\r\n"
                        "partitioninfo1=500,0,500,0,idle,xfs\r\n")
        << record<THddInfo>([&](THddInfo &r) {
               // The flag is set although the reply has no key for it: it starts as true and a
               // partitions value of exactly "0" clears it.
               r.checked = true;
               r.storageid = u"sda"_s;
               r.type = u"SATA"_s;
               r.deviceName = u"/dev/sda"_s;
               r.modelName = u"WD40PURZ"_s;
               r.usedPartition = u"1"_s;
               r.partitionInfos = {first, second};
               r.partitions = u"2"_s;
           });
    // The other keys are still kept when the flag is cleared; storageid is present as "1".
    QTest::newRow("partitions 0 marks an empty slot")
        << storageReply("storageid=1\r\npartitions=0\r\n") << record<THddInfo>([&](THddInfo &r) {
               r.checked = false;
               r.storageid = u"1"_s;
               r.partitions = u"0"_s;
           });
    // The same two lines as in the row before, but they split into "storageid=1", "partitions=0"
    // and one empty piece. Dropping two removes the partitions line, so the field is absent and
    // the flag stays set.
    QTest::newRow("without the closing empty line the last line is not read")
        << QByteArray("storageid=1\r\npartitions=0\r\n") << record<THddInfo>([&](THddInfo &r) {
               r.checked = true;
               r.storageid = u"1"_s;
           });
    // The value is compared as text, not as a number, so "00" does not count as zero.
    QTest::newRow("partitions other than exactly 0 stays checked")
        << storageReply("partitions=00\r\n") << record<THddInfo>([&](THddInfo &r) {
               r.checked = true;
               r.partitions = u"00"_s;
           });
    QTest::newRow("empty partitions value is present and checked")
        << storageReply("partitions=\r\n") << record<THddInfo>([&](THddInfo &r) {
               r.checked = true;
               r.partitions = QString();
           });
    // Partitions are appended as their lines arrive. A position in partitionInfos is therefore not
    // the number in the key: here index 0 holds the partition of partitioninfo1.
    QTest::newRow("partitioninfo1 before partitioninfo0 keeps reply order")
        << storageReply("partitioninfo1=500,0,500,0,idle,xfs\r\n"
                        "partitioninfo0=1000,250,750,1,ok,ext4\r\n")
        << record<THddInfo>([&](THddInfo &r) {
               r.checked = true;
               r.partitionInfos = {second, first};
           });
    // The key has to match in full. Neither a longer number, a leading zero nor a missing number
    // is taken for partition 0 or 1.
    QTest::newRow("partition keys other than 0 and 1 are ignored")
        << storageReply("partitioninfo2=9,9,9,9,9,9\r\npartitioninfo10=8\r\npartitioninfo=7\r\n"
                        "partitioninfo01=6\r\n")
        << record<THddInfo>([&](THddInfo &r) { r.checked = true; });
    QTest::newRow("keys are compared with their case")
        << storageReply("StorageID=5\r\nTYPE=SATA\r\nPartitions=0\r\nPartitionInfo0=1\r\n")
        << record<THddInfo>([&](THddInfo &r) { r.checked = true; });
    // A bare "partitions" has no value, so the field stays absent and the flag is not cleared. The
    // type line between the two bare keys shows that reading goes on after them.
    QTest::newRow("a line without equals sets nothing")
        << storageReply("storageid\r\ntype=SATA\r\npartitions\r\n")
        << record<THddInfo>([&](THddInfo &r) {
               r.checked = true;
               r.type = u"SATA"_s;
           });
    // The cut comes before the comparison: "partitions=0=1" gives the value "0", and that clears
    // the flag.
    QTest::newRow("a value holding equals is cut there")
        << storageReply("modelname=WD=Blue\r\npartitions=0=1\r\n")
        << record<THddInfo>([&](THddInfo &r) {
               r.checked = false;
               r.modelName = u"WD"_s;
               r.partitions = u"0"_s;
           });
    QTest::newRow("a later line of the same key wins")
        << storageReply("type=SATA\r\ntype=eSATA\r\n") << record<THddInfo>([&](THddInfo &r) {
               r.checked = true;
               r.type = u"eSATA"_s;
           });
    // Of the page's two lines the second is dropped together with the empty piece after it, and
    // the first has no equals sign. The result equals that of an empty body, so a set flag by
    // itself does not show that a disk was reported.
    QTest::newRow("401 refusal page")
        << kUnauthorizedPage << record<THddInfo>([&](THddInfo &r) { r.checked = true; });
    QTest::newRow("empty body") << QByteArray()
                                << record<THddInfo>([&](THddInfo &r) { r.checked = true; });
}

void TestReplyParsers::parseHddInfo_followsKeyTable()
{
    QFETCH(QByteArray, body);
    QFETCH(THddInfo, info);
    QCOMPARE(parseHddInfo(body), info);
}

void TestReplyParsers::parsePartition_readsSixValuesByPosition_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<TPartition>("partition");
    // The assignments below do not follow the reply order: the file system is set third but is the
    // sixth value, and free space is the third value.
    QTest::newRow("capacity, used, free, recordable, status, file system")
        << QStringLiteral("1000,250,750,1,ok,ext4") << record<TPartition>([&](TPartition &r) {
               r.capacity = u"1000"_s;
               r.usedSpace = u"250"_s;
               r.fileSystem = u"ext4"_s;
               r.FreeSpace = u"750"_s;
               r.Recordable = u"1"_s;
               r.status = u"ok"_s;
           });
    // Each number equals its position in the value, so the mapping can be read off directly: used
    // 2, free 3, recordable 4, status 5, file system 6. The 7 and 8 go nowhere.
    QTest::newRow("pieces after the sixth are ignored")
        << QStringLiteral("1,2,3,4,5,6,7,8") << record<TPartition>([&](TPartition &r) {
               r.capacity = u"1"_s;
               r.usedSpace = u"2"_s;
               r.fileSystem = u"6"_s;
               r.FreeSpace = u"3"_s;
               r.Recordable = u"4"_s;
               r.status = u"5"_s;
           });
    // Fields are filled as far as the pieces reach. A short value is not rejected, so a caller has
    // to expect absent fields after present ones.
    QTest::newRow("three values leave the rest absent")
        << QStringLiteral("1,2,3") << record<TPartition>([&](TPartition &r) {
               r.capacity = u"1"_s;
               r.usedSpace = u"2"_s;
               r.FreeSpace = u"3"_s;
           });
    QTest::newRow("five values leave the file system absent")
        << QStringLiteral("1,2,3,4,5") << record<TPartition>([&](TPartition &r) {
               r.capacity = u"1"_s;
               r.usedSpace = u"2"_s;
               r.FreeSpace = u"3"_s;
               r.Recordable = u"4"_s;
               r.status = u"5"_s;
           });
    // Five commas make six pieces, all empty, so every field is present with an empty text.
    QTest::newRow("empty pieces are present")
        << QStringLiteral(",,,,,") << record<TPartition>([&](TPartition &r) {
               r.capacity = QString();
               r.usedSpace = QString();
               r.fileSystem = QString();
               r.FreeSpace = QString();
               r.Recordable = QString();
               r.status = QString();
           });
    // An empty text still splits into one empty piece, which lands in the first position. Capacity
    // is present and empty, and the other five fields are absent.
    QTest::newRow("empty value is one empty capacity")
        << QString() << record<TPartition>([&](TPartition &r) { r.capacity = QString(); });
}

void TestReplyParsers::parsePartition_readsSixValuesByPosition()
{
    QFETCH(QString, value);
    QFETCH(TPartition, partition);
    QCOMPARE(parsePartition(value), partition);
}

void TestReplyParsers::parseFormatStatus_isFirstLineValue_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("status");
    QTest::newRow("progress") << QByteArray("percent=42\r\n") << QStringLiteral("42");
    QTest::newRow("done without CR LF") << QByteArray("percent=100") << QStringLiteral("100");
    QTest::newRow("only the first line is read")
        << QByteArray("percent=5\r\npercent=100\r\n") << QStringLiteral("5");
    // The second line would give 100, but it is not searched. A first line without a value gives
    // the same empty text as an empty body.
    QTest::newRow("first line without equals is empty")
        << QByteArray("Unauthorized\r\npercent=100\r\n") << QString();
    QTest::newRow("value cut at a further equals")
        << QByteArray("percent=100=done\r\n") << QStringLiteral("100");
    // Nothing is trimmed, so the result " 100" differs from "100" in any exact comparison.
    QTest::newRow("spaces stay, so this is not done")
        << QByteArray("percent= 100\r\n") << QStringLiteral(" 100");
    QTest::newRow("empty first line") << QByteArray("\r\npercent=100") << QString();
    QTest::newRow("empty body") << QByteArray() << QString();
}

void TestReplyParsers::parseFormatStatus_isFirstLineValue()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    QCOMPARE(parseFormatStatus(body), status);
}

void TestReplyParsers::parseRegistStatus_isOneCharacterOfWholeText_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("status");
    QTest::newRow("off") << QByteArray("status=0\r\n") << QStringLiteral("0");
    QTest::newRow("on without CR LF") << QByteArray("status=1") << QStringLiteral("1");
    QTest::newRow("only the first character") << QByteArray("status=10\r\n") << QStringLiteral("1");
    // The whole text is cut at equals signs: "registered\r\nstatus", "1\r\nold" and "0\r\n". The
    // first character of the second piece is the result, and the key in front of it is not looked
    // at.
    QTest::newRow("first equals of the whole text, across lines")
        << QByteArray("registered\r\nstatus=1\r\nold=0\r\n") << QStringLiteral("1");
    // The second piece is "\r\n", as line ends have no meaning here. An empty value on a line that
    // ends in CR LF thus gives a CR, whereas the same text without the line end gives an empty
    // result.
    QTest::newRow("lines are not split: CR is the character")
        << QByteArray("status=\r\n") << QStringLiteral("\r");
    QTest::newRow("no equals") << QByteArray("status\r\n") << QString();
    QTest::newRow("nothing after equals") << QByteArray("status=") << QString();
    // The pieces are "status", an empty one and "1". The second piece is empty and so is the
    // result; neither the second equals sign nor the later 1 is taken.
    QTest::newRow("empty second piece") << QByteArray("status==1") << QString();
    QTest::newRow("401 refusal page") << kUnauthorizedPage << QString();
    QTest::newRow("empty body") << QByteArray() << QString();
}

void TestReplyParsers::parseRegistStatus_isOneCharacterOfWholeText()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, status);
    QCOMPARE(parseRegistStatus(body), status);
}

void TestReplyParsers::parseCirrovaInfo_followsKeyTable_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<TCirrovaInfo>("info");
    // The colon before the port stays in portal_url, as only an equals sign cuts a value in this
    // reply.
    QTest::newRow("every key")
        << storageReply("status=1\r\naccess=2\r\nportal_url=portal.example.com:8080\r\n"
                        "portal_number=NVR-0042\r\nportal_dfp=ab12\r\nmodel=XRV-5008\r\n")
        << record<TCirrovaInfo>([&](TCirrovaInfo &r) {
               r.status = u"1"_s;
               r.access = u"2"_s;
               r.portal_url = u"portal.example.com:8080"_s;
               r.portal_number = u"NVR-0042"_s;
               r.dfp = u"ab12"_s;
               r.model = u"XRV-5008"_s;
           });
    // The key and the field differ in name: dfp is filled from portal_dfp. The key that looks like
    // the field has no effect.
    QTest::newRow("portal_dfp fills dfp, a dfp key is ignored")
        << storageReply("dfp=wrong\r\nportal_dfp=right\r\n")
        << record<TCirrovaInfo>([&](TCirrovaInfo &r) { r.dfp = u"right"_s; });
    QTest::newRow("dfp alone sets nothing") << storageReply("dfp=wrong\r\n") << TCirrovaInfo{};
    // As with disks, two pieces are dropped. Without the closing empty line the portal_url line is
    // one of them, and the field stays absent.
    QTest::newRow("without the closing empty line the last line is not read")
        << QByteArray("status=1\r\nportal_url=portal.example.com\r\n")
        << record<TCirrovaInfo>([&](TCirrovaInfo &r) { r.status = u"1"_s; });
    QTest::newRow("unknown and wrong-case keys are ignored")
        << storageReply("Portal_URL=evil.example\r\nSTATUS=9\r\nportal=x\r\nmodel=XRV-1\r\n")
        << record<TCirrovaInfo>([&](TCirrovaInfo &r) { r.model = u"XRV-1"_s; });
    QTest::newRow("a value holding equals is cut there")
        << storageReply("portal_url=portal.example.com=evil\r\n")
        << record<TCirrovaInfo>([&](TCirrovaInfo &r) { r.portal_url = u"portal.example.com"_s; });
    // An empty value is stored as present, so a test for presence alone does not tell whether
    // there is a usable address.
    QTest::newRow("empty values are present") << storageReply("portal_url=\r\nportal_number=\r\n")
                                              << record<TCirrovaInfo>([&](TCirrovaInfo &r) {
                                                     r.portal_url = QString();
                                                     r.portal_number = QString();
                                                 });
    QTest::newRow("a line without equals sets nothing")
        << storageReply("portal_url\r\nstatus=0\r\n")
        << record<TCirrovaInfo>([&](TCirrovaInfo &r) { r.status = u"0"_s; });
    QTest::newRow("401 refusal page") << kUnauthorizedPage << TCirrovaInfo{};
}

void TestReplyParsers::parseCirrovaInfo_followsKeyTable()
{
    QFETCH(QByteArray, body);
    QFETCH(TCirrovaInfo, info);
    QCOMPARE(parseCirrovaInfo(body), info);
}

void TestReplyParsers::parseCirrovaSignin_successNeedsKeyPiece_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<PortalReply>("reply");
    // The key field has two uses: on success it carries the piece after the first colon, and on
    // failure it carries the first line of the reply. The status has to be looked at before the
    // key is used.
    QTest::newRow("success and key")
        << QByteArray("success:4f2a9c\r\n") << PortalReply{true, u"4f2a9c"_s};
    QTest::newRow("key cut at a further colon")
        << QByteArray("success:KEY:MORE:x\r\n") << PortalReply{true, u"KEY"_s};
    // The colon alone creates a second piece, which is enough for success even when it is empty.
    // Without the colon, as in the next row, there is one piece and the reply counts as a failure
    // with the text "success".
    QTest::newRow("success with an empty key piece")
        << QByteArray("success:\r\n") << PortalReply{true, QString()};
    QTest::newRow("success without a key piece is a failure")
        << QByteArray("success\r\n") << PortalReply{false, u"success"_s};
    // On failure the line is given back uncut, so colons within the message survive; the second
    // line is left out.
    QTest::newRow("refusal is the whole first line")
        << QByteArray("error:wrong password: try again\r\nline two\r\n")
        << PortalReply{false, u"error:wrong password: try again"_s};
    QTest::newRow("success is compared with its case")
        << QByteArray("Success:KEY") << PortalReply{false, u"Success:KEY"_s};
    QTest::newRow("a word that begins with success")
        << QByteArray("successful:KEY") << PortalReply{false, u"successful:KEY"_s};
    QTest::newRow("only the first line counts")
        << QByteArray("error:busy\r\nsuccess:KEY\r\n") << PortalReply{false, u"error:busy"_s};
    // The first piece is " success" with its space, and it is not trimmed before the comparison.
    QTest::newRow("leading space")
        << QByteArray(" success:KEY") << PortalReply{false, u" success:KEY"_s};
    QTest::newRow("empty body") << QByteArray() << PortalReply{false, QString()};
}

void TestReplyParsers::parseCirrovaSignin_successNeedsKeyPiece()
{
    QFETCH(QByteArray, body);
    QFETCH(PortalReply, reply);
    QCOMPARE(parseCirrovaSignin(body), reply);
}

void TestReplyParsers::parseCirrovaAdd_secondPieceIsExactlyPrefix_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<PortalReply>("reply");
    const QString xrv = QStringLiteral("XRV-");
    // Success depends on the second piece, while the result is the first one. "NVR-0042:XRV-"
    // gives "NVR-0042" because "XRV-" equals the prefix passed in.
    QTest::newRow("id and prefix")
        << QByteArray("NVR-0042:XRV-\r\n") << xrv << PortalReply{true, u"NVR-0042"_s};
    QTest::newRow("pieces after the prefix do not matter")
        << QByteArray("17:XRV-:ok") << xrv << PortalReply{true, u"17"_s};
    // Despite its name the prefix is compared for equality: "XRV-5000" starts with it but is not
    // equal to it, so the reply is a failure.
    QTest::newRow("a second piece that only begins with the prefix")
        << QByteArray("17:XRV-5000\r\n") << xrv << PortalReply{false, u"17:XRV-5000"_s};
    QTest::newRow("prefix compared with its case")
        << QByteArray("17:xrv-") << xrv << PortalReply{false, u"17:xrv-"_s};
    QTest::newRow("no second piece")
        << QByteArray("XRV-\r\n") << xrv << PortalReply{false, u"XRV-"_s};
    // The first piece is not checked. An empty id with a matching second piece is still a success,
    // with an empty key.
    QTest::newRow("empty id") << QByteArray(":XRV-") << xrv << PortalReply{true, QString()};
    QTest::newRow("refusal") << QByteArray("error:device already added\r\n") << xrv
                             << PortalReply{false, u"error:device already added"_s};
    QTest::newRow("only the first line counts")
        << QByteArray("error:x\r\n17:XRV-\r\n") << xrv << PortalReply{false, u"error:x"_s};
    QTest::newRow("the given prefix, not a fixed one")
        << QByteArray("17:XRV-") << QStringLiteral("ABC-") << PortalReply{false, u"17:XRV-"_s};
    QTest::newRow("empty body") << QByteArray() << xrv << PortalReply{false, QString()};
}

void TestReplyParsers::parseCirrovaAdd_secondPieceIsExactlyPrefix()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, prefix);
    QFETCH(PortalReply, reply);
    QCOMPARE(parseCirrovaAdd(body, prefix), reply);
}

void TestReplyParsers::parseCameraDiscovery_oneCameraPerLine_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QList<TCameraInfo>>("cameras");

    // Neither line has its CR LF, so each row can decide how the body ends. The colons in the
    // hardware address do no harm, since fields are cut at semicolons.
    const QByteArray lineA = "0;192.168.1.20;00:11:22:33:44:55;Acme;IPC-M2;admin;s3cret;onvif;tcp";
    const QByteArray lineB = "1;192.168.1.21;00:11:22:33:44:66;Brand B;B-100;;;rtsp;udp";
    const TCameraInfo cameraA = record<TCameraInfo>([&](TCameraInfo &r) {
        r.isAdded = u"0"_s;
        r.ip = u"192.168.1.20"_s;
        r.mac = u"00:11:22:33:44:55"_s;
        r.brandName = u"Acme"_s;
        r.modelName = u"IPC-M2"_s;
        r.userName = u"admin"_s;
        r.passWord = u"s3cret"_s;
        r.protocol = u"onvif"_s;
        r.protocolType = u"tcp"_s;
    });
    const TCameraInfo cameraB = record<TCameraInfo>([&](TCameraInfo &r) {
        r.isAdded = u"1"_s;
        r.ip = u"192.168.1.21"_s;
        r.mac = u"00:11:22:33:44:66"_s;
        r.brandName = u"Brand B"_s;
        r.modelName = u"B-100"_s;
        // The three semicolons after the model name enclose two empty pieces. User name and
        // password are therefore present and empty, not absent.
        r.userName = QString();
        r.passWord = QString();
        r.protocol = u"rtsp"_s;
        r.protocolType = u"udp"_s;
    });
    // An empty line splits into one empty piece, so the first field is present and the other eight
    // are absent.
    const TCameraInfo emptyLine =
        record<TCameraInfo>([&](TCameraInfo &r) { r.isAdded = QString(); });

    QTest::newRow("two lines ending in CR LF") << lineA + "\r\n" + lineB + "\r\n"
                                               << QList<TCameraInfo>{cameraA, cameraB};
    QTest::newRow("without the final CR LF the last line is not read")
        << lineA + "\r\n" + lineB << QList<TCameraInfo>{cameraA};
    // The pieces are the first line, an empty one, the second line and the empty rest, which is
    // dropped. Empty lines are not skipped, so every kept line yields one camera, in reply order.
    QTest::newRow("an empty line is a camera with only isAdded")
        << lineA + "\r\n\r\n" + lineB + "\r\n"
        << QList<TCameraInfo>{cameraA, emptyLine, cameraB};
    QTest::newRow("three fields leave six absent")
        << QByteArray("1;10.0.0.5;aa:bb:cc:dd:ee:ff\r\n")
        << QList<TCameraInfo>{record<TCameraInfo>([&](TCameraInfo &r) {
               r.isAdded = u"1"_s;
               r.ip = u"10.0.0.5"_s;
               r.mac = u"aa:bb:cc:dd:ee:ff"_s;
           })};
    QTest::newRow("eleven fields ignore the last two") << lineA + ";extra;more\r\n"
                                                       << QList<TCameraInfo>{cameraA};
    // One CR LF splits into two empty pieces. One is dropped and the other becomes a camera,
    // unlike an empty body, whose single piece is dropped and leaves no camera.
    QTest::newRow("a body of one CR LF is one empty line")
        << QByteArray("\r\n") << QList<TCameraInfo>{emptyLine};
    QTest::newRow("one line without CR LF is no camera") << lineA << QList<TCameraInfo>{};
    // The page has no semicolon, so each of its lines ends up whole in isAdded. The parser does
    // not recognise a refusal, and a list that is not empty is no proof that cameras were found.
    QTest::newRow("401 refusal page reads as cameras of its lines")
        << kUnauthorizedPage
        << QList<TCameraInfo>{record<TCameraInfo>([&](TCameraInfo &r) {
                                  r.isAdded =
                                      u"<html><head><title>401 Unauthorized</title></head>"_s;
                              }),
                              record<TCameraInfo>([&](TCameraInfo &r) {
                                  r.isAdded = u"<body>Authorization required.</body></html>"_s;
                              })};
    QTest::newRow("empty body") << QByteArray() << QList<TCameraInfo>{};
}

void TestReplyParsers::parseCameraDiscovery_oneCameraPerLine()
{
    QFETCH(QByteArray, body);
    QFETCH(QList<TCameraInfo>, cameras);
    QCOMPARE(parseCameraDiscovery(body), cameras);
}

// The main function made here creates no application object, which is enough for plain function
// calls on byte arrays; tests that need an event loop would need a different macro. The moc output
// is included below because the Q_OBJECT class is defined in this source file, and the generated
// code has to come after that definition.
QTEST_APPLESS_MAIN(TestReplyParsers)
#include "test_reply_parsers.moc"
