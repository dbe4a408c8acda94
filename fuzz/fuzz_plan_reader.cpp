// An address plan comes from a spreadsheet, so anything may be in it: the reader either
// refuses it with problems on lines the file has, or gives rows that each pass the address
// rules, on increasing lines, one per MAC; and the checks against a site keep one item per
// row.
#include "FuzzPromises.h"
#include "flow/PlanChecks.h"
#include "flow/PlanReader.h"

#include <QSet>

#include <cstring>

using scoutrel::fuzz::bodyOf;
using scoutrel::fuzz::check;
using namespace scoutrel;

namespace {

TKelvaroReply recorder(quint8 last, quint8 dhcp)
{
    TKelvaroReply r;
    std::memset(&r, 0, sizeof r);
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, last};
    const quint8 ip[4] = {10, 77, 0, last};
    const quint8 mask[4] = {255, 255, 255, 0};
    std::memcpy(r.mac, mac, 6);
    std::memcpy(r.ip, ip, 4);
    std::memcpy(r.netmask, mask, 4);
    r.dhcp = dhcp;
    return r;
}

bool digits(const QString &text)
{
    if (text.isEmpty() || text.size() > 3)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bodyOf(data, size);
    const int lines = int(bytes.count('\n')) + 1;
    const Plan plan = readPlan(bytes);
    check(!plan.problems.isEmpty() || !plan.rows.isEmpty());
    for (const PlanProblem &problem : plan.problems) {
        check(problem.line >= 0 && problem.line <= lines);
        check(!problem.text.isEmpty());
    }

    int last = 1; // the header's line at the least
    QSet<QByteArray> macs;
    for (const PlanRow &row : plan.rows) {
        check(row.line > last && row.line <= lines);
        last = row.line;
        const QByteArray mac(reinterpret_cast<const char *>(row.mac.data()), 6);
        check(!macs.contains(mac));
        macs.insert(mac);
        if (row.dhcp) {
            for (const QString &text : row.texts)
                check(text.isEmpty());
            continue;
        }
        for (const QString &text : row.texts)
            check(digits(text));
        check(!firstAddressError(row.texts));
    }

    const Plan again = readPlan(bytes);
    check(again.rows.size() == plan.rows.size() && again.problems.size() == plan.problems.size());

    const CheckedPlan checked = checkPlan(plan, {recorder(0x50, 0), recorder(0x51, 1)}, {},
                                          {QHostAddress(QStringLiteral("10.77.0.1"))});
    check(checked.items.size() == plan.rows.size());
    for (const PlanItem &item : checked.items) {
        check(item.found.has_value() == (item.action != PlanItem::Action::NotFound));
        if (item.action == PlanItem::Action::NotFound)
            continue;
        check(item.planned.has_value());
        check(plannedSettingsHeld(*item.planned, *item.planned));
        check((item.action == PlanItem::Action::Unchanged) ==
              plannedSettingsHeld(*item.planned, *item.found));
    }
    for (const PlanProblem &problem : checked.problems)
        check(problem.line >= 2 && problem.line <= lines);
    return 0;
}
