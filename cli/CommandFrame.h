#pragma once

#include "ExitCodes.h"
#include "SearchOptions.h"
#include "discovery/ReplyOrigin.h"
#include "discovery/SearchScope.h"
#include "discovery/TKelvaroReply.h"
#include "platform/Timing.h"
#include "support/RecorderChangeLock.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFlags>
#include <QList>
#include <QString>

#include <array>
#include <functional>
#include <optional>

// The frame every scoutrel-cli command runs in, so that a command is its own work alone: its
// options and --help, --json and --verbose, the MAC addresses it names, the search's scope
// and the test-only time scale, the user name, the recorder found by a search, the secrets
// read from standard input or a terminal, the claim on a recorder to change, and the one
// error path ("scoutrel-cli COMMAND: MESSAGE" on standard error, and the exit code).
namespace scoutrel::cli {

using Mac = std::array<quint8, 6>;

class CommandFrame {
public:
    enum Feature : unsigned {
        OneMac = 1 << 0,       // exactly one MAC
        OptionalMac = 1 << 1,  // at most one MAC
        ManyMacs = 1 << 2,     // any number of MACs
        Json = 1 << 3,         // --json
        Verbose = 1 << 4,      // --verbose
        Credentials = 1 << 5,  // --user and --password-stdin
        Searches = 1 << 6,     // --interface and --local-address
        TimeScale = 1 << 7,    // --time-scale-ms-per-second
        OneArgument = 1 << 8,  // exactly one other argument (argumentName), such as a file
        OwnArguments = 1 << 9, // positional arguments the command reads itself
    };
    Q_DECLARE_FLAGS(Features, Feature)

    // `name` as typed ("verify"); `description` opens --help, then the command's exit codes
    // (none: the description gives codes of their own), then `trailer` (what a family of
    // commands says alike).
    CommandFrame(QString name, QString description, Features features, QList<ExitCode> exitCodes,
                 QString trailer = QString());
    virtual ~CommandFrame();
    CommandFrame(const CommandFrame &) = delete;
    CommandFrame &operator=(const CommandFrame &) = delete;

    // For the command's own options and their descriptions, added before parse().
    QCommandLineParser parser;
    // The texts for the command's --json and --verbose, when they say more than the default.
    QString jsonHelp;
    QString verboseHelp;
    // What the positional MAC arguments mean, for --help.
    QString macHelp;
    // OneArgument: its name in the usage line ("PLAN") and what it is, for --help.
    QString argumentName;
    QString argumentHelp;
    // What --json prints when the command ends without its result (a failure, nothing found),
    // so that a script's JSON reader never meets an empty output: an empty array, or null
    // for a command whose result is one object.
    QByteArray jsonWhenNothing = QByteArrayLiteral("[]\n");

    // Reads the command line: --help (exit 0), usage errors (exit 64), the MACs, the time
    // scale, the scope and the user name. None: go on.
    [[nodiscard]] std::optional<int> parse(const QStringList &arguments);

    const QString &name() const { return m_name; }
    const QString &command() const { return m_command; } // "scoutrel-cli verify"
    bool json() const;
    bool verbose() const;
    const Timing &timing() const { return m_timing; }
    const SearchScope &scope() const { return m_scope; }
    const Mac &mac() const { return m_macs.front(); }
    const QString &macText() const { return m_macTexts.front(); }
    bool hasMac() const { return !m_macs.isEmpty(); }
    const QList<Mac> &macs() const { return m_macs; }
    const QStringList &macTexts() const { return m_macTexts; }
    const QString &user() const { return m_user; }
    // OneArgument: the argument as given.
    const QString &argument() const { return m_argument; }
    bool passwordFromStdin() const;

    // The one error path: "COMMAND: MESSAGE" on standard error; answers `code`. The message
    // is made printable (parts of it may come from a peer).
    int fail(int code, const QString &message) const;
    int usage(const QString &message) const { return fail(kExitUsage, message); }
    // "COMMAND: warning: MESSAGE" on standard error.
    void warn(const QString &message) const;
    // The command's JSON result on standard output; without it the frame prints
    // jsonWhenNothing as the command ends.
    void printJson(const QByteArray &json);

    // The recorder named by the MAC, found by a search (its warnings printed), or the exit
    // code with its message. With `everyRecorder`, the search waits out its passes and
    // listed() holds every recorder it heard.
    [[nodiscard]] std::optional<int> findRecorder(bool everyRecorder = false);
    const QList<TKelvaroReply> &listed() const { return m_listed; }
    // The same, with the recorder's password (a line of standard input with --password-stdin,
    // else a prompt with `prompt` at a terminal, else the settings' default password) and the
    // command's own secrets (`moreSecrets`), and for a command that `changes` the recorder
    // the claim on it. Without a terminal the secrets are read first, so a missing line is a
    // usage error before anything is sent; at a terminal the questions come once the recorder
    // was found, so a recorder that is not there is said before a password is asked.
    using Step = std::function<std::optional<int>()>;
    [[nodiscard]] std::optional<int> findRecorderWithSecrets(const QString &prompt, bool changes,
                                                             const Step &moreSecrets = {});
    const TKelvaroReply &record() const { return m_record; }
    const std::optional<ReplyOrigin> &origin() const { return m_origin; }
    const QString &password() const { return m_password; }
    // Whether the password was given (by standard input or the terminal), not the default.
    bool passwordGiven() const { return m_passwordGiven; }

    // A secret with no default: the next line of standard input with --password-stdin (or
    // with the command's own `option`, when `fromStdin` says it was given), or a prompt at a
    // terminal; none, with the message printed, when neither can give it. `what` names it in
    // messages ("the cloud account's password").
    std::optional<QString> secret(const QString &prompt, const QString &what) const;
    std::optional<QString> secret(const QString &prompt, const QString &what, bool fromStdin,
                                  const QString &option) const;

    // Claims the recorder named by the MAC for a change, for as long as the frame lives; the
    // exit code when another process changes it, or the claim cannot be taken.
    [[nodiscard]] std::optional<int> claim();

private:
    [[nodiscard]] std::optional<int> readRecorderPassword(const QString &prompt);

    QString m_name;
    QString m_command;
    Features m_features;
    QCommandLineOption m_help;
    QCommandLineOption m_json;
    QCommandLineOption m_verbose;
    QCommandLineOption m_userOption;
    QCommandLineOption m_passwordStdin;
    QCommandLineOption m_timeScale;
    SearchScopeOptions m_scopeOptions;
    QString m_description;
    QList<ExitCode> m_exitCodes;
    QString m_trailer;

    Timing m_timing;
    SearchScope m_scope;
    QList<Mac> m_macs;
    QStringList m_macTexts;
    QString m_argument;
    QString m_user;
    TKelvaroReply m_record{};
    std::optional<ReplyOrigin> m_origin;
    QList<TKelvaroReply> m_listed;
    QString m_password;
    bool m_passwordGiven = false;
    std::optional<RecorderChangeLock> m_lock;
    bool m_helpShown = false;
    bool m_jsonPrinted = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(CommandFrame::Features)

} // namespace scoutrel::cli
