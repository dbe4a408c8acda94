// scoutrel-cli: the application's engines from a terminal, for scripts and tests.
#include "Subcommand.h"
#include "platform/CoreDumps.h"

#include <QCoreApplication>

#include <ScoutrelVersion.h>

int main(int argc, char *argv[])
{
    // Before anything can hold a password.
    scoutrel::disableCoreDumps();
    scoutrel::cli::startProgramClock();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scoutrel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SCOUTREL_VERSION));
    return scoutrel::cli::runCommandLine(QCoreApplication::arguments());
}
