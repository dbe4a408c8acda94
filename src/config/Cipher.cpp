/*
 * Encrypts with AES-256 in counter mode and decrypts in CBC mode through OpenSSL's EVP interface.
 * Both modes share one helper that checks sizes and results and turns a failure into an empty
 * optional. The AES256 wrappers derive a 32-byte key from text, call the byte-level routine and
 * wipe the derived key before returning its result.
 */
#include "config/Cipher.h"

#include "platform/SecretWipe.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <openssl/evp.h>

namespace scoutrel {

namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

const unsigned char *bytes(QByteArrayView view)
{
    return reinterpret_cast<const unsigned char *>(view.data());
}

// One pass of `cipher` over `input`. Every step's result is checked; any failure is none.
std::optional<QByteArray> run(const EVP_CIPHER *cipher, bool encrypt, bool padding,
                              QByteArrayView key, QByteArrayView iv, QByteArrayView input)
{
    if (key.size() != kAesKeySize || iv.size() != kAesBlockSize)
        return std::nullopt;
    // EVP lengths are int. Leaving one block of room also keeps the output size, input plus 16,
    // within int.
    if (input.size() > std::numeric_limits<int>::max() - kAesBlockSize)
        return std::nullopt;
    Context ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        return std::nullopt;
    if (EVP_CipherInit_ex2(ctx.get(), cipher, bytes(key), bytes(iv), encrypt ? 1 : 0, nullptr) != 1)
        return std::nullopt;
    if (EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) != 1)
        return std::nullopt;

    QByteArray out(input.size() + kAesBlockSize, '\0');
    auto *outBytes = reinterpret_cast<unsigned char *>(out.data());
    int produced = 0;
    if (EVP_CipherUpdate(ctx.get(), outBytes, &produced, bytes(input),
                         static_cast<int>(input.size())) != 1)
        return std::nullopt;
    int finalBytes = 0;
    // For CBC decryption the padding is checked here, so wrong padding appears as a failure of
    // this call, after the update has succeeded.
    if (EVP_CipherFinal_ex(ctx.get(), outBytes + produced, &finalBytes) != 1)
        return std::nullopt;
    // The buffer has a spare block, so it must be cut to what was written: 32 bytes of CBC input
    // with 5 padding bytes give 16 + 11 = 27.
    out.truncate(produced + finalBytes);
    return out;
}

} // namespace

QByteArray aesKeyFromText(const QString &keyText)
{
    QByteArray utf8 = keyText.toUtf8();
    QByteArray key(kAesKeySize, '\0');
    // The smaller size bounds the copy on both sides: "abc" leaves 29 zero bytes, and a 40-byte
    // text loses its last 8.
    std::memcpy(key.data(), utf8.constData(),
                size_t(std::min<qsizetype>(utf8.size(), kAesKeySize)));
    wipe(utf8);
    return key;
}

std::optional<QByteArray> aes256CtrEncrypt(QByteArrayView key, QByteArrayView counterBlock,
                                           QByteArrayView plain)
{
    auto out = run(EVP_aes_256_ctr(), true, false, key, counterBlock, plain);
    if (!out || out->size() != plain.size())
        return std::nullopt;
    return out;
}

std::optional<QByteArray> aes256CbcDecrypt(QByteArrayView key, QByteArrayView iv,
                                           QByteArrayView cipherText)
{
    // Padded CBC data holds at least one block, so empty input is refused too.
    if (cipherText.isEmpty() || cipherText.size() % kAesBlockSize != 0)
        return std::nullopt;
    return run(EVP_aes_256_cbc(), false, true, key, iv, cipherText);
}

} // namespace scoutrel

std::optional<QByteArray> AES256::encryptString(const QByteArray &plain, const QString &key,
                                                const QByteArray &iv)
{
    QByteArray aesKey = scoutrel::aesKeyFromText(key);
    auto out = scoutrel::aes256CtrEncrypt(aesKey, iv, plain);
    scoutrel::wipe(aesKey);
    return out;
}

std::optional<QByteArray> AES256::AES256DecryptWithKey(const QByteArray &data, const QString &key)
{
    QByteArray aesKey = scoutrel::aesKeyFromText(key);
    auto out = scoutrel::aes256CbcDecrypt(aesKey, QByteArray(scoutrel::kAesBlockSize, '\0'), data);
    scoutrel::wipe(aesKey);
    return out;
}
