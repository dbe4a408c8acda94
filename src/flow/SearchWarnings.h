#pragma once

#include "discovery/SearchDevice.h"
#include "platform/Timing.h"

#include <QStringList>

namespace scoutrel {

// What a search that ended must tell its user, in the active language: a pass cut short by
// one of its bounds, and replies lost: either every recorder still answered once asked again,
// or some may be missing, with how to raise the system's limit. Empty when there is nothing
// to say. The window and the terminal show the same texts.
QStringList searchWarnings(const SearchDevice::PassReport &report, const Timing &timing);

} // namespace scoutrel
