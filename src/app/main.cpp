#include "app/mainmenuAppDelegate.h"
#include "platform/CoreDumps.h"
#include "ui/AppIcon.h"

#include <QApplication>
#include <QTimer>

#include <ScoutrelVersion.h>
#include <cstdio>
#include <cstring>

namespace {

// --version and --help answer before QApplication exists, so they work without a display
// and never start a search.
bool answeredWithoutWindow(int argc, char *argv[])
{
    if (argc != 2)
        return false;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("scoutrel %s\n", SCOUTREL_VERSION);
        return true;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::printf(
            "Usage: scoutrel [Qt options]\n\n"
            "Opens the Scoutrel window, which searches the local network for network video\n"
            "recorders at once. See scoutrel(1) and, for the terminal, scoutrel-cli(1).\n\n"
            "  -h, --help   Show this help and exit.\n"
            "  --version    Show the version and exit.\n");
        return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Before anything can hold a password.
    scoutrel::disableCoreDumps();
    if (answeredWithoutWindow(argc, argv))
        return 0;
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Scoutrel"));
    QApplication::setApplicationVersion(QStringLiteral(SCOUTREL_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Kelvaro"));
    QGuiApplication::setDesktopFileName(QStringLiteral("scoutrel"));
    QApplication::setWindowIcon(scoutrel::AppIcon::icon());

    mainmenuAppDelegate delegate;
    // Launching has finished once the event loop runs.
    QTimer::singleShot(0, &delegate, &mainmenuAppDelegate::applicationDidFinishLaunching);
    return application.exec();
}
