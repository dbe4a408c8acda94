#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"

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
// answered on; empty texts when not known), and note (the user's, empty when none).
QStringList recordKeys();
QJsonObject recordToJson(const TKelvaroReply &record,
                         const std::optional<ReplyOrigin> &origin = std::nullopt,
                         const QString &note = QString());
QList<QJsonObject> recordsToObjects(const QList<TKelvaroReply> &records,
                                    const OriginLookup &originOf = {},
                                    const NoteLookup &noteOf = {});
// Indented, with DEL, C1 controls and format characters escaped (support/TerminalText.h), so
// that the file or scoutrel-cli's output can be shown on a terminal as it is.
QByteArray recordsToJson(const QList<TKelvaroReply> &records, const OriginLookup &originOf = {},
                         const NoteLookup &noteOf = {});
QByteArray objectsToJson(const QList<QJsonObject> &objects);

// RFC 4180: CR LF line ends, a field with a comma, quote or line break quoted. A text field
// that a spreadsheet would take for a formula (it starts with =, +, -, @, a tab or a CR) gets a
// leading apostrophe, since recorder names come from the network.
QByteArray recordsToCsv(const QList<TKelvaroReply> &records, const OriginLookup &originOf = {},
                        const NoteLookup &noteOf = {});
// The same for objects of any keys: one column per key in `keys`, booleans as true and
// false, an absent or null value as an empty field.
QByteArray objectsToCsv(const QList<QJsonObject> &objects, const QStringList &keys);

// One field of such a file: quoted when it holds a comma, quote or line break, and, when it
// comes from outside (a recorder's text, a note: `fromRecorder`), with the leading apostrophe
// of a would-be formula; a secret the file must hold exactly passes false.
QByteArray csvField(const QString &text, bool fromRecorder);

// One CSV field: quoted when it must be, and for a text that came from a recorder
// (`fromRecorder`) the formula guard above.
QByteArray csvField(const QString &text, bool fromRecorder);

}  // namespace scoutrel
