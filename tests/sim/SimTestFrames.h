#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// Requests put together byte by byte from the wire tables, for the simulator's tests.
namespace scoutrel::simtest {

inline QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

inline QByteArray le16(quint16 v)
{
    return QByteArray(1, char(v & 0xFF)) + QByteArray(1, char(v >> 8));
}

// The header of a configuration request: FD FD, seq, op, MAC, IP, 77 77, version byte, 0,
// body length; the 30-byte form ends in eight EE bytes.
inline QByteArray requestHeader(bool v15, quint16 seq, quint16 op, const QByteArray &mac,
                                const QByteArray &ip, quint16 bodyLength)
{
    QByteArray h = hex("fdfd") + le16(seq) + le16(op) + mac + ip + hex("7777") +
                   QByteArray(1, char(v15 ? 3 : 1)) + QByteArray(1, '\0') + le16(bodyLength);
    if (v15)
        h += QByteArray(8, char(0xEE));
    return h;
}

// A credential field: Base64 of the UTF-8, left-aligned in 64 zero bytes.
inline QByteArray credential(const QString &text)
{
    QByteArray f = text.toUtf8().toBase64().left(64);
    return f + QByteArray(64 - f.size(), '\0');
}

inline QByteArray v1Request(quint16 op, const QByteArray &mac, const QByteArray &body)
{
    return requestHeader(false, 0, op, mac, hex("0a4d0032"), quint16(body.size())) + body;
}

inline const QByteArray kSearchV1 = hex("fdfd0000a100ffffffffffff00000000000001000000");
inline const QByteArray kSearchV15 =
    hex("fdfd0000a100ffffffffffff00000000000003000000ff0f0f0f00000f00");

// Made with an AES-256 block cipher run by hand as a big-endian 128-bit counter, for MAC
// 00:11:22:33:44:55 and password "1234": the verify body for user "admin" (128 bytes) and
// the set LAN settings body with the block of kSetLanBlock (217 bytes).
inline const QByteArray kVerifyCipher =
    hex("6b5201f8b143af43edd5987d77430ccdc30937d5bb9dd296658e144a82f1d93e0601c103a8394e56b7d2228494"
        "ea3b60"
        "dc117c10e66001dd00727041375f2d246b0ee5f3e8f5b14dd058392e686bb98bc3ee6645a5b4cf1e427104cd2d"
        "8a50e8"
        "a068ab25a32e97b95090415934bb694a00a45ffc089fa6a260692ca6b851c475");
inline const QByteArray kSetLanCipher =
    kVerifyCipher +
    hex("9e19714154ee9f4f2e2d4df02d7aebf577bdca8c0a103bb1b438ea0f773f26ad3fc52e9288cf6826881da67f4c"
        "17ace8"
        "33e70167d991a40d9349110fcf265ad1a1c45bf2ace93bb73ac7fd070b9aa77c15755c44f83b88a2ec");
// "Lobby", 10.77.0.60, port 8080, 0, infoByte2 7, 255.255.0.0, 10.77.0.254, 1.2.3.4, 5.6.7.8,
// fixed.
inline const QByteArray kSetLanBlock = QByteArray("Lobby") + QByteArray(59, '\0') +
                                       hex("0a4d003c901f0007ffff00000a4d00fe010203040506070800");

} // namespace scoutrel::simtest
