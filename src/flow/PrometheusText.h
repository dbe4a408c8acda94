#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// A search's outcome as a file for the node exporter's textfile collector, in the Prometheus
// text exposition format: each recorder's scoutrel_recorder_up{mac,name,ip,model}, the count
// found, the search's duration, the replies it lost and whether it could search at all.
namespace scoutrel {

struct RecorderMetric {
    QString mac;
    QString name;
    QString ip;
    QString model;
    bool up = false; // answered; 0 for a known recorder that was not heard
};

struct SearchMetrics {
    QList<RecorderMetric> recorders;
    qsizetype found = 0;
    double durationSeconds = 0;
    quint64 repliesLost = 0; // a counter: only grows while one program writes the file
    bool searched = true;    // false: the search failed, nothing could be heard
};

// `value` as a label value between double quotes: backslash, double quote and line feed
// escaped as the exposition format asks; everything else as it is, in UTF-8.
QString prometheusLabelValue(const QString &value);
QByteArray prometheusText(const SearchMetrics &metrics);

// Replaces `path` whole with the text (QSaveFile: a temporary file beside it, renamed over
// it), so the collector never reads half a file; false with the reason when it could not.
[[nodiscard]] bool writePrometheusFile(const QString &path, const SearchMetrics &metrics,
                                       QString *why);

} // namespace scoutrel
