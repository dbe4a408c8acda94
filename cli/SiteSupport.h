#pragma once

#include "CommandFrame.h"
#include "RecorderSearch.h"
#include "discovery/TKelvaroReply.h"
#include "support/RecorderChangeLock.h"

#include <QHostAddress>
#include <QList>

#include <optional>
#include <vector>

// What the commands over a whole site (apply-plan, default-check, set-account) share: the
// lookup of the recorders they name, the claims on many recorders, and this computer's
// addresses.
namespace scoutrel::cli {

// The recorders one search found, looking for `macs` (none: any), or why what it found is
// not to be worked through: the search failed, or it stopped at its bound (what it found may
// be a flood's forged replies). The one place these commands look recorders up by MAC.
struct SiteLookup {
    SearchResult search;
    std::optional<QString> problem;
};
// The search ends as soon as every one of `macs` has answered, unless `wholePasses` asks for
// the quiet after them, to know the other recorders of the site too.
SiteLookup lookUpRecorders(const CommandFrame &frame, const QList<Mac> &macs,
                           bool wholePasses = false);
// The same, ending the command (exit code 2, nothing sent) when there is a problem.
struct SiteFound {
    SearchResult search;
    std::optional<int> exitCode;
};
SiteFound findRecorders(const CommandFrame &frame, const QList<Mac> &macs,
                        bool wholePasses = false);

// The indexes into `records` of the recorders with `macs`, in that order; each MAC that is
// not there is named on standard error and counted in `missing`.
QList<qsizetype> recordersNamed(const CommandFrame &frame, const QList<TKelvaroReply> &records,
                                const QList<Mac> &macs, int *missing);

// The claims on changing many recorders, held as long as the object lives.
class SiteClaims {
public:
    // Claims every one of `macs`, or none: when another process changes one of them, each
    // such is named and the code is 6 (busy); when a claim cannot be taken, 2. The soft limit
    // of open files is raised to the hard one first, as each claim holds a file open.
    [[nodiscard]] std::optional<int> take(const CommandFrame &frame, const QList<Mac> &macs);

private:
    std::vector<RecorderChangeLock> m_locks;
};

} // namespace scoutrel::cli
