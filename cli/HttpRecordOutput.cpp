/*
 * Turns disk, portal and camera records into JSON objects for programs and aligned text for
 * people. Both forms start from an optional text: optionalJson() puts it into JSON as it stands,
 * while shown() and secret() make a table cell of it that has gone through printable(). The text
 * functions gather such cells into rows and leave the column widths to alignedTable(). Nothing is
 * kept between calls, so they may be made in any order.
 */
#include "HttpRecordOutput.h"

#include "RecordOutput.h"

#include <QJsonArray>

namespace scoutrel::cli {

namespace {

// Absent gives "-", but a text that is present and empty stays empty, so a table still tells the
// two apart.
QString shown(const OptionalText &text)
{
    return text ? printable(*text) : QStringLiteral("-");
}

// Hidden unless `show`; an empty password hides nothing, and "***" would claim one.
QString secret(const OptionalText &text, bool show)
{
    // Absence is tested first because the next line reads through the optional. With `show` false,
    // no password gives "-", an empty one an empty cell, and "abc" gives "***".
    if (!text)
        return QStringLiteral("-");
    return show || text->isEmpty() ? printable(*text) : QStringLiteral("***");
}

} // namespace

// A QJsonValue made from an empty QString is still a string, so absence needs the explicit Null.
// The text goes in raw, without printable().
QJsonValue optionalJson(const OptionalText &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

// An empty slot is not treated specially here: unlike in hddsToText(), every key is written even
// when `partitions` is "0".
QJsonObject hddToJson(const THddInfo &hdd, int disk)
{
    QJsonArray partitions;
    for (const TPartition &p : hdd.partitionInfos) {
        partitions.append(QJsonObject{{QStringLiteral("capacity"), optionalJson(p.capacity)},
                                      {QStringLiteral("usedSpace"), optionalJson(p.usedSpace)},
                                      {QStringLiteral("fileSystem"), optionalJson(p.fileSystem)},
                                      {QStringLiteral("FreeSpace"), optionalJson(p.FreeSpace)},
                                      {QStringLiteral("Recordable"), optionalJson(p.Recordable)},
                                      {QStringLiteral("status"), optionalJson(p.status)}});
    }
    // `partitions` is the record's own text and is not computed from the array, so it can differ
    // from the length of `partitionInfos`.
    return QJsonObject{{QStringLiteral("disk"), disk},
                       {QStringLiteral("checked"), hdd.checked},
                       {QStringLiteral("storageid"), optionalJson(hdd.storageid)},
                       {QStringLiteral("type"), optionalJson(hdd.type)},
                       {QStringLiteral("deviceName"), optionalJson(hdd.deviceName)},
                       {QStringLiteral("modelName"), optionalJson(hdd.modelName)},
                       {QStringLiteral("usedPartition"), optionalJson(hdd.usedPartition)},
                       {QStringLiteral("partitionInfos"), partitions},
                       {QStringLiteral("partitions"), optionalJson(hdd.partitions)}};
}

// Each disk gives one line, then a table of its partitions if it has any; an empty list gives an
// empty string. Widths are worked out per disk, so the tables of two disks need not line up.
QString hddsToText(const QList<THddInfo> &hdds)
{
    QString out;
    for (qsizetype i = 0; i < hdds.size(); ++i) {
        const THddInfo &hdd = hdds.at(i);
        out += QStringLiteral("Disk %1 (storage id %2): ").arg(i + 1).arg(shown(hdd.storageid));
        // Only a present "0" means an empty slot; an absent count compares unequal and goes on to
        // the full line, where it shows as "-". The first slot with storage id "5" and count "0"
        // reads "Disk 1 (storage id 5): no disk".
        if (hdd.partitions == QLatin1String("0")) {
            out += QStringLiteral("no disk\n");
            continue;
        }
        // One arg() call fills all five places at once, so a "%1" inside a recorder's text is not
        // taken for a place still to fill.
        out += QStringLiteral("%1 %2, device %3, %4 partition(s), partition in use %5\n")
                   .arg(shown(hdd.type), shown(hdd.modelName), shown(hdd.deviceName),
                        shown(hdd.partitions), shown(hdd.usedPartition));
        QList<QStringList> rows{{QStringLiteral("  PARTITION"), QStringLiteral("CAPACITY"),
                                 QStringLiteral("USED"), QStringLiteral("FREE"),
                                 QStringLiteral("RECORDABLE"), QStringLiteral("STATUS"),
                                 QStringLiteral("FILE SYSTEM")}};
        for (qsizetype p = 0; p < hdd.partitionInfos.size(); ++p) {
            const TPartition &part = hdd.partitionInfos.at(p);
            rows.append({QStringLiteral("  %1").arg(p + 1), shown(part.capacity),
                         shown(part.usedSpace), shown(part.FreeSpace), shown(part.Recordable),
                         shown(part.status), shown(part.fileSystem)});
        }
        // The heading is already in `rows`, so more than one row means at least one partition; a
        // disk without any gets no bare heading.
        if (rows.size() > 1)
            out += alignedTable(rows);
    }
    return out;
}

QJsonObject cirrovaToJson(const TCirrovaInfo &info)
{
    return QJsonObject{{QStringLiteral("status"), optionalJson(info.status)},
                       {QStringLiteral("access"), optionalJson(info.access)},
                       {QStringLiteral("portal_url"), optionalJson(info.portal_url)},
                       {QStringLiteral("portal_number"), optionalJson(info.portal_number)},
                       {QStringLiteral("dfp"), optionalJson(info.dfp)},
                       {QStringLiteral("model"), optionalJson(info.model)}};
}

// The first column repeats the keys of cirrovaToJson(), so both outputs name a field alike; rename
// a key in both or in neither.
QString cirrovaToText(const TCirrovaInfo &info)
{
    return alignedTable({{QStringLiteral("status"), shown(info.status)},
                         {QStringLiteral("access"), shown(info.access)},
                         {QStringLiteral("portal_url"), shown(info.portal_url)},
                         {QStringLiteral("portal_number"), shown(info.portal_number)},
                         {QStringLiteral("dfp"), shown(info.dfp)},
                         {QStringLiteral("model"), shown(info.model)}});
}

QJsonObject cameraToJson(const TCameraInfo &camera, bool showPassword)
{
    QJsonValue password = optionalJson(camera.passWord);
    // The same rule as secret() has for the table: absent stays null and empty stays "", so only a
    // real password is masked. Change the two together.
    if (camera.passWord && !camera.passWord->isEmpty() && !showPassword)
        password = QStringLiteral("***");
    return QJsonObject{{QStringLiteral("isAdded"), optionalJson(camera.isAdded)},
                       {QStringLiteral("ip"), optionalJson(camera.ip)},
                       {QStringLiteral("mac"), optionalJson(camera.mac)},
                       {QStringLiteral("brandName"), optionalJson(camera.brandName)},
                       {QStringLiteral("modelName"), optionalJson(camera.modelName)},
                       {QStringLiteral("userName"), optionalJson(camera.userName)},
                       {QStringLiteral("passWord"), password},
                       {QStringLiteral("protocol"), optionalJson(camera.protocol)},
                       {QStringLiteral("protocolType"), optionalJson(camera.protocolType)}};
}

QString camerasToTable(const QList<TCameraInfo> &cameras, bool showPassword)
{
    // The heading is always there, so an empty camera list prints the heading alone.
    QList<QStringList> rows{
        {QStringLiteral("ADDED"), QStringLiteral("IP ADDRESS"), QStringLiteral("MAC"),
         QStringLiteral("BRAND"), QStringLiteral("MODEL"), QStringLiteral("USER"),
         QStringLiteral("PASSWORD"), QStringLiteral("PROTOCOL"), QStringLiteral("TYPE")}};
    for (const TCameraInfo &c : cameras) {
        // Cells are matched to the heading by position only, so their order here must follow it.
        rows.append({shown(c.isAdded), shown(c.ip), shown(c.mac), shown(c.brandName),
                     shown(c.modelName), shown(c.userName), secret(c.passWord, showPassword),
                     shown(c.protocol), shown(c.protocolType)});
    }
    return alignedTable(rows);
}

} // namespace scoutrel::cli
