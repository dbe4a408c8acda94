/*
 * Builds the version 15 requests, whose header is readable and whose body is enciphered. Each
 * request builder assembles a plain body, enciphers it under a key text made from password,
 * separator and MAC, and puts the header in front. The current password enters the body only as a
 * digest. The counter block comes from the MAC for verify and LAN requests and from the time
 * reading for an account change.
 */
#include "config/RequestV15.h"

#include "config/Cipher.h"
#include "config/CredentialField.h"
#include "config/Digest.h"
#include "config/ProtocolSettings.h"
#include "config/RequestV1.h"
#include "config/SettingsBlock.h"
#include "discovery/Protocol.h"
#include "platform/SecretWipe.h"

#include <cstring>
#include <initializer_list>

namespace scoutrel {

namespace {

// Shifting fixes the byte order whatever the host uses: 0x12345678 is appended as 78 56 34 12.
void appendLittleEndian32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Zero gives no digit at all rather than "0", which timeText() passes on into the digest input.
QString hexWithoutLeadingZeros(quint32 value)
{
    return value == 0 ? QString() : QString::number(value, 16);
}

// The pieces joined in one buffer sized up front, so no copy of a password is left behind
// by a buffer that grew.
QString joined(std::initializer_list<QStringView> pieces)
{
    qsizetype size = 0;
    for (QStringView piece : pieces)
        size += piece.size();
    QString text;
    text.reserve(size);
    for (QStringView piece : pieces)
        text += piece;
    return text;
}

// The digest field of a text made from a password: the input is wiped once digested.
QByteArray secretDigestField(std::initializer_list<QStringView> pieces)
{
    QString input = joined(pieces);
    const QByteArray field = digestField(input);
    wipe(input);
    return field;
}

// The body enciphered under the key text of `password` (an empty cipher: AES-256), or none;
// the plain body and the key text, both secrets, are wiped here.
std::optional<QByteArray> enciphered(QByteArray &&plain, const QString &password,
                                     const ProtocolSettings &settings, const quint8 *mac,
                                     const QByteArray &counter, const CtrCipher &cipher)
{
    // The built-in cipher uses only the first 32 UTF-8 bytes of this text. Separator and MAC take
    // 13, so a password of up to 19 bytes leaves the MAC whole, while one of 25 bytes makes 38 and
    // drops the last six MAC digits.
    QString key = keyText(password, settings.separator(), mac);
    std::optional<QByteArray> out =
        cipher ? cipher(plain, key, counter) : AES256::encryptString(plain, key, counter);
    // A cipher handed in by the caller is held to the same rule as the built-in one: counter mode
    // must keep the length.
    if (out && out->size() != plain.size())
        out.reset();
    wipe(key);
    // The body is taken by rvalue reference, so this wipe acts on the builder's own temporary and
    // not on a copy.
    wipe(plain);
    return out;
}

} // namespace

void writeHeaderV15(quint8 *buffer, const TKelvaroReply &destination, quint16 seq, quint16 opCode,
                    quint16 bodyLength, qint64 seconds, qint32 microseconds)
{
    // The clock reading is handed in but never carried into the frame: the time-stamp bytes
    // of every configuration request are EE.
    (void)seconds;
    (void)microseconds;
    // The version 1 header goes first because it also sets byte 18, which is then replaced. The
    // buffer needs 30 writable bytes, the last eight for the time stamp.
    writeHeaderV1(buffer, destination, seq, opCode, bodyLength);
    buffer[18] = kVersionByteV15;
    std::memset(buffer + 22, 0xEE, 8);
}

// The two hex numbers are joined without separator or padding: seconds 0x65000000 and 255
// microseconds give "65000000ff". Only the low 32 bits of the seconds count.
QString timeText(const TimeValue &tv)
{
    return hexWithoutLeadingZeros(static_cast<quint32>(tv.seconds & 0xFFFFFFFF)) +
           hexWithoutLeadingZeros(static_cast<quint32>(tv.microseconds));
}

// Six bytes become twelve upper-case digits without separators, such as "0A1B2C3D4E5F". The case
// matters because the text becomes part of the key.
QString macText(const quint8 *mac)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(mac), 6).toHex())
        .toUpper();
}

// The result is 64 characters long, the size of a credential field, so it can stand where a
// version 1 request has the password.
QByteArray digestField(const QString &digestInput)
{
    QByteArray utf8 = digestInput.toUtf8();
    QByteArray field = sha256HexLower(utf8).toUpper();
    wipe(utf8);
    return field;
}

QString keyText(const QString &password, const QString &separator, const quint8 *mac)
{
    // The MAC text is a temporary, but joined() copies the pieces before it is destroyed.
    return joined({password, separator, macText(mac)});
}

QByteArray checkCounterBlock(const quint8 *mac, const ProtocolSettings &settings)
{
    // This is a copy, so appending leaves the settings untouched. Constant, MAC and filler add up
    // to 2 + 6 + 8 = 16 bytes, the size the cipher demands.
    QByteArray block = settings.counterConstant();
    block.append(reinterpret_cast<const char *>(mac), 6);
    block.append(8, static_cast<char>(settings.counterFiller()));
    return block;
}

QByteArray changeCounterBlock(const TimeValue &tv, const ProtocolSettings &settings)
{
    // Again 16 bytes: 8 from the constant and 4 each from seconds and microseconds.
    QByteArray block = settings.changeCounterConstant();
    appendLittleEndian32(block, static_cast<quint32>(tv.seconds & 0xFFFFFFFF));
    appendLittleEndian32(block, static_cast<quint32>(tv.microseconds));
    return block;
}

QByteArray verifyUserBodyV15(const QString &user, const QString &password,
                             const ProtocolSettings &settings)
{
    QByteArray body;
    // The reserve exceeds the 128 bytes filled here because setBaseNetworkBodyV15() appends its
    // settings block to this same buffer.
    body.reserve(2 * kCredentialFieldSize + kSettingsBlockSize);
    body += credentialField(user);
    QByteArray digest = secretDigestField(
        {password, settings.separator(), QString::fromLatin1(settings.digestConstant())});
    body += digest;
    wipe(digest);
    return body;
}

QByteArray changeUserBodyV15(const QString &user, const QString &oldPassword,
                             const QString &newName, const QString &newPassword,
                             const TimeValue &tv, const ProtocolSettings &settings)
{
    QByteArray body;
    body.reserve(4 * kCredentialFieldSize);
    body += credentialField(user);
    QByteArray digest =
        secretDigestField({oldPassword, settings.separator(), timeText(tv).toUpper()});
    body += digest;
    wipe(digest);
    QByteArray field = credentialField(newName);
    body += field;
    // Only from here on does the variable hold a password, so one wipe after the last use covers
    // it.
    field = credentialField(newPassword);
    body += field;
    wipe(field);
    return body;
}

QByteArray setBaseNetworkBodyV15(const QString &user, const QString &password,
                                 const TKelvaroReply &newSettings, const ProtocolSettings &settings)
{
    // Reserved for the whole body, so appending the block moves nothing.
    QByteArray body = verifyUserBodyV15(user, password, settings);
    body += settingsBlock(newSettings);
    return body;
}

QByteArray frameV15(const TKelvaroReply &destination, quint16 seq, quint16 opCode,
                    const QByteArray &body, const TimeValue &tv)
{
    // The length field has 16 bits, so a body must stay below 65536 bytes.
    QByteArray frame(kHeaderSizeV15 + body.size(), '\0');
    writeHeaderV15(reinterpret_cast<quint8 *>(frame.data()), destination, seq, opCode,
                   static_cast<quint16>(body.size()), tv.seconds, tv.microseconds);
    std::memcpy(frame.data() + kHeaderSizeV15, body.constData(), body.size());
    return frame;
}

// The sequence number changes only header bytes 2 and 3, and the time reading reaches no byte of
// this request.
std::optional<QByteArray> verifyUserRequestV15(const TKelvaroReply &destination, quint16 seq,
                                               const QString &user, const QString &password,
                                               const TimeValue &tv,
                                               const ProtocolSettings &settings,
                                               const CtrCipher &cipher)
{
    const auto body =
        enciphered(verifyUserBodyV15(user, password, settings), password, settings, destination.mac,
                   checkCounterBlock(destination.mac, settings), cipher);
    if (!body)
        return std::nullopt;
    return frameV15(destination, seq, opVerifyUser, *body, tv);
}

std::optional<QByteArray>
changeUserRequestV15(const TKelvaroReply &destination, const QString &user,
                     const QString &oldPassword, const QString &newName, const QString &newPassword,
                     const TimeValue &tv, const ProtocolSettings &settings, const CtrCipher &cipher)
{
    // One time reading must serve both the digest inside the body and the counter block, so the
    // same tv goes to both. The key comes from the old password, since the new one travels inside
    // the enciphered body.
    const auto body = enciphered(
        changeUserBodyV15(user, oldPassword, newName, newPassword, tv, settings), oldPassword,
        settings, destination.mac, changeCounterBlock(tv, settings), cipher);
    if (!body)
        return std::nullopt;
    return frameV15(destination, 0, opChangeUser, *body, tv);
}

std::optional<QByteArray> setBaseNetworkRequestV15(const TKelvaroReply &destination, quint16 seq,
                                                   const QString &user, const QString &password,
                                                   const TKelvaroReply &newSettings,
                                                   const TimeValue &tv,
                                                   const ProtocolSettings &settings,
                                                   const CtrCipher &cipher)
{
    const auto body =
        enciphered(setBaseNetworkBodyV15(user, password, newSettings, settings), password, settings,
                   destination.mac, checkCounterBlock(destination.mac, settings), cipher);
    // enciphered() has already matched the output to the plain body, so this test guards the plain
    // body's own size, for instance against a settings block of another length.
    if (!body || body->size() != kSetBaseNetworkBodySize)
        return std::nullopt;
    return frameV15(destination, seq, opSetBaseNetwork, *body, tv);
}

} // namespace scoutrel
