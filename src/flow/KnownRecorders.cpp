#include "flow/KnownRecorders.h"

#include "support/TerminalText.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace scoutrel {

namespace {

constexpr int kFormat = 1;
// Every change holds the lock for milliseconds; one held longer is a process that hangs.
constexpr int kLockWaitMs = 5000;

QString utcText(const QDateTime &time)
{
    return time.isValid() ? time.toUTC().toString(Qt::ISODate) : QString();
}

std::optional<QString> macKey(const QString &text)
{
    static const QRegularExpression mac(QStringLiteral("^[0-9a-f]{2}(:[0-9a-f]{2}){5}$"));
    const QString lower = text.toLower();
    if (!mac.match(lower).hasMatch())
        return std::nullopt;
    return lower;
}

// An optional time of an entry: absent or null is none; anything else must be a time.
bool readTime(const QJsonObject &entry, const QString &key, QDateTime *time)
{
    const QJsonValue value = entry.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    *time = QDateTime::fromString(value.toString(), Qt::ISODate);
    return time->isValid();
}

std::optional<KnownRecorder> readEntry(const QJsonValue &value, QString *problem)
{
    if (!value.isObject()) {
        *problem = QStringLiteral("not an object");
        return std::nullopt;
    }
    const QJsonObject entry = value.toObject();
    KnownRecorder known;
    const std::optional<QString> mac = macKey(entry.value(QStringLiteral("mac")).toString());
    if (!mac) {
        *problem = QStringLiteral("no MAC address");
        return std::nullopt;
    }
    known.mac = *mac;
    if (!readTime(entry, QStringLiteral("firstSeen"), &known.firstSeen) ||
        !readTime(entry, QStringLiteral("lastSeen"), &known.lastSeen)) {
        *problem = QStringLiteral("a time that is not RFC 3339");
        return std::nullopt;
    }
    known.firstSeen = known.firstSeen.toUTC();
    known.lastSeen = known.lastSeen.toUTC();
    const QJsonValue note = entry.value(QStringLiteral("note"));
    if (!note.isUndefined() && !note.isNull() && !note.isString()) {
        *problem = QStringLiteral("a note that is not a text");
        return std::nullopt;
    }
    known.note = note.toString();
    if (const std::optional<QString> why = noteProblem(known.note)) {
        *problem = *why;
        return std::nullopt;
    }
    const QJsonValue record = entry.value(QStringLiteral("record"));
    if (!record.isUndefined() && !record.isNull() && !record.isObject()) {
        *problem = QStringLiteral("a record that is not an object");
        return std::nullopt;
    }
    known.record = record.toObject();
    known.record.remove(QStringLiteral("note")); // the entry's own note is the one
    return known;
}

// An flock() on a file beside the list, for as long as this lives. The list itself is
// replaced by a rename at every write, so a lock on it would lock a file on its way out.
class ListLock {
public:
    explicit ListLock(const QString &listPath)
    {
        const QByteArray path = QFile::encodeName(listPath + QStringLiteral(".lock"));
        m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            m_error =
                QStringLiteral("cannot open %1: %2")
                    .arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || waited.elapsed() > kLockWaitMs) {
                m_error = errno == EWOULDBLOCK
                              ? QStringLiteral("%1 is held by another program")
                                    .arg(QFile::decodeName(path))
                              : QStringLiteral("cannot lock %1: %2")
                                    .arg(QFile::decodeName(path),
                                         QString::fromLocal8Bit(std::strerror(errno)));
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            QThread::msleep(10);
        }
    }
    ~ListLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;

    bool held() const { return m_fd >= 0; }
    const QString &error() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

// A name beside `path` that nothing has yet.
QString asideName(const QString &path, const QDateTime &now)
{
    const QString base = path + QStringLiteral(".unreadable-") +
                         now.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name); ++n)
        name = base + QStringLiteral("-%1").arg(n);
    return name;
}

struct FileRead {
    bool exists = false;
    KnownFileContent content;
};

FileRead readFile(const QString &path)
{
    FileRead result;
    QFile file(path);
    if (!file.exists())
        return result;
    result.exists = true;
    if (!file.open(QIODevice::ReadOnly)) {
        result.content.problem = QStringLiteral("it cannot be opened: %1").arg(file.errorString());
        return result;
    }
    if (file.size() > kKnownFileByteLimit) {
        result.content.problem =
            QStringLiteral("it is larger than %1 MB").arg(kKnownFileByteLimit / (1024 * 1024));
        return result;
    }
    result.content = parseKnownRecorders(file.read(kKnownFileByteLimit + 1));
    return result;
}

bool writeFile(const QString &path, const QList<KnownRecorder> &recorders, QString *why)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        *why = QStringLiteral("cannot make the folder %1").arg(info.absolutePath());
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    // The notes are the user's own.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(knownRecordersToJson(recorders));
    if (!file.commit()) {
        *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

} // namespace

std::optional<QString> noteProblem(const QString &note)
{
    if (note.size() > kNoteLengthLimit)
        return QStringLiteral("a note longer than %1 characters").arg(kNoteLengthLimit);
    for (auto it = note.cbegin(); it != note.cend(); ++it) {
        char32_t code = it->unicode();
        if (it->isHighSurrogate() && it + 1 != note.cend() && (it + 1)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(*it, *(it + 1));
            ++it;
        }
        if (isTerminalUnsafe(code))
            return QStringLiteral("a note with a control or format character (U+%1)")
                .arg(QString::number(uint(code), 16).toUpper().rightJustified(4, u'0'));
    }
    return std::nullopt;
}

KnownFileContent parseKnownRecorders(const QByteArray &content)
{
    KnownFileContent result;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(content, &error);
    if (error.error != QJsonParseError::NoError) {
        result.problem = QStringLiteral("it is not JSON (%1 at byte %2)")
                             .arg(error.errorString())
                             .arg(error.offset);
        return result;
    }
    if (!document.isObject()) {
        result.problem = QStringLiteral("it holds no object");
        return result;
    }
    const QJsonObject top = document.object();
    const QJsonValue format = top.value(QStringLiteral("format"));
    if (!format.isUndefined() && format.toInt(-1) != kFormat) {
        result.problem = QStringLiteral("its format is not %1").arg(kFormat);
        return result;
    }
    const QJsonValue list = top.value(QStringLiteral("recorders"));
    if (!list.isArray()) {
        result.problem = QStringLiteral("it holds no list of recorders");
        return result;
    }
    QSet<QString> macs;
    QStringList problems;
    const QJsonArray array = list.toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString problem;
        std::optional<KnownRecorder> known = readEntry(array.at(i), &problem);
        if (known && macs.contains(known->mac))
            problem = QStringLiteral("%1 a second time").arg(known->mac);
        if (!problem.isEmpty()) {
            problems << QStringLiteral("recorder %1: %2").arg(i + 1).arg(problem);
            continue;
        }
        macs.insert(known->mac);
        result.recorders.append(*known);
    }
    if (!problems.isEmpty()) {
        result.problem = problems.first();
        if (problems.size() > 1)
            result.problem += QStringLiteral(" (and %1 more left out)").arg(problems.size() - 1);
    }
    return result;
}

QByteArray knownRecordersToJson(const QList<KnownRecorder> &recorders)
{
    QJsonArray array;
    for (const KnownRecorder &known : recorders) {
        QJsonObject entry{{QStringLiteral("mac"), known.mac}};
        if (known.firstSeen.isValid())
            entry.insert(QStringLiteral("firstSeen"), utcText(known.firstSeen));
        if (known.lastSeen.isValid())
            entry.insert(QStringLiteral("lastSeen"), utcText(known.lastSeen));
        if (!known.note.isEmpty())
            entry.insert(QStringLiteral("note"), known.note);
        if (!known.record.isEmpty())
            entry.insert(QStringLiteral("record"), known.record);
        array.append(entry);
    }
    const QJsonObject top{{QStringLiteral("format"), kFormat},
                          {QStringLiteral("recorders"), array}};
    return escapeUnsafeInJson(QJsonDocument(top).toJson(QJsonDocument::Indented));
}

const KnownRecorder *findKnown(const QList<KnownRecorder> &known, const QString &mac)
{
    const auto at = std::find_if(known.cbegin(), known.cend(),
                                 [&](const KnownRecorder &k) { return k.mac == mac; });
    return at == known.cend() ? nullptr : &*at;
}

void markSeen(QList<KnownRecorder> &known, const QList<QJsonObject> &records, const QDateTime &now)
{
    QHash<QString, qsizetype> index;
    for (qsizetype i = 0; i < known.size(); ++i)
        index.insert(known.at(i).mac, i);
    const QDateTime utc = now.toUTC();
    for (QJsonObject record : records) {
        const std::optional<QString> mac = macKey(record.value(QStringLiteral("mac")).toString());
        if (!mac)
            continue;
        record.remove(QStringLiteral("note"));
        auto at = index.constFind(*mac);
        if (at == index.constEnd()) {
            at = index.insert(*mac, known.size());
            known.append(KnownRecorder{*mac, {}, {}, {}, {}});
        }
        KnownRecorder &entry = known[*at];
        if (!entry.firstSeen.isValid())
            entry.firstSeen = utc;
        entry.lastSeen = utc;
        entry.record = record;
    }
}

void setNote(QList<KnownRecorder> &known, const QString &mac, const QString &note)
{
    const auto at = std::find_if(known.begin(), known.end(),
                                 [&](const KnownRecorder &k) { return k.mac == mac; });
    if (at == known.end()) {
        if (!note.isEmpty())
            known.append(KnownRecorder{mac, {}, {}, {}, note});
        return;
    }
    at->note = note;
    if (note.isEmpty() && at->record.isEmpty() && !at->lastSeen.isValid())
        known.erase(at);
}

qsizetype keepWithinLimit(QList<KnownRecorder> &known, qsizetype limit)
{
    const qsizetype excess = known.size() - limit;
    if (excess <= 0)
        return 0;
    // Those without a note first, then those with one; among each, seen least recently
    // first (never seen counts as longest ago).
    QList<qsizetype> order(known.size());
    for (qsizetype i = 0; i < known.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const KnownRecorder &x = known.at(a);
        const KnownRecorder &y = known.at(b);
        if (x.note.isEmpty() != y.note.isEmpty())
            return x.note.isEmpty();
        if (x.lastSeen.isValid() != y.lastSeen.isValid())
            return !x.lastSeen.isValid();
        return x.lastSeen < y.lastSeen;
    });
    const QSet<qsizetype> going(order.cbegin(), order.cbegin() + excess);
    QList<KnownRecorder> kept;
    kept.reserve(limit);
    for (qsizetype i = 0; i < known.size(); ++i) {
        if (!going.contains(i))
            kept.append(known.at(i));
    }
    known = kept;
    return excess;
}

QString KnownRecorders::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Scoutrel/recorders.json");
}

KnownRecorders::KnownRecorders(QString filePath) : m_filePath(std::move(filePath)) {}

KnownRecorders::Outcome KnownRecorders::read()
{
    return update([](QList<KnownRecorder> &) { return false; });
}

KnownRecorders::Outcome
KnownRecorders::update(const std::function<bool(QList<KnownRecorder> &)> &change)
{
    Outcome outcome;
    // No file and nothing to write: nothing to lock, no folder to make.
    if (!QFileInfo::exists(m_filePath) && !change(outcome.recorders))
        return outcome;
    outcome.recorders.clear();
    const QFileInfo info(m_filePath);
    if (!QDir().mkpath(info.absolutePath())) {
        // Nothing can be written; what the file holds can still be read.
        outcome.error = QStringLiteral("cannot make the folder %1").arg(info.absolutePath());
        outcome.recorders = readFile(m_filePath).content.recorders;
        change(outcome.recorders);
        return outcome;
    }
    const ListLock lock(m_filePath);
    const FileRead file = readFile(m_filePath);
    outcome.recorders = file.content.recorders;
    bool write = change(outcome.recorders);
    if (!lock.held()) {
        outcome.error = lock.error();
        return outcome;
    }
    if (!file.content.problem.isEmpty()) {
        const QString aside = asideName(m_filePath, QDateTime::currentDateTimeUtc());
        if (!QFile::rename(m_filePath, aside)) {
            outcome.error = QStringLiteral("%1 cannot be read (%2), nor set aside as %3; it is "
                                           "left as it is")
                                .arg(m_filePath, file.content.problem, aside);
            return outcome;
        }
        outcome.warnings << QStringLiteral("%1 could not be read whole (%2): it was set aside as "
                                           "%3, and a fresh list started with the %4 recorder(s) "
                                           "read from it")
                                .arg(m_filePath, file.content.problem, aside)
                                .arg(file.content.recorders.size());
        write = true;
    }
    if (const qsizetype dropped = keepWithinLimit(outcome.recorders)) {
        outcome.warnings << QStringLiteral("%1 recorder(s) seen least recently were dropped from "
                                           "%2, which keeps at most %3")
                                .arg(dropped)
                                .arg(m_filePath)
                                .arg(kKnownRecorderLimit);
        write = true;
    }
    if (write) {
        QString why;
        if (!writeFile(m_filePath, outcome.recorders, &why))
            outcome.error = why;
    }
    return outcome;
}

} // namespace scoutrel
