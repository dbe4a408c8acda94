#pragma once

#include <QList>
#include <QString>

// The exit codes of scoutrel-cli, each with the one text that the top-level help, every
// command's help and the manual page give for it.
namespace scoutrel::cli {

enum ExitCode : int {
    kExitOk = 0,
    kExitNotFound = 1,    // no recorder with that MAC (or none at all), no such pin or note
    kExitFailed = 2,      // network, TLS or certificate failure; no usable answer
    kExitRefused = 3,     // credentials, settings or the portal said no
    kExitNotOffered = 4,  // the recorder answered 404
    kExitNothingDone = 5, // nothing to act on, a plan refused, or the user declined
    kExitBusy = 6,        // another change of the same recorder is running
    kExitUsage = 64,      // the command line was wrong
};

// The text of `code`: "done", "not found: ...".
QString exitCodeText(ExitCode code);

// "Exit codes:" and one line per code given, in the order given: "  0   done".
QString exitCodesHelp(const QList<ExitCode> &codes);

// Every code, for the top-level help, and the codes of `check`.
QString allExitCodesHelp();

// `check` alone follows the monitoring plugins' convention instead: "Exit codes (as
// monitoring plugins give them...):" and its four codes.
QString monitoringExitCodesHelp();

} // namespace scoutrel::cli
