/*
 * Carries out the launch: applicationDidFinishLaunching shows the window through searchNvr, then
 * fetches the shared localization object and selects the language.
 */
#include "app/mainmenuAppDelegate.h"

#include "support/HMLocalization.h"
#include "support/LanguageChoice.h"
#include "ui/SetupNvr.h"
#include "ui/UserLanguage.h"

mainmenuAppDelegate::mainmenuAppDelegate(QObject *parent) : QObject(parent) {}

// Defaulted here, where SetupNvr is complete, because unique_ptr needs the full type to delete it.
mainmenuAppDelegate::~mainmenuAppDelegate() = default;

void mainmenuAppDelegate::applicationDidFinishLaunching()
{
    searchNvr();
    localization = HMLocalization::sharedInstance();
    scoutrel::selectLanguage(scoutrel::userLanguage());
}

void mainmenuAppDelegate::searchNvr()
{
    m_setupNvr = std::make_unique<SetupNvr>();
    m_setupNvr->show();
}
