/*
 * Tests the list of known recorders, first as bytes and lists in memory, then as a file on disk.
 * The in-memory tests parse content, write it back, check notes, merge in what a search heard and
 * trim the list to a limit. The file tests go through KnownRecorders, each in a temporary folder
 * of its own, and look at what is left there as well as at the outcome returned. Changes to the
 * file are made in a callback given to update(), which edits the list in place.
 */
#include "flow/KnownRecorders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace scoutrel;

namespace {

// At 08:00, two hours before the lastSeen in kLobby, so a time taken from a search cannot be
// mistaken for the one read from the file.
const QDateTime kMorning = QDateTime(QDate(2026, 1, 2), QTime(8, 0), Qt::UTC);

// A recorder as a search hands it to markSeen(). The empty note is there on purpose:
// seenAndNoted() checks that it neither clears the user's note nor ends up in the stored record.
QJsonObject heard(const QString &mac, const QString &name)
{
    return {{QStringLiteral("mac"), mac},
            {QStringLiteral("name"), name},
            {QStringLiteral("ip"), QStringLiteral("10.77.0.50")},
            {QStringLiteral("note"), QString()}};
}

// Wraps entries, separated by commas, in the outer object of a file in format 1, so that a row can
// spoil one entry and leave the rest valid.
QByteArray entries(const QByteArray &list)
{
    return "{\"format\": 1, \"recorders\": [" + list + "]}";
}

// A complete entry, with both times, a note and a record. The damaged rows put it beside a bad
// entry to show that the good one survives.
const QByteArray kLobby =
    "{\"mac\": \"00:11:22:33:44:55\", \"firstSeen\": \"2026-01-01T10:00:00Z\", "
    "\"lastSeen\": \"2026-01-02T10:00:00Z\", \"note\": \"rack 2\", \"record\": {\"name\": "
    "\"Lobby\"}}";

QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

} // namespace

class TestKnownRecorders : public QObject {
    Q_OBJECT
private slots:
    void fileContent_data()
    {
        QTest::addColumn<QByteArray>("content");
        // How many recorders are still expected in the list, also when the content has a problem.
        QTest::addColumn<int>("read");
        QTest::addColumn<QString>("problem"); // empty: read whole
        QTest::newRow("one recorder") << entries(kLobby) << 1 << QString();
        QTest::newRow("no format key, as written by hand")
            << QByteArray("{\"recorders\": []}") << 0 << QString();
        QTest::newRow("a note only, never seen")
            << entries("{\"mac\": \"00:11:22:33:44:66\", \"note\": \"spare\"}") << 1 << QString();
        QTest::newRow("upper-case MAC")
            << entries("{\"mac\": \"00:1B:2C:3D:4E:5F\"}") << 1 << QString();
        // The first 40 bytes end just after the key firstSeen, so the object is never closed.
        QTest::newRow("cut short") << kLobby.left(40) << 0 << QStringLiteral("not JSON");
        QTest::newRow("an array") << QByteArray("[]") << 0 << QStringLiteral("no object");
        QTest::newRow("a later format")
            << QByteArray("{\"format\": 2, \"recorders\": []}") << 0 << QStringLiteral("format");
        QTest::newRow("no list") << QByteArray("{\"format\": 1}") << 0 << QStringLiteral("no list");
        // What can be read is kept, and the file is still said to be damaged.
        QTest::newRow("a MAC that is none") << entries(kLobby + ", {\"mac\": \"00:11:22:33:44\"}")
                                            << 1 << QStringLiteral("recorder 2: no MAC");
        // The first entry stays and the second is reported, so one recorder is read from two
        // entries.
        QTest::newRow("a MAC twice")
            << entries(kLobby + ", " + kLobby) << 1 << QStringLiteral("a second time");
        // One bad field costs the whole entry: the MAC is valid, yet nothing is read.
        QTest::newRow("a time that is none")
            << entries("{\"mac\": \"00:11:22:33:44:66\", \"lastSeen\": \"yesterday\"}") << 0
            << QStringLiteral("RFC 3339");
        QTest::newRow("a note that is a number")
            << entries("{\"mac\": \"00:11:22:33:44:66\", \"note\": 7}") << 0
            << QStringLiteral("not a text");
        // The doubled backslash puts a JSON escape into the content. The control character exists
        // only once the JSON is decoded, so the note has to be checked after that.
        QTest::newRow("a note with an escape sequence")
            << entries("{\"mac\": \"00:11:22:33:44:66\", \"note\": \"\\u001b[2J\"}") << 0
            << QStringLiteral("U+001B");
        // The good entry stands between the bad ones, so reading has to go on after a failure. The
        // message does not spell out both failures but ends in a count of the rest.
        QTest::newRow("two bad, one good") << entries("{\"mac\": 1}, " + kLobby + ", {\"mac\": 2}")
                                           << 1 << QStringLiteral("and 1 more");
    }
    void fileContent()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, read);
        QFETCH(QString, problem);
        const KnownFileContent parsed = parseKnownRecorders(content);
        QCOMPARE(parsed.recorders.size(), read);
        if (problem.isEmpty())
            QVERIFY2(parsed.problem.isEmpty(), qPrintable(parsed.problem));
        else
            QVERIFY2(parsed.problem.contains(problem), qPrintable(parsed.problem));
        // Matters for the upper-case row: 00:1B:2C:3D:4E:5F has to come back in lower case. The
        // other MACs in the table have digits only.
        for (const KnownRecorder &known : parsed.recorders)
            QCOMPARE(known.mac, known.mac.toLower());
    }

    // A round trip through knownRecordersToJson() must lose no field and must give content that
    // the parser accepts without a problem.
    void writtenAndReadBack()
    {
        const QList<KnownRecorder> recorders = parseKnownRecorders(entries(kLobby)).recorders;
        const KnownFileContent again = parseKnownRecorders(knownRecordersToJson(recorders));
        QVERIFY(again.problem.isEmpty());
        QCOMPARE(again.recorders.size(), 1);
        const KnownRecorder &lobby = again.recorders.first();
        QCOMPARE(lobby.mac, QStringLiteral("00:11:22:33:44:55"));
        QCOMPARE(lobby.firstSeen, QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC));
        QCOMPARE(lobby.lastSeen, QDateTime(QDate(2026, 1, 2), QTime(10, 0), Qt::UTC));
        QCOMPARE(lobby.note, QStringLiteral("rack 2"));
        QCOMPARE(lobby.record.value(QStringLiteral("name")).toString(), QStringLiteral("Lobby"));
    }

    void notes_data()
    {
        QTest::addColumn<QString>("note");
        QTest::addColumn<bool>("kept");
        QTest::newRow("plain") << QStringLiteral("rack 2, left of the switch") << true;
        // This row and the next stand on both sides of the limit: 500 is the longest note kept.
        QTest::newRow("500 characters") << QString(500, u'x') << true;
        QTest::newRow("501 characters") << QString(501, u'x') << false;
        // The four bytes are one character, which QString holds as two surrogates. A check that
        // looks at single UTF-16 units must not refuse those halves.
        QTest::newRow("beyond the BMP") << QString::fromUtf8("Keller \xf0\x9f\x93\xb9") << true;
        QTest::newRow("line break") << QStringLiteral("rack 2\nshelf 3") << false;
        QTest::newRow("tab") << QStringLiteral("rack\t2") << false;
        // U+202E is invisible and reverses the display order of the text after it, so it is
        // refused although it breaks no line.
        QTest::newRow("right-to-left override") << QStringLiteral("rack ") + QChar(0x202E) << false;
    }
    void notes()
    {
        QFETCH(QString, note);
        QFETCH(bool, kept);
        QCOMPARE(!noteProblem(note).has_value(), kept);
    }

    void seenAndNoted()
    {
        QList<KnownRecorder> known = parseKnownRecorders(entries(kLobby)).recorders;
        // One MAC is already in the list, under the name Lobby, and one is new: the first entry
        // must be updated in place, the second appended.
        markSeen(known,
                 {heard(QStringLiteral("00:11:22:33:44:55"), QStringLiteral("Hall")),
                  heard(QStringLiteral("00:11:22:33:44:66"), QStringLiteral("Yard"))},
                 kMorning);
        QCOMPARE(known.size(), 2);
        QCOMPARE(known[0].firstSeen, QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC));
        // The time given replaces the stored one even though it is earlier, 08:00 against 10:00.
        QCOMPARE(known[0].lastSeen, kMorning);
        QCOMPARE(known[0].note, QStringLiteral("rack 2")); // a search keeps the user's note
        QCOMPARE(known[0].record.value(QStringLiteral("name")).toString(), QStringLiteral("Hall"));
        QVERIFY(!known[0].record.contains(QStringLiteral("note")));
        QCOMPARE(known[1].firstSeen, kMorning);

        setNote(known, QStringLiteral("00:11:22:33:44:66"), QStringLiteral("by the door"));
        // No search has heard this MAC, so the note itself creates the entry, and lastSeen stays
        // invalid.
        setNote(known, QStringLiteral("00:11:22:33:44:77"), QStringLiteral("not yet plugged in"));
        QCOMPARE(known.size(), 3);
        QVERIFY(!known[2].lastSeen.isValid());
        // Cleared: a recorder seen stays known; one only noted goes.
        setNote(known, QStringLiteral("00:11:22:33:44:66"), QString());
        setNote(known, QStringLiteral("00:11:22:33:44:77"), QString());
        QCOMPARE(known.size(), 2);
        QVERIFY(findKnown(known, QStringLiteral("00:11:22:33:44:66"))->note.isEmpty());
        QVERIFY(!findKnown(known, QStringLiteral("00:11:22:33:44:77")));
    }

    // Past the limit, those seen least recently go first, and a recorder with a note only
    // when none without one is left.
    void limit()
    {
        QList<KnownRecorder> known;
        // Gives MACs ending 00 to 05, each seen one second after the one before, so 00 is the
        // oldest.
        for (int i = 0; i < 6; ++i) {
            KnownRecorder k;
            k.mac = QStringLiteral("00:11:22:33:44:%1").arg(i, 2, 10, QLatin1Char('0'));
            k.lastSeen = kMorning.addSecs(i);
            known << k;
        }
        known[0].note = QStringLiteral("oldest, with a note");
        known[4].lastSeen = QDateTime(); // never seen
        // The return value is the number of entries dropped; a list exactly at the limit loses
        // none.
        QCOMPARE(keepWithinLimit(known, 6), 0);
        // Three of six must go. 04 has no time and counts as older than those seen, so it goes
        // along with 01 and 02. 00 is older than both but has a note. Those left keep their order.
        QCOMPARE(keepWithinLimit(known, 3), 3);
        QStringList kept;
        for (const KnownRecorder &k : known)
            kept << k.mac.right(2);
        QCOMPARE(kept,
                 (QStringList{QStringLiteral("00"), QStringLiteral("03"), QStringLiteral("05")}));
        // 03 and 05 go now, although both were seen after 00, because neither has a note.
        QCOMPARE(keepWithinLimit(known, 1), 2);
        QCOMPARE(known.first().mac.right(2), QStringLiteral("00"));
    }

    void fileWrittenPrivately()
    {
        QTemporaryDir dir;
        // The Scoutrel folder does not exist yet, so the first update has to create it as well as
        // the file.
        KnownRecorders store(dir.filePath(QStringLiteral("Scoutrel/recorders.json")));
        QVERIFY(store.read().recorders.isEmpty());
        // A read alone makes nothing: no file, no lock file, no folder.
        QVERIFY(!QFileInfo::exists(QFileInfo(store.filePath()).absolutePath()));
        const KnownRecorders::Outcome outcome = store.update([](QList<KnownRecorder> &known) {
            markSeen(known, {heard(QStringLiteral("00:11:22:33:44:55"), QStringLiteral("Lobby"))},
                     kMorning);
            return true;
        });
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QVERIFY(outcome.warnings.isEmpty());
        // Qt reports the rights of the current user beside those of the owner, so mode 0600 comes
        // back as these four flags. A right for group or others would make the comparison fail.
        QCOMPARE(QFile::permissions(store.filePath()),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                     QFileDevice::WriteUser);
        // A new object on the same path, so the recorder has to come from the file and not from
        // anything the first store holds.
        const KnownRecorders::Outcome again = KnownRecorders(store.filePath()).read();
        QCOMPARE(again.recorders.size(), 1);
        QCOMPARE(again.recorders.first().lastSeen, kMorning);
    }

    // A damaged file is never written over: it is set aside, with a warning that names both
    // files, and what could be read of it goes on in a fresh one.
    void damagedFileSetAside()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("recorders.json"));
        const QByteArray damaged = entries(kLobby + ", {\"mac\": \"nonsense\"}");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(damaged) > 0);
        file.close();

        // A plain read() is enough to set the file aside and write the fresh one, whereas reading
        // a missing file creates nothing.
        const KnownRecorders::Outcome outcome = KnownRecorders(path).read();
        QVERIFY2(outcome.ok(), qPrintable(outcome.error));
        QCOMPARE(outcome.warnings.size(), 1);
        const QStringList files = filesIn(dir.path());
        QCOMPARE(files.size(), 3); // the fresh list, its lock file, and the one set aside
        // value(0) gives an empty string when no name matches, so the check below fails with the
        // list of files instead of an index out of range.
        const QString aside = files.filter(QStringLiteral(".unreadable-")).value(0);
        QVERIFY2(!aside.isEmpty(), qPrintable(files.join(u' ')));
        QVERIFY2(outcome.warnings.first().contains(aside) &&
                     outcome.warnings.first().contains(QStringLiteral("1 recorder")),
                 qPrintable(outcome.warnings.first()));
        QFile kept(dir.filePath(aside));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), damaged);
        // The warning comes once: the fresh file holds the one readable recorder and reads without
        // a problem.
        QCOMPARE(KnownRecorders(path).read().recorders.size(), 1);
        QVERIFY(KnownRecorders(path).read().warnings.isEmpty());

        // Damaged again within the same second: a name of its own.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("{") > 0);
        file.close();
        QCOMPARE(KnownRecorders(path).read().warnings.size(), 1);
        // Two files set aside mean that the second did not replace the first, which may be the
        // only copy of its content.
        QCOMPARE(filesIn(dir.path()).filter(QStringLiteral(".unreadable-")).size(), 2);
    }

    // When the damaged file cannot be moved out of the way, update() must fail and leave its bytes
    // alone, even though there is a note to save.
    void damagedFileThatCannotBeSetAside()
    {
        if (::geteuid() == 0)
            QSKIP("root may rename in a folder closed to it");
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("recorders.json"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("{ damaged") > 0);
        file.close();
        // Made beforehand because no file can be created in the folder once it is closed. The
        // update can then get as far as setting the damaged file aside.
        QFile lock(path + QStringLiteral(".lock"));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.close();
        // Mode 0500 lets the owner list and enter the folder but not create, rename or remove
        // anything in it. Files already there can still be opened.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0500) == 0);
        const KnownRecorders::Outcome outcome =
            KnownRecorders(path).update([](QList<KnownRecorder> &known) {
                setNote(known, QStringLiteral("00:11:22:33:44:55"), QStringLiteral("rack 2"));
                return true;
            });
        ::chmod(QFile::encodeName(dir.path()).constData(), 0700);
        // The folder is opened again before the first check: a failed QVERIFY returns at once, and
        // QTemporaryDir could then not remove the files.
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.error.contains(QStringLiteral("left as it is")),
                 qPrintable(outcome.error));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{ damaged"));
    }

    // Two programs that change the list at once (a watch and a note) lose neither change.
    void changesAtOnceAllKept()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("recorders.json"));
        constexpr int kWriters = 4;
        constexpr int kNotesEach = 15;
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            // Captured by value, as w changes while the thread is running. Each thread has its own
            // store, so the writers share nothing but the files on disk.
            writers.emplace_back([w, path] {
                KnownRecorders store(path);
                for (int n = 0; n < kNotesEach; ++n) {
                    store.update([&](QList<KnownRecorder> &known) {
                        // Writer 2 with note 7 gives 00:11:22:33:02:07. All 60 MACs differ, so an
                        // update that overwrites another one's change leaves the final count
                        // short.
                        setNote(known,
                                QStringLiteral("00:11:22:33:%1:%2")
                                    .arg(w, 2, 10, QLatin1Char('0'))
                                    .arg(n, 2, 10, QLatin1Char('0')),
                                QStringLiteral("note"));
                        return true;
                    });
                }
            });
        }
        // Joined before any check: a QCOMPARE that returned early would destroy a thread still
        // joinable, which ends the program.
        for (std::thread &writer : writers)
            writer.join();
        QCOMPARE(KnownRecorders(path).read().recorders.size(), kWriters * kNotesEach);
    }
};

QTEST_GUILESS_MAIN(TestKnownRecorders)
#include "test_known_recorders.moc"
