/*
 * Judges an apply by the search that follows it: the recorder is found again by its MAC, then its
 * record is compared with the settings sent.
 */
#include "flow/ApplyOutcome.h"

#include "flow/NewSettings.h"

#include <algorithm>

namespace scoutrel {

ApplyOutcome applyOutcome(const TKelvaroReply &changed, const std::optional<TKelvaroReply> &sent,
                          bool unanswered, const QList<TKelvaroReply> &searched)
{
    ApplyOutcome outcome;
    outcome.unanswered = unanswered;
    const auto sameMac = [&changed](const TKelvaroReply &record) {
        return std::equal(std::begin(record.mac), std::end(record.mac), std::begin(changed.mac));
    };
    const auto found = std::find_if(searched.begin(), searched.end(), sameMac);
    // Returns the defaults, NotFound and index -1, with only the unanswered flag carried over.
    if (found == searched.end())
        return outcome;
    outcome.index = found - searched.begin();
    outcome.kind = !sent || settingsTook(*sent, *found) ? ApplyOutcome::Kind::Took
                                                        : ApplyOutcome::Kind::DidNotTake;
    return outcome;
}

} // namespace scoutrel
