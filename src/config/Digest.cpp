/*
 * Computes SHA-256 through Qt, as 32 raw bytes or 64 hex digits.
 */
#include "config/Digest.h"

#include <QCryptographicHash>

namespace scoutrel {

QByteArray sha256(QByteArrayView data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256);
}

QByteArray sha256HexLower(QByteArrayView data)
{
    return sha256(data).toHex();
}

} // namespace scoutrel
