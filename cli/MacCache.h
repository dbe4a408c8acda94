#pragma once

#include "discovery/TKelvaroReply.h"

#include <QList>
#include <QString>

// The MAC addresses that the last `scoutrel-cli search` found, one per line, so that the
// shell's completion can offer them where a command takes a MAC address. Only a search writes
// it; nothing reads it but the completion scripts.
namespace scoutrel::cli {

// $XDG_CACHE_HOME/Scoutrel/macs, or ~/.cache/Scoutrel/macs when XDG_CACHE_HOME is unset.
QString macCachePath();

// Replaces the file with the records' MACs (none: an empty file). False when it could not be
// written; the search's result stands either way.
bool writeMacCache(const QList<TKelvaroReply> &records);

} // namespace scoutrel::cli
