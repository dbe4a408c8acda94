#pragma once

#include "http/Records.h"

#include <QByteArray>
#include <QList>
#include <QString>

// The reply parsers of the HTTP configuration client: pure functions over the body bytes, safe
// on any input (a piece read by position that is missing never reads past the end).
namespace scoutrel::http {

// One storage slot from a storage information reply (every line but the last two pieces).
// `checked` is true unless "partitions" is exactly "0". Lines without "=" set nothing.
THddInfo parseHddInfo(const QByteArray &body);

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
// pieces after the ninth are ignored and fields without a piece stay absent.
QList<TCameraInfo> parseCameraDiscovery(const QByteArray &body);

}  // namespace scoutrel::http
