#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

// The process-wide text table. Every visible text is a key looked up here. A key the table
// lacks is shown in English when the table was loaded for another language, and as the key
// itself otherwise. Tables come from the language files among the resources (":/lang/EN.txt"
// for "en", ":/lang/PT-BR.txt" for "pt-BR").
class HMLocalization {
public:
    static HMLocalization *sharedInstance();

    // Loads the table for the code, and English beside it for the keys its file lacks.
    void setLanguage(const QString &languageCode);
    QString localizedStringForKey(const QString &key) const;

    // The codes of the language files there are, such as "de" and "pt-BR", sorted.
    QStringList availableLanguages() const;

    int languageDirection() const; // 1 left to right, 2 right to left
    void setLanguageDirection(int direction);
    const QHash<QString, QString> &localizedStrings() const { return m_localizedStrings; }
    QString activeLanguage() const { return m_activeLanguage; }

    // Where language files are looked for; ":/lang" by default. Tests point it elsewhere.
    void setResourceDirectory(const QString &directory);

    // Loads a table from language-file contents (UTF-8), replacing the whole table; nothing
    // stands behind it, so a key it lacks is shown as the key.
    void loadFromContents(const QByteArray &contents);

private:
    HMLocalization() = default;

    struct Parsed {
        QHash<QString, QString> strings;
        int direction = 0; // 0 when the file has no direction line
    };
    static Parsed parse(const QByteArray &contents);
    QByteArray readLanguageFile(const QString &languageCode) const;

    QHash<QString, QString> m_localizedStrings; // upper-cased key -> text
    QHash<QString, QString> m_englishStrings;   // behind a table of another language
    QString m_activeLanguage;
    int m_languageDirection = 0;
    QString m_resourceDirectory = QStringLiteral(":/lang");
};

// The text of `key` in the user's language.
inline QString localText(const char *key)
{
    return HMLocalization::sharedInstance()->localizedStringForKey(QLatin1String(key));
}
