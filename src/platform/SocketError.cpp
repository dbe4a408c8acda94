/*
 * Builds socket outcomes that all carry the one UDP error domain.
 */
#include "platform/SocketError.h"

namespace scoutrel {

SocketError makeSocketError(int code, const QString &description)
{
    return SocketError{kUdpErrorDomain, code, description};
}

} // namespace scoutrel
