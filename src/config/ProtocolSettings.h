#pragma once

#include <QByteArray>
#include <QString>

class QSettings;

namespace scoutrel {

// The built-in keys of the configuration protocol and the default credentials of an apply,
// in one read-only place. Values come from QSettings (organization "Scoutrel", application
// "scoutrel", group "protocol"); a key that is missing or does not have the required form
// keeps its built-in default, so a damaged file cannot produce a malformed request. Nothing
// here ever writes a setting.
//
// Keys: digestConstant (16 ASCII characters), separator (one character), counterConstant
// (2 bytes as hex), counterFiller (1 byte as hex), changeCounterConstant (8 bytes as hex),
// defaultUser, defaultPassword.
class ProtocolSettings {
public:
    ProtocolSettings();                             // the application's own settings
    explicit ProtocolSettings(QSettings &settings); // any settings source (tests)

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
