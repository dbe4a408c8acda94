/*
 * Turns a log entry into one line of JSON, with one overload for datagrams and one for HTTP
 * requests. Both follow the same scheme: some optional values are written as null when absent, so
 * their key stays, while others leave their key out. Only the HTTP overload writes "http": true,
 * which tells the two kinds of line apart in a shared log. QJsonObject sorts its keys, so the
 * order of the inserts does not show in the output.
 */
#include "SimLog.h"

#include "SimBytes.h"
#include "SimHttpMessage.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace scoutrel::sim {

QByteArray logLine(const LogEntry &e)
{
    QJsonObject o;
    o.insert(QLatin1String("ms"), double(e.ms));
    o.insert(QLatin1String("from"), e.from);
    // A default QJsonValue is null, so an absent value still has its key.
    o.insert(QLatin1String("to"), e.to ? QJsonValue(macText(*e.to)) : QJsonValue());
    // Op, form and seq all come from the frame and are null together when the datagram was no
    // frame.
    o.insert(QLatin1String("op"), e.frame ? QJsonValue(int(e.frame->op)) : QJsonValue());
    o.insert(QLatin1String("form"), e.frame ? QJsonValue(formText(e.frame->form)) : QJsonValue());
    o.insert(QLatin1String("size"), double(e.size));
    o.insert(QLatin1String("seq"), e.frame ? QJsonValue(int(e.frame->seq)) : QJsonValue());
    o.insert(QLatin1String("answered"), e.answered);
    o.insert(QLatin1String("replies"), e.replies);
    o.insert(QLatin1String("result"), e.result ? QJsonValue(int(*e.result)) : QJsonValue());
    o.insert(QLatin1String("user"), e.user ? QJsonValue(*e.user) : QJsonValue());
    // Three outcomes: true, false, or null when no check was recorded.
    o.insert(QLatin1String("passwordOk"), e.passwordOk ? QJsonValue(*e.passwordOk) : QJsonValue());
    if (e.settings) {
        const LanSettings &s = *e.settings;
        QJsonObject so;
        so.insert(QLatin1String("ip"), quadText(s.ip));
        so.insert(QLatin1String("netmask"), quadText(s.netmask));
        so.insert(QLatin1String("gateway"), quadText(s.gateway));
        so.insert(QLatin1String("dhcp"), int(s.dhcp));
        so.insert(QLatin1String("name"), s.name);
        so.insert(QLatin1String("httpPort"), int(s.httpPort));
        so.insert(QLatin1String("infoByte2"), int(s.infoByte2));
        so.insert(QLatin1String("extraAddr1"), quadText(s.extraAddr1));
        so.insert(QLatin1String("extraAddr2"), quadText(s.extraAddr2));
        so.insert(QLatin1String("block"), QString::fromLatin1(s.block.toHex()));
        o.insert(QLatin1String("settings"), so);
    }
    if (e.newUser)
        o.insert(QLatin1String("newUser"), *e.newUser);
    if (!e.note.isEmpty())
        o.insert(QLatin1String("note"), e.note);
    // Compact output has no line breaks and JSON escapes those inside strings, so one entry stays
    // one line.
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

QByteArray logLine(const HttpLogEntry &e)
{
    QJsonObject o;
    o.insert(QLatin1String("http"), true);
    o.insert(QLatin1String("ms"), double(e.ms));
    o.insert(QLatin1String("from"), e.from);
    o.insert(QLatin1String("to"), e.to);
    o.insert(QLatin1String("scheme"), e.scheme);
    o.insert(QLatin1String("server"), e.server);
    if (e.recorder)
        o.insert(QLatin1String("recorder"), macText(*e.recorder));
    o.insert(QLatin1String("method"), QString::fromLatin1(e.method));
    // The entry holds the target as it arrived; this call and redactSecrets below keep passwords
    // out of the log.
    o.insert(QLatin1String("target"), QString::fromLatin1(redactTarget(e.target)));
    o.insert(QLatin1String("user"), e.user ? QJsonValue(*e.user) : QJsonValue());
    o.insert(QLatin1String("authOk"), e.authOk ? QJsonValue(*e.authOk) : QJsonValue());
    o.insert(QLatin1String("cookie"), e.cookie);
    o.insert(QLatin1String("status"), e.status ? QJsonValue(*e.status) : QJsonValue());
    if (e.form)
        o.insert(QLatin1String("form"), QString::fromLatin1(redactSecrets(*e.form)));
    if (!e.note.isEmpty())
        o.insert(QLatin1String("note"), e.note);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

} // namespace scoutrel::sim
