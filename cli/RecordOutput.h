#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/RecordExport.h"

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

}  // namespace scoutrel::cli
