/*
 * Matches the user's languages, in order of preference, against the language files by the
 * language, script and territory QLocale derives from each name, with English as the fallback.
 */
#include "support/LanguageChoice.h"

#include "support/HMLocalization.h"

#include <QLocale>

namespace scoutrel {

QString chooseLanguage(const QStringList &preferred, const QStringList &available)
{
    for (const QString &name : preferred) {
        const QLocale wanted(name);
        // "C" and names QLocale cannot read say nothing about the user's language.
        if (wanted.language() == QLocale::C || wanted.language() == QLocale::AnyLanguage)
            continue;
        QString sameScript;
        for (const QString &code : available) {
            const QLocale file(code);
            if (file.language() != wanted.language() || file.script() != wanted.script())
                continue;
            if (file.territory() == wanted.territory())
                return code;
            // Only the first such file is kept, so the order of `available` decides between files
            // for other territories.
            if (sameScript.isEmpty())
                sameScript = code;
        }
        // Settled before the next preference is tried: "de-CH", "fr-FR" with files "de" and "fr"
        // gives "de", despite the exact French match.
        if (!sameScript.isEmpty())
            return sameScript;
    }
    return QStringLiteral("en");
}

QString userLanguage()
{
    return chooseLanguage(QLocale::system().uiLanguages(),
                          HMLocalization::sharedInstance()->availableLanguages());
}

} // namespace scoutrel
