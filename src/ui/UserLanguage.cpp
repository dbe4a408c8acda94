#include "ui/UserLanguage.h"

#include "support/HMLocalization.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace scoutrel {

bool loadQtTranslations(const QString &languageCode)
{
    // Qt's own texts (file dialogs, a text field's menu) in the same language; English when
    // the translations are not installed. One translator for the process, replaced on a change.
    static QTranslator *translator = nullptr;
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
        translator = nullptr;
    }
    if (!QCoreApplication::instance())
        return false;
    auto *loaded = new QTranslator(QCoreApplication::instance());
    // "pt-BR" is qtbase_pt_BR; Qt finds qtbase_pt when there is no file for Brazil.
    QString locale = languageCode;
    locale.replace(u'-', u'_');
    if (!loaded->load(QStringLiteral("qtbase_") + locale,
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete loaded;
        return false;
    }
    QCoreApplication::installTranslator(loaded);
    translator = loaded;
    return true;
}

void selectLanguage(const QString &languageCode)
{
    loadQtTranslations(languageCode);
    HMLocalization *table = HMLocalization::sharedInstance();
    table->setLanguage(languageCode);
    QGuiApplication::setLayoutDirection(table->languageDirection() == 2 ? Qt::RightToLeft
                                                                        : Qt::LeftToRight);
}

} // namespace scoutrel
