#pragma once

#include "ExitCodes.h"
#include "SearchOptions.h"

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "flow/ConfigClient.h"
#include "platform/SocketError.h"
#include "platform/Timing.h"
#include "support/RecorderChangeLock.h"

#include <QByteArrayView>
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <array>
#include <optional>

// What `verify` and `set-lan` share: the credential options, the test-only time scale, the
// password from standard input or a terminal prompt, and the search for one recorder by MAC.
namespace scoutrel::cli {

struct CredentialOptions {
    QCommandLineOption user{QStringLiteral("user"),
                            QStringLiteral("User name for the recorder (default: admin)."),
                            QStringLiteral("U")};
    QCommandLineOption passwordStdin{
        QStringLiteral("password-stdin"),
        QStringLiteral("Read the password from the first line of standard input.")};
    QCommandLineOption timeScale{
        QStringLiteral("time-scale-ms-per-second"),
        QStringLiteral("Testing only: run every protocol second (6 s receive and send windows, "
                       "the 40 s countdown, a search pass's 30 s bound) in MS milliseconds; "
                       "default 1000."),
        QStringLiteral("MS"), QStringLiteral("1000")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")},
                            QStringLiteral("Show this help and exit.")};
    SearchScopeOptions search;

    void addTo(QCommandLineParser &parser) const
    {
        parser.addOptions({user, passwordStdin});
        search.addTo(parser);
        parser.addOptions({timeScale, help});
    }
};

// The help text every configuration command ends with.
QString credentialsHelp();

// The protocol's time limits at `msPerSecond` milliseconds per second; none unless 1 to 1000.
std::optional<Timing> scaledTiming(const QString &msPerSecond);

// "00:11:22:33:44:55" (or with '-'), either case; none for anything else.
std::optional<std::array<quint8, 6>> parseMac(const QString &text);

// The command line of a command that names one recorder by its MAC address: usage errors
// and --help are handled here. `exitCode` is set when the command should end at once.
struct MacCommandLine {
    std::optional<std::array<quint8, 6>> mac;
    QString macText;
    std::optional<int> exitCode;
};
MacCommandLine parseMacCommandLine(QCommandLineParser &parser, const QStringList &arguments,
                                   const QString &command, const QString &name,
                                   const QCommandLineOption &help);

// One line of standard input without its line end; none at end of input, and none with
// `notUtf8` set when the line is not valid UTF-8 (a password is refused, never altered).
std::optional<QString> readPasswordLine(bool *notUtf8 = nullptr);
// The text of one line read up to (not including) its line feed: a carriage return before
// the line feed goes too, the rest is UTF-8 taken as it stands; none, with `notUtf8` set,
// when it is not valid UTF-8.
std::optional<QString> passwordFromLine(QByteArrayView line, bool *notUtf8 = nullptr);
bool stdinIsTerminal();
// Asks on the terminal with echo off; none when the terminal gives nothing (end of input) or,
// with `notUtf8` set, what it gives is not valid UTF-8.
std::optional<QString> promptPassword(const QString &prompt, bool *notUtf8 = nullptr);
// What to say of a password line that could not be used.
QString unusableLine(bool notUtf8, const QString &otherwise);

// Why these credentials cannot go to `record` whole, or none. The version 1 requests carry
// the user name and the password in fields of 48 UTF-8 bytes, the version 1.5 ones the user
// name; a longer text would be cut, and the recorder would check another password.
std::optional<QString> credentialProblem(const TKelvaroReply &record, const QString &user,
                                         const QString &password);

// Four decimal octets 0-255 ("10.77.0.1"), each of one to three digits, and nothing else;
// none for anything else.
std::optional<std::array<QString, 4>> strictDottedQuad(const QString &text);

// Every recorder one search with retries within `scope` finds, or why the search failed.
// With `sought` MACs the search goes on, up to its six passes, until each of them has
// answered (on a lossy network a pass may well hear others and miss the one named), and
// `records` holds every recorder its passes heard, whether or not the sought ones were among
// them. An interface that failed while others were searched is warned of on standard error,
// and so is what the search itself warns of (replies lost, a bound reached), as `search` does.
struct SearchResult {
    bool failed = false;
    // The pass ended at its bound of recorders or of time: what it found may be a flood's
    // forged replies, so no sweep should work through it.
    bool boundReached = false;
    SocketError error;
    QList<TKelvaroReply> records;
    QList<std::optional<ReplyOrigin>> origins;  // where each of `records` answered
};
SearchResult searchAll(const QString &command, const Timing &timing, const SearchScope &scope,
                       const QList<std::array<quint8, 6>> &sought = {});

// The search with retries, kept up until `mac` answers, then the recorder with `mac` among
// what it found.
struct FoundRecorder {
    enum class Status { Found, NotFound, Failed } status = Status::NotFound;
    TKelvaroReply record{};
    std::optional<ReplyOrigin> origin;  // the interface and addresses it answered on
    SocketError error;
    int recordersSeen = 0;
};
FoundRecorder searchForRecorder(const QString &command, const std::array<quint8, 6> &mac,
                                const Timing &timing, const SearchScope &scope);

// Takes the claim on changing the recorder with `mac` for as long as `lock` lives; when
// another process holds it, or it cannot be taken, the message and the exit code (nothing
// has been sent then).
std::optional<int> claimRecorder(const QString &command, const std::array<quint8, 6> &mac,
                                 std::optional<RecorderChangeLock> *lock);

// Prints why no recorder is there to talk to and gives the exit code.
int reportNotFound(const QString &command, const QString &macText, const FoundRecorder &found);

// The text table in English, loaded on first use; every visible text goes through it.
void useTextTable();
QString localized(const QString &key);

}  // namespace scoutrel::cli
