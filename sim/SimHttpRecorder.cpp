/*
 * Answers one request to a simulated recorder's /config/ interface. answerRecorder picks a command
 * from the kCommands table by path, then applies its checks in a fixed order: missing command,
 * stalled command, method, credentials, query syntax. Only a request that clears them reaches a
 * handler, which reads the decoded fields and works on the Recorder passed by reference, so
 * changes last into later requests. Formatting a disk spans several requests: storageFormat marks
 * a slot and each storageFormatPoll moves it on. Handlers check their input before they change
 * state, so a refused request leaves the recorder as it was.
 */
#include "SimHttpRecorder.h"

#include <QStringList>

namespace scoutrel::sim {

namespace {

using Handler = HttpResponse (*)(Recorder &, const FormFields &);

HttpResponse ok(const QByteArray &body)
{
    return textResponse(200, body);
}

const QByteArray kResultOk = "result=ok\r\n";

HttpResponse badRequest(const char *why)
{
    return textResponse(400, QByteArray(why) + "\r\n");
}

HttpResponse notFound(const char *why)
{
    return textResponse(404, QByteArray(why) + "\r\n");
}

// Writes the pairs in list order: a single status of 1 comes out as "status=1", a CRLF, then the
// closing empty line.
QByteArray keyLines(const QList<QPair<QByteArray, QString>> &lines)
{
    QByteArray body;
    for (const auto &line : lines)
        body += line.first + '=' + line.second.toUtf8() + "\r\n";
    // The client reads every line but the last two pieces: an empty line closes the body.
    return body + "\r\n";
}

// A camera slot number, 1 to 64, in plain digits.
std::optional<int> slotNumber(const std::optional<QString> &text)
{
    // Two characters are enough for 64 and keep toInt far from overflow: "7" and "07" both give 7,
    // while "100" stops here.
    if (!text || text->isEmpty() || text->size() > 2)
        return std::nullopt;
    // toInt alone would also take a sign or surrounding spaces, so "+5" has to be turned away
    // first.
    for (QChar c : *text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int n = text->toInt();
    if (n < 1 || n > kCameraSlots)
        return std::nullopt;
    return n;
}

HttpResponse storageInfo(Recorder &r, const FormFields &query)
{
    const auto id = field(query, QStringLiteral("storageid"));
    // Nine digits at most, as 999999999 still fits in an int. A missing id makes this false, and
    // the loop below then runs over an empty string.
    bool digits = id && !id->isEmpty() && id->size() <= 9;
    for (QChar c : id.value_or(QString()))
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    if (!digits)
        return badRequest("storageid must be a slot number");
    // The number is a position in the storage list, whereas storageFormat compares the slot's own
    // storageid text.
    const int index = id->toInt();
    if (index < 0 || index >= int(r.http.storage.size()))
        return notFound("no such storage slot");
    const StorageSlot &slot = r.http.storage[index];
    if (!slot.holdsDisk())
        return ok(keyLines({{"storageid", slot.storageid}, {"partitions", QStringLiteral("0")}}));
    QList<QPair<QByteArray, QString>> lines{
        {"storageid", slot.storageid},         {"type", slot.type},
        {"devicename", slot.devicename},       {"modelname", slot.modelname},
        {"usedpartition", slot.usedpartition}, {"partitions", slot.partitions}};
    for (qsizetype i = 0; i < slot.partitionInfos.size(); ++i) {
        const Partition &p = slot.partitionInfos[i];
        lines.append(
            {"partitioninfo" + QByteArray::number(i),
             QStringList{p.capacity, p.usedSpace, p.freeSpace, p.recordable, p.status, p.fileSystem}
                 .join(QLatin1Char(','))});
    }
    return ok(keyLines(lines));
}

HttpResponse storageFormat(Recorder &r, const FormFields &query)
{
    const auto id = field(query, QStringLiteral("storageid"));
    if (!id || id->isEmpty())
        return badRequest("storageid is required");
    if (field(query, QStringLiteral("partition")) != QStringLiteral("0") ||
        field(query, QStringLiteral("fs")) != QStringLiteral("2"))
        return badRequest("partition=0 and fs=2 are required");
    for (int i = 0; i < int(r.http.storage.size()); ++i) {
        const StorageSlot &slot = r.http.storage[i];
        if (slot.storageid != *id)
            continue;
        if (!slot.holdsDisk())
            return badRequest("no disk in that slot");
        // A second format takes over from one still running.
        r.http.formatSlot = i;
        // Starts from zero even when the previous format was half way; the partitions keep their
        // old figures until a poll reaches 100.
        r.http.formatPercent = 0;
        return ok(kResultOk);
    }
    return badRequest("no such storage id");
}

// Progress moves by formatStep per poll, not with time: a step of 30 reports 30, 60, 90 and then
// 100. The poll that reaches 100 empties the partitions and ends the format, so later polls take
// the early return and still report 100.
HttpResponse storageFormatPoll(Recorder &r, const FormFields &)
{
    HttpState &h = r.http;
    if (!h.formatSlot)
        return ok("percent=100\r\n");
    h.formatPercent = qMin(100, h.formatPercent + h.formatStep);
    // Copied because the finishing branch sets formatPercent back to 0 before the reply is built.
    const int percent = h.formatPercent;
    if (percent >= 100) {
        for (Partition &p : h.storage[*h.formatSlot].partitionInfos) {
            p.usedSpace = QStringLiteral("0");
            p.freeSpace = p.capacity;
        }
        h.formatSlot.reset();
        h.formatPercent = 0;
    }
    return ok("percent=" + QByteArray::number(percent) + "\r\n");
}

// Without fields this reads the registration status; with status=1 it sets it. answerRecorder lets
// the bare read through without credentials, so that branch must stay free of changes to the
// recorder.
HttpResponse regStatus(Recorder &r, const FormFields &query)
{
    if (query.isEmpty())
        return ok("status=" + r.http.regStatus.toUtf8() + "\r\n");
    if (field(query, QStringLiteral("status")) != QStringLiteral("1"))
        return badRequest("status=1 is the only setting");
    r.http.regStatus = QStringLiteral("1");
    return ok(kResultOk);
}

HttpResponse portalInfo(Recorder &r, const FormFields &)
{
    const PortalInfo &p = r.http.portalInfo;
    QList<QPair<QByteArray, QString>> lines{{"status", p.status}, {"access", p.access}};
    if (p.portalUrl)
        lines.append({"portal_url", *p.portalUrl});
    lines.append({"portal_number", p.portalNumber});
    lines.append({"portal_dfp", p.portalDfp});
    lines.append({"model", p.model});
    return ok(keyLines(lines));
}

HttpResponse cloudAccount(Recorder &r, const FormFields &query)
{
    const auto email = field(query, QStringLiteral("email"));
    const auto password = field(query, QStringLiteral("password"));
    // An empty password is accepted as long as the parameter is there; an empty email is not.
    if (!email || email->isEmpty() || !password)
        return badRequest("email and password are required");
    if (field(query, QStringLiteral("status")) != QStringLiteral("1"))
        return badRequest("status=1 is required");
    r.http.cloudEmail = *email;
    r.http.cloudPassword = *password;
    return ok(kResultOk);
}

// A camera whose address equals a slot's hostname is reported as added, with the first such slot's
// user and password; otherwise its own stored values are sent. The match is made on each call, so
// addCamera and deleteCamera show up here without touching the camera list. Unlike keyLines, no
// empty line closes the body.
HttpResponse discovery(Recorder &r, const FormFields &)
{
    QByteArray body;
    for (const Camera &c : std::as_const(r.http.cameras)) {
        QString isAdded = c.isAdded, user = c.user, password = c.password;
        for (const CameraSlot &slot : std::as_const(r.http.cameraSlots)) {
            if (slot.hostname == c.ip) {
                isAdded = QStringLiteral("1");
                user = slot.user;
                password = slot.password;
                break;
            }
        }
        body += QStringList{isAdded, c.ip,     c.mac,      c.brand,       c.model,
                            user,    password, c.protocol, c.protocolType}
                    .join(QLatin1Char(';'))
                    .toUtf8() +
                "\r\n";
    }
    return ok(body);
}

// Collects the parameters and decodes both credentials before building the slot, so an error at
// any step leaves cameraSlots alone. A slot already in use is overwritten.
HttpResponse addCamera(Recorder &r, const FormFields &query)
{
    static const char *const required[] = {"avdevname", "hostname",     "hostid",
                                           "protocol",  "protocoltype", "account",
                                           "pass",      "brand",        "product"};
    const auto slot = slotNumber(field(query, QStringLiteral("avdevid")));
    if (!slot)
        return badRequest("avdevid must be a slot number from 1 to 64");
    QMap<QString, QString> v;
    for (const char *name : required) {
        const auto value = field(query, QLatin1String(name));
        if (!value)
            return badRequest("addavdev needs all ten parameters");
        v.insert(QLatin1String(name), *value);
    }
    std::optional<QString> user, password;
    // "YWRtaW4=" gives the user "admin". parseForm has already read "+" as a space, so a "+"
    // inside the Base64 must arrive as %2B to get through.
    if (const auto bytes = strictBase64(v.value(QStringLiteral("account")).toLatin1()))
        user = strictUtf8(*bytes);
    if (const auto bytes = strictBase64(v.value(QStringLiteral("pass")).toLatin1()))
        password = strictUtf8(*bytes);
    if (!user || !password)
        return badRequest("account and pass must be Base64");
    CameraSlot s;
    s.hostname = v.value(QStringLiteral("hostname"));
    s.hostid = v.value(QStringLiteral("hostid"));
    s.avdevname = v.value(QStringLiteral("avdevname"));
    s.product = v.value(QStringLiteral("product"));
    s.brand = v.value(QStringLiteral("brand"));
    s.protocol = v.value(QStringLiteral("protocol"));
    s.protocolType = v.value(QStringLiteral("protocoltype"));
    s.user = *user;
    s.password = *password;
    r.http.cameraSlots.insert(*slot, s);
    return ok(kResultOk);
}

HttpResponse deleteCamera(Recorder &r, const FormFields &query)
{
    const auto slot = slotNumber(field(query, QStringLiteral("avdevid")));
    if (!slot)
        return badRequest("avdevid must be a slot number from 1 to 64");
    if (r.http.cameraSlots.remove(*slot) == 0)
        return badRequest("that camera slot is empty");
    return ok(kResultOk);
}

// One row of the command table: the path part after /config/, matched exactly and with regard to
// case, and the function that answers it.
struct Command {
    const char *name;
    Handler handler;
    bool httpsOnly; // the recorder offers it on 443 alone
};

const Command kCommands[] = {
    {"storageinfo", storageInfo, false},
    {"storageformat", storageFormat, false},
    {"storageformatpoll", storageFormatPoll, false},
    {"cirrovaregstatus", regStatus, false},
    {"cirrovaportal", portalInfo, false},
    {"cirrovareginfo", cloudAccount, true},
    {"cirrovadiscovery", discovery, true},
    {"addavdev", addCamera, false},
    {"delavdev", deleteCamera, false},
};

} // namespace

QStringList recorderCommandNames()
{
    QStringList names;
    for (const Command &c : kCommands)
        names << QString::fromLatin1(c.name);
    return names;
}

RecorderAnswer answerRecorder(Recorder &recorder, const HttpRequest &request, Scheme scheme)
{
    RecorderAnswer answer;
    const QByteArray path = request.path();
    const QByteArray prefix = "/config/";
    const Command *command = nullptr;
    if (path.startsWith(prefix)) {
        for (const Command &c : kCommands) {
            // An HTTPS-only command asked for over HTTP stays unmatched and so gets the same 404
            // as an unknown name.
            if (path.mid(prefix.size()) == c.name && (!c.httpsOnly || scheme == Scheme::Https))
                command = &c;
        }
    }
    // A recorder whose firmware lacks a command answers as for any page it does not have.
    if (!command || recorder.http.missingCommands.contains(QString::fromLatin1(command->name))) {
        answer.response = notFound("no such page");
        return answer;
    }
    // Tested before method and credentials, so a stalled command hangs whatever else the request
    // holds.
    if (recorder.http.stalledCommands.contains(QString::fromLatin1(command->name))) {
        answer.response.held = true;
        return answer;
    }
    if (request.method != "GET") {
        answer.response = textResponse(405, "only GET\r\n");
        answer.response.headers.append(qMakePair(QByteArray("Allow"), QByteArray("GET")));
        return answer;
    }

    const QByteArray query = request.query().value_or(QByteArray());
    // Only the registration status read with no query needs no credentials; a bare "?" counts as
    // no query. The raw text decides, ahead of any decoding.
    const bool open = command->handler == regStatus && query.isEmpty();
    const auto authorization = request.header("authorization");
    // Credentials that come with an open request are still judged, so authOk can be false while
    // the answer is 200.
    if (authorization) {
        const auto credentials = basicCredentials(*authorization);
        if (credentials)
            answer.user = credentials->user;
        answer.authOk = credentials && credentials->user == recorder.user &&
                        credentials->password == recorder.password;
    } else if (!open) {
        answer.authOk = false;
    }
    if (!open && !answer.authOk.value_or(false)) {
        answer.response = textResponse(401, "authorization required\r\n");
        answer.response.headers.append(
            qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"") + kRealm + '"'));
        return answer;
    }

    // Parsed after the credentials check, so a malformed query without valid credentials gets 401,
    // not 400.
    const auto fields = parseForm(query);
    if (!fields) {
        answer.response = badRequest("bad percent escape or text in the query");
        return answer;
    }
    answer.response = command->handler(recorder, *fields);
    return answer;
}

} // namespace scoutrel::sim
