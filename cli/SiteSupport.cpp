/*
 * Gives commands that work on many recorders their search, the matching of MACs to the records
 * found, and the claims that keep two changes of one recorder apart. findRecorders() builds on
 * lookUpRecorders() and turns its problem into an exit code; recordersNamed() then gives the
 * places of the wanted recorders in the list. The claims belong to the SiteClaims object, so it
 * has to live until the change is done.
 */
#include "SiteSupport.h"

#include "config/TevoroConfig.h"
#include "support/UtilMethod.h"

#include <cstring>
#include <sys/resource.h>

namespace scoutrel::cli {

SiteLookup lookUpRecorders(const CommandFrame &frame, const QList<Mac> &macs, bool wholePasses)
{
    SiteLookup lookup;
    lookup.search = searchAll(frame.command(), frame.timing(), frame.scope(), macs, wholePasses);
    // A failed search is reported ahead of a reached bound, so there is one problem text at most;
    // the search result is returned either way.
    if (lookup.search.failed)
        lookup.problem = QStringLiteral("the search failed: ") + lookup.search.error.description;
    else if (lookup.search.boundReached)
        lookup.problem = QStringLiteral("the search stopped at its bound, so what it found may "
                                        "be a flood of forged replies");
    return lookup;
}

SiteFound findRecorders(const CommandFrame &frame, const QList<Mac> &macs, bool wholePasses)
{
    SiteLookup lookup = lookUpRecorders(frame, macs, wholePasses);
    SiteFound found{std::move(lookup.search), std::nullopt};
    if (lookup.problem)
        found.exitCode = frame.fail(kExitFailed, *lookup.problem + QStringLiteral("; nothing was "
                                                                                  "sent"));
    return found;
}

QList<qsizetype> recordersNamed(const CommandFrame &frame, const QList<TKelvaroReply> &records,
                                const QList<Mac> &macs, int *missing)
{
    QList<qsizetype> indexes;
    for (const Mac &mac : macs) {
        // Stays -1 until a record matches, which also stops the inner loop at the first match.
        qsizetype at = -1;
        for (qsizetype i = 0; i < records.size() && at < 0; ++i) {
            if (std::memcmp(records[i].mac, mac.data(), 6) == 0)
                at = i;
        }
        if (at < 0) {
            frame.fail(kExitNotFound, QStringLiteral("no recorder with MAC %1 was found")
                                          .arg(UtilMethod::macToString(mac.data())));
            ++*missing;
        } else if (!indexes.contains(at)) {
            // A MAC named twice gives one index: for records A, B and MACs B, A, B the result is
            // 1, 0.
            indexes << at;
        }
    }
    return indexes;
}

std::optional<int> SiteClaims::take(const CommandFrame &frame, const QList<Mac> &macs)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    std::optional<int> code;
    for (const Mac &mac : macs) {
        RecorderChangeLock lock = RecorderChangeLock::tryTake(mac);
        const QString macText = UtilMethod::macToString(mac.data());
        switch (lock.state()) {
        case RecorderChangeLock::State::Held:
            // Moved into the member so that the claim lasts beyond this pass of the loop.
            m_locks.push_back(std::move(lock));
            continue;
        case RecorderChangeLock::State::Busy:
            frame.fail(kExitBusy,
                       QStringLiteral("another change of %1 is running%2")
                           .arg(macText, lock.holder()
                                             ? QStringLiteral(" (process %1)").arg(*lock.holder())
                                             : QString()));
            // The loop goes on after a busy recorder, so each one in use is named in a single run.
            code = code.value_or(kExitBusy);
            continue;
        case RecorderChangeLock::State::Failed:
            return frame.fail(kExitFailed, QStringLiteral("cannot claim %1 for a change (%2); "
                                                          "nothing was sent")
                                               .arg(macText, lock.reason()));
        }
    }
    if (code) {
        // One busy recorder gives up the claims already taken: with A held and B busy, A is free
        // again on return.
        m_locks.clear();
        frame.fail(*code, QStringLiteral("nothing was sent"));
    }
    return code;
}

} // namespace scoutrel::cli
