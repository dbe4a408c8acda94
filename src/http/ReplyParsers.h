#pragma once

#include "http/Records.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The reply parsers of the HTTP configuration client: pure functions over the body bytes, safe
// on any input (a piece read by position that is missing never reads past the end).
namespace scoutrel::http {

// What a reply may list. A recorder has two partition lines per slot; the camera list is what
// the recorder's discovery saw on its network, and 4,096 cameras is far above any site's. A
// reply that lists more is no recorder's: the parsers stop there and say so.
inline constexpr int kMaxPartitionsPerSlot = 8;
inline constexpr int kMaxCameras = 4096;

// One storage slot from a storage information reply (every line but the last two pieces).
// `checked` is true unless "partitions" is exactly "0". Lines without "=" set nothing.
// At most kMaxPartitionsPerSlot partitions are kept; `overLimit`, when given, tells whether
// the reply held more.
THddInfo parseHddInfo(const QByteArray &body, bool *overLimit = nullptr);

// Whether the reply set any field of the slot: a reply that set none was not understood.
bool anythingRead(const THddInfo &hdd);

// One partition from a "partitioninfoN" value: six values split at ","; pieces after the
// sixth are ignored and fields without a piece stay absent.
TPartition parsePartition(const QString &value);

// The progress value of the first line; the empty text when that line holds no "=".
QString parseFormatStatus(const QByteArray &body);

// The registration status: the whole text, lines included, split at every "="; the first
// character of the second piece. The empty text when there is no "=" or that piece is empty
// ("status=", "a==1"). Always one entry per recorder.
QString parseRegistStatus(const QByteArray &body);

// The portal information (every line but the last two pieces); unknown keys are ignored and
// "portal_dfp" fills `dfp`.
TCirrovaInfo parseCirrovaInfo(const QByteArray &body);
bool anythingRead(const TCirrovaInfo &info);

// What a portal reply says: success and the key, or failure and the first line.
struct PortalReply {
    bool status = false;
    QString key;

    friend bool operator==(const PortalReply &, const PortalReply &) = default;
};

// Sign-in and new account: "success:KEY" gives true and KEY (cut at a further ":"); any other
// first line, and "success" without a key piece, gives false and the whole first line;
// "success:" gives true and the empty key.
PortalReply parseCirrovaSignin(const QByteArray &body);

// Add: a first line whose second ":" piece is exactly `modelPrefix` gives true and the first
// piece; anything else gives false and the whole first line.
PortalReply parseCirrovaAdd(const QByteArray &body, const QString &modelPrefix);

// One camera per line (every line but the last piece), fields split at ";" by position;
// pieces after the ninth are ignored and fields without a piece stay absent. At most
// kMaxCameras are read; `overLimit`, when given, tells whether the reply held more lines.
QList<TCameraInfo> parseCameraDiscovery(const QByteArray &body, bool *overLimit = nullptr);

} // namespace scoutrel::http
