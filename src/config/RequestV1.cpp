/*
 * Lays out the version 1 requests byte by byte. A shared helper allocates a zeroed buffer, writes
 * the header and places the credential fields behind it in argument order, while the public
 * builders choose the operation code and body length. Only the LAN request adds more, a settings
 * block after its two fields.
 */
#include "config/RequestV1.h"

#include "config/CredentialField.h"
#include "config/SettingsBlock.h"
#include "discovery/Protocol.h"

#include <cstring>
#include <initializer_list>

namespace scoutrel {

namespace {

// The pointer holds only until the buffer is resized, so it is taken afresh for each write.
quint8 *at(QByteArray &buffer, int offset)
{
    return reinterpret_cast<quint8 *>(buffer.data()) + offset;
}

// A zeroed request with its header and the credential fields from offset 22 on.
QByteArray credentialRequest(const TKelvaroReply &destination, quint16 opCode, int bodyLength,
                             std::initializer_list<const QString *> credentials)
{
    // The loop below does not check the length, so bodyLength must cover 64 bytes per credential:
    // 128 for two, 256 for four. Space beyond the fields stays zero for the caller to fill.
    QByteArray request(kHeaderSizeV1 + bodyLength, '\0');
    writeHeaderV1(at(request, 0), destination, 0, opCode, static_cast<quint16>(bodyLength));
    int offset = kHeaderSizeV1;
    for (const QString *text : credentials) {
        writeCredentialField(*text, at(request, offset));
        offset += kCredentialFieldSize;
    }
    return request;
}

} // namespace

// The buffer must have 22 writable bytes. Sequence number, operation code and length go low byte
// first, so a body length of 256 is written as 00 01.
void writeHeaderV1(quint8 *buffer, const TKelvaroReply &destination, quint16 seq, quint16 opCode,
                   quint16 bodyLength)
{
    buffer[0] = 0xFD;
    buffer[1] = 0xFD;
    buffer[2] = static_cast<quint8>(seq & 0xFF);
    buffer[3] = static_cast<quint8>(seq >> 8);
    buffer[4] = static_cast<quint8>(opCode & 0xFF);
    buffer[5] = static_cast<quint8>(opCode >> 8);
    std::memcpy(buffer + 6, destination.mac, 6);
    std::memcpy(buffer + 12, destination.ip, 4);
    buffer[16] = 0x77;
    buffer[17] = 0x77;
    buffer[18] = kVersionByteV1;
    buffer[19] = 0;
    buffer[20] = static_cast<quint8>(bodyLength & 0xFF);
    buffer[21] = static_cast<quint8>(bodyLength >> 8);
}

QByteArray verifyUserRequestV1(const TKelvaroReply &destination, const QString &user,
                               const QString &password)
{
    return credentialRequest(destination, opVerifyUser, 128, {&user, &password});
}

QByteArray changeUserRequestV1(const TKelvaroReply &destination, const QString &user,
                               const QString &oldPassword, const QString &newName,
                               const QString &newPassword)
{
    return credentialRequest(destination, opChangeUser, 256,
                             {&user, &oldPassword, &newName, &newPassword});
}

QByteArray setBaseNetworkRequestV1(const TKelvaroReply &destination, const QString &user,
                                   const QString &password, const TKelvaroReply &newSettings)
{
    QByteArray request =
        credentialRequest(destination, opSetBaseNetwork,
                          2 * kCredentialFieldSize + kSettingsBlockSize, {&user, &password});
    const QByteArray block = settingsBlock(newSettings);
    // The block starts at byte 22 + 128 = 150, straight after the password field.
    std::memcpy(at(request, kHeaderSizeV1 + 2 * kCredentialFieldSize), block.constData(),
                kSettingsBlockSize);
    return request;
}

QByteArray commitSettingsRequestV1(const TKelvaroReply &destination, const QString &user,
                                   const QString &password)
{
    return credentialRequest(destination, opCommitSettings, 128, {&user, &password});
}

} // namespace scoutrel
