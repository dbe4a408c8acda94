/*
 * Wraps OpenSSL's SHA-256 and AES-256 in counter mode and shapes a password and MAC into the
 * inputs they need. keyText followed by keyFromText gives a 32-byte key, and counterBlock gives
 * the starting counter, the two sizes aes256Ctr insists on. digestField takes the other route,
 * through sha256 to hex text. No state is kept between calls.
 */
#include "SimCrypto.h"

#include <memory>
#include <openssl/evp.h>

namespace scoutrel::sim {

QByteArray sha256(QByteArrayView data)
{
    QByteArray digest(32, '\0');
    unsigned int size = 0;
    // SHA-256 over a memory buffer only fails when the library itself is broken.
    if (EVP_Digest(data.data(), size_t(data.size()),
                   reinterpret_cast<unsigned char *>(digest.data()), &size, EVP_sha256(),
                   nullptr) != 1 ||
        size != 32)
        qFatal("SHA-256 failed");
    return digest;
}

std::optional<QByteArray> aes256Ctr(QByteArrayView key, QByteArrayView counterBlock,
                                    QByteArrayView data)
{
    if (key.size() != 32 || counterBlock.size() != 16)
        return std::nullopt;
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(),
                                                                              EVP_CIPHER_CTX_free);
    if (!ctx)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.data());
    const auto *iv = reinterpret_cast<const unsigned char *>(counterBlock.data());
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_ctr(), nullptr, k, iv) != 1)
        return std::nullopt;
    // The update call is allowed to write up to a cipher block beyond its input, so the buffer has
    // 16 bytes to spare until the truncate below.
    QByteArray out(data.size() + 16, '\0');
    int produced = 0;
    int finished = 0;
    auto *o = reinterpret_cast<unsigned char *>(out.data());
    if (!data.isEmpty() && EVP_EncryptUpdate(ctx.get(), o, &produced,
                                             reinterpret_cast<const unsigned char *>(data.data()),
                                             int(data.size())) != 1)
        return std::nullopt;
    if (EVP_EncryptFinal_ex(ctx.get(), o + produced, &finished) != 1)
        return std::nullopt;
    out.truncate(produced + finished);
    // Counter mode adds no padding, so any difference in length means the cipher did not run as
    // expected.
    if (out.size() != data.size())
        return std::nullopt;
    return out;
}

QString keyText(const QString &password, QByteArrayView mac)
{
    return password + QLatin1Char(kSeparator) +
           QString::fromLatin1(mac.toByteArray().toHex().toUpper());
}

QByteArray keyFromText(const QString &text)
{
    // The cut counts bytes, not characters. An ASCII password of 19 characters plus the separator
    // and 12 MAC digits fills the 32 exactly; a longer one pushes MAC digits out.
    QByteArray key = text.toUtf8().left(32);
    key.append(QByteArray(32 - key.size(), '\0'));
    return key;
}

QByteArray counterBlock(QByteArrayView mac)
{
    // The prefix array has no terminating zero, so its length is given. Only a six-byte MAC brings
    // the block to 2 + 6 + 8 = 16.
    QByteArray block(reinterpret_cast<const char *>(kCounterPrefix), 2);
    block.append(mac.toByteArray());
    block.append(QByteArray(8, char(kCounterFiller)));
    return block;
}

QByteArray digestField(const QString &password)
{
    const QByteArray input = password.toUtf8() + kSeparator + QByteArray(kDigestConstant);
    return sha256(input).toHex().toUpper();
}

} // namespace scoutrel::sim
