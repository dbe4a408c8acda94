#pragma once

#include "discovery/TKelvaroReply.h"

#include <QList>

#include <optional>

// What the search that ends an apply says of it, for the window's note and scoutrel-cli's
// exit code alike: both show the same verdict in their own words.
namespace scoutrel {

struct ApplyOutcome {
    enum class Kind {
        Took,       // the recorder answers with the settings sent
        DidNotTake, // it answers, but with other settings
        NotFound,   // the search did not find it
    };
    Kind kind = Kind::NotFound;
    // The settings request got no whole answer: what the search found is the only word on
    // whether the recorder took the settings.
    bool unanswered = false;
    // Where the recorder is in the list searched; -1 when it is not there.
    qsizetype index = -1;

    bool took() const { return kind == Kind::Took; }
};

// `changed` is the recorder the apply worked on (found again by its MAC, whatever its address
// now), `sent` the settings it sent (none: nothing to compare, so a recorder found counts as
// having taken them), `unanswered` whether the settings request went unanswered, and
// `searched` what the search after the apply found.
ApplyOutcome applyOutcome(const TKelvaroReply &changed, const std::optional<TKelvaroReply> &sent,
                          bool unanswered, const QList<TKelvaroReply> &searched);

} // namespace scoutrel
