#pragma once

#include "ExitCodes.h"

#include <QStringList>

// The subcommands of scoutrel-cli. Adding one: a file with its run function, its line in the
// table of Subcommand.cpp, and its source in CMakeLists.txt.
namespace scoutrel::cli {

struct Subcommand {
    const char *name;
    const char *summary;
    // `arguments` starts with the program and subcommand names ("scoutrel-cli search").
    int (*run)(const QStringList &arguments);
};

// Milliseconds since the program started (startProgramClock), for traces.
qint64 millisecondsSinceStart();
void startProgramClock();

// The whole command line ("scoutrel-cli COMMAND ..."): the top-level help, --version, or the
// command's run; its exit code.
int runCommandLine(const QStringList &arguments);

int runSearch(const QStringList &arguments);
int runWatch(const QStringList &arguments);
int runCheck(const QStringList &arguments);
int runNote(const QStringList &arguments);
int runVerify(const QStringList &arguments);
int runSetLan(const QStringList &arguments);
int runDisks(const QStringList &arguments);
int runFormat(const QStringList &arguments);
int runCloudStatus(const QStringList &arguments);
int runCloudEnable(const QStringList &arguments);
int runPortalInfo(const QStringList &arguments);
int runCloudAccount(const QStringList &arguments);
int runCloudRegister(const QStringList &arguments);
int runCameras(const QStringList &arguments);
int runCameraAdd(const QStringList &arguments);
int runCameraDel(const QStringList &arguments);
int runTrust(const QStringList &arguments);
int runApplyPlan(const QStringList &arguments);
int runDefaultCheck(const QStringList &arguments);
int runSetAccount(const QStringList &arguments);
int runReport(const QStringList &arguments);

} // namespace scoutrel::cli
