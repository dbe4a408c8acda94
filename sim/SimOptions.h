#pragma once

#include "SimFaults.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The simulator's command line.
namespace scoutrel::sim {

struct Options {
    QString configFile;
    quint16 port = kDefaultPort;
    int replyDelayMs = 0;
    double dropFraction = 0.0; // 0 to 1, per request and recorder
    bool duplicateReplies = false;
    int skipSearches = 0;       // per request form
    std::optional<Fault> fault; // for configuration requests
    int applyDelayMs = 2000;
    double runSeconds = 600;
    QString logFile;
    // The recorders' accounts and LAN settings as they change, read at start when the file
    // exists (SimState.h); empty: none kept.
    QString stateFile;
    int generate = 0;
    quint64 seed = 1;
    bool http = true;       // the recorders' HTTP(S) interface and the portal; --no-http: UDP alone
    bool strictV15 = false; // version 1.5 recorders ignore version 1 configuration requests
    QByteArray listenAddress; // four bytes: the UDP socket's address; empty: every address
    // Set at start, not by the command line, where the namespace lets packets out: the
    // simulator then answers on loopback addresses alone (SimNetworkScope.h).
    bool loopbackOnly = false;
};

// None with a message (usage included) on a bad command line; `helpAsked` for --help and
// --version, whose answer is the message.
std::optional<Options> parseOptions(const QStringList &arguments, QString *message,
                                    bool *helpAsked);

} // namespace scoutrel::sim
