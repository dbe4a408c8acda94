/*
 * Turns a JSON configuration into the recorders and the optional portal of a simulation, or makes
 * numbered recorders without one. Parsing goes down through nested readers, one for each JSON
 * object, which keep their first fault and hand it up to the reader around them. A fault doesn't
 * stop most reads, so half-read values exist for a while, but parseSimConfig returns nothing
 * unless the whole text was accepted. The portal is read before the recorders, and a recorder's
 * identity before its HTTP side, because later defaults are made from earlier values.
 */
#include "SimConfigFile.h"

#include "SimBytes.h"
#include "SimHttpRecorder.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace scoutrel::sim {

namespace {

// Reads typed values from one JSON object and remembers the first fault with the place it was
// found. The reading methods return a usable value even after a fault, so a caller can read all
// its keys in a row and test failed() once at the end. Values read before that test must not be
// relied on.
class Reader {
public:
    Reader(const QJsonObject &object, int index)
        : m_object(object), m_where(QStringLiteral("recorder %1").arg(index))
    {}
    Reader(const QJsonObject &object, QString where) : m_object(object), m_where(std::move(where))
    {}

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

    // An absent key and a JSON null both mean the fallback. A value of another type records a
    // fault and returns an empty text, not the fallback.
    QString text(const char *key, const QString &fallback)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return fallback;
        if (!v.isString())
            fail(key, QStringLiteral("a text"));
        return v.toString();
    }

    QByteArray quad(const char *key, const QByteArray &fallback)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return fallback;
        // A value that is not a text becomes an empty text here, which quadFromText refuses, so
        // bytes is empty and the fallback is returned beside the fault.
        const auto bytes = quadFromText(v.toString());
        if (!v.isString() || !bytes)
            fail(key, QStringLiteral("a dotted quad"));
        return bytes.value_or(fallback);
    }

    // Gives exactly width bytes in all cases. Shorter input is filled with zeros at the end:
    // "0a4d" with a width of 4 becomes 0a 4d 00 00.
    QByteArray hex(const char *key, qsizetype width)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return QByteArray(width, '\0');
        const auto bytes = bytesFromHex(v.toString());
        // The type has to be tested as well, because a number or a list turns into an empty text,
        // and bytesFromHex accepts that as zero bytes.
        if (!v.isString() || !bytes || bytes->size() > width)
            fail(key, QStringLiteral("hex text of at most %1 bytes").arg(width));
        return fixedField(bytes.value_or(QByteArray()), width);
    }

    qint64 number(const char *key, qint64 fallback, qint64 max)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return fallback;
        // A value that is not a number becomes -1 and so fails the range test too. The range and
        // the whole-number test come before the conversion, so callers can narrow the result to
        // the type whose limit they gave as max.
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > double(max) || std::floor(d) != d) {
            fail(key, QStringLiteral("a whole number from 0 to %1").arg(max));
            return fallback;
        }
        return qint64(d);
    }

    bool flag(const char *key, bool fallback)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return fallback;
        if (!v.isBool())
            fail(key, QStringLiteral("true or false"));
        return v.toBool(fallback);
    }

    QJsonValue raw(const char *key) const { return m_object.value(QLatin1String(key)); }

    void fail(const char *key, const QString &what)
    {
        // Later faults are dropped, so the message names the first problem met in reading order,
        // which may be the cause of the others.
        if (m_error.isEmpty())
            m_error =
                QStringLiteral("%1: \"%2\" must be %3").arg(m_where, QLatin1String(key), what);
    }

    // A text that a reply writes as it stands: no line break, and none of `forbidden`.
    QString replyText(const char *key, const QString &fallback, const char *forbidden = "")
    {
        // The reply formats use line breaks and separators such as "," or ";" to tell values
        // apart, so one inside a value would shift all that follow. The value is returned even
        // when refused; the recorded fault is what keeps it from being used.
        const QString value = text(key, fallback);
        bool clean = !value.contains(QLatin1Char('\r')) && !value.contains(QLatin1Char('\n'));
        for (const char *c = forbidden; *c; ++c)
            clean = clean && !value.contains(QLatin1Char(*c));
        if (!clean)
            fail(key, forbidden[0] ? QStringLiteral("a text without line breaks or \"%1\"")
                                         .arg(QLatin1String(forbidden))
                                   : QStringLiteral("a text without line breaks"));
        return value;
    }

    // Takes on the first fault of a reader of a nested object.
    void adopt(const Reader &nested)
    {
        // Call this after the last read from the nested reader, since a fault recorded there later
        // would not reach this one. A nested reader without a fault changes nothing.
        if (m_error.isEmpty())
            m_error = nested.m_error;
    }

    // Nested readers build their own place on this one, which gives messages such as "recorder 0:
    // storage slot 1 partition 2: "status" must be ...".
    QString where() const { return m_where; }

private:
    QJsonObject m_object;
    QString m_where;
    QString m_error;
};

// Returns none just for a value that is not an object. A partition with a refused text is still
// returned, but its fault has gone to the outer reader and will refuse the whole recorder.
std::optional<Partition> readPartition(const QJsonValue &value, Reader &outer, const QString &where)
{
    if (!value.isObject()) {
        outer.fail("partitionInfos", QStringLiteral("a list of partition objects"));
        return std::nullopt;
    }
    Reader in(value.toObject(), where);
    Partition p;
    p.capacity = in.replyText("capacity", QString(), ",");
    p.usedSpace = in.replyText("usedSpace", QString(), ",");
    p.freeSpace = in.replyText("freeSpace", QString(), ",");
    p.recordable = in.replyText("recordable", QString(), ",");
    p.status = in.replyText("status", QString(), ",");
    p.fileSystem = in.replyText("fileSystem", QString(), ",");
    outer.adopt(in);
    return p;
}

// Without a "storage" key the slots keep the defaults of Recorder. When the key is given it must
// describe both slots, so one of them can't be left out by mistake.
void readStorage(Reader &in, Recorder &r)
{
    const QJsonValue storage = in.raw("storage");
    if (storage.isUndefined() || storage.isNull())
        return;
    const QString what = QStringLiteral("a list of exactly 2 slot objects");
    if (!storage.isArray() || storage.toArray().size() != 2) {
        in.fail("storage", what);
        return;
    }
    for (int i = 0; i < 2; ++i) {
        const QJsonValue entry = storage.toArray().at(i);
        if (!entry.isObject()) {
            in.fail("storage", what);
            return;
        }
        Reader slotIn(entry.toObject(), in.where() + QStringLiteral(": storage slot %1").arg(i));
        StorageSlot slot;
        slot.storageid = slotIn.replyText("storageid", QString());
        slot.type = slotIn.replyText("type", QString());
        slot.devicename = slotIn.replyText("devicename", QString());
        slot.modelname = slotIn.replyText("modelname", QString());
        slot.usedpartition = slotIn.replyText("usedpartition", QString());
        const QJsonValue infos = slotIn.raw("partitionInfos");
        // After this fault toArray() gives an empty list, so the loop below does nothing and needs
        // no test of its own.
        if (!infos.isUndefined() && !infos.isNull() && !infos.isArray())
            slotIn.fail("partitionInfos", QStringLiteral("a list of partition objects"));
        const QJsonArray list = infos.toArray();
        for (int p = 0; p < list.size(); ++p) {
            const auto partition = readPartition(
                list.at(p), slotIn, slotIn.where() + QStringLiteral(" partition %1").arg(p));
            if (partition)
                slot.partitionInfos << *partition;
        }
        // Without a count of its own a slot counts the partitions it lists.
        slot.partitions =
            slotIn.replyText("partitions", QString::number(slot.partitionInfos.size()));
        // Adopted only now, so that faults from the partitions and from the count are both
        // covered.
        in.adopt(slotIn);
        r.http.storage[i] = slot;
    }
}

// The defaults are made from r.mac and r.model, so both must have been read before this is called.
// An object may replace some of the texts, and the keys it leaves out keep their defaults.
void readPortalInfo(Reader &in, Recorder &r, const std::optional<QString> &portalAddress)
{
    PortalInfo defaults = defaultPortalInfo(r.mac, r.model, portalAddress);
    const QJsonValue value = in.raw("portalInfo");
    if (value.isUndefined() || value.isNull()) {
        r.http.portalInfo = defaults;
        return;
    }
    if (!value.isObject()) {
        in.fail("portalInfo", QStringLiteral("an object of texts"));
        return;
    }
    Reader p(value.toObject(), in.where() + QStringLiteral(": portalInfo"));
    PortalInfo &info = r.http.portalInfo;
    info.status = p.replyText("status", defaults.status);
    info.access = p.replyText("access", defaults.access);
    // Read raw because the default may be no URL at all, which a text fallback can't express. An
    // empty text in the file counts as a given URL and is kept as one.
    const QJsonValue url = p.raw("portal_url");
    info.portalUrl = url.isUndefined() || url.isNull()
                         ? defaults.portalUrl
                         : std::optional<QString>(p.replyText("portal_url", QString()));
    info.portalNumber = p.replyText("portal_number", defaults.portalNumber);
    info.portalDfp = p.replyText("portal_dfp", defaults.portalDfp);
    info.model = p.replyText("model", defaults.model);
    in.adopt(p);
}

// The camera list comes first because "cameraSlots" refers to cameras by their address. Slots
// given without any matching camera are therefore refused.
void readCameras(Reader &in, Recorder &r)
{
    const QJsonValue cameras = in.raw("cameras");
    if (!cameras.isUndefined() && !cameras.isNull()) {
        if (!cameras.isArray())
            in.fail("cameras", QStringLiteral("a list of camera objects"));
        const QJsonArray list = cameras.toArray();
        for (int i = 0; i < list.size(); ++i) {
            if (!list.at(i).isObject()) {
                in.fail("cameras", QStringLiteral("a list of camera objects"));
                return;
            }
            Reader c(list.at(i).toObject(), in.where() + QStringLiteral(": camera %1").arg(i));
            Camera camera;
            // The fallback is the value a new Camera starts with, while the other fields fall back
            // to an empty text.
            camera.isAdded = c.replyText("isAdded", camera.isAdded, ";");
            camera.ip = c.replyText("ip", QString(), ";");
            camera.mac = c.replyText("mac", QString(), ";");
            camera.brand = c.replyText("brand", QString(), ";");
            camera.model = c.replyText("model", QString(), ";");
            camera.user = c.replyText("user", QString(), ";");
            camera.password = c.replyText("password", QString(), ";");
            camera.protocol = c.replyText("protocol", QString(), ";");
            camera.protocolType = c.replyText("protocolType", QString(), ";");
            in.adopt(c);
            r.http.cameras << camera;
        }
    }
    const QJsonValue slotMap = in.raw("cameraSlots");
    if (slotMap.isUndefined() || slotMap.isNull())
        return;
    const QString what =
        QStringLiteral("an object from slot numbers 1 to %1 to camera addresses").arg(kCameraSlots);
    if (!slotMap.isObject()) {
        in.fail("cameraSlots", what);
        return;
    }
    const QJsonObject map = slotMap.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        bool parsed = false;
        const int number = it.key().toInt(&parsed);
        const Camera *camera = nullptr;
        // The search doesn't stop at a match, so of two cameras with the same address the later
        // one fills the slot. The pointer stays valid because the list isn't changed while it is
        // in use.
        for (const Camera &c : std::as_const(r.http.cameras)) {
            if (it.value().isString() && c.ip == it.value().toString())
                camera = &c;
        }
        // One message covers a key that is not a number, a number out of range, and an address
        // that is not a text or not listed. A key such as "abc" leaves parsed false.
        if (!parsed || number < 1 || number > kCameraSlots || !camera) {
            in.fail("cameraSlots", what + QStringLiteral(" listed in \"cameras\""));
            return;
        }
        // The slot gets copies of the camera's values, with the model serving as both device name
        // and product.
        CameraSlot s;
        s.hostname = camera->ip;
        s.hostid = camera->mac;
        s.avdevname = camera->model;
        s.product = camera->model;
        s.brand = camera->brand;
        s.protocol = camera->protocol;
        s.protocolType = camera->protocolType;
        s.user = camera->user;
        s.password = camera->password;
        r.http.cameraSlots.insert(number, s);
    }
}

// A list of the recorder's command names, or none when the key is absent.
QStringList readCommandNames(Reader &in, const char *key)
{
    QStringList names;
    const QJsonValue list = in.raw(key);
    if (list.isUndefined() || list.isNull())
        return names;
    const QStringList known = recorderCommandNames();
    if (!list.isArray())
        in.fail(key, QStringLiteral("a list of command names"));
    // Names are compared exactly, including case. An unknown one is left out of the result and
    // recorded as a fault, with the known names in the message to choose from.
    for (const QJsonValue &name : list.toArray()) {
        if (!known.contains(name.toString()))
            in.fail(key, QStringLiteral("a list of command names (%1)").arg(known.join(u", ")));
        else
            names << name.toString();
    }
    return names;
}

// Needs the MAC, the model and the HTTP port already in r: the port is tested here, and the portal
// defaults use the other two.
void readHttpSide(Reader &in, Recorder &r, const std::optional<QString> &portalAddress,
                  const QString &baseDir)
{
    if (r.httpPort == kHttpsPort)
        in.fail("httpPort", QStringLiteral("another port than 443, the HTTPS port"));
    readStorage(in, r);
    r.http.formatStep = int(in.number("formatStep", kDefaultFormatStep, 100));
    // number() allows 0 as its lowest value, so the lower bound of 1 needs a test of its own.
    if (r.http.formatStep < 1)
        in.fail("formatStep", QStringLiteral("a whole number from 1 to 100"));
    r.http.regStatus = in.replyText("regStatus", r.http.regStatus);
    readPortalInfo(in, r, portalAddress);
    readCameras(in, r);
    r.http.missingCommands = readCommandNames(in, "missingCommands");
    r.http.stalledCommands = readCommandNames(in, "stalledCommands");
    const QString certificate = in.text("tlsCertificate", QString());
    const QString key = in.text("tlsKey", QString());
    // Both names or neither must be given, and the fault is put on the missing one. With just a
    // key file set, the message says that "tlsCertificate" must be given together with "tlsKey".
    if (certificate.isEmpty() != key.isEmpty())
        in.fail(certificate.isEmpty() ? "tlsCertificate" : "tlsKey",
                QStringLiteral("given together with \"%1\"")
                    .arg(QLatin1String(certificate.isEmpty() ? "tlsKey" : "tlsCertificate")));
    if (!certificate.isEmpty()) {
        // A relative name is taken from baseDir and an absolute one stays as it is. The files are
        // not opened here, so a missing one goes unnoticed at this point.
        r.http.tlsCertificateFile = QDir(baseDir).filePath(certificate);
        r.http.tlsKeyFile = QDir(baseDir).filePath(key);
    }
}

// Reads all keys before it looks for a fault, and then returns either a complete recorder or none.
// The calls must keep their order where one value feeds another, as readHttpSide depends on the
// fields above it.
std::optional<Recorder> readRecorder(const QJsonObject &object, int index,
                                     const std::optional<QString> &portalAddress,
                                     const QString &baseDir, QString *why)
{
    Reader in(object, index);
    Recorder r;
    r.name = in.text("name", QString());
    // The model is also a line of the portal information reply.
    r.model = in.replyText("model", QString());
    const QString macTextValue = in.text("mac", QString());
    // The MAC has no default: a missing key gives an empty text, which macFromText refuses. It
    // must be there because parseSimConfig tells recorders apart by it.
    const auto mac = macFromText(macTextValue);
    if (!mac)
        in.fail("mac", QStringLiteral("six hex pairs separated by colons"));
    else
        r.mac = *mac;
    r.ip = in.quad("ip", r.ip);
    r.netmask = in.quad("netmask", QByteArray::fromHex("ffffff00"));
    r.gateway = in.quad("gateway", r.gateway);
    r.httpPort = quint16(in.number("httpPort", 80, 0xFFFF));
    r.dhcp = quint8(in.number("dhcp", 0, 0xFF));

    const QJsonValue version = in.raw("version");
    // The version may be written as a text or as a number, so "1", 1 and 1.0 all mean V1, as does
    // a missing key. The texts are compared exactly, so "1.0" in quotes is refused.
    if (version.isUndefined() || version.isNull() || version.toString() == QLatin1String("1") ||
        (version.isDouble() && version.toDouble() == 1.0))
        r.version = ProtocolVersion::V1;
    else if (version.toString() == QLatin1String("1.5") ||
             (version.isDouble() && version.toDouble() == 1.5))
        r.version = ProtocolVersion::V15;
    else
        in.fail("version", QStringLiteral("\"1\" or \"1.5\""));

    r.user = in.text("user", QStringLiteral("admin"));
    r.password = in.text("password", QString());

    const QJsonValue pool = in.raw("dhcpPool");
    if (!pool.isUndefined() && !pool.isNull()) {
        if (!pool.isArray())
            in.fail("dhcpPool", QStringLiteral("a list of dotted quads"));
        for (const QJsonValue &entry : pool.toArray()) {
            const auto address = quadFromText(entry.toString());
            if (!address)
                in.fail("dhcpPool", QStringLiteral("a list of dotted quads"));
            else
                r.dhcpPool << *address;
        }
    }

    const QString fault = in.text("fault", QString());
    // An empty text means the same as no key: the recorder has no fault to play.
    if (!fault.isEmpty()) {
        QString reason;
        r.fault = parseFault(fault, &reason);
        if (!r.fault)
            in.fail("fault", QStringLiteral("silent, twice, stray-first, retcode:N, silent:N, "
                                            "settings-lost or settings-cut"));
    }

    r.skipSearches = int(in.number("skipSearches", 0, 1000000));
    r.searchReplyDelayMs = int(in.number("searchReplyDelayMs", 0, 60000));
    r.configFromOwnNetworkOnly = in.flag("configFromOwnNetworkOnly", false);

    // The widths count bytes after the conversion to UTF-8, so a letter of two bytes takes two
    // places of the 64. Longer texts are cut without a fault, unlike the hex fields below, which
    // refuse input that is too long.
    r.infoText1 = fixedField(in.text("infoText1", QString()).toUtf8(), 64);
    r.infoText2 = fixedField(in.text("infoText2", QString()).toUtf8(), 64);
    r.infoText3 = fixedField(in.text("infoText3", QString()).toUtf8(), 32);
    r.infoText4 = fixedField(in.text("infoText4", QString()).toUtf8(), 16);
    r.infoBytes1 = in.hex("infoBytes1", 2);
    r.infoBytes2 = in.hex("infoBytes2", 4);
    r.infoBytes3 = in.hex("infoBytes3", 2);
    r.infoByte1 = quint8(in.number("infoByte1", 0, 0xFF));
    r.infoByte2 = quint8(in.number("infoByte2", 0, 0xFF));
    r.infoByte3 = quint8(in.number("infoByte3", 0, 0xFF));
    r.extraAddr1 = in.quad("extraAddr1", r.extraAddr1);
    r.extraAddr2 = in.quad("extraAddr2", r.extraAddr2);
    readHttpSide(in, r, portalAddress, baseDir);

    if (in.failed()) {
        if (why)
            *why = in.error();
        return std::nullopt;
    }
    return r;
}

// Unlike in readRecorder, why must point to a text here, because it is written without a test.
// Accounts are optional, but the address has to be one that parsePortalAddress accepts.
std::optional<PortalSettings> readPortal(const QJsonValue &value, QString *why)
{
    if (!value.isObject()) {
        *why = QStringLiteral("\"portal\" must be an object with \"address\" and \"accounts\"");
        return std::nullopt;
    }
    Reader in(value.toObject(), QStringLiteral("portal"));
    const auto portal = parsePortalAddress(in.text("address", QString()));
    if (!portal) {
        // If the address was not even a text, that earlier fault stays in the message. Reading
        // ends here because the settings are built on the parsed address.
        in.fail("address", QStringLiteral("a dotted quad with an optional :port"));
        *why = in.error();
        return std::nullopt;
    }
    PortalSettings settings = *portal;
    const QJsonValue accounts = in.raw("accounts");
    if (!accounts.isUndefined() && !accounts.isNull() && !accounts.isArray())
        in.fail("accounts", QStringLiteral("a list of account objects"));
    QSet<QString> emails;
    const QJsonArray list = accounts.toArray();
    for (int i = 0; i < list.size(); ++i) {
        if (!list.at(i).isObject()) {
            in.fail("accounts", QStringLiteral("a list of account objects"));
            break;
        }
        Reader a(list.at(i).toObject(), QStringLiteral("portal account %1").arg(i));
        PortalAccount account;
        account.email = a.text("email", QString());
        account.password = a.text("password", QString());
        account.first = a.text("first", QString());
        account.last = a.text("last", QString());
        // The email identifies the account, so it can't be empty or repeated. The comparison is
        // exact, so two spellings that differ in case count as two accounts.
        if (account.email.isEmpty() || emails.contains(account.email))
            a.fail("email", QStringLiteral("a text given once"));
        emails.insert(account.email);
        in.adopt(a);
        settings.accounts << account;
    }
    if (in.failed()) {
        *why = in.error();
        return std::nullopt;
    }
    return settings;
}

} // namespace

// Stops at the first recorder that can't be used and returns no partial list. The caller may pass
// a null why if it doesn't need the reason.
std::optional<SimConfig> parseSimConfig(const QByteArray &json, const QString &baseDir,
                                        QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<SimConfig> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull())
        return refuse(
            QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    // object() gives an empty object when the document is a list, so the lookup may come before
    // the test of the document's type.
    const QJsonValue list = doc.object().value(QLatin1String("recorders"));
    if (!doc.isObject() || !list.isArray())
        return refuse(QStringLiteral("expected an object with a \"recorders\" list"));
    SimConfig config;
    const QJsonValue portal = doc.object().value(QLatin1String("portal"));
    if (!portal.isUndefined() && !portal.isNull()) {
        QString reason;
        config.portal = readPortal(portal, &reason);
        if (!config.portal)
            return refuse(reason);
    }
    // Stays empty without a portal, and the recorders' default portal information is then made
    // without an address.
    const std::optional<QString> portalAddress =
        config.portal ? std::optional<QString>(config.portal->address) : std::nullopt;
    // The MACs are compared as bytes, so the same address in upper and lower case counts as used
    // twice.
    QSet<QByteArray> macs;
    int index = 0;
    for (const QJsonValue &entry : list.toArray()) {
        if (!entry.isObject())
            return refuse(QStringLiteral("recorder %1: not an object").arg(index));
        QString reason;
        const auto recorder =
            readRecorder(entry.toObject(), index, portalAddress, baseDir, &reason);
        if (!recorder)
            return refuse(reason);
        if (macs.contains(recorder->mac))
            return refuse(QStringLiteral("recorder %1: MAC %2 is used twice")
                              .arg(index)
                              .arg(macText(recorder->mac)));
        macs.insert(recorder->mac);
        config.recorders << *recorder;
        ++index;
    }
    return config;
}

// The portal is still read and can refuse the text, and its address is already in the recorders'
// defaults, but its accounts are dropped. With no base directory, relative TLS file names refer to
// the current directory.
std::optional<QList<Recorder>> parseRecorders(const QByteArray &json, QString *why)
{
    const auto config = parseSimConfig(json, QString(), why);
    if (!config)
        return std::nullopt;
    return config->recorders;
}

// The values depend on nothing but the number and the portal address, so a second run with the
// same arguments gives the same recorders.
QList<Recorder> generateRecorders(int count, const std::optional<QString> &portalAddress)
{
    QList<Recorder> recorders;
    recorders.reserve(count);
    for (int i = 1; i <= count; ++i) {
        Recorder r;
        r.name = QStringLiteral("NVR-%1").arg(i, 4, 10, QLatin1Char('0'));
        r.model = QStringLiteral("XRV-5000");
        r.mac = QByteArray::fromHex("0200");
        // Appends the number with its highest byte first, so each recorder has its own MAC: number
        // 258 becomes 02:00:00:00:01:02.
        for (int shift = 24; shift >= 0; shift -= 8)
            r.mac.append(char((quint32(i) >> shift) & 0xFF));
        // Host parts 1..254 from 10.77.1.1 on, clear of the namespace's 10.77.0.x.
        const int n = i - 1;
        r.ip = QByteArray::fromHex("0a4d");
        r.ip.append(char(1 + (n / 254) % 255));
        r.ip.append(char(1 + n % 254));
        r.netmask = QByteArray::fromHex("ffff0000");
        r.gateway = QByteArray::fromHex("0a4d0001");
        // Odd numbers speak V15 and even ones V1, so two or more recorders cover both versions.
        r.version = i % 2 == 1 ? ProtocolVersion::V15 : ProtocolVersion::V1;
        r.http.portalInfo = defaultPortalInfo(r.mac, r.model, portalAddress);
        recorders << r;
    }
    return recorders;
}

} // namespace scoutrel::sim
