/*
 * Builds a plan's CSV in one pass, a fixed header and then one line per row, each text quoted
 * through csvField.
 */
#include "flow/PlanWriter.h"

#include "flow/RecordExport.h"

namespace scoutrel {

QByteArray planToCsv(const QList<PlanFileRow> &rows)
{
    QByteArray out = "mac,name,dhcp,ip,netmask,gateway\r\n";
    for (const PlanFileRow &row : rows) {
        // Same order as the header's columns. A DHCP row's addresses stay empty even if the row
        // still holds some.
        const QList<QByteArray> fields{
            csvField(row.mac, false),
            csvField(row.name, true),
            row.dhcp ? QByteArray("1") : QByteArray("0"),
            csvField(row.dhcp ? QString() : row.ip, false),
            csvField(row.dhcp ? QString() : row.netmask, false),
            csvField(row.dhcp ? QString() : row.gateway, false),
        };
        out += fields.join(',') + "\r\n";
    }
    return out;
}

} // namespace scoutrel
