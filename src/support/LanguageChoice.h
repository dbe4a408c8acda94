#pragma once

#include <QString>
#include <QStringList>

namespace scoutrel {

// The language file for the user: the first of `preferred` (BCP 47 names, most wanted first,
// as QLocale::uiLanguages gives them) that one of `available` (language codes such as "de" or
// "pt-BR") is written for, else "en". A file serves its language in its own script whatever
// the territory, so Swiss German reads the German file and a Portuguese user the Brazilian
// one, but Traditional Chinese never gets the Simplified file. Among files of one language
// and script, the one for the user's own territory wins.
QString chooseLanguage(const QStringList &preferred, const QStringList &available);

// chooseLanguage over the system's languages (LANGUAGE, then LC_ALL, LC_MESSAGES or LANG) and
// the language files the shared text table can load.
QString userLanguage();

} // namespace scoutrel
