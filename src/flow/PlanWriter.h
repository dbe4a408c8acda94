#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// An address plan written as the file PlanReader.h reads: CSV (RFC 4180, CR LF line ends)
// with the header mac,name,dhcp,ip,netmask,gateway. What the window's plan preview saves,
// so that it can be opened again, edited in a spreadsheet, or given to apply-plan. Pure.
namespace scoutrel {

struct PlanFileRow {
    QString mac;  // aa:bb:cc:dd:ee:ff
    QString name; // the recorder's, for the reader of the file; the plan ignores it
    bool dhcp = false;
    // Dotted quads as typed; empty for a DHCP row.
    QString ip;
    QString netmask;
    QString gateway;
};

// dhcp as 1 or 0. The name gets the formula guard of the export (a recorder's name comes from
// the network); the other fields are written as they are.
QByteArray planToCsv(const QList<PlanFileRow> &rows);

} // namespace scoutrel
