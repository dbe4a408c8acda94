// scoutrel-cli: the application's engines from a terminal, for scripts and tests.
#include "Subcommand.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iterator>

using namespace scoutrel::cli;

namespace {

constexpr Subcommand kSubcommands[] = {
    {"search", "find the recorders on the local network", runSearch},
    {"verify", "check a recorder's credentials", runVerify},
    {"set-lan", "change a recorder's LAN settings (DHCP or a fixed address)", runSetLan},
};

void printUsage(FILE *to)
{
    QTextStream out(to);
    out << "Usage: scoutrel-cli COMMAND [OPTIONS]\n\n"
           "Finds and configures network video recorders from a terminal.\n\nCommands:\n";
    for (const Subcommand &command : kSubcommands)
        out << "  " << QString::fromLatin1(command.name).leftJustified(12) << command.summary << '\n';
    out << "\nRun 'scoutrel-cli COMMAND --help' for the options of a command.\n"
           "Exit codes: 0 done, 1 nothing found or refused, 2 network failure, 3 credentials refused,\n"
           "64 usage error.\n";
}

}  // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("scoutrel-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PROJECT_VERSION));
    const QStringList arguments = QCoreApplication::arguments();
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
            QStringList rest = arguments.mid(2);
            rest.prepend(QStringLiteral("scoutrel-cli ") + name);
            return command.run(rest);
        }
    }
    QTextStream(stderr) << "scoutrel-cli: unknown command '" << name << "'\n\n";
    printUsage(stderr);
    return kExitUsage;
}
