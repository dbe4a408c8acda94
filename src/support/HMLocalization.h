#pragma once

#include <QHash>
#include <QString>

// The process-wide text table. Every visible text is a key looked up here; a key the table
// lacks is shown as the key itself. Tables come from the language files among the resources
// (":/lang/EN.txt" for "en").
class HMLocalization {
public:
    static HMLocalization *sharedInstance();

    void setLanguage(const QString &languageCode);
    QString localizedStringForKey(const QString &key) const;

    int languageDirection() const;  // 1 left to right, 2 right to left
    void setLanguageDirection(int direction);
    const QHash<QString, QString> &localizedStrings() const { return m_localizedStrings; }
    QString activeLanguage() const { return m_activeLanguage; }

    // Where language files are looked for; ":/lang" by default. Tests point it elsewhere.
    void setResourceDirectory(const QString &directory);

    // Loads a table from language-file contents (UTF-8), replacing the whole table.
    void loadFromContents(const QByteArray &contents);

private:
    HMLocalization() = default;

    QHash<QString, QString> m_localizedStrings;  // upper-cased key -> text
    QString m_activeLanguage;
    int m_languageDirection = 0;
    QString m_resourceDirectory = QStringLiteral(":/lang");
};
