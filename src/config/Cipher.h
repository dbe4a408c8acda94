#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace scoutrel {

inline constexpr int kAesKeySize = 32;
inline constexpr int kAesBlockSize = 16;

// The key rule of the protocol: the key text's UTF-8 bytes, cut to 32 bytes, followed by
// zero bytes up to 32. Always 32 bytes.
QByteArray aesKeyFromText(const QString &keyText);

// AES-256 in counter mode: the 16-byte counter block is one 128-bit big-endian number,
// incremented per block; no padding, so the result is as long as the input. None when the
// key is not 32 bytes, the counter block not 16, or the library fails.
std::optional<QByteArray> aes256CtrEncrypt(QByteArrayView key, QByteArrayView counterBlock,
                                           QByteArrayView plain);

// AES-256 in CBC mode with PKCS#7 padding removed. None on a wrong key or IV size, an input
// that is not whole blocks, or bad padding.
std::optional<QByteArray> aes256CbcDecrypt(QByteArrayView key, QByteArrayView iv,
                                           QByteArrayView cipherText);

} // namespace scoutrel

// The two AES-256 routines of the protocol, keyed by text (key rule above).
struct AES256 {
    // Counter mode; same length as `plain`, or none on failure.
    static std::optional<QByteArray> encryptString(const QByteArray &plain, const QString &key,
                                                   const QByteArray &iv);
    // CBC with a zero IV and PKCS#7 removal. Not the inverse of encryptString.
    static std::optional<QByteArray> AES256DecryptWithKey(const QByteArray &data,
                                                          const QString &key);
};
