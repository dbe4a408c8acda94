#include "flow/RecordExport.h"

#include "discovery/DeviceRecord.h"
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
            QStringLiteral("interface"), QStringLiteral("localAddress")};
}

QJsonObject recordToJson(const TKelvaroReply &record, const std::optional<ReplyOrigin> &origin)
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
    return object;
}

QByteArray recordsToJson(const QList<TKelvaroReply> &records, const OriginLookup &originOf)
{
    QJsonArray array;
    for (const TKelvaroReply &record : records)
        array.append(recordToJson(record, originOf ? originOf(record) : std::nullopt));
    return escapeUnsafeInJson(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QByteArray recordsToCsv(const QList<TKelvaroReply> &records, const OriginLookup &originOf)
{
    const QStringList keys = recordKeys();
    QByteArray out = keys.join(u',').toUtf8() + "\r\n";
    for (const TKelvaroReply &record : records) {
        const QJsonObject object = recordToJson(record, originOf ? originOf(record) : std::nullopt);
        QList<QByteArray> fields;
        for (const QString &key : keys) {
            const QJsonValue value = object.value(key);
            fields << (value.isString() ? csvField(value.toString(),
                                                   key == u"name" || key == u"model")
                                        : QByteArray::number(value.toInt()));
        }
        out += fields.join(',') + "\r\n";
    }
    return out;
}

}  // namespace scoutrel
