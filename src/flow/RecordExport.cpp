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
            QStringLiteral("interface"), QStringLiteral("localAddress"), QStringLiteral("note")};
}

QJsonObject recordToJson(const TKelvaroReply &record, const std::optional<ReplyOrigin> &origin,
                         const QString &note)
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
    object.insert(QStringLiteral("note"), note);
    return object;
}

QList<QJsonObject> recordsToObjects(const QList<TKelvaroReply> &records,
                                    const OriginLookup &originOf, const NoteLookup &noteOf)
{
    QList<QJsonObject> objects;
    objects.reserve(records.size());
    for (const TKelvaroReply &record : records)
        objects.append(recordToJson(record, originOf ? originOf(record) : std::nullopt,
                                    noteOf ? noteOf(record) : QString()));
    return objects;
}

QByteArray recordsToJson(const QList<TKelvaroReply> &records, const OriginLookup &originOf,
                         const NoteLookup &noteOf)
{
    return objectsToJson(recordsToObjects(records, originOf, noteOf));
}

QByteArray objectsToJson(const QList<QJsonObject> &objects)
{
    if (objects.isEmpty())
        return QByteArrayLiteral("[]\n");  // rather than Qt's "[" and "]" on lines of their own
    QJsonArray array;
    for (const QJsonObject &object : objects)
        array.append(object);
    return escapeUnsafeInJson(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QByteArray recordsToCsv(const QList<TKelvaroReply> &records, const OriginLookup &originOf,
                        const NoteLookup &noteOf)
{
    return objectsToCsv(recordsToObjects(records, originOf, noteOf), recordKeys());
}

QByteArray objectsToCsv(const QList<QJsonObject> &objects, const QStringList &keys)
{
    QByteArray out = keys.join(u',').toUtf8() + "\r\n";
    for (const QJsonObject &object : objects) {
        QList<QByteArray> fields;
        for (const QString &key : keys) {
            const QJsonValue value = object.value(key);
            // Every text gets the formula guard: names come from the network, and a
            // spreadsheet must not run a note either.
            if (value.isString())
                fields << csvField(value.toString(), true);
            else if (value.isBool())
                fields << (value.toBool() ? QByteArray("true") : QByteArray("false"));
            else if (value.isDouble())
                fields << QByteArray::number(value.toInteger());
            else
                fields << QByteArray();
        }
        out += fields.join(',') + "\r\n";
    }
    return out;
}

}  // namespace scoutrel
