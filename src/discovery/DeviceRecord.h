#pragma once

#include "discovery/TKelvaroReply.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

// Pure functions over bytes: the two search requests, records from search replies, the
// text-field rule, the version test and the configuration reply readers. No socket here.
namespace scoutrel {

QByteArray searchRequestV1();  // 22 bytes
QByteArray searchRequestV15(); // 30 bytes

// A record from a datagram of the version 1 search socket (22-byte header + 312-byte body)
// or of the version 1.5 search socket (30 + 312). Bytes past the record are ignored; a
// datagram too short to fill the record gives no record (it is never read past its end).
std::optional<TKelvaroReply> recordFromV1Reply(QByteArrayView datagram);
std::optional<TKelvaroReply> recordFromV15Reply(QByteArrayView datagram);

// A text field: from its first byte up to the first NUL or the end of the field.
QByteArray textFieldBytes(const char *field, qsizetype width);
QString textField(const char *field, qsizetype width);
template <qsizetype N> QString textField(const char (&field)[N])
{
    return textField(field, N);
}

// Six MAC bytes as one number: equal exactly when the MACs are, so a set of them finds a
// recorder again in constant time.
quint64 macKey(const quint8 *mac);

// True when the record's version byte (head[18]) is 3: a version 1.5 recorder.
bool isVersion15(const TKelvaroReply &record);

// Whether `filter` occurs in the model name, byte for byte, case-sensitive, anywhere.
bool modelNameContains(const TKelvaroReply &record, QByteArrayView filter);

// Configuration reply readers; none when the datagram is too short to hold the field.
std::optional<quint16> replyOpCode(QByteArrayView datagram);  // bytes 4-5, little-endian
std::optional<quint16> replyRetCode(QByteArrayView datagram); // bytes 16-17, little-endian

} // namespace scoutrel
