/*
 * Keeps certificate fingerprints in a text file, one line per pin, and holds nothing in memory but
 * the path. Each lookup parses the file again; each change reads it, edits the list of lines and
 * writes them all back through a temporary file. Lines that are no pin pass through that cycle as
 * raw text, so comments survive. Keys are lower-cased on the way in, which makes matching
 * independent of case.
 */
#include "http/CertificatePins.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

namespace scoutrel::http {

namespace {

struct Line {
    QString text;                      // as read, for lines kept unchanged
    std::optional<CertificatePin> pin; // when the line is a pin
};

// Needs at least a key and a fingerprint; fields after the third are ignored. A date that is
// missing or unreadable leaves pinnedAt invalid, yet the pin still counts.
std::optional<CertificatePin> parsePinLine(const QString &line)
{
    const QStringList fields = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (fields.size() < 2 || fields.at(0).startsWith(QLatin1Char('#')))
        return std::nullopt;
    const std::optional<QByteArray> sha = parseFingerprint(fields.at(1));
    if (!sha)
        return std::nullopt;
    CertificatePin pin;
    pin.key = fields.at(0).toLower();
    pin.sha256 = *sha;
    if (fields.size() >= 3)
        pin.pinnedAt = QDateTime::fromString(fields.at(2), Qt::ISODate);
    return pin;
}

QString pinLine(const CertificatePin &pin)
{
    QString line = pin.key + QLatin1Char(' ') + fingerprintText(pin.sha256);
    if (pin.pinnedAt.isValid())
        line += QLatin1Char(' ') + pin.pinnedAt.toUTC().toString(Qt::ISODate);
    return line;
}

QList<Line> readLines(const QString &path)
{
    QList<Line> lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    // A trust file is a few lines; anything past this is not ours to read.
    const QByteArray content = file.read(4 * 1024 * 1024);
    for (const QString &text : QString::fromUtf8(content).split(QLatin1Char('\n'))) {
        // Empty lines are dropped here, so they are gone after the next rewrite.
        if (text.isEmpty())
            continue;
        lines.append({text, parsePinLine(text)});
    }
    return lines;
}

bool writeLines(const QString &path, const QList<Line> &lines, QString *why)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) {
        if (why)
            *why = QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
        return false;
    }
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // on the way leaves the old pins in place. A failed write() also makes commit() return false.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray out;
    // Pins are printed anew from their fields, which gives them one form: lower-case key,
    // upper-case hex pairs.
    for (const Line &line : lines)
        out += (line.pin ? pinLine(*line.pin) : line.text).toUtf8() + '\n';
    file.write(out);
    if (!file.commit()) {
        if (why)
            *why = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

const QString kHeader = QStringLiteral(
    "# Scoutrel: the certificates of recorders, pinned on first use (MAC, SHA-256, when).");

} // namespace

QString CertificatePins::defaultFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Scoutrel/recorder-certificates");
}

CertificatePins::CertificatePins(QString filePath) : m_filePath(std::move(filePath)) {}

std::optional<CertificatePin> CertificatePins::pinFor(const QString &key) const
{
    const QString wanted = key.toLower();
    for (const Line &line : readLines(m_filePath)) {
        if (line.pin && line.pin->key == wanted)
            return line.pin;
    }
    return std::nullopt;
}

QList<CertificatePin> CertificatePins::allPins() const
{
    QList<CertificatePin> pins;
    for (const Line &line : readLines(m_filePath)) {
        if (line.pin)
            pins.append(*line.pin);
    }
    return pins;
}

bool CertificatePins::pin(const QString &key, const QByteArray &sha256, QString *why)
{
    QList<Line> lines = readLines(m_filePath);
    CertificatePin pin{key.toLower(), sha256, QDateTime::currentDateTimeUtc()};
    bool replaced = false;
    // No break after a match: if a key stands in the file twice, both lines get the new pin, so
    // pinFor(), which takes the first, cannot return an old one.
    for (Line &line : lines) {
        if (line.pin && line.pin->key == pin.key) {
            line.pin = pin;
            replaced = true;
        }
    }
    if (!replaced) {
        if (lines.isEmpty())
            lines.append({kHeader, std::nullopt});
        // The empty text is not printed, since writeLines() uses the pin when there is one.
        lines.append({QString(), pin});
    }
    return writeLines(m_filePath, lines, why);
}

bool CertificatePins::forget(const QString &key, QString *why)
{
    QList<Line> lines = readLines(m_filePath);
    const QString wanted = key.toLower();
    const qsizetype before = lines.size();
    lines.removeIf([&](const Line &line) { return line.pin && line.pin->key == wanted; });
    // Nothing removed means nothing to write: false with `why` untouched, whereas a failed write
    // is false with `why` set.
    if (lines.size() == before)
        return false;
    return writeLines(m_filePath, lines, why);
}

QString fingerprintText(const QByteArray &sha256)
{
    return QStringLiteral("SHA256:") + QString::fromLatin1(sha256.toHex(':').toUpper());
}

std::optional<QByteArray> parseFingerprint(const QString &text)
{
    QString hex = text.trimmed();
    if (hex.startsWith(QLatin1String("SHA256:"), Qt::CaseInsensitive))
        hex = hex.mid(7);
    // One pair plus 31 more makes 32 bytes; text with colons between only some of the pairs
    // matches neither pattern.
    static const QRegularExpression paired(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){31}$"));
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!paired.match(hex).hasMatch() && !plain.match(hex).hasMatch())
        return std::nullopt;
    hex.remove(QLatin1Char(':'));
    return QByteArray::fromHex(hex.toLatin1());
}

} // namespace scoutrel::http
