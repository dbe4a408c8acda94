#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/RecordExport.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QString>

// How scoutrel-cli prints device records: a JSON object per record, or an aligned table.
namespace scoutrel::cli {

// JSON output: scoutrel::recordsToJson (flow/RecordExport.h), shared with the window.

// A header line and one line per record, columns aligned. Control and format characters in
// the recorders' texts are shown as '?', so a reply can neither drive the terminal nor
// reorder what it shows. With `originOf`, two more columns: the interface and this host's
// address there that each recorder answered on ("-" when not known). With `marks` (one per
// record, in order), a last column MARKS: what markTexts() says of each ("-" for nothing).
QString recordsToTable(const QList<TKelvaroReply> &records, const OriginLookup &originOf = {},
                       const QList<RecordMarks> &marks = {});

// `text` from the network for a terminal: control and format characters (bidirectional
// overrides among them) and line separators shown as '?' (support/TerminalText.h).
QString printable(const QString &text);

// The document as indented JSON for standard output, with DEL, C1 controls and format
// characters escaped, so that printing it cannot drive the terminal either.
QByteArray jsonText(const QJsonDocument &document);

// Rows of cells as aligned columns, two spaces apart; the first row is the header.
QString alignedTable(const QList<QStringList> &rows);

// Objects with the keys of recordToJson() as the table of recordsToTable() with the interface
// columns and MARKS (from their reached, onLocalNetwork and sharedAddress); a NOTE column
// when one of them has a note, and with `lastSeen` a LAST SEEN column
// ("now" for those seen, else their lastSeen, "never" without one).
QString recordObjectsToTable(const QList<QJsonObject> &objects, bool lastSeen);

// `time` in RFC 3339 with this computer's offset from UTC: "2026-01-02T10:00:00+01:00".
QString localTimeText(const QDateTime &time);

} // namespace scoutrel::cli
