#include "ui/UserLanguage.h"

#include "support/HMLocalization.h"

#include <QGuiApplication>

namespace scoutrel {

void selectLanguage(const QString &languageCode)
{
    HMLocalization *table = HMLocalization::sharedInstance();
    table->setLanguage(languageCode);
    QGuiApplication::setLayoutDirection(table->languageDirection() == 2 ? Qt::RightToLeft
                                                                        : Qt::LeftToRight);
}

} // namespace scoutrel
