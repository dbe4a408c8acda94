#pragma once

#include "discovery/TKelvaroReply.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>

// The version 1.5 configuration requests as pure functions over bytes: a 30-byte header
// followed by a body enciphered with AES-256 in counter mode under a key made from the
// password and the recorder's MAC. The password itself travels only as a SHA-256 digest.
namespace scoutrel {

class ProtocolSettings;

// A clock reading: seconds since 1970 and microseconds.
struct TimeValue {
    qint64 seconds = 0;
    qint32 microseconds = 0;
};

inline constexpr int kSetBaseNetworkBodySize = 217;

// The counter-mode cipher of the request bodies: the plain body, the key text, the counter
// block; the enciphered body, or none when it failed. AES256::encryptString unless a test
// puts a failing one in its place.
using CtrCipher = std::function<std::optional<QByteArray>(
    const QByteArray &plain, const QString &key, const QByteArray &counter)>;

// Writes header offsets 0-29 and nothing else. Offsets 22-29 are always eight EE bytes: the
// clock reading is accepted for the caller's sake and never put into the frame.
void writeHeaderV15(quint8 *buffer, const TKelvaroReply &destination, quint16 seq, quint16 opCode,
                    quint16 bodyLength, qint64 seconds, qint32 microseconds);

// Low 32 bits of the seconds, then the microseconds, each as lower-case hex without leading
// zeros (0 gives nothing): seconds 65536 and microseconds 255 give "10000ff".
QString timeText(const TimeValue &tv);
// 12 upper-case hex digits.
QString macText(const quint8 *mac);
// 64 upper-case hex digits of SHA-256 of the input's UTF-8 bytes.
QByteArray digestField(const QString &digestInput);
// password, separator, MAC text.
QString keyText(const QString &password, const QString &separator, const quint8 *mac);

// Counter block of verify credentials and set LAN settings: 2 constant bytes, the MAC and
// 8 filler bytes; it depends on the recorder alone.
QByteArray checkCounterBlock(const quint8 *mac, const ProtocolSettings &settings);
// Counter block of change administrator account: 8 constant bytes, the low 32 bits of the
// seconds and the microseconds, little-endian.
QByteArray changeCounterBlock(const TimeValue &tv, const ProtocolSettings &settings);

// Plain bodies.
QByteArray verifyUserBodyV15(const QString &user, const QString &password,
                             const ProtocolSettings &settings); // 128
QByteArray changeUserBodyV15(const QString &user, const QString &oldPassword,
                             const QString &newName, const QString &newPassword,
                             const TimeValue &tv, const ProtocolSettings &settings); // 256
QByteArray setBaseNetworkBodyV15(const QString &user, const QString &password,
                                 const TKelvaroReply &newSettings,
                                 const ProtocolSettings &settings); // 217

// Header plus `body`, the header's body length taken from the body.
QByteArray frameV15(const TKelvaroReply &destination, quint16 seq, quint16 opCode,
                    const QByteArray &body, const TimeValue &tv);

// Whole requests; none when the cipher fails or gives a body of another length than the
// plain one (a request without its body must never go out).
std::optional<QByteArray> verifyUserRequestV15(const TKelvaroReply &destination, quint16 seq,
                                               const QString &user, const QString &password,
                                               const TimeValue &tv,
                                               const ProtocolSettings &settings,
                                               const CtrCipher &cipher = {}); // 158
std::optional<QByteArray> changeUserRequestV15(const TKelvaroReply &destination,
                                               const QString &user, const QString &oldPassword,
                                               const QString &newName, const QString &newPassword,
                                               const TimeValue &tv,
                                               const ProtocolSettings &settings,
                                               const CtrCipher &cipher = {}); // 286
std::optional<QByteArray> setBaseNetworkRequestV15(const TKelvaroReply &destination, quint16 seq,
                                                   const QString &user, const QString &password,
                                                   const TKelvaroReply &newSettings,
                                                   const TimeValue &tv,
                                                   const ProtocolSettings &settings,
                                                   const CtrCipher &cipher = {}); // 247

} // namespace scoutrel
