#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// The digest and cipher of the version 1.5 requests, as a recorder applies them: SHA-256 and
// AES-256 in counter mode with a 128-bit big-endian counter (OpenSSL EVP). Counter mode is its
// own inverse, so one routine serves to decipher a request and, in tests, to make one.
namespace scoutrel::sim {

// The protocol's shared values (the recorders hold the same ones as the application).
inline constexpr char kDigestConstant[] = "N7vR-C0nf1g-v15!";
inline constexpr char kSeparator = ':';
inline constexpr unsigned char kCounterPrefix[2] = {0x5A, 0xA5};
inline constexpr unsigned char kCounterFiller = 0x3C;

QByteArray sha256(QByteArrayView data);

// Keystream XOR over data; none when OpenSSL refuses (wrong key or counter size).
std::optional<QByteArray> aes256Ctr(QByteArrayView key, QByteArrayView counterBlock,
                                    QByteArrayView data);

// "<password>:<MAC as 12 upper-case hex digits>".
QString keyText(const QString &password, QByteArrayView mac);
// The key text's UTF-8, at most 32 bytes of it, zero-padded to 32.
QByteArray keyFromText(const QString &text);
// 5A A5, the six MAC bytes, eight filler bytes: the counter of verify and set LAN settings.
QByteArray counterBlock(QByteArrayView mac);
// 64 upper-case hex digits of SHA-256 of "<password>:N7vR-C0nf1g-v15!".
QByteArray digestField(const QString &password);

} // namespace scoutrel::sim
