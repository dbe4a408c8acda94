/*
 * Checks a plan against the recorders found, without sending anything. checkPlan first indexes the
 * found recorders by MAC, the addresses kept by recorders outside the plan, and this computer's
 * addresses. It then goes through the rows once, pairing each with its recorder to work out the
 * settings and action, and testing each fixed address against those indexes and the rows before
 * it. Problems are collected beside the items and do not stop the pass, so one row can raise
 * several. plannedSettingsHeld compares a planned record with one found.
 */
#include "flow/PlanChecks.h"

#include "discovery/DeviceRecord.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"

#include <QHash>

#include <algorithm>
#include <cstring>

namespace scoutrel {

namespace {

quint32 address(const quint8 *bytes)
{
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
           quint32(bytes[3]);
}

QString text(const char *key)
{
    return HMLocalization::sharedInstance()->localizedStringForKey(QLatin1String(key));
}

QString recorderName(const TKelvaroReply &record)
{
    const QString name = textField(record.nvrName);
    const QString mac = UtilMethod::macToString(record.mac);
    return name.isEmpty() ? mac : QStringLiteral("%1 (%2)").arg(name, mac);
}

} // namespace

// Stricter than settingsTook: for a fixed address the netmask and gateway must match as well, not
// only the address.
bool plannedSettingsHeld(const TKelvaroReply &planned, const TKelvaroReply &found)
{
    if (planned.dhcp == 1)
        return found.dhcp == 1;
    return found.dhcp == 0 && std::equal(planned.ip, planned.ip + 4, found.ip) &&
           std::equal(planned.netmask, planned.netmask + 4, found.netmask) &&
           std::equal(planned.gateway, planned.gateway + 4, found.gateway);
}

CheckedPlan checkPlan(const Plan &plan, const QList<TKelvaroReply> &found,
                      const QList<std::optional<ReplyOrigin>> &origins,
                      const QList<QHostAddress> &hostAddresses)
{
    CheckedPlan checked;
    QHash<quint64, qsizetype> foundByMac;
    // If two found records carry the same MAC, the later one replaces the earlier in the index.
    for (qsizetype i = 0; i < found.size(); ++i)
        foundByMac.insert(macKey(found[i].mac), i);
    QHash<quint64, bool> inPlan;
    for (const PlanRow &row : plan.rows)
        inPlan.insert(macKey(row.mac.data()), true);
    // The addresses that recorders outside the plan keep.
    QHash<quint32, qsizetype> keptBy;
    for (qsizetype i = 0; i < found.size(); ++i) {
        if (!inPlan.contains(macKey(found[i].mac)) && address(found[i].ip) != 0)
            keptBy.insert(address(found[i].ip), i);
    }
    QHash<quint32, bool> ours;
    for (const QHostAddress &host : hostAddresses) {
        if (host.protocol() == QAbstractSocket::IPv4Protocol)
            ours.insert(host.toIPv4Address(), true);
    }

    QHash<quint32, int> lineEndingOn;
    auto problem = [&checked](int line, const QString &why, PlanProblem::Kind kind,
                              int otherLine = 0) {
        PlanProblem found;
        found.line = line;
        found.text = why;
        found.kind = kind;
        found.otherLine = otherLine;
        checked.problems.append(found);
    };
    for (const PlanRow &row : plan.rows) {
        PlanItem item;
        item.row = row;
        if (const auto at = foundByMac.constFind(macKey(row.mac.data()));
            at != foundByMac.constEnd()) {
            const TKelvaroReply &record = found[*at];
            item.found = record;
            // Empty when `origins` is shorter than `found`.
            item.origin = origins.value(*at);
            item.fields.dhcpIndex = row.dhcp ? 0 : 1;
            if (row.dhcp) {
                // As the LAN panel shows it while DHCP is chosen: the recorder's own addresses.
                const quint8 *rows[3] = {record.ip, record.netmask, record.gateway};
                // Laid out as the panel's twelve texts: r * 4 + i puts the address at 0 to 3, the
                // netmask at 4 to 7 and the gateway at 8 to 11.
                for (int r = 0; r < 3; ++r)
                    for (int i = 0; i < 4; ++i)
                        item.fields.texts[static_cast<size_t>(r * 4 + i)] =
                            QString::number(rows[r][i]);
                item.planned = dhcpSettings(record);
                item.action =
                    record.dhcp == 1 ? PlanItem::Action::Unchanged : PlanItem::Action::Change;
            } else {
                item.fields.texts = row.texts;
                item.planned = fixedAddressSettings(record, row.texts);
                // Needs item.fields complete, dhcpIndex included: sameAsRecorder reads the choice
                // as well as the texts, and a recorder now on DHCP always comes out as a change.
                item.action = sameAsRecorder(record, item.fields) ? PlanItem::Action::Unchanged
                                                                  : PlanItem::Action::Change;
            }
        }
        // Added even when no recorder has the row's MAC, so the items match the plan's rows one to
        // one and in order; such an item has no record or planned settings.
        checked.items << item;

        // The address of a DHCP row is not known from the plan, so there is nothing to compare.
        if (row.dhcp)
            continue;
        // The rows passed their rules when read, so every text is a small number.
        quint8 octets[12];
        for (int i = 0; i < 12; ++i)
            octets[i] = static_cast<quint8>(octetValue(row.texts[static_cast<size_t>(i)]));
        const quint32 ip = address(octets);
        const quint32 mask = address(octets + 4);
        const quint32 gateway = address(octets + 8);
        const QString ipText = UtilMethod::ipToString(octets);
        if (const auto other = lineEndingOn.constFind(ip); other != lineEndingOn.constEnd())
            problem(row.line, QStringLiteral("ends on %1, as line %2 does").arg(ipText).arg(*other),
                    PlanProblem::Kind::SameAddress, *other);
        else
            lineEndingOn.insert(ip, row.line);
        if (const auto keeper = keptBy.constFind(ip); keeper != keptBy.constEnd())
            problem(row.line,
                    text("Address of another recorder").arg(recorderName(found[*keeper]), ipText) +
                        u' ' + text("Plan keeps address"),
                    PlanProblem::Kind::AddressKept);
        if (ours.contains(ip))
            problem(row.line, text("Address of this computer").arg(ipText),
                    PlanProblem::Kind::HostAddress);
        if (gateway != 0 && (gateway & mask) != (ip & mask))
            problem(row.line,
                    text("Gateway outside subnet")
                        .arg(UtilMethod::ipToString(octets + 8), ipText,
                             UtilMethod::ipToString(octets + 4)),
                    PlanProblem::Kind::GatewayOutside);
    }
    return checked;
}

} // namespace scoutrel
