#include "app/mainmenuAppDelegate.h"

#include "support/HMLocalization.h"
#include "ui/SetupNvr.h"

mainmenuAppDelegate::mainmenuAppDelegate(QObject *parent) : QObject(parent) {}

mainmenuAppDelegate::~mainmenuAppDelegate() = default;

void mainmenuAppDelegate::applicationDidFinishLaunching()
{
    searchNvr();
    localization = HMLocalization::sharedInstance();
    localization->setLanguage(QStringLiteral("en"));
}

void mainmenuAppDelegate::searchNvr()
{
    m_setupNvr = std::make_unique<SetupNvr>();
    m_setupNvr->show();
}
