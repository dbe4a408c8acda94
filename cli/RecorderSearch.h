#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/SearchScope.h"
#include "discovery/TKelvaroReply.h"
#include "platform/SocketError.h"
#include "platform/Timing.h"
#include "support/RecorderChangeLock.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

// How scoutrel-cli finds the recorders it names: one search with retries, its warnings said
// as `search` says them, and the claim on a recorder that is about to be changed.
namespace scoutrel::cli {

// Every recorder one search with retries within `scope` finds, or why the search failed.
// With `sought` MACs the search goes on, up to its six passes, until each of them has
// answered (on a lossy network a pass may well hear others and miss the one named), and
// `records` holds every recorder its passes heard, whether or not the sought ones were among
// them. A pass ends as soon as every sought recorder has answered, unless `wholePasses` asks
// for the quiet after them (to know every recorder of the site, not just those named). An
// interface that failed while others were searched is warned of on standard error, and so is
// what the search itself warns of (replies lost, a bound reached), as `search` does.
struct SearchResult {
    bool failed = false;
    // The pass ended at its bound of recorders or of time: what it found may be a flood's
    // forged replies, so no sweep should work through it.
    bool boundReached = false;
    SocketError error;
    QList<TKelvaroReply> records;
    QList<std::optional<ReplyOrigin>> origins; // where each of `records` answered
};
SearchResult searchAll(const QString &command, const Timing &timing, const SearchScope &scope,
                       const QList<std::array<quint8, 6>> &sought = {}, bool wholePasses = false);

// The search with retries, kept up until `mac` answers (and ended as soon as it has), then the
// recorder with `mac` among what it found. With `everyRecorder`, its passes wait the quiet
// after the last reply, and it gets every recorder they heard (the one with `mac` too).
struct FoundRecorder {
    enum class Status { Found, NotFound, Failed } status = Status::NotFound;
    TKelvaroReply record{};
    std::optional<ReplyOrigin> origin; // the interface and addresses it answered on
    SocketError error;
    int recordersSeen = 0;
};
FoundRecorder searchForRecorder(const QString &command, const std::array<quint8, 6> &mac,
                                const Timing &timing, const SearchScope &scope,
                                QList<TKelvaroReply> *everyRecorder = nullptr);

// Takes the claim on changing the recorder with `mac` for as long as `lock` lives; when
// another process holds it, or it cannot be taken, the message and the exit code (nothing
// has been sent then).
std::optional<int> claimRecorder(const QString &command, const std::array<quint8, 6> &mac,
                                 std::optional<RecorderChangeLock> *lock);

// Prints why no recorder is there to talk to and gives the exit code.
int reportNotFound(const QString &command, const QString &macText, const FoundRecorder &found);

} // namespace scoutrel::cli
