#pragma once

#include <QString>
#include <QtGlobal>

#include <array>
#include <optional>

// A MAC address as people write it: six pairs of hexadecimal digits in either case, joined
// all by ':' or all by '-' ("00:11:22:33:44:55"); nothing before or after.
namespace scoutrel {

using MacAddress = std::array<quint8, 6>;

std::optional<MacAddress> macFromText(const QString &text);

} // namespace scoutrel
