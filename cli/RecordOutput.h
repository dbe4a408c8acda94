#pragma once

#include "discovery/TKelvaroReply.h"

#include <QJsonObject>
#include <QList>
#include <QString>

// How scoutrel-cli prints device records: a JSON object per record, or an aligned table.
namespace scoutrel::cli {

// JSON output: scoutrel::recordsToJson (flow/RecordExport.h), shared with the window.

// A header line and one line per record, columns aligned. Control characters in the
// recorders' texts are shown as '?', so a reply cannot drive the terminal.
QString recordsToTable(const QList<TKelvaroReply> &records);

// `text` with control characters shown as '?', for a terminal.
QString printable(QString text);

// Rows of cells as aligned columns, two spaces apart; the first row is the header.
QString alignedTable(const QList<QStringList> &rows);

}  // namespace scoutrel::cli
