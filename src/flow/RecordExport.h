#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "flow/LocalNetwork.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <functional>
#include <optional>

// The recorders as files for other tools, the same for the window's export and scoutrel-cli:
// a JSON array of objects, or CSV with those keys as its header line.
namespace scoutrel {

// Where each record answered, when known.
using OriginLookup = std::function<std::optional<ReplyOrigin>(const TKelvaroReply &)>;
// The user's note on each record's recorder (empty: none).
using NoteLookup = std::function<QString(const TKelvaroReply &)>;

// Keys, in this order: name, ip, netmask, gateway, mac, model, version ("1" or "1.5"), dhcp,
// httpPort, interface and localAddress (this host's interface and address the recorder
// answered on; empty texts when not known), reached ("broadcast", or "unicast" for a search of
// given addresses), onLocalNetwork and sharedAddress (booleans, flow/LocalNetwork.h; true
// and false when not known), and note (the user's, empty when none).
QStringList recordKeys();
QJsonObject recordToJson(const TKelvaroReply &record,
                         const std::optional<ReplyOrigin> &origin = std::nullopt,
                         const QString &note = QString(), const RecordMarks &marks = {});
// `marks` holds each record's marks in order; without it they are made (markRecords) against
// this computer's networks as they are now.
QList<QJsonObject> recordsToObjects(const QList<TKelvaroReply> &records,
                                    const OriginLookup &originOf = {},
                                    const NoteLookup &noteOf = {},
                                    const std::optional<QList<RecordMarks>> &marks = std::nullopt);
// Indented, with DEL, C1 controls and format characters escaped (support/TerminalText.h), so
// that the file or scoutrel-cli's output can be shown on a terminal as it is; `marks` as for
// recordsToObjects.
QByteArray recordsToJson(const QList<TKelvaroReply> &records, const OriginLookup &originOf = {},
                         const NoteLookup &noteOf = {},
                         const std::optional<QList<RecordMarks>> &marks = std::nullopt);
QByteArray objectsToJson(const QList<QJsonObject> &objects);

// RFC 4180: CR LF line ends, a field with a comma, quote or line break quoted. A text field
// that a spreadsheet would take for a formula (it starts with =, +, -, @, a tab or a CR) gets a
// leading apostrophe, since recorder names come from the network.
// Booleans are written true and false; `marks` as for recordsToObjects.
QByteArray recordsToCsv(const QList<TKelvaroReply> &records, const OriginLookup &originOf = {},
                        const NoteLookup &noteOf = {},
                        const std::optional<QList<RecordMarks>> &marks = std::nullopt);
// The same for objects of any keys: one column per key in `keys`, booleans as true and
// false, an absent or null value as an empty field.
QByteArray objectsToCsv(const QList<QJsonObject> &objects, const QStringList &keys);

// The marks of `records` against this computer's networks as they are now.
QList<RecordMarks> currentMarks(const QList<TKelvaroReply> &records, const OriginLookup &originOf);

// One field of such a file: quoted when it holds a comma, quote or line break, and, when it
// comes from outside (a recorder's text, a note: `fromRecorder`), with the leading apostrophe
// of a would-be formula; a secret the file must hold exactly passes false.
QByteArray csvField(const QString &text, bool fromRecorder);

} // namespace scoutrel
