#pragma once

#include "SimFrame.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// Misbehaviours a recorder can be told to show when it answers a configuration request.
namespace scoutrel::sim {

struct Fault {
    enum class Kind {
        Silent,       // no answer at all
        Twice,        // the answer, sent two times
        StrayFirst,   // first a frame with another operation code, then the answer
        RetCode,      // the answer carries `retCode` instead of the recorder's verdict
        SilentFirst,  // no answer to the first `silentRequests` configuration requests, then
                      // answers as usual: a recorder that answers late
        SettingsLost, // acts on a set LAN settings request, but its answer never arrives
        SettingsCut,  // acts on it, and its answer arrives cut short before the result code
    };
    Kind kind = Kind::Silent;
    quint16 retCode = 0;
    int silentRequests = 0;

    bool operator==(const Fault &) const = default;
};

// "silent", "twice", "stray-first", "retcode:N" (N 0 to 65535), "silent:N" (N 1 to 1000),
// "settings-lost" or "settings-cut".
std::optional<Fault> parseFault(const QString &text, QString *why);
QString faultText(const Fault &fault);

// The fault that holds for a recorder's configuration request, counted from 0: SilentFirst
// is Silent for the first requests and no fault after them; the others hold for every request.
std::optional<Fault> faultForRequest(const std::optional<Fault> &fault, int request);

// The frames a recorder sends for its answer under a fault, in sending order. The stray
// frame's operation code differs from the request's only in its high byte, so a reader that
// looks at byte 4 alone is caught, and it carries the opposite verdict.
QList<QByteArray> framesUnderFault(ReplyHeader answer, const std::optional<Fault> &fault);

// Whether the recorder acts on the request although no whole answer of it arrives: the
// answer was lost or cut on the way back, not left unsent.
bool actsUnanswered(const std::optional<Fault> &fault);

// The verdict a recorder really reports under a fault (the RetCode fault replaces it).
quint16 resultUnderFault(quint16 verdict, const std::optional<Fault> &fault);

} // namespace scoutrel::sim
