#include "app/mainmenuAppDelegate.h"
#include "ui/AppIcon.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scoutrel"));
    QApplication::setApplicationVersion(QStringLiteral("2.4.1"));
    QApplication::setOrganizationName(QStringLiteral("Kelvaro"));
    QGuiApplication::setDesktopFileName(QStringLiteral("scoutrel"));
    QApplication::setWindowIcon(scoutrel::AppIcon::icon());

    mainmenuAppDelegate delegate;
    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, &delegate, &mainmenuAppDelegate::applicationDidFinishLaunching);
    return application.exec();
}
