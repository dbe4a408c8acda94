#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The recorders this user's searches have met, remembered by MAC between runs, with the note
// the user writes on each ("rack 2, left of the switch"). A file of its own beside the trust
// file, recorders.json:
//   {"format": 1, "recorders": [{"mac": "00:11:22:33:44:55", "firstSeen": "...Z",
//    "lastSeen": "...Z", "note": "rack 2", "record": {"name": "Lobby", "ip": ..., ...}}]}
// Each change reads the file, changes it and writes it whole (QSaveFile) under an flock() of
// a lock file beside it, so two programs that update it at once lose neither's change.
namespace scoutrel {

struct KnownRecorder {
    QString mac;         // "00:11:22:33:44:55", lower case
    QDateTime firstSeen; // UTC; invalid when never seen (a note written first)
    QDateTime lastSeen;  // UTC; invalid when never seen
    QJsonObject record;  // as last heard: the keys of recordKeys() but "note"; empty if never
    QString note;        // empty: none
};

// The file holds at most this many recorders; past it, those seen least recently go first,
// those with a note only once none without is left. With the longest note and the longest
// texts a recorder can send, an entry is under 3 KB, so the file stays under 30 MB.
constexpr qsizetype kKnownRecorderLimit = 10000;
constexpr qsizetype kNoteLengthLimit = 500;              // UTF-16 units, as QString counts them
constexpr qint64 kKnownFileByteLimit = 32 * 1024 * 1024; // larger is not ours: set aside

// Why `note` cannot be kept (too long, or holding a control or format character that could
// drive a terminal, a line break among them), or none.
std::optional<QString> noteProblem(const QString &note);

// What a file's text holds: the recorders read, and why anything was left out (empty: all
// was read). Pure, for tests and the fuzzer.
struct KnownFileContent {
    QList<KnownRecorder> recorders;
    QString problem;
};
KnownFileContent parseKnownRecorders(const QByteArray &content);
QByteArray knownRecordersToJson(const QList<KnownRecorder> &recorders);

// Each record heard at `now` (objects with the keys of recordToJson()) becomes the last
// record of its recorder, with `now` its last-seen time; a MAC not yet known is added.
void markSeen(QList<KnownRecorder> &known, const QList<QJsonObject> &records, const QDateTime &now);
// Sets the note of `mac` (a MAC text as KnownRecorder::mac has it); an empty one clears it,
// and a recorder never seen goes with its note. A MAC not yet known is added with the note.
void setNote(QList<KnownRecorder> &known, const QString &mac, const QString &note);
// Drops recorders past `limit` (see kKnownRecorderLimit); how many it dropped.
qsizetype keepWithinLimit(QList<KnownRecorder> &known, qsizetype limit = kKnownRecorderLimit);
// The recorder with `mac`, or none.
const KnownRecorder *findKnown(const QList<KnownRecorder> &known, const QString &mac);

class KnownRecorders {
public:
    // $XDG_DATA_HOME/Scoutrel/recorders.json, beside the trust file.
    static QString defaultFilePath();

    explicit KnownRecorders(QString filePath = defaultFilePath());
    const QString &filePath() const { return m_filePath; }

    struct Outcome {
        QList<KnownRecorder> recorders; // as the file now holds them (or would, see error)
        // What the user must hear of: a file that could not be read and was set aside, and
        // recorders dropped at the limit.
        QStringList warnings;
        QString error; // the file could not be written, or locked: nothing was changed
        bool ok() const { return error.isEmpty(); }
    };

    // The recorders as the file holds them. A file that cannot be read is set aside under
    // another name and a fresh one started with whatever could be read of it.
    Outcome read();
    // Reads, lets `change` change the list (it answers whether it did), and writes the list
    // back when it changed or the file was set aside. Never writes over a file it could not
    // read: when that file cannot be set aside, nothing is written and error says so.
    Outcome update(const std::function<bool(QList<KnownRecorder> &)> &change);

private:
    QString m_filePath;
};

} // namespace scoutrel
