#pragma once

#include "platform/Timing.h"

#include <QString>

#include <array>
#include <optional>

// How scoutrel-cli reads the values of its command lines.
namespace scoutrel::cli {

// The protocol's time limits at `msPerSecond` milliseconds per second; none unless 1 to 1000.
std::optional<Timing> scaledTiming(const QString &msPerSecond);

// "00:11:22:33:44:55" (or with '-'), either case; none for anything else.
std::optional<std::array<quint8, 6>> parseMac(const QString &text);

// Four decimal octets 0-255 ("10.77.0.1"), each of one to three digits, and nothing else;
// none for anything else.
std::optional<std::array<QString, 4>> strictDottedQuad(const QString &text);

} // namespace scoutrel::cli
