/*
 * Turns the command line into one call: runCommandLine answers help and version itself, otherwise
 * looks the second argument up in a table and returns the exit code of that entry's function. The
 * usage text is printed from the same table, so an entry added there is both listed and runnable.
 * The program's clock is kept here too, and reads 0 until startProgramClock has been called.
 */
#include "Subcommand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <cstdio>

using namespace scoutrel::cli;

namespace {

QElapsedTimer g_started;

// The order here is the order in the usage text. The lookup takes the first match, so names must
// be unique: a second entry with the same name would be listed but not reached.
constexpr Subcommand kSubcommands[] = {
    {"search", "find the recorders on the local network", runSearch},
    {"watch", "search again and again, and say which recorders appear, change or go", runWatch},
    {"check", "check the site against its plan, as a monitoring plugin", runCheck},
    {"note", "show, write or clear the note on a recorder", runNote},
    {"verify", "check a recorder's credentials", runVerify},
    {"set-lan", "change a recorder's LAN settings (DHCP or a fixed address)", runSetLan},
    {"apply-plan", "address many recorders from a plan file, in parallel, and prove it",
     runApplyPlan},
    {"default-check", "tell which recorders still accept the default account", runDefaultCheck},
    {"set-account", "change recorders' administrator account, and prove it", runSetAccount},
    {"disks", "show a recorder's disks and partitions", runDisks},
    {"format", "format a recorder's disks, with progress", runFormat},
    {"cloud-status", "show the cloud registration status of recorders", runCloudStatus},
    {"cloud-enable", "switch a recorder's cloud registration on", runCloudEnable},
    {"portal-info", "show what a recorder says of its cloud portal", runPortalInfo},
    {"cloud-account", "store a cloud account on a recorder", runCloudAccount},
    {"cloud-register", "register a recorder with a cloud account on the portal", runCloudRegister},
    {"cameras", "list the cameras a recorder sees", runCameras},
    {"camera-add", "add a camera to a recorder's camera slot", runCameraAdd},
    {"camera-del", "empty a recorder's camera slot", runCameraDel},
    {"report", "write the handover report of a site (HTML or CSV)", runReport},
    {"trust", "show or forget the pinned HTTPS certificate of a recorder", runTrust},
};

// The caller picks the stream: standard output when help was asked for, standard error when it
// accompanies a usage error.
void printUsage(FILE *to)
{
    QTextStream out(to);
    out << "Usage: scoutrel-cli COMMAND [OPTIONS]\n\n"
           "Finds and configures network video recorders from a terminal.\n\nCommands:\n";
    // Names are padded to 16 columns, so "disks" gets 11 spaces. A longer name is not cut; it
    // pushes its summary out of line.
    for (const Subcommand &command : kSubcommands)
        out << "  " << QString::fromLatin1(command.name).leftJustified(16) << command.summary
            << '\n';
    out << "\nRun 'scoutrel-cli COMMAND --help' for the options of a command, 'scoutrel-cli "
           "--version'\n"
           "for the version.\n\n"
        << allExitCodesHelp();
}

} // namespace

qint64 scoutrel::cli::millisecondsSinceStart()
{
    // elapsed has no defined result on a timer that was not started, hence the test.
    return g_started.isValid() ? g_started.elapsed() : 0;
}

void scoutrel::cli::startProgramClock()
{
    // Calling this again restarts the count from 0.
    g_started.start();
}

int scoutrel::cli::runCommandLine(const QStringList &arguments)
{
    // The first element is the program itself, so fewer than two means no command was given.
    if (arguments.size() < 2) {
        printUsage(stderr);
        return kExitUsage;
    }
    const QString name = arguments.at(1);
    if (name == QLatin1String("--help") || name == QLatin1String("-h") ||
        name == QLatin1String("help")) {
        printUsage(stdout);
        return kExitOk;
    }
    if (name == QLatin1String("--version")) {
        QTextStream(stdout) << "scoutrel-cli " << QCoreApplication::applicationVersion() << '\n';
        return kExitOk;
    }
    for (const Subcommand &command : kSubcommands) {
        if (name == QLatin1String(command.name)) {
            // The program and command names are folded into one element, because an argument
            // parser takes the first as the program name: "scoutrel-cli disks --json" becomes
            // "scoutrel-cli disks" and "--json".
            QStringList rest = arguments.mid(2);
            rest.prepend(QStringLiteral("scoutrel-cli ") + name);
            return command.run(rest);
        }
    }
    QTextStream(stderr) << "scoutrel-cli: unknown command '" << name << "'\n\n";
    printUsage(stderr);
    return kExitUsage;
}
