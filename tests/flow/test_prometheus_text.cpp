/*
 * Checks the metrics text in two directions: label values are escaped and compared literally, and
 * a whole set of metrics is written out and read back with the test parser. The last test takes
 * the same path through a file on disk, looking also at its permissions, at leftovers beside it
 * and at the failure case. Samples are addressed by index, so the order in which prometheusText
 * writes them is part of what is tested.
 */
#include "flow/PrometheusText.h"
#include "support/PrometheusParser.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace scoutrel;
using scoutrel::test::parsePrometheus;
using scoutrel::test::PrometheusSample;

class TestPrometheusText : public QObject {
    Q_OBJECT
private slots:
    // Three characters are escaped: the backslash, the double quote and the line feed. Braces,
    // commas and UTF-8 bytes pass unchanged, since inside a quoted value they have no special
    // meaning.
    void labelValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("plain") << QStringLiteral("Lobby") << QStringLiteral("Lobby");
        // Without the C++ escapes, C:\rec goes in and C:\\rec comes out.
        QTest::newRow("backslash") << QStringLiteral("C:\\rec") << QStringLiteral("C:\\\\rec");
        QTest::newRow("quote") << QStringLiteral("the \"big\" one")
                               << QStringLiteral("the \\\"big\\\" one");
        QTest::newRow("line feed") << QStringLiteral("a\nb") << QStringLiteral("a\\nb");
        QTest::newRow("braces and commas stay")
            << QStringLiteral("a},b=\"") << QStringLiteral("a},b=\\\"");
        QTest::newRow("UTF-8") << QString::fromUtf8("Kell\xc3\xa4r")
                               << QString::fromUtf8("Kell\xc3\xa4r");
    }
    void labelValues()
    {
        QFETCH(QString, value);
        QFETCH(QString, escaped);
        QCOMPARE(prometheusLabelValue(value), escaped);
    }

    // Parsed back as a scraper reads it: every sample with its labels as the recorder sent them.
    void parsedBack()
    {
        // The first name holds a quote, a backslash and a line feed together, so it survives the
        // round trip only if escaping and parsing agree on all three.
        SearchMetrics metrics;
        metrics.recorders = {
            {QStringLiteral("00:11:22:33:44:55"), QStringLiteral("Lobby \"A\"\\\n"),
             QStringLiteral("10.77.0.50"), QStringLiteral("XRV-2000"), true},
            {QStringLiteral("00:11:22:33:44:66"), QStringLiteral("Yard"),
             QStringLiteral("10.77.0.51"), QStringLiteral("XRV-1"), false},
        };
        metrics.found = 1;
        metrics.durationSeconds = 6.0125;
        metrics.repliesLost = 3;
        // Starts as false, so the check passes only if the parser reports success itself.
        bool ok = false;
        const QList<PrometheusSample> samples = parsePrometheus(prometheusText(metrics), &ok);
        QVERIFY(ok);
        // One sample for each of the two recorders, then four for the search as a whole.
        QCOMPARE(samples.size(), 6);
        QCOMPARE(samples[0].name, QStringLiteral("scoutrel_recorder_up"));
        QCOMPARE(samples[0].labels.value(QStringLiteral("name")),
                 QStringLiteral("Lobby \"A\"\\\n"));
        QCOMPARE(samples[0].labels.value(QStringLiteral("mac")),
                 QStringLiteral("00:11:22:33:44:55"));
        QCOMPARE(samples[0].labels.value(QStringLiteral("ip")), QStringLiteral("10.77.0.50"));
        QCOMPARE(samples[0].labels.value(QStringLiteral("model")), QStringLiteral("XRV-2000"));
        QCOMPARE(samples[0].value, 1.0);
        QCOMPARE(samples[1].value, 0.0);
        QCOMPARE(samples[2].name, QStringLiteral("scoutrel_recorders_found"));
        QCOMPARE(samples[2].value, 1.0);
        QCOMPARE(samples[3].name, QStringLiteral("scoutrel_search_duration_seconds"));
        // The duration is rounded before it is written: 6.0125 goes in and 6.013 comes back.
        QCOMPARE(samples[3].value, 6.013);
        QCOMPARE(samples[4].name, QStringLiteral("scoutrel_search_replies_lost_total"));
        QCOMPARE(samples[4].type, QStringLiteral("counter"));
        QCOMPARE(samples[4].value, 3.0);
        QCOMPARE(samples[5].name, QStringLiteral("scoutrel_search_success"));
        QCOMPARE(samples[5].value, 1.0);
    }

    // Written whole in place of the old file, readable by the collector's own user.
    void fileReplacedWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("scoutrel.prom"));
        // The umask belongs to the whole process and differs between environments, so it is fixed
        // for the write. 022 takes away only write bits for group and others; a file created with
        // 0600 would still fail the check for ReadOther.
        const mode_t old = ::umask(022);
        QString why;
        SearchMetrics metrics;
        // A search that did not run still produces a file, whose last sample, the success value,
        // is 0.
        metrics.searched = false;
        QVERIFY2(writePrometheusFile(path, metrics, &why), qPrintable(why));
        ::umask(old);
        QVERIFY(QFile::permissions(path) & QFileDevice::ReadOther);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        bool ok = false;
        const QList<PrometheusSample> samples = parsePrometheus(file.readAll(), &ok);
        QVERIFY(ok);
        QCOMPARE(samples.last().value, 0.0);
        // The target is the sole file listed afterwards, so the write leaves no temporary file
        // visible beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 QStringList{QStringLiteral("scoutrel.prom")});
        // The directory "none" does not exist and is not created: the write returns false and
        // gives the reason in why.
        QVERIFY(!writePrometheusFile(dir.filePath(QStringLiteral("none/scoutrel.prom")), metrics,
                                     &why));
        QVERIFY(!why.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestPrometheusText)
#include "test_prometheus_text.moc"
