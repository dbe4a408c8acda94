#pragma once

#include "SimRecorder.h"

#include <QByteArray>
#include <QList>
#include <QString>

// What the recorders change while a simulator runs (their administrator account and their LAN
// settings), kept in a state file so that a restarted simulator serves them as they were, as a
// real recorder keeps its account and addresses across a restart. The recorders file stays as
// the test or demo wrote it; the state file, when given, is laid over it.
namespace scoutrel::sim {

// {"recorders": [{"mac", "user", "password", "name", "ip", "netmask", "gateway", "dhcp",
// "httpPort"}, ...]}, one object per recorder.
QByteArray stateToJson(const QList<Recorder> &recorders);

// Lays a state file over `recorders`: each object's fields go to the recorder with its MAC;
// a MAC that no recorder has is passed over. False, with the reason in `why` and `recorders`
// as they were, for a file that is not such JSON.
[[nodiscard]] bool applyState(QList<Recorder> &recorders, const QByteArray &json, QString *why);

} // namespace scoutrel::sim
