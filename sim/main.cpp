// scoutrel-sim: simulated recorders on the local network, for tests and demos. It answers
// broadcasts on the recorders' port and listens at the recorders' own addresses, so it starts
// only inside a closed network namespace (tests/netns/netns-run.sh makes one) or, with a
// loopback --listen-address, on loopback alone (SimNetworkScope.h).
#include "SimConfigFile.h"
#include "SimNetworkScope.h"
#include "SimOptions.h"
#include "SimServer.h"
#include "SimSignals.h"
#include "SimState.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <cstdio>

using namespace scoutrel::sim;

// Gathers the recorders first, then checks the network, and only then starts the server. Exit
// status 2 stands for bad options or input files, 1 for a network check or server start that
// failed, 0 for help.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString message;
    bool helpAsked = false;
    const auto options = parseOptions(app.arguments(), &message, &helpAsked);
    if (!options) {
        if (helpAsked)
            std::fprintf(stdout, "%s\n", qPrintable(message));
        else
            std::fprintf(stderr, "scoutrel-sim: %s\n", qPrintable(message));
        return helpAsked ? 0 : 2;
    }

    QList<Recorder> recorders;
    std::optional<PortalSettings> portal;
    if (!options->configFile.isEmpty()) {
        QFile file(options->configFile);
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "scoutrel-sim: cannot read %s: %s\n",
                         qPrintable(options->configFile), qPrintable(file.errorString()));
            return 2;
        }
        QString why;
        const auto fromFile =
            parseSimConfig(file.readAll(), QFileInfo(options->configFile).absolutePath(), &why);
        if (!fromFile) {
            std::fprintf(stderr, "scoutrel-sim: %s: %s\n", qPrintable(options->configFile),
                         qPrintable(why));
            return 2;
        }
        recorders = fromFile->recorders;
        portal = fromFile->portal;
    }
    // The MAC is the key by which applyState finds a recorder, so a generated recorder that
    // repeats a configured MAC ends the start. The set holds the configured MACs only; generated
    // ones are not compared with each other here.
    QSet<QByteArray> macs;
    for (const Recorder &r : std::as_const(recorders))
        macs.insert(r.mac);
    const std::optional<QString> portalAddress =
        portal ? std::optional<QString>(portal->address) : std::nullopt;
    for (const Recorder &r : generateRecorders(options->generate, portalAddress)) {
        if (macs.contains(r.mac)) {
            std::fprintf(stderr, "scoutrel-sim: a generated MAC is already in %s\n",
                         qPrintable(options->configFile));
            return 2;
        }
        recorders << r;
    }

    // Runs after generation so that generated recorders get their saved settings as well. A state
    // file that does not exist yet is no error: the recorders keep the values they have.
    if (!options->stateFile.isEmpty() && QFile::exists(options->stateFile)) {
        QFile stateFile(options->stateFile);
        QString why;
        if (!stateFile.open(QIODevice::ReadOnly) ||
            !applyState(recorders, stateFile.readAll(), &why)) {
            // When open() fails, applyState is not called and why stays empty, so the file's own
            // error is printed instead.
            std::fprintf(stderr, "scoutrel-sim: %s: %s\n", qPrintable(options->stateFile),
                         qPrintable(why.isEmpty() ? stateFile.errorString() : why));
            return 2;
        }
    }

    QString why;
    const std::optional<QList<NetworkLink>> links = readNetworkLinks(&why);
    // An unreadable link list counts as a refusal, before the server object even exists.
    if (!links) {
        std::fprintf(stderr,
                     "scoutrel-sim: refusing to answer: cannot tell whether this network "
                     "namespace is closed (%s)\n",
                     qPrintable(why));
        return 1;
    }
    // The callback reads the links of another namespace by its id. Its error text is dropped; the
    // caller sees a failure only as an empty optional.
    const QStringList leaving = linksLeavingNamespace(*links, [](int namespaceId) {
        QString unread;
        return readNetworkLinks(&unread, namespaceId);
    });
    if (const std::optional<QString> refusal = refusalHere(*options, leaving)) {
        std::fprintf(stderr, "scoutrel-sim: %s\n", qPrintable(*refusal));
        return 1;
    }
    // The parsed options are const, so the flag is set on a copy. It becomes true when at least
    // one link leaves the namespace and refusalHere still raised no objection.
    Options chosen = *options;
    chosen.loopbackOnly = !leaving.isEmpty();

    // Created before the server starts, so a SIGTERM during start() leaves its byte in the socket
    // pair and quits the loop once exec() runs.
    QuitOnSignals quitOnSignals;
    SimServer server(chosen, recorders, portal);
    if (!server.start(&why)) {
        std::fprintf(stderr, "scoutrel-sim: %s\n", qPrintable(why));
        return 1;
    }
    // Seconds may be fractional: 2.5 becomes 2500 ms, counted from here rather than from program
    // start.
    QTimer::singleShot(qint64(options->runSeconds * 1000.0), &app, &QCoreApplication::quit);
    // Printed only after start() has succeeded, with the port read back from the socket. The flush
    // matters when stdout is a pipe: the line would otherwise sit in the buffer while exec() runs,
    // and a waiting reader would not see it.
    std::fprintf(stdout, "scoutrel-sim: ready %u %d\n", unsigned(server.boundPort()),
                 server.recorderCount());
    std::fflush(stdout);
    return app.exec();
}
