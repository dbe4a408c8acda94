/*
 * Sorts the end of an exchange into a verdict, looking at the socket error before the result code.
 */
#include "flow/CheckVerdict.h"

#include "config/TevoroConfig.h"
#include "discovery/Protocol.h"

namespace scoutrel {

CheckVerdict checkVerdict(int retCode, const SocketError &error)
{
    if (isConflictingReplies(error))
        return CheckVerdict::Conflicting;
    // A receive timeout is the expected end of an exchange, so even an accepting code with another
    // error counts as NetworkError.
    if (!error.isReceiveTimeout())
        return CheckVerdict::NetworkError;
    if (retCode == kResultAccepted)
        return CheckVerdict::Accepted;
    if (retCode == kResultRefused)
        return CheckVerdict::Refused;
    return CheckVerdict::NoVerdict;
}

std::optional<int> unexpectedResult(int retCode)
{
    if (retCode == kResultAccepted || retCode == kResultRefused || retCode == kResultNoReply)
        return std::nullopt;
    return retCode;
}

} // namespace scoutrel
