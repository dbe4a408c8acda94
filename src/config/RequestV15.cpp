#include "config/RequestV15.h"

#include "config/Cipher.h"
#include "config/CredentialField.h"
#include "config/Digest.h"
#include "config/ProtocolSettings.h"
#include "config/RequestV1.h"
#include "config/SettingsBlock.h"
#include "discovery/Protocol.h"

#include <cstring>

namespace scoutrel {

namespace {

void appendLittleEndian32(QByteArray &out, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((value >> (8 * i)) & 0xFF));
}

QString hexWithoutLeadingZeros(quint32 value)
{
    return value == 0 ? QString() : QString::number(value, 16);
}

QByteArray enciphered(const QByteArray &plain, const QString &key, const QByteArray &counter)
{
    return AES256::encryptString(plain, key, counter).value_or(QByteArray());
}

} // namespace

void writeHeaderV15(quint8 *buffer, const TKelvaroReply &destination, quint16 seq, quint16 opCode,
                    quint16 bodyLength, qint64 seconds, qint32 microseconds)
{
    // The clock reading is handed in but never carried into the frame: the time-stamp bytes
    // of every configuration request are EE.
    (void)seconds;
    (void)microseconds;
    writeHeaderV1(buffer, destination, seq, opCode, bodyLength);
    buffer[18] = kVersionByteV15;
    std::memset(buffer + 22, 0xEE, 8);
}

QString timeText(const TimeValue &tv)
{
    return hexWithoutLeadingZeros(static_cast<quint32>(tv.seconds & 0xFFFFFFFF)) +
           hexWithoutLeadingZeros(static_cast<quint32>(tv.microseconds));
}

QString macText(const quint8 *mac)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(mac), 6).toHex())
        .toUpper();
}

QByteArray digestField(const QString &digestInput)
{
    return sha256HexLower(digestInput.toUtf8()).toUpper();
}

QString keyText(const QString &password, const QString &separator, const quint8 *mac)
{
    return password + separator + macText(mac);
}

QByteArray checkCounterBlock(const quint8 *mac, const ProtocolSettings &settings)
{
    QByteArray block = settings.counterConstant();
    block.append(reinterpret_cast<const char *>(mac), 6);
    block.append(8, static_cast<char>(settings.counterFiller()));
    return block;
}

QByteArray changeCounterBlock(const TimeValue &tv, const ProtocolSettings &settings)
{
    QByteArray block = settings.changeCounterConstant();
    appendLittleEndian32(block, static_cast<quint32>(tv.seconds & 0xFFFFFFFF));
    appendLittleEndian32(block, static_cast<quint32>(tv.microseconds));
    return block;
}

QByteArray verifyUserBodyV15(const QString &user, const QString &password,
                             const ProtocolSettings &settings)
{
    return credentialField(user) + digestField(password + settings.separator() +
                                               QString::fromLatin1(settings.digestConstant()));
}

QByteArray changeUserBodyV15(const QString &user, const QString &oldPassword,
                             const QString &newName, const QString &newPassword,
                             const TimeValue &tv, const ProtocolSettings &settings)
{
    return credentialField(user) +
           digestField(oldPassword + settings.separator() + timeText(tv).toUpper()) +
           credentialField(newName) + credentialField(newPassword);
}

QByteArray setBaseNetworkBodyV15(const QString &user, const QString &password,
                                 const TKelvaroReply &newSettings, const ProtocolSettings &settings)
{
    return verifyUserBodyV15(user, password, settings) + settingsBlock(newSettings);
}

QByteArray frameV15(const TKelvaroReply &destination, quint16 seq, quint16 opCode,
                    const QByteArray &body, const TimeValue &tv)
{
    QByteArray frame(kHeaderSizeV15 + body.size(), '\0');
    writeHeaderV15(reinterpret_cast<quint8 *>(frame.data()), destination, seq, opCode,
                   static_cast<quint16>(body.size()), tv.seconds, tv.microseconds);
    std::memcpy(frame.data() + kHeaderSizeV15, body.constData(), body.size());
    return frame;
}

QByteArray verifyUserRequestV15(const TKelvaroReply &destination, quint16 seq, const QString &user,
                                const QString &password, const TimeValue &tv,
                                const ProtocolSettings &settings)
{
    const QByteArray body = enciphered(verifyUserBodyV15(user, password, settings),
                                       keyText(password, settings.separator(), destination.mac),
                                       checkCounterBlock(destination.mac, settings));
    return frameV15(destination, seq, opVerifyUser, body, tv);
}

QByteArray changeUserRequestV15(const TKelvaroReply &destination, const QString &user,
                                const QString &oldPassword, const QString &newName,
                                const QString &newPassword, const TimeValue &tv,
                                const ProtocolSettings &settings)
{
    const QByteArray body =
        enciphered(changeUserBodyV15(user, oldPassword, newName, newPassword, tv, settings),
                   keyText(oldPassword, settings.separator(), destination.mac),
                   changeCounterBlock(tv, settings));
    return frameV15(destination, 0, opChangeUser, body, tv);
}

std::optional<QByteArray> setBaseNetworkRequestV15(const TKelvaroReply &destination, quint16 seq,
                                                   const QString &user, const QString &password,
                                                   const TKelvaroReply &newSettings,
                                                   const TimeValue &tv,
                                                   const ProtocolSettings &settings)
{
    const QByteArray body = enciphered(setBaseNetworkBodyV15(user, password, newSettings, settings),
                                       keyText(password, settings.separator(), destination.mac),
                                       checkCounterBlock(destination.mac, settings));
    if (body.size() != kSetBaseNetworkBodySize)
        return std::nullopt;
    return frameV15(destination, seq, opSetBaseNetwork, body, tv);
}

} // namespace scoutrel
