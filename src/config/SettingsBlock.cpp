/*
 * Copies one contiguous run of the reply record's raw bytes, so the field order of TKelvaroReply
 * is itself the wire layout.
 */
#include "config/SettingsBlock.h"

#include "discovery/Protocol.h"

#include <cstddef>

namespace scoutrel {

QByteArray settingsBlock(const TKelvaroReply &newSettings)
{
    // Per the offsets, 322 + 1 - 234 = 89.
    static_assert(offsetof(TKelvaroReply, dhcp) + 1 - offsetof(TKelvaroReply, nvrName) ==
                  kSettingsBlockSize);
    const auto *record = reinterpret_cast<const char *>(&newSettings);
    QByteArray block(record + offsetof(TKelvaroReply, nvrName), kSettingsBlockSize);
    block[offsetof(TKelvaroReply, infoByte1) - offsetof(TKelvaroReply, nvrName)] = '\0';
    return block;
}

} // namespace scoutrel
