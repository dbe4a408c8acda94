/*
 * Builds a search's metrics as text in memory, then replaces the target file with it in one step.
 * Each metric family is a HELP and TYPE pair followed by its samples, and recorder texts pass
 * through the label escaping before they go between quotes. Nothing is kept between calls, so
 * every write carries the whole set of families.
 */
#include "flow/PrometheusText.h"

#include <QSaveFile>

namespace scoutrel {

namespace {

void family(QByteArray &out, const char *name, const char *type, const char *help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

} // namespace

QString prometheusLabelValue(const QString &value)
{
    // One pass over the input, so a backslash added here is not escaped again: a"b becomes a\"b,
    // and a\b becomes a\\b.
    QString escaped;
    escaped.reserve(value.size());
    for (const QChar c : value) {
        if (c == u'\\')
            escaped += QStringLiteral("\\\\");
        else if (c == u'"')
            escaped += QStringLiteral("\\\"");
        else if (c == u'\n')
            escaped += QStringLiteral("\\n");
        else
            escaped += c;
    }
    return escaped;
}

QByteArray prometheusText(const SearchMetrics &metrics)
{
    QByteArray out;
    family(out, "scoutrel_recorder_up", "gauge",
           "1 for a recorder that answered the search, 0 for a known one that was not heard.");
    // With no recorders the family keeps its two header lines and has no samples.
    for (const RecorderMetric &r : metrics.recorders) {
        out += QStringLiteral(
                   "scoutrel_recorder_up{mac=\"%1\",name=\"%2\",ip=\"%3\",model=\"%4\"} %5\n")
                   .arg(prometheusLabelValue(r.mac), prometheusLabelValue(r.name),
                        prometheusLabelValue(r.ip), prometheusLabelValue(r.model))
                   .arg(r.up ? 1 : 0)
                   .toUtf8();
    }
    family(out, "scoutrel_recorders_found", "gauge", "Recorders that answered the search.");
    out += "scoutrel_recorders_found " + QByteArray::number(qint64(metrics.found)) + '\n';
    family(out, "scoutrel_search_duration_seconds", "gauge", "How long the search took.");
    out += "scoutrel_search_duration_seconds " +
           QByteArray::number(metrics.durationSeconds, 'f', 3) + '\n';
    family(out, "scoutrel_search_replies_lost_total", "counter",
           "Search replies the system dropped for a full receive buffer.");
    out += "scoutrel_search_replies_lost_total " + QByteArray::number(metrics.repliesLost) + '\n';
    // A failed search still gets all the families, so this sample is what tells it from a search
    // that ran and heard nobody.
    family(out, "scoutrel_search_success", "gauge",
           "1 when the search could be made, 0 when it failed (no interface, no socket).");
    out += "scoutrel_search_success " + QByteArray(metrics.searched ? "1" : "0") + '\n';
    return out;
}

bool writePrometheusFile(const QString &path, const SearchMetrics &metrics, QString *why)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *why = file.errorString();
        return false;
    }
    // The result needs no check here: QSaveFile remembers a write error, and commit() then returns
    // false and leaves the old file in place.
    file.write(prometheusText(metrics));
    if (!file.commit()) {
        *why = file.errorString();
        return false;
    }
    return true;
}

} // namespace scoutrel
