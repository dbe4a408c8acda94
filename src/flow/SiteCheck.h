#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/ExpectedSite.h"

#include <QList>
#include <QString>

// What a monitoring system asks of a site: are the recorders of the plan all there, and on
// their planned settings? One line in the monitoring-plugin convention and its state, which is
// the exit code Nagios, Icinga and Zabbix read.
namespace scoutrel {

enum class CheckState { Ok = 0, Warning = 1, Critical = 2, Unknown = 3 };

// As the plugin convention reads a threshold N: the state is reached when more than N
// recorders are missing. The defaults make one missing recorder critical.
struct CheckThresholds {
    int warning = 0;
    int critical = 0;
};

struct CheckResult {
    CheckState state = CheckState::Unknown;
    QString line; // "SCOUTREL OK - 12 of 12 recorders found | found=12;;;0;12 ..."
    int found = 0;
    int missing = 0;
    int offPlan = 0; // found, but not on the settings the file gives
};

// How many recorders each list of the line names at most; the rest are counted.
constexpr int kCheckNamesListed = 10;

// `expected` against the recorders a search found. Off-plan recorders make the state at least
// WARNING; the missing ones as the thresholds say.
CheckResult checkSite(const QList<ExpectedRecorder> &expected, const QList<TKelvaroReply> &found,
                      const CheckThresholds &thresholds);
// "SCOUTREL UNKNOWN - why".
CheckResult unknownCheck(const QString &why);
// "OK", "WARNING", "CRITICAL", "UNKNOWN".
QString checkStateName(CheckState state);

} // namespace scoutrel
