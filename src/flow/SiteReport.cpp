/*
 * Turns gathered recorder reports into a printable HTML page or a CSV table. Both writers walk the
 * same list and share the helpers that word an address, an interface, a time or a disk. Those
 * helpers return plain text; escaping comes last, through html() where a text enters the markup
 * and csvField() where it enters a cell. Results of a part that was not read are left out of both
 * outputs, even if the report still holds some.
 */
#include "flow/SiteReport.h"

#include "discovery/DeviceRecord.h"
#include "flow/RecordExport.h"
#include "support/UtilMethod.h"

#include <QJsonObject>

namespace scoutrel {

namespace {

// arg() inserts a text as it is, so whatever was not written here as markup has to pass through
// this first.
QString html(const QString &text)
{
    return text.toHtmlEscaped();
}

// An absent text and an empty one look the same in the report.
QString given(const OptionalText &text)
{
    return text.value_or(QString());
}

QString whenText(const QDateTime &at)
{
    // Times are written in UTC whatever zone they came in: 12:00 two hours ahead of UTC becomes
    // 10:00:00Z. An invalid time gives an empty text.
    return at.isValid() ? at.toUTC().toString(Qt::ISODate) : QString();
}

QString addressing(const TKelvaroReply &record)
{
    // Any value other than 1 is worded as fixed. The address a DHCP recorder holds still appears
    // in the page's "Address" row.
    if (record.dhcp == 1)
        return QStringLiteral("DHCP");
    return QStringLiteral("Fixed: %1, netmask %2, gateway %3")
        .arg(UtilMethod::ipToString(record.ip), UtilMethod::ipToString(record.netmask),
             UtilMethod::ipToString(record.gateway));
}

QString interfaceText(const RecorderReport &report)
{
    // Without an interface name nothing is shown, even when the local address is known.
    if (!report.origin || report.origin->interfaceName.isEmpty())
        return QString();
    QString text = report.origin->interfaceName;
    if (!report.origin->localAddress.isNull())
        text += QStringLiteral(" (%1)").arg(report.origin->localAddress.toString());
    return text;
}

QString cameraLine(const TCameraInfo &camera)
{
    // All six texts go in by one arg() call; chained calls would replace a "%5" that a camera has
    // in its name.
    return QStringLiteral("%1 %2 at %3 (%4), %5%6")
        .arg(given(camera.brandName), given(camera.modelName), given(camera.ip), given(camera.mac),
             given(camera.protocol),
             camera.isAdded == QLatin1String("1") ? QStringLiteral(", added")
                                                  : QStringLiteral(", not added"));
}

int addedCameras(const QList<TCameraInfo> &cameras)
{
    int added = 0;
    // The comparison adds 1 or 0, so a camera whose isAdded is absent or anything but "1" is not
    // counted.
    for (const TCameraInfo &camera : cameras)
        added += camera.isAdded == QLatin1String("1");
    return added;
}

QString cloudLine(const RecorderReport &report)
{
    // A value other than "0" and "1" is quoted as received, so an unexpected or empty answer stays
    // visible instead of passing for off.
    QString line = report.regStatus == QLatin1String("1") ? QStringLiteral("registration on")
                   : report.regStatus == QLatin1String("0")
                       ? QStringLiteral("registration off")
                       : QStringLiteral("registration status \"%1\"").arg(report.regStatus);
    if (report.portal.portal_url)
        line += QStringLiteral(", portal %1").arg(*report.portal.portal_url);
    if (report.portal.portal_number)
        line += QStringLiteral(", portal number %1").arg(*report.portal.portal_number);
    return line;
}

// The classes "problem" and "when" are used by partHtml() and recorderHtml(). The page-break rule
// asks the printer to keep a recorder's section on one page.
const char kStyle[] =
    "body{font-family:sans-serif;margin:2em;color:#111}"
    "h1{font-size:1.5em}h2{font-size:1.15em;margin:1.4em 0 .3em;border-bottom:1px solid #999}"
    "table{border-collapse:collapse;margin:.3em 0}"
    "th,td{border:1px solid #bbb;padding:.2em .5em;text-align:left;vertical-align:top}"
    "th{background:#eee}.problem{color:#a00}.when{color:#555;font-size:.9em}"
    "section{page-break-inside:avoid}@media print{body{margin:0}}";

// `body` is inserted as markup, so the caller must have escaped the texts in it. For a part that
// was not read the body is dropped and the reason takes its place.
QString partHtml(const ReportPart &part, const QString &body)
{
    if (!part.read)
        return QStringLiteral("<p class=\"problem\">Not read: %1</p>").arg(html(part.problem));
    return body + QStringLiteral("<p class=\"when\">Read %1</p>").arg(html(whenText(part.readAt)));
}

QString recorderHtml(const RecorderReport &report)
{
    const TKelvaroReply &record = report.record;
    const QString name = textField(record.nvrName);
    QString out = QStringLiteral("<section><h2>%1</h2><table>").arg(html(name));
    const QList<std::pair<QString, QString>> facts{
        {QStringLiteral("MAC address"), UtilMethod::macToString(record.mac)},
        {QStringLiteral("Model"), textField(record.modelName)},
        {QStringLiteral("Protocol"),
         isVersion15(record) ? QStringLiteral("1.5") : QStringLiteral("1")},
        {QStringLiteral("Address"), UtilMethod::ipToString(record.ip)},
        {QStringLiteral("Addressing"), addressing(record)},
        {QStringLiteral("Interface"), interfaceText(report)},
    };
    for (const auto &[key, value] : facts)
        out += QStringLiteral("<tr><th>%1</th><td>%2</td></tr>").arg(key, html(value));
    out += QStringLiteral("</table>");
    // The facts above come from the search reply and are known even for a recorder that could not
    // be read. Its parts were not gathered, so the section is closed here with the one reason.
    if (!report.notRead.isEmpty())
        return out + QStringLiteral("<p class=\"problem\">Not read: %1</p></section>")
                         .arg(html(report.notRead));

    // The table is built whether or not the disks were read; partHtml() decides if it is shown.
    QString disks = QStringLiteral("<table><tr><th>Slot</th><th>Disk</th><th>State</th></tr>");
    for (qsizetype i = 0; i < report.hdds.size(); ++i) {
        const THddInfo &hdd = report.hdds.at(i);
        // The slot is the position in the list counted from 1, so empty slots must stay in the
        // list for the numbers to hold.
        disks += QStringLiteral("<tr><td>%1</td><td>%2</td><td>%3</td></tr>")
                     .arg(i + 1)
                     .arg(html(hdd.partitions == QLatin1String("0")
                                   ? QStringLiteral("no disk")
                                   : QStringLiteral("%1 %2").arg(given(hdd.modelName),
                                                                 given(hdd.deviceName))),
                          html(diskSummary(hdd)));
    }
    disks += QStringLiteral("</table>");
    out += QStringLiteral("<h3>Disks</h3>") + partHtml(report.disks, disks);

    QString cameras = QStringLiteral("<p>%1 cameras seen, %2 added</p>")
                          .arg(report.cameraList.size())
                          .arg(addedCameras(report.cameraList));
    // An empty list leaves only the line "0 cameras seen, 0 added", with no empty list element
    // after it.
    if (!report.cameraList.isEmpty()) {
        cameras += QStringLiteral("<ul>");
        for (const TCameraInfo &camera : report.cameraList)
            cameras += QStringLiteral("<li>%1</li>").arg(html(cameraLine(camera)));
        cameras += QStringLiteral("</ul>");
    }
    out += QStringLiteral("<h3>Cameras</h3>") + partHtml(report.cameras, cameras);
    out += QStringLiteral("<h3>Cloud</h3>") +
           partHtml(report.cloud, QStringLiteral("<p>%1</p>").arg(html(cloudLine(report))));
    return out + QStringLiteral("</section>");
}

} // namespace

// Gives plain text for both the HTML table and the CSV cell, so each caller escapes it in its own
// way.
QString diskSummary(const THddInfo &hdd)
{
    // "0" partitions means there is no disk in the slot, which is kept apart from a disk that
    // lists no partition below.
    if (hdd.partitions == QLatin1String("0"))
        return QStringLiteral("empty slot");
    QStringList parts;
    for (const TPartition &partition : hdd.partitionInfos)
        parts << QStringLiteral("%1 capacity, %2 used, %3 free, %4, %5")
                     .arg(given(partition.capacity), given(partition.usedSpace),
                          given(partition.FreeSpace), given(partition.status),
                          given(partition.fileSystem));
    if (parts.isEmpty())
        return QStringLiteral("no partition");
    // A disk with two partitions gives two groups of five values parted by "; ".
    return parts.join(QStringLiteral("; "));
}

QByteArray siteReportHtml(const QList<RecorderReport> &recorders, const QDateTime &made,
                          const QString &site)
{
    const QString title = site.isEmpty() ? QStringLiteral("Site report") : site;
    int unread = 0;
    // Counts recorders of which nothing was read; one with only a failed part is not among them,
    // though its section names the problem.
    for (const RecorderReport &report : recorders)
        unread += !report.notRead.isEmpty();
    // The title fills both places marked %1. It and the style go in by one call, so a "%2" in a
    // site name stays as typed.
    QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"/>"
                                  "<title>%1</title><style>%2</style></head><body>\n<h1>%1</h1>\n")
                       .arg(html(title), QLatin1String(kStyle));
    page += QStringLiteral("<p>Made %1. %2 recorders, %3 of them could not be read.</p>\n")
                .arg(html(whenText(made)))
                .arg(recorders.size())
                .arg(unread);
    for (const RecorderReport &report : recorders)
        page += recorderHtml(report) + u'\n';
    page += QStringLiteral("</body></html>\n");
    // The encoding must agree with the charset the page declares in its head.
    return page.toUtf8();
}

// The order must match that of `fields` in siteReportCsv(), which writes the cells by position: a
// key added here needs its cell at the same place there.
QStringList siteReportCsvKeys()
{
    return {QStringLiteral("name"),         QStringLiteral("mac"),
            QStringLiteral("model"),        QStringLiteral("version"),
            QStringLiteral("ip"),           QStringLiteral("dhcp"),
            QStringLiteral("interface"),    QStringLiteral("read"),
            QStringLiteral("problem"),      QStringLiteral("disks"),
            QStringLiteral("disksReadAt"),  QStringLiteral("cameras"),
            QStringLiteral("camerasAdded"), QStringLiteral("camerasReadAt"),
            QStringLiteral("cloud"),        QStringLiteral("portal"),
            QStringLiteral("cloudReadAt")};
}

QByteArray siteReportCsv(const QList<RecorderReport> &recorders)
{
    // An empty list still gives the header line. Lines end in CR LF, the usual form for CSV.
    QByteArray out = siteReportCsvKeys().join(u',').toUtf8() + "\r\n";
    for (const RecorderReport &report : recorders) {
        const TKelvaroReply &record = report.record;
        QStringList problems;
        // When nothing was read, this reason stands alone. The parts then have no problem of their
        // own, and listing them would add bare labels such as "disks: ".
        if (!report.notRead.isEmpty())
            problems << report.notRead;
        // The pairs hold pointers, so the parts are not copied. One failed part gives a text such
        // as "cameras: the recorder does not offer this command".
        for (const auto &[label, part] : {std::pair{QStringLiteral("disks"), &report.disks},
                                          std::pair{QStringLiteral("cameras"), &report.cameras},
                                          std::pair{QStringLiteral("cloud"), &report.cloud}}) {
            if (report.notRead.isEmpty() && !part->read)
                problems << label + QStringLiteral(": ") + part->problem;
        }
        QStringList disks;
        for (qsizetype i = 0; i < report.hdds.size(); ++i)
            disks << QStringLiteral("slot %1: %2").arg(i + 1).arg(diskSummary(report.hdds.at(i)));
        // An empty cell and a zero differ: an empty camera count means the cameras were not read,
        // "0" that none were seen. The second argument of csvField() is false just for texts
        // formatted here, such as addresses and times.
        const bool read = report.notRead.isEmpty();
        // Every text may hold what a recorder or portal sent: all go through the guard.
        const QList<QByteArray> fields{
            csvField(textField(record.nvrName), true),
            csvField(UtilMethod::macToString(record.mac), false),
            csvField(textField(record.modelName), true),
            csvField(isVersion15(record) ? QStringLiteral("1.5") : QStringLiteral("1"), false),
            csvField(UtilMethod::ipToString(record.ip), false),
            QByteArray::number(int(record.dhcp)),
            csvField(interfaceText(report), true),
            read ? "yes" : "no",
            csvField(problems.join(QStringLiteral("; ")), true),
            csvField(report.disks.read ? disks.join(QStringLiteral("; ")) : QString(), true),
            csvField(whenText(report.disks.readAt), false),
            report.cameras.read ? QByteArray::number(report.cameraList.size()) : QByteArray(),
            report.cameras.read ? QByteArray::number(addedCameras(report.cameraList))
                                : QByteArray(),
            csvField(whenText(report.cameras.readAt), false),
            csvField(report.cloud.read ? report.regStatus : QString(), true),
            csvField(report.cloud.read ? given(report.portal.portal_url) : QString(), true),
            csvField(whenText(report.cloud.readAt), false),
        };
        // join() adds nothing but the commas, so each field has to be a finished cell by now.
        out += fields.join(',') + "\r\n";
    }
    return out;
}

} // namespace scoutrel
