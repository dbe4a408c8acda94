#pragma once

#include "flow/AddressRules.h"
#include "flow/MacText.h"

#include <QByteArrayView>
#include <QList>
#include <QString>

// An address plan: a CSV file (RFC 4180: commas between fields, CR LF or LF line ends, a
// field with a comma, quote or line break in double quotes) whose first line names its
// columns. Its columns are those that `search --json` names and the window's CSV export
// writes, so an export edited in a spreadsheet is a plan. Used: `mac` (required), `dhcp`,
// `ip`, `netmask`, `gateway`, found by name in any order and any case; every other column is
// ignored. Pure: no network, no file.
namespace scoutrel {

// One row of a plan: a recorder by MAC and the settings it is to have.
struct PlanRow {
    int line = 0; // the file line the row starts on; the header is on line 1 or later
    MacAddress mac{};
    bool dhcp = false;
    // Fixed rows: ip, netmask and gateway, four octet texts each (edIP1-4, edMask1-4,
    // edGateway1-4), each row of them passing its address rule. Empty for DHCP rows.
    AddressTexts texts;
};

// Why a plan cannot run. `line` 0 is the file as a whole.
struct PlanProblem {
    // What the whole-plan checks (PlanChecks.h) found, for a front that names it its own way;
    // the reader's problems are all Other.
    enum class Kind {
        Other,
        SameAddress,   // another row ends on the same address first (`otherLine`)
        AddressKept,   // a found recorder outside the plan keeps the address
        HostAddress,   // the address is this computer's
        GatewayOutside // the gateway lies outside the row's network
    };
    int line = 0;
    QString text;
    Kind kind = Kind::Other;
    int otherLine = 0;
};

struct Plan {
    QList<PlanRow> rows;         // in file order; only rows without a problem
    QList<PlanProblem> problems; // any of them refuses the whole plan
};

// Reads a plan. A UTF-8 byte order mark at the start is skipped; blank lines (and lines of
// empty fields, as spreadsheets write them) are skipped but counted. The `dhcp` column takes
// 1 or 0, yes or no, true or false, DHCP or Fixed (any case); a row without it, or with it
// empty, is a fixed address and needs all of ip, netmask and gateway, each four decimal
// octets passing the address rules of an apply (IP 1-254.0-254.0-254.1-254, netmask 0-255
// each, gateway 0-254 each). A DHCP row needs no address and any it has is ignored (an
// export lists the addresses a recorder on DHCP holds now). Every problem is listed, each
// with its line: a missing or repeated column, a row whose field count differs from the
// header's, a field that is not UTF-8, a quote out of place, a bad MAC, dhcp value or
// address, a MAC on two rows.
Plan readPlan(QByteArrayView bytes);

// "line 7: ..." (or the text alone for the file as a whole).
QString problemText(const PlanProblem &problem);

} // namespace scoutrel
