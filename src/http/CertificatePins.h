#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The trust file: the SHA-256 fingerprint of each recorder's certificate as first seen, keyed
// by the recorder's MAC address, like an ssh known-hosts file. One line per recorder:
//   00:11:22:33:44:55 SHA256:AB:CD:...:EF 2026-12-18T10:00:00Z
// Lines starting with '#' and lines that do not parse are kept as they are when the file is
// rewritten. Every read goes to the file, so two programs see each other's pins.
namespace scoutrel::http {

struct CertificatePin {
    QString key;        // lower-case MAC text
    QByteArray sha256;  // 32 bytes
    QDateTime pinnedAt; // UTC; invalid when the line has no date
};

class CertificatePins {
public:
    // The file in the user's data folder: $XDG_DATA_HOME/Scoutrel/recorder-certificates.
    static QString defaultFilePath();

    explicit CertificatePins(QString filePath = defaultFilePath());

    const QString &filePath() const { return m_filePath; }

    std::optional<CertificatePin> pinFor(const QString &key) const;
    QList<CertificatePin> allPins() const;
    // Adds or replaces the pin of `key`; false with the reason when the file cannot be written.
    [[nodiscard]] bool pin(const QString &key, const QByteArray &sha256, QString *why = nullptr);
    // Removes the pin of `key`; true when there was one. `why` is set when writing failed.
    [[nodiscard]] bool forget(const QString &key, QString *why = nullptr);

private:
    QString m_filePath;
};

// "SHA256:AB:CD:..." for 32 bytes.
QString fingerprintText(const QByteArray &sha256);
// 64 hex digits, with or without ':' between pairs and an optional "SHA256:" in front, either
// case; none for anything else.
std::optional<QByteArray> parseFingerprint(const QString &text);

} // namespace scoutrel::http
