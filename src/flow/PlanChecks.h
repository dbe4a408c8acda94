#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "flow/NewSettings.h"
#include "flow/PlanReader.h"

#include <QHostAddress>
#include <QList>

#include <optional>

// A plan held against what a search found, before anything is sent: which rows change a
// recorder, which ask for what it already has, which name a recorder nobody answered for,
// and whether the plan as a whole would put two recorders, or a recorder and this computer,
// on one address. Pure: the search's records and this computer's addresses are given.
namespace scoutrel {

struct PlanItem {
    enum class Action {
        Change,    // the recorder was found and the row asks for other settings
        Unchanged, // the recorder already has the row's settings: nothing is sent
        NotFound,  // no recorder with the row's MAC answered: nothing is sent
    };

    PlanRow row;
    Action action = Action::NotFound;
    std::optional<TKelvaroReply> found; // the recorder as the search found it
    std::optional<ReplyOrigin> origin;  // where it answered
    // Change and Unchanged: the settings record the row asks for, made from the recorder's
    // own record (NewSettings.h), and the LAN panel an apply of it reads.
    std::optional<TKelvaroReply> planned;
    LanFields fields;
};

struct CheckedPlan {
    QList<PlanItem> items;       // one per plan row, in plan order
    QList<PlanProblem> problems; // any of them refuses the whole plan; each with its line
};

// The rows of `plan` against the recorders a search found (`origins` beside `found`, one
// each; shorter is fine) and this computer's IPv4 addresses. Problems, each on the row's
// line: two rows that end on one address; a row that ends on the address of a found
// recorder the plan does not name; a row that ends on this computer's address; a gateway
// (other than 0.0.0.0) outside its row's network. A row ends on its fixed address whether
// it changes the recorder or not; a DHCP row on no address known in advance. So swapping
// two recorders' addresses within the plan is no conflict.
CheckedPlan checkPlan(const Plan &plan, const QList<TKelvaroReply> &found,
                      const QList<std::optional<ReplyOrigin>> &origins,
                      const QList<QHostAddress> &hostAddresses);

// Whether `found` holds what `planned` asks for: DHCP, or the same fixed address, netmask
// and gateway. What proves a changed row.
bool plannedSettingsHeld(const TKelvaroReply &planned, const TKelvaroReply &found);

} // namespace scoutrel
