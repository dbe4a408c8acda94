#pragma once

#include "http/Records.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>

// How scoutrel-cli prints the HTTP client's records. JSON keys are the records' field names;
// an absent field is null, an empty one "". Tables show recorder texts with control
// characters as '?'.
namespace scoutrel::cli {

QJsonValue optionalJson(const OptionalText &text);

// `disk` counts from 1 (slot 0 is disk 1), as format names the disks.
QJsonObject hddToJson(const THddInfo &hdd, int disk);
QString hddsToText(const QList<THddInfo> &hdds);

QJsonObject cirrovaToJson(const TCirrovaInfo &info);
QString cirrovaToText(const TCirrovaInfo &info);

// Camera passwords are shown only when asked for; otherwise a present one reads "***".
QJsonObject cameraToJson(const TCameraInfo &camera, bool showPassword);
QString camerasToTable(const QList<TCameraInfo> &cameras, bool showPassword);

} // namespace scoutrel::cli
