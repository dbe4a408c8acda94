#pragma once

#include "discovery/TKelvaroReply.h"

#include <QByteArray>

namespace scoutrel {

// The 89 bytes that set-LAN-settings carries: record bytes 234 to 322 in record order,
// except block byte 70 (where the record has infoByte1), which is always 0.
QByteArray settingsBlock(const TKelvaroReply &newSettings);

} // namespace scoutrel
