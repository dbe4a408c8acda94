#pragma once

#include <QString>

namespace scoutrel {

// Loads the shared text table for the language and lays the whole application out in the
// direction its file gives, right to left for Arabic. Widgets that must read left to right
// whatever the language (the address octets) say so themselves.
void selectLanguage(const QString &languageCode);

// Loads Qt's own translations for the language (qtbase_LL.qm); false when there are none, and
// Qt's texts stay English.
bool loadQtTranslations(const QString &languageCode);

} // namespace scoutrel
