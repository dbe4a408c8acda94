#pragma once

#include "CommandFrame.h"
#include "flow/KnownRecorders.h"
#include "flow/PrometheusText.h"
#include "flow/RecordExport.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QSet>

// What the commands that search do with the known recorders (flow/KnownRecorders.h): every
// pass that heard recorders updates their last record and last-seen time, the output gives
// each its note, and known ones not heard can be listed, or counted down for monitoring.
namespace scoutrel::cli {

// The list after a search heard `heard` (objects with the keys of recordToJson()) at `now`;
// what the file's update warned of, and a failure to write it, go to standard error as the
// command's warnings: the search's result stands either way. With `told`, a warning already
// in it is not said again (a watch's every pass meets a folder it cannot write).
QList<KnownRecorder> rememberHeard(const CommandFrame &frame, const QList<QJsonObject> &heard,
                                   const QDateTime &now, QSet<QString> *told = nullptr);
// The list as the file holds it, its warnings said.
QList<KnownRecorder> readKnown(const CommandFrame &frame);

// Each record's note, by its MAC.
NoteLookup notesOf(const QList<KnownRecorder> &known);

// A known recorder that was not heard: its last record and note, "seen": false and
// "lastSeen" (null when it was never seen, only noted).
QJsonObject unheardObject(const KnownRecorder &known);

// The file for Prometheus: `recorders` with whether each is up, then every known recorder not
// among them, down.
SearchMetrics searchMetrics(const QList<std::pair<QJsonObject, bool>> &recorders,
                            const QList<KnownRecorder> &known);

} // namespace scoutrel::cli
