/*
 * Builds recorder reports in memory, turns them into the HTML page and the CSV sheet, and checks
 * the bytes that come back. One helper makes both kinds of report, a recorder that was read and
 * one that refused. The first test passes a different name for each data row and sends both kinds
 * through both forms. The second keeps one readable recorder and looks at how the parts that were
 * read, and the one that was not, are worded.
 */
#include "flow/SiteReport.h"

#include <QTest>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

using namespace scoutrel;

namespace {

RecorderReport report(const char *name, bool read)
{
    RecorderReport r;
    // At most the array's size less one is copied, so a longer name is cut and the last byte is
    // left alone.
    std::memcpy(r.record.nvrName, name, std::min(std::strlen(name), sizeof r.record.nvrName - 1));
    std::memcpy(r.record.modelName, "XRV-2000", 8);
    r.record.mac[5] = 0x55;
    r.record.ip[0] = 10;
    if (!read) {
        // The early return leaves disks, cameras and registration unfilled: name, model, MAC and
        // address are what a refused recorder has to show.
        r.notRead = QStringLiteral("the recorder refused the user name or password");
        return r;
    }
    THddInfo disk;
    disk.storageid = QStringLiteral("1");
    disk.partitions = QStringLiteral("1");
    disk.modelName = QStringLiteral("WD40<PURZ>");
    // The order here is capacity, used, file system, free, and so on; the sheet words it in
    // another order, with the file system last.
    disk.partitionInfos << TPartition{QStringLiteral("100"),  QStringLiteral("40"),
                                      QStringLiteral("ext4"), QStringLiteral("60"),
                                      QStringLiteral("1"),    QStringLiteral("normal")};
    r.hdds << disk;
    // A fixed UTC time, so that the page's text can be compared letter by letter.
    r.disks = {true, QDateTime(QDate(2026, 12, 19), QTime(8, 0), Qt::UTC), {}};
    r.cameras = {false, {}, QStringLiteral("the recorder does not offer this command")};
    r.cloud = {true, r.disks.readAt, {}};
    r.regStatus = QStringLiteral("1");
    return r;
}

} // namespace

// The report's two forms for names and texts that come from the network: a page that stays
// a page and a sheet that runs nothing, with every recorder in both, read or not.
class TestSiteReport : public QObject {
    Q_OBJECT
private slots:
    void hostileTexts_data()
    {
        QTest::addColumn<QByteArray>("name");
        // The expected start includes the comma after the first cell, so the whole cell is
        // compared. For a"b,c the cell is quoted and its inner quote doubled; for =1+2 an
        // apostrophe goes in front.
        QTest::addColumn<QByteArray>("csvStart");
        QTest::newRow("markup") << QByteArray("<script>x</script>")
                                << QByteArray("<script>x</script>,");
        QTest::newRow("formula") << QByteArray("=1+2") << QByteArray("'=1+2,");
        QTest::newRow("quote and comma") << QByteArray("a\"b,c") << QByteArray("\"a\"\"b,c\",");
        QTest::newRow("at sign") << QByteArray("@SUM(A1)") << QByteArray("'@SUM(A1),");
    }
    void hostileTexts()
    {
        QFETCH(QByteArray, name);
        QFETCH(QByteArray, csvStart);
        const QList<RecorderReport> reports{report(name.constData(), true),
                                            report("Refuser", false)};
        const QByteArray page = siteReportHtml(reports, QDateTime::currentDateTimeUtc());
        QXmlStreamReader reader(page);
        QStringList headings;
        while (!reader.atEnd()) {
            reader.readNext();
            QVERIFY(!(reader.isStartElement() && reader.name() == u"script"));
            // readElementText reports an error when it meets a child element, so markup left in a
            // heading also fails the hasError check below.
            if (reader.isStartElement() && reader.name() == u"h2")
                headings << reader.readElementText();
        }
        QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
        QCOMPARE(headings, (QStringList{QString::fromUtf8(name), QStringLiteral("Refuser")}));
        QVERIFY(page.contains("WD40&lt;PURZ&gt;"));

        const QList<QByteArray> rows = siteReportCsv(reports).split('\n');
        // A text that ends in a newline leaves an empty last piece when split: a heading row and
        // two recorders make four.
        QCOMPARE(rows.size(), 4);
        QVERIFY2(rows.at(1).startsWith(csvStart), rows.at(1).constData());
        // The refuser is a row of its own, marked as not read with the reason.
        QVERIFY(rows.at(2).startsWith("Refuser,"));
        QVERIFY(rows.at(2).contains(",no,the recorder refused"));
    }

    void partsNotRead_areSaidPerPart()
    {
        const QByteArray page =
            siteReportHtml({report("Lobby", true)}, QDateTime::currentDateTimeUtc());
        QVERIFY(page.contains("Not read: the recorder does not offer this command"));
        QVERIFY(page.contains("Read 2026-12-19T08:00:00Z"));
        QVERIFY(page.contains("registration on"));
        const QByteArray row = siteReportCsv({report("Lobby", true)}).split('\n').at(1);
        QVERIFY(row.contains("cameras: the recorder does not offer this command"));
        QVERIFY(row.contains("slot 1: 100 capacity, 40 used, 60 free, normal, ext4"));
    }
};

QTEST_MAIN(TestSiteReport)
#include "test_site_report.moc"
