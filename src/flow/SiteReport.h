#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "http/Records.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

// The handover report of a site, the same from the window and scoutrel-cli: per recorder what
// was read of it (its disks, its cameras, its cloud registration, each with when) or why it
// could not be read, written as one printable HTML page (inline CSS, no script, no outside
// link) or as CSV with one row per recorder. Pure: no network, no widget.
namespace scoutrel {

// One part of a recorder read over HTTP.
struct ReportPart {
    bool read = false;
    QDateTime readAt; // UTC, when read
    QString problem;  // why it was not read; empty when it was
};

struct RecorderReport {
    TKelvaroReply record{};
    std::optional<ReplyOrigin> origin;
    // Why nothing of the recorder could be read (a refused password, no answer); empty when
    // its parts were asked.
    QString notRead;
    ReportPart disks;
    QList<THddInfo> hdds;
    ReportPart cameras;
    QList<TCameraInfo> cameraList;
    ReportPart cloud;
    QString regStatus;   // the recorder's own value ("0" off, "1" on)
    TCirrovaInfo portal; // its portal information, when that was read too
};

// "1 of 2 partitions, 3815447 capacity, 1522000 used" and so on: a disk in one line.
QString diskSummary(const THddInfo &hdd);

// The page; `site` heads it ("Site report"), `made` is when the report was made.
QByteArray siteReportHtml(const QList<RecorderReport> &recorders, const QDateTime &made,
                          const QString &site = QString());
// The header line, then one row per recorder; texts from recorders pass the formula guard.
QByteArray siteReportCsv(const QList<RecorderReport> &recorders);
QStringList siteReportCsvKeys();

} // namespace scoutrel
