#pragma once

#include "CommandFrame.h"
#include "flow/HttpCommandRun.h"
#include "http/HttpConfig.h"
#include "platform/Timing.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// What the commands of the recorders' HTTP interface and the cloud portal share: their
// options, the secrets they read, running one engine command to its end, and how a reply
// that "finished" with a refusal is told apart from success.
namespace scoutrel::cli {

// The help text that ends every HTTP command's help, with the exit codes it gives.
QString httpCommandHelp(bool readsSecondSecret, const QList<ExitCode> &exitCodes);

// One engine command run to its end on a nested event loop (the shared HttpCommandRun).
class HttpSession {
public:
    HttpSession(QString command, const Timing &timing);

    HttpConfig &client() { return m_run.client(); }
    // Starts the command with `start` and waits for its end (HttpCommandRun says how a reply
    // outside 2xx ends it).
    HttpOutcome run(const std::function<void(HttpConfig &)> &start);
    // Called for every format progress event; answer false to end the command there.
    std::function<bool(int hdd, const QString &value)> onProgress;

private:
    QString m_command;
    HttpCommandRun m_run;
};

// The exit code and message for a reply status that is not success, or 0 for 2xx. `what` names
// the peer ("the recorder", "the portal").
int reportStatus(const QString &command, qint64 status,
                 const QString &what = QStringLiteral("the recorder"));
// The exit code and message for a failed request of the command `cmd`.
int reportHttpError(const QString &command, const HttpError &error, int cmd);
// 0 for an outcome that ran to its end; otherwise its message and exit code.
int reportOutcome(const QString &command, const HttpOutcome &outcome,
                  const QString &peer = QStringLiteral("the recorder"));

// A recorder's name for messages: "Lobby (00:11:22:33:44:55)".
QString recorderLabel(const TKelvaroReply &record);

// What a command that talks to one recorder takes and gives.
struct RecorderCommandKind {
    bool json = false;         // takes --json
    bool fingerprint = false;  // speaks HTTPS: takes --fingerprint
    bool secondSecret = false; // reads a second secret after the recorder's password
    bool changes = false;      // changes the recorder: holds its change claim throughout
    QList<ExitCode> exitCodes; // the codes it can end with, for --help
};

// The frame of a command that talks to one recorder named by its MAC over HTTP: the command
// frame with the credentials, the search and the time scale, --verbose tracing the requests,
// --json and --fingerprint where the command takes them, the claim on the recorder when the
// command changes it, and the engine session.
class RecorderCommand : public CommandFrame {
public:
    // `name` as typed ("disks"); `description` ends up in --help above the shared text.
    RecorderCommand(const QString &name, const QString &description,
                    const RecorderCommandKind &kind);

    // The steps in order: the command line, then `validate` (the command's own options), the
    // claim on the recorder, the search, then the recorder's password and `moreSecrets`
    // (secrets of the command's own), so that a recorder that is not there is said before a
    // password is asked. Without a terminal nothing is asked: the secrets, read from standard
    // input, come before the claim.
    [[nodiscard]] std::optional<int> start(const QStringList &arguments, const Step &validate = {},
                                           const Step &moreSecrets = {});
    HttpSession &session();
    // The cloud account's password, the command's second secret; none (with a message) when
    // it cannot be read.
    std::optional<QString> readAccountPassword(const QString &mail);
    // Sets the fingerprint of --fingerprint on the session's client; false (with a message)
    // when it is not one.
    [[nodiscard]] bool applyFingerprint();

private:
    RecorderCommandKind m_kind;
    QCommandLineOption m_fingerprint;
    std::unique_ptr<HttpSession> m_session;
};

} // namespace scoutrel::cli
