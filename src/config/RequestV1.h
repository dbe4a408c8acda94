#pragma once

#include "discovery/TKelvaroReply.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The version 1 configuration requests as pure functions over bytes. Every request is the
// 22-byte header (seq 0) followed by its body; credentials travel as Base64 fields.
namespace scoutrel {

// Writes header offsets 0-21 and nothing else; mac and ip come from `destination`.
void writeHeaderV1(quint8 *buffer, const TKelvaroReply &destination, quint16 seq, quint16 opCode,
                   quint16 bodyLength);

// Verify credentials (163): 150 bytes.
QByteArray verifyUserRequestV1(const TKelvaroReply &destination, const QString &user,
                               const QString &password);
// Change administrator account (164): 278 bytes.
QByteArray changeUserRequestV1(const TKelvaroReply &destination, const QString &user,
                               const QString &oldPassword, const QString &newName,
                               const QString &newPassword);
// Set LAN settings (162): 239 bytes.
QByteArray setBaseNetworkRequestV1(const TKelvaroReply &destination, const QString &user,
                                   const QString &password, const TKelvaroReply &newSettings);
// Commit settings (192): 150 bytes.
QByteArray commitSettingsRequestV1(const TKelvaroReply &destination, const QString &user,
                                   const QString &password);

} // namespace scoutrel
