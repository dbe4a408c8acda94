/*
 * Turns recorder records into JSON or CSV by way of one common form, a list of JSON objects.
 * recordsToObjects joins each record with its origin, note and marks, computing the marks itself
 * when the caller gives none, and recordToJson fills the object. objectsToJson then serialises the
 * list, while objectsToCsv picks the values out by key, with recordKeys setting the columns and
 * their order. Both writers also take objects from elsewhere, as they look only at keys and value
 * types.
 */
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

} // namespace

QByteArray csvField(const QString &text, bool fromRecorder)
{
    // The guard comes before the quoting, so the apostrophe lands inside the quotes, as the first
    // character of the value a spreadsheet reads. For example =A1,"x" first becomes '=A1,"x" and
    // ends as "'=A1,""x""".
    QString field = text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (fromRecorder && !field.isEmpty() && formulaStarts.contains(field.front()))
        field.prepend(u'\'');
    if (field.contains(u',') || field.contains(u'"') || field.contains(u'\n') ||
        field.contains(u'\r')) {
        // Inner quotes are doubled before the outer pair is added; the other way round the outer
        // pair would be doubled too.
        field.replace(QStringLiteral("\""), QStringLiteral("\"\""));
        field = u'"' + field + u'"';
    }
    return field.toUtf8();
}

QStringList recordKeys()
{
    // These must match the keys recordToJson inserts, letter for letter. A key found only here
    // gives an empty CSV column, and one found only there shows up in the JSON but not in the CSV.
    return {QStringLiteral("name"),
            QStringLiteral("ip"),
            QStringLiteral("netmask"),
            QStringLiteral("gateway"),
            QStringLiteral("mac"),
            QStringLiteral("model"),
            QStringLiteral("version"),
            QStringLiteral("dhcp"),
            QStringLiteral("httpPort"),
            QStringLiteral("interface"),
            QStringLiteral("localAddress"),
            QStringLiteral("reached"),
            QStringLiteral("onLocalNetwork"),
            QStringLiteral("sharedAddress"),
            QStringLiteral("note")};
}

QJsonObject recordToJson(const TKelvaroReply &record, const std::optional<ReplyOrigin> &origin,
                         const QString &note, const RecordMarks &marks)
{
    QJsonObject object;
    object.insert(QStringLiteral("name"), textField(record.nvrName));
    object.insert(QStringLiteral("ip"), UtilMethod::ipToString(record.ip));
    object.insert(QStringLiteral("netmask"), UtilMethod::ipToString(record.netmask));
    object.insert(QStringLiteral("gateway"), UtilMethod::ipToString(record.gateway));
    object.insert(QStringLiteral("mac"), UtilMethod::macToString(record.mac));
    object.insert(QStringLiteral("model"), textField(record.modelName));
    object.insert(QStringLiteral("version"), versionText(record));
    // Stored as a number, so the CSV shows digits here, while the two marks further down are
    // booleans and come out as true or false.
    object.insert(QStringLiteral("dhcp"), int(record.dhcp));
    object.insert(QStringLiteral("httpPort"), UtilMethod::bytesToInt(record.httpPort));
    object.insert(QStringLiteral("interface"), origin ? origin->interfaceName : QString());
    // An origin may be known and still hold a null address; both that and no origin give an empty
    // text, so the key is there either way.
    object.insert(QStringLiteral("localAddress"), origin && !origin->localAddress.isNull()
                                                      ? origin->localAddress.toString()
                                                      : QString());
    object.insert(QStringLiteral("reached"), reachedByUnicast(origin)
                                                 ? QStringLiteral("unicast")
                                                 : QStringLiteral("broadcast"));
    object.insert(QStringLiteral("onLocalNetwork"), marks.onLocalNetwork);
    object.insert(QStringLiteral("sharedAddress"), marks.sharedAddress);
    object.insert(QStringLiteral("note"), note);
    return object;
}

QList<RecordMarks> currentMarks(const QList<TKelvaroReply> &records, const OriginLookup &originOf)
{
    // One entry per record, in the same order, with nullopt where there is no look-up or it knows
    // nothing, so that an origin's index is its record's index.
    QList<std::optional<ReplyOrigin>> origins;
    origins.reserve(records.size());
    for (const TKelvaroReply &record : records)
        origins.append(originOf ? originOf(record) : std::nullopt);
    return markRecords(records, origins, broadcastInterfaces());
}

QList<QJsonObject> recordsToObjects(const QList<TKelvaroReply> &records,
                                    const OriginLookup &originOf, const NoteLookup &noteOf,
                                    const std::optional<QList<RecordMarks>> &marks)
{
    // Marks from the caller are used as they are, without asking for this computer's interfaces.
    // Otherwise originOf is called twice for each record, once for the marks and once below, so it
    // should give the same answer both times.
    const QList<RecordMarks> marked = marks ? *marks : currentMarks(records, originOf);
    QList<QJsonObject> objects;
    objects.reserve(records.size());
    for (qsizetype i = 0; i < records.size(); ++i) {
        const TKelvaroReply &record = records[i];
        // Both look-ups are tested first because calling an empty std::function throws. value(i)
        // gives default marks when the caller's list is shorter than the records, where an index
        // would run past its end.
        objects.append(recordToJson(record, originOf ? originOf(record) : std::nullopt,
                                    noteOf ? noteOf(record) : QString(), marked.value(i)));
    }
    return objects;
}

QByteArray recordsToJson(const QList<TKelvaroReply> &records, const OriginLookup &originOf,
                         const NoteLookup &noteOf, const std::optional<QList<RecordMarks>> &marks)
{
    return objectsToJson(recordsToObjects(records, originOf, noteOf, marks));
}

QByteArray objectsToJson(const QList<QJsonObject> &objects)
{
    if (objects.isEmpty())
        return QByteArrayLiteral("[]\n"); // rather than Qt's "[" and "]" on lines of their own
    QJsonArray array;
    for (const QJsonObject &object : objects)
        array.append(object);
    // The escaping works on the finished text: an escape put into a value earlier would have its
    // own backslash escaped by Qt.
    return escapeUnsafeInJson(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QByteArray recordsToCsv(const QList<TKelvaroReply> &records, const OriginLookup &originOf,
                        const NoteLookup &noteOf, const std::optional<QList<RecordMarks>> &marks)
{
    return objectsToCsv(recordsToObjects(records, originOf, noteOf, marks), recordKeys());
}

QByteArray objectsToCsv(const QList<QJsonObject> &objects, const QStringList &keys)
{
    // Keys are joined as they are, without csvField, so they must hold no comma, quote or line
    // break.
    QByteArray out = keys.join(u',').toUtf8() + "\r\n";
    for (const QJsonObject &object : objects) {
        QList<QByteArray> fields;
        for (const QString &key : keys) {
            // A key the object lacks gives an undefined value, which falls through to the last
            // branch as an empty field and keeps the later columns in place.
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

} // namespace scoutrel
