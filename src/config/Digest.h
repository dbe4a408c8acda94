#pragma once

#include <QByteArray>
#include <QByteArrayView>

// SHA-256 (FIPS 180-4) over bytes. Cannot fail.
namespace scoutrel {

inline constexpr int kSha256Size = 32;

QByteArray sha256(QByteArrayView data);         // the 32 digest bytes
QByteArray sha256HexLower(QByteArrayView data); // 64 lower-case hex digits, ASCII

} // namespace scoutrel
