#pragma once

#include <QByteArray>
#include <QString>

class QSettings;

namespace scoutrel {

// The built-in keys of the configuration protocol and the default credentials of an apply,
// in one read-only place. Values come from the settings file (group "protocol"); a key that
// is missing keeps its built-in default, and one that does not have the required form keeps
// it too, with one warning naming the key, so a damaged file cannot produce a malformed
// request. Nothing here ever writes a setting.
//
// Keys: digestConstant (16 printable ASCII characters), separator (one printable ASCII
// character), counterConstant (2 bytes as 4 ASCII hex digits), counterFiller (1 byte as 2),
// changeCounterConstant (8 bytes as 16), defaultUser (text of 1 to 48 UTF-8 bytes without
// control or format characters, so that it fits a credential field whole), defaultPassword.
class ProtocolSettings {
public:
    // A file larger than this is not read.
    static constexpr qint64 kMaxFileBytes = 64 * 1024;

    ProtocolSettings();                             // the application's own settings file
    explicit ProtocolSettings(QSettings &settings); // any settings source (tests)

    // The settings of the file at `path`. A missing file gives the defaults; one that is not
    // a regular file (a folder, a pipe, a device) or is larger than kMaxFileBytes is not read
    // at all, with one warning, and also gives the defaults.
    static ProtocolSettings fromFile(const QString &path);
    // ~/.config/Scoutrel/scoutrel.conf ($XDG_CONFIG_HOME when set).
    static QString defaultFilePath();

    // Read once, on first use.
    static const ProtocolSettings &shared();

    const QByteArray &digestConstant() const { return m_digestConstant; }   // 16 bytes
    const QString &separator() const { return m_separator; }                // 1 character
    const QByteArray &counterConstant() const { return m_counterConstant; } // 2 bytes
    quint8 counterFiller() const { return m_counterFiller; }
    const QByteArray &changeCounterConstant() const { return m_changeCounterConstant; } // 8 bytes
    const QString &defaultUserName() const { return m_defaultUserName; }
    const QString &defaultPassword() const { return m_defaultPassword; }

private:
    struct Defaults {};
    explicit ProtocolSettings(Defaults);
    void load(QSettings &settings);

    QByteArray m_digestConstant;
    QString m_separator;
    QByteArray m_counterConstant;
    quint8 m_counterFiller = 0;
    QByteArray m_changeCounterConstant;
    QString m_defaultUserName;
    QString m_defaultPassword;
};

} // namespace scoutrel
