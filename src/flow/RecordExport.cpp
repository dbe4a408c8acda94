#include "flow/RecordExport.h"

#include "discovery/DeviceRecord.h"
#include "platform/HostInterfaces.h"
#include "support/TerminalText.h"
#include "support/UtilMethod.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace scoutrel {

namespace {

QString versionText(const TKelvaroReply &record)
{
    return isVersion15(record) ? QStringLiteral("1.5") : QStringLiteral("1");
}

}  // namespace

QByteArray csvField(const QString &text, bool fromRecorder)
{
    QString field = text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (fromRecorder && !field.isEmpty() && formulaStarts.contains(field.front()))
        field.prepend(u'\'');
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') ||
        field.contains(u'\r')) {
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        field = u'"' + field + u'"';
    }
    return field.toUtf8();
}

QStringList recordKeys()
{
    return {QStringLiteral("name"), QStringLiteral("ip"),      QStringLiteral("netmask"),
            QStringLiteral("gateway"), QStringLiteral("mac"),  QStringLiteral("model"),
            QStringLiteral("version"), QStringLiteral("dhcp"), QStringLiteral("httpPort"),
            QStringLiteral("interface"), QStringLiteral("localAddress"),
            QStringLiteral("reached"), QStringLiteral("onLocalNetwork"),
            QStringLiteral("sharedAddress")};
}

QJsonObject recordToJson(const TKelvaroReply &record, const std::optional<ReplyOrigin> &origin,
                         const RecordMarks &marks)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), textField(record.nvrName));
    object.insert(QStringLiteral("ip"), UtilMethod::ipToString(record.ip));
    object.insert(QStringLiteral("netmask"), UtilMethod::ipToString(record.netmask));
    object.insert(QStringLiteral("gateway"), UtilMethod::ipToString(record.gateway));
    object.insert(QStringLiteral("mac"), UtilMethod::macToString(record.mac));
    object.insert(QStringLiteral("model"), textField(record.modelName));
    object.insert(QStringLiteral("version"), versionText(record));
    object.insert(QStringLiteral("dhcp"), int(record.dhcp));
    object.insert(QStringLiteral("httpPort"), UtilMethod::bytesToInt(record.httpPort));
    object.insert(QStringLiteral("interface"), origin ? origin->interfaceName : QString());
    object.insert(QStringLiteral("localAddress"),
                  origin && !origin->localAddress.isNull() ? origin->localAddress.toString()
                                                           : QString());
    object.insert(QStringLiteral("reached"), reachedByUnicast(origin) ? QStringLiteral("unicast")
                                                                      : QStringLiteral("broadcast"));
    object.insert(QStringLiteral("onLocalNetwork"), marks.onLocalNetwork);
    object.insert(QStringLiteral("sharedAddress"), marks.sharedAddress);
    return object;
}

QList<RecordMarks> currentMarks(const QList<TKelvaroReply> &records, const OriginLookup &originOf)
{
    QList<std::optional<ReplyOrigin>> origins;
    origins.reserve(records.size());
    for (const TKelvaroReply &record : records)
        origins.append(originOf ? originOf(record) : std::nullopt);
    return markRecords(records, origins, broadcastInterfaces());
}

QByteArray recordsToJson(const QList<TKelvaroReply> &records, const OriginLookup &originOf,
                         const std::optional<QList<RecordMarks>> &marks)
{
    const QList<RecordMarks> marked = marks ? *marks : currentMarks(records, originOf);
    QJsonArray array;
    for (qsizetype i = 0; i < records.size(); ++i)
        array.append(recordToJson(records[i], originOf ? originOf(records[i]) : std::nullopt,
                                  marked.value(i)));
    return escapeUnsafeInJson(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QByteArray recordsToCsv(const QList<TKelvaroReply> &records, const OriginLookup &originOf,
                        const std::optional<QList<RecordMarks>> &marks)
{
    const QList<RecordMarks> marked = marks ? *marks : currentMarks(records, originOf);
    const QStringList keys = recordKeys();
    QByteArray out = keys.join(u',').toUtf8() + "\r\n";
    for (qsizetype i = 0; i < records.size(); ++i) {
        const QJsonObject object = recordToJson(
            records[i], originOf ? originOf(records[i]) : std::nullopt, marked.value(i));
        QList<QByteArray> fields;
        for (const QString &key : keys) {
            const QJsonValue value = object.value(key);
            if (value.isBool())
                fields << (value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
            else if (value.isString())
                fields << csvField(value.toString(), key == u"name" || key == u"model");
            else
                fields << QByteArray::number(value.toInt());
        }
        out += fields.join(',') + "\r\n";
    }
    return out;
}

}  // namespace scoutrel
