/*
 * Writes the recorders' changeable fields as JSON and lays them back over a list, matching by MAC.
 * MACs and addresses go through text helpers in both directions, so the JSON holds text rather
 * than raw bytes. applyState works on a copy and hands it to the caller only after the last entry
 * has passed, so a bad third entry also undoes the first two.
 */
#include "SimState.h"

#include "SimBytes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace scoutrel::sim {

QByteArray stateToJson(const QList<Recorder> &recorders)
{
    QJsonArray list;
    for (const Recorder &r : recorders) {
        list.append(QJsonObject{{QStringLiteral("mac"), macText(r.mac)},
                                {QStringLiteral("user"), r.user},
                                {QStringLiteral("password"), r.password},
                                {QStringLiteral("name"), r.name},
                                {QStringLiteral("ip"), quadText(r.ip)},
                                {QStringLiteral("netmask"), quadText(r.netmask)},
                                {QStringLiteral("gateway"), quadText(r.gateway)},
                                {QStringLiteral("dhcp"), int(r.dhcp)},
                                {QStringLiteral("httpPort"), int(r.httpPort)}});
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("recorders"), list}}).toJson();
}

bool applyState(QList<Recorder> &recorders, const QByteArray &json, QString *why)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse failure leaves a null document, for which isObject() is false, so this one test
    // covers broken JSON as well as valid JSON of the wrong shape. The parser's own text is
    // reported when it has one.
    if (!document.isObject() || !document.object().value(QStringLiteral("recorders")).isArray()) {
        *why = error.error != QJsonParseError::NoError
                   ? error.errorString()
                   : QStringLiteral("no \"recorders\" array at the top");
        return false;
    }
    QList<Recorder> laid = recorders;
    const QJsonArray list = document.object().value(QStringLiteral("recorders")).toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QJsonObject o = list[i].toObject();
        // Positions are counted from one in the message: a bad port in list[0] is reported as
        // recorder 1, "httpPort".
        const auto fail = [&](const char *field) {
            *why = QStringLiteral("recorder %1: \"%2\" is missing or malformed")
                       .arg(i + 1)
                       .arg(QLatin1String(field));
            return false;
        };
        const std::optional<QByteArray> mac =
            macFromText(o.value(QStringLiteral("mac")).toString());
        if (!mac)
            return fail("mac");
        const std::optional<QByteArray> ip = quadFromText(o.value(QStringLiteral("ip")).toString());
        const std::optional<QByteArray> netmask =
            quadFromText(o.value(QStringLiteral("netmask")).toString());
        const std::optional<QByteArray> gateway =
            quadFromText(o.value(QStringLiteral("gateway")).toString());
        if (!ip)
            return fail("ip");
        if (!netmask)
            return fail("netmask");
        if (!gateway)
            return fail("gateway");
        // toInt(-1) yields -1 for a missing or non-numeric value, so the range test refuses those
        // too. 255 passes and 256 does not, which keeps the cast to quint8 lossless.
        const int dhcp = o.value(QStringLiteral("dhcp")).toInt(-1);
        if (dhcp < 0 || dhcp > 0xFF)
            return fail("dhcp");
        const int port = o.value(QStringLiteral("httpPort")).toInt(-1);
        if (port < 1 || port > 65535)
            return fail("httpPort");
        // Only the type is checked; an empty string is accepted.
        for (const char *text : {"user", "password", "name"}) {
            if (!o.value(QLatin1String(text)).isString())
                return fail(text);
        }
        // There is no break after a match, so recorders sharing a MAC all take the fields, and a
        // later entry for the same MAC overwrites an earlier one. An entry whose MAC matches
        // nothing has still had to pass the checks above.
        for (Recorder &r : laid) {
            if (r.mac != *mac)
                continue;
            r.user = o.value(QStringLiteral("user")).toString();
            r.password = o.value(QStringLiteral("password")).toString();
            r.name = o.value(QStringLiteral("name")).toString();
            r.ip = *ip;
            r.netmask = *netmask;
            r.gateway = *gateway;
            r.dhcp = quint8(dhcp);
            r.httpPort = quint16(port);
        }
    }
    recorders = laid;
    return true;
}

} // namespace scoutrel::sim
