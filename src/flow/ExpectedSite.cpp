#include "flow/ExpectedSite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>

#include <functional>

namespace scoutrel {

namespace {

std::optional<QString> macText(const QString &text)
{
    static const QRegularExpression mac(
        QStringLiteral("^[0-9a-f]{2}([:-])[0-9a-f]{2}(\\1[0-9a-f]{2}){4}$"));
    const QString lower = text.trimmed().toLower();
    if (!mac.match(lower).hasMatch())
        return std::nullopt;
    return QString(lower).replace(u'-', u':');
}

// Four decimal octets, nothing else; written back without leading zeros.
std::optional<QString> addressText(const QString &text)
{
    static const QRegularExpression quad(
        QStringLiteral("^(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})\\.(\\d{1,3})$"));
    const QRegularExpressionMatch match = quad.match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    QStringList octets;
    for (int i = 1; i <= 4; ++i) {
        const int octet = match.captured(i).toInt();
        if (octet > 255)
            return std::nullopt;
        octets << QString::number(octet);
    }
    return octets.join(u'.');
}

std::optional<bool> dhcpValue(const QString &text, bool *ok)
{
    const QString value = text.trimmed().toLower();
    *ok = true;
    if (value.isEmpty())
        return std::nullopt;
    if (value == u"1" || value == u"yes" || value == u"true" || value == u"dhcp")
        return true;
    if (value == u"0" || value == u"no" || value == u"false" || value == u"fixed")
        return false;
    *ok = false;
    return std::nullopt;
}

// The fields of one row by name; what an error of that row says.
using Field = std::function<QString(const QString &key)>;

std::optional<ExpectedRecorder> readRow(int line, const Field &field, bool dhcpGiven,
                                        const std::optional<bool> &dhcp, QString *error)
{
    const QString where = QStringLiteral("line %1: ").arg(line);
    ExpectedRecorder row;
    row.line = line;
    const QString mac = field(QStringLiteral("mac"));
    const std::optional<QString> parsedMac = macText(mac);
    if (!parsedMac) {
        *error =
            where + (mac.trimmed().isEmpty() ? QStringLiteral("no MAC address")
                                             : QStringLiteral("'%1' is no MAC address").arg(mac));
        return std::nullopt;
    }
    row.mac = *parsedMac;
    row.name = field(QStringLiteral("name"));
    if (!dhcpGiven) {
        *error = where + QStringLiteral("dhcp is '%1', not 1 or 0 (yes/no, true/false, DHCP/Fixed)")
                             .arg(field(QStringLiteral("dhcp")));
        return std::nullopt;
    }
    row.dhcp = dhcp;
    for (const auto &[key, target] : {std::pair{QStringLiteral("ip"), &row.ip},
                                      std::pair{QStringLiteral("netmask"), &row.netmask},
                                      std::pair{QStringLiteral("gateway"), &row.gateway}}) {
        const QString value = field(key);
        if (value.trimmed().isEmpty())
            continue;
        const std::optional<QString> address = addressText(value);
        if (!address) {
            *error = where + QStringLiteral("%1 '%2' is no IPv4 address").arg(key, value);
            return std::nullopt;
        }
        *target = *address;
    }
    return row;
}

ExpectedSite fromJson(const QByteArray &content)
{
    ExpectedSite site;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(content, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        site.error = parseError.error != QJsonParseError::NoError
                         ? QStringLiteral("not JSON: %1 at byte %2")
                               .arg(parseError.errorString())
                               .arg(parseError.offset)
                         : QStringLiteral("not a JSON array");
        return site;
    }
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const int line = int(i + 1);
        if (!array.at(i).isObject()) {
            site.error = QStringLiteral("line %1: not an object").arg(line);
            return site;
        }
        const QJsonObject object = array.at(i).toObject();
        const Field field = [&object](const QString &key) {
            const QJsonValue value = object.value(key);
            if (value.isDouble())
                return QString::number(value.toInteger());
            if (value.isBool())
                return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
            return value.toString();
        };
        bool dhcpOk = false;
        const std::optional<bool> dhcp = dhcpValue(field(QStringLiteral("dhcp")), &dhcpOk);
        std::optional<ExpectedRecorder> row = readRow(line, field, dhcpOk, dhcp, &site.error);
        if (!row)
            return site;
        site.recorders.append(*row);
    }
    return site;
}

ExpectedSite fromCsv(const QString &text)
{
    ExpectedSite site;
    QList<int> lines;
    const std::optional<QList<QStringList>> records = csvRecords(text, &site.error, &lines);
    if (!records)
        return site;
    if (records->isEmpty()) {
        site.error = QStringLiteral("no header line");
        return site;
    }
    QHash<QString, qsizetype> columns;
    const QStringList header = records->first();
    for (qsizetype c = 0; c < header.size(); ++c)
        columns.insert(header.at(c).trimmed().toLower(), c);
    if (!columns.contains(QStringLiteral("mac"))) {
        site.error = QStringLiteral("line %1: the header names no mac column").arg(lines.first());
        return site;
    }
    for (qsizetype r = 1; r < records->size(); ++r) {
        const QStringList &record = records->at(r);
        const Field field = [&](const QString &key) {
            const qsizetype c = columns.value(key.toLower(), -1);
            return c >= 0 && c < record.size() ? record.at(c) : QString();
        };
        bool dhcpOk = false;
        const std::optional<bool> dhcp = dhcpValue(field(QStringLiteral("dhcp")), &dhcpOk);
        std::optional<ExpectedRecorder> row =
            readRow(lines.at(r), field, dhcpOk, dhcp, &site.error);
        if (!row)
            return site;
        site.recorders.append(*row);
    }
    return site;
}

} // namespace

std::optional<QList<QStringList>> csvRecords(const QString &text, QString *error, QList<int> *lines)
{
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;     // inside a quoted field
    bool fieldBegun = false; // the record has a field, so a line is not blank
    int line = 1;
    int recordLine = 1;
    const auto endRecord = [&] {
        record << field;
        // A blank line is no record.
        if (fieldBegun || record.size() > 1 || !record.first().isEmpty()) {
            records << record;
            if (lines)
                *lines << recordLine;
        }
        record.clear();
        field.clear();
        fieldBegun = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                if (c == u'\n')
                    ++line;
                field += c;
            }
            continue;
        }
        if (c == u'"' && field.isEmpty()) {
            quoted = true;
            fieldBegun = true;
        } else if (c == u',') {
            record << field;
            field.clear();
            fieldBegun = true;
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            continue; // the CR of CR LF
        } else if (c == u'\n') {
            endRecord();
            ++line;
            recordLine = line;
        } else {
            field += c;
        }
    }
    if (quoted) {
        *error = QStringLiteral("line %1: a quoted field is not closed").arg(recordLine);
        return std::nullopt;
    }
    if (fieldBegun || !field.isEmpty() || !record.isEmpty())
        endRecord();
    return records;
}

ExpectedSite readExpectedSite(const QByteArray &content)
{
    ExpectedSite site;
    if (content.size() > kExpectedFileByteLimit) {
        site.error =
            QStringLiteral("larger than %1 MB").arg(kExpectedFileByteLimit / (1024 * 1024));
        return site;
    }
    QByteArray bytes = content;
    if (bytes.startsWith("\xef\xbb\xbf"))
        bytes.remove(0, 3);
    const QByteArray start = bytes.trimmed();
    site = start.startsWith('[') ? fromJson(bytes) : fromCsv(QString::fromUtf8(bytes));
    if (!site.error.isEmpty()) {
        site.recorders.clear();
        return site;
    }
    if (site.recorders.size() > kExpectedRowLimit) {
        site = ExpectedSite{{}, QStringLiteral("more than %1 recorders").arg(kExpectedRowLimit)};
        return site;
    }
    QHash<QString, int> firstLine;
    for (const ExpectedRecorder &row : std::as_const(site.recorders)) {
        if (firstLine.contains(row.mac)) {
            site.error = QStringLiteral("line %1: %2 again (first on line %3)")
                             .arg(row.line)
                             .arg(row.mac)
                             .arg(firstLine.value(row.mac));
            site.recorders.clear();
            return site;
        }
        firstLine.insert(row.mac, row.line);
    }
    if (site.recorders.isEmpty())
        site.error = QStringLiteral("no recorder in it");
    return site;
}

} // namespace scoutrel
