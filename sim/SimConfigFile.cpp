#include "SimConfigFile.h"

#include "SimBytes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace scoutrel::sim {

namespace {

class Reader {
public:
    Reader(const QJsonObject &object, int index) : m_object(object), m_index(index) {}

    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }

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
        const auto bytes = quadFromText(v.toString());
        if (!v.isString() || !bytes)
            fail(key, QStringLiteral("a dotted quad"));
        return bytes.value_or(fallback);
    }

    QByteArray hex(const char *key, qsizetype width)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return QByteArray(width, '\0');
        const auto bytes = bytesFromHex(v.toString());
        if (!v.isString() || !bytes || bytes->size() > width)
            fail(key, QStringLiteral("hex text of at most %1 bytes").arg(width));
        return fixedField(bytes.value_or(QByteArray()), width);
    }

    qint64 number(const char *key, qint64 fallback, qint64 max)
    {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            return fallback;
        const double d = v.toDouble(-1);
        if (!v.isDouble() || d < 0 || d > double(max) || std::floor(d) != d) {
            fail(key, QStringLiteral("a whole number from 0 to %1").arg(max));
            return fallback;
        }
        return qint64(d);
    }

    QJsonValue raw(const char *key) const { return m_object.value(QLatin1String(key)); }

    void fail(const char *key, const QString &what)
    {
        if (m_error.isEmpty())
            m_error = QStringLiteral("recorder %1: \"%2\" must be %3")
                          .arg(m_index)
                          .arg(QLatin1String(key), what);
    }

private:
    QJsonObject m_object;
    int m_index;
    QString m_error;
};

std::optional<Recorder> readRecorder(const QJsonObject &object, int index, QString *why)
{
    Reader in(object, index);
    Recorder r;
    r.name = in.text("name", QString());
    r.model = in.text("model", QString());
    const QString macTextValue = in.text("mac", QString());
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
    if (!fault.isEmpty()) {
        QString reason;
        r.fault = parseFault(fault, &reason);
        if (!r.fault)
            in.fail("fault", QStringLiteral("silent, twice, stray-first or retcode:N"));
    }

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

    if (in.failed()) {
        if (why)
            *why = in.error();
        return std::nullopt;
    }
    return r;
}

} // namespace

std::optional<QList<Recorder>> parseRecorders(const QByteArray &json, QString *why)
{
    auto refuse = [why](const QString &reason) -> std::optional<QList<Recorder>> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (doc.isNull())
        return refuse(
            QStringLiteral("not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset));
    const QJsonValue list = doc.object().value(QLatin1String("recorders"));
    if (!doc.isObject() || !list.isArray())
        return refuse(QStringLiteral("expected an object with a \"recorders\" list"));
    QList<Recorder> recorders;
    QSet<QByteArray> macs;
    int index = 0;
    for (const QJsonValue &entry : list.toArray()) {
        if (!entry.isObject())
            return refuse(QStringLiteral("recorder %1: not an object").arg(index));
        QString reason;
        const auto recorder = readRecorder(entry.toObject(), index, &reason);
        if (!recorder)
            return refuse(reason);
        if (macs.contains(recorder->mac))
            return refuse(QStringLiteral("recorder %1: MAC %2 is used twice")
                              .arg(index)
                              .arg(macText(recorder->mac)));
        macs.insert(recorder->mac);
        recorders << *recorder;
        ++index;
    }
    return recorders;
}

QList<Recorder> generateRecorders(int count)
{
    QList<Recorder> recorders;
    recorders.reserve(count);
    for (int i = 1; i <= count; ++i) {
        Recorder r;
        r.name = QStringLiteral("NVR-%1").arg(i, 4, 10, QLatin1Char('0'));
        r.model = QStringLiteral("XRV-5000");
        r.mac = QByteArray::fromHex("0200");
        for (int shift = 24; shift >= 0; shift -= 8)
            r.mac.append(char((quint32(i) >> shift) & 0xFF));
        // Host parts 1..254 from 10.77.1.1 on, clear of the namespace's 10.77.0.x.
        const int n = i - 1;
        r.ip = QByteArray::fromHex("0a4d");
        r.ip.append(char(1 + (n / 254) % 255));
        r.ip.append(char(1 + n % 254));
        r.netmask = QByteArray::fromHex("ffff0000");
        r.gateway = QByteArray::fromHex("0a4d0001");
        r.version = i % 2 == 1 ? ProtocolVersion::V15 : ProtocolVersion::V1;
        recorders << r;
    }
    return recorders;
}

} // namespace scoutrel::sim
