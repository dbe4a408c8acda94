#pragma once

#include "platform/SocketError.h"

#include <optional>

// What the end of one credential check says, and how often a check without a verdict is
// repeated: the one rule that the apply and the check on its own both follow.
namespace scoutrel {

// A check that gets neither an acceptance nor a refusal is repeated this many times, so it is
// sent at most six times in all.
inline constexpr int kCheckRepeats = 5;

enum class CheckVerdict {
    Accepted,
    Refused,
    Conflicting,  // two answers in the recorder's name disagreed: repeating would not help
    NetworkError, // the socket failed
    NoVerdict,    // no answer, or one with another result code: repeat while repeats are left
};

// The verdict of an exchange that ended with `retCode` and `error`.
CheckVerdict checkVerdict(int retCode, const SocketError &error);

// A result code that is neither an acceptance, a refusal nor the client's "no reply", or none.
std::optional<int> unexpectedResult(int retCode);

} // namespace scoutrel
