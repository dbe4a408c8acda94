#pragma once

#include "SimPortal.h"
#include "SimRecorder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The recorders a simulator serves: from its JSON file, and made up in bulk for load runs.
namespace scoutrel::sim {

struct SimConfig {
    QList<Recorder> recorders;
    std::optional<PortalSettings> portal;
};

// {"recorders": [ {...}, ... ], "portal": {...}}. Missing fields take defaults (dhcp 0,
// httpPort 80, version "1", user "admin", empty password, the HTTP side's disks and portal
// information); a field of the wrong kind, a bad address or two recorders with one MAC is an
// error, with the reason in `why`. Certificate paths are taken relative to `baseDir`.
std::optional<SimConfig> parseSimConfig(const QByteArray &json, const QString &baseDir,
                                        QString *why);
// The recorders of such a file alone.
std::optional<QList<Recorder>> parseRecorders(const QByteArray &json, QString *why);

// `count` recorders with MACs 02:00:xx:xx:xx:xx, model "XRV-5000", names "NVR-0001"...,
// addresses 10.77.x.y; odd indexes (counted from 1) speak version 1.5, even ones version 1.
// Their HTTP side takes the defaults, with the portal's address when there is a portal.
QList<Recorder> generateRecorders(int count,
                                  const std::optional<QString> &portalAddress = std::nullopt);

} // namespace scoutrel::sim
