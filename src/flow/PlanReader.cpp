/*
 * Turns the bytes of a CSV plan into rows that can be acted on, or into a list of what is wrong
 * with them. The bytes are first cut into records that remember the file line they start on; the
 * header record then gives each known column its position, and the records below are checked one
 * by one through those positions. A fault in the header ends the reading, while a fault in a row
 * only keeps that row out, so one pass can list the faults of many rows. At the end the problems
 * are sorted by line.
 */
#include "flow/PlanReader.h"

#include "discovery/DeviceRecord.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>

namespace scoutrel {

namespace {

// One record of the file: its fields as raw bytes, or why it could not be split.
struct CsvRecord {
    // The line the record starts on; line breaks inside quoted fields can stretch it over several.
    int line = 0;
    QList<QByteArray> fields;
    // Empty when the record kept the quoting rules, otherwise the first fault met in it.
    QString error;
};

// Splits the file into records, RFC 4180 style. A quoted field may hold commas, quotes
// (doubled) and line breaks; a record that breaks the quoting rules is reported whole and
// reading goes on at the next line end.
QList<CsvRecord> csvRecords(QByteArrayView bytes)
{
    QList<CsvRecord> records;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    int line = 1;
    while (i < n) {
        CsvRecord record;
        record.line = line;
        QByteArray field;
        bool inQuotes = false;
        bool quoted = false;     // the field began with a quote
        bool afterQuote = false; // its closing quote has been read
        int quoteLine = line;
        bool ended = false;
        while (i < n && !ended) {
            const char c = bytes[i];
            // Inside quotes a comma or a line end is plain text and only a quote is special:
            // "x,""y" is the single field x,"y.
            if (inQuotes) {
                if (c == '"') {
                    if (i + 1 < n && bytes[i + 1] == '"') {
                        field += '"';
                        i += 2;
                    } else {
                        inQuotes = false;
                        afterQuote = true;
                        ++i;
                    }
                    continue;
                }
                // Counted inside quotes too, or the line numbers of all later records would fall
                // behind the file.
                if (c == '\n')
                    ++line;
                field += c;
                ++i;
                continue;
            }
            // A CR ends the record only together with the LF after it; a CR alone is an ordinary
            // character of the field.
            const bool lineEnd = c == '\n' || (c == '\r' && i + 1 < n && bytes[i + 1] == '\n');
            if (c == ',' || lineEnd) {
                // The field is added even when empty, so a,,b gives three fields and an empty line
                // gives a record with one empty field, which isBlank() recognizes.
                record.fields << field;
                field.clear();
                quoted = afterQuote = false;
                i += c == '\r' ? 2 : 1;
                if (lineEnd) {
                    ++line;
                    ended = true;
                }
                continue;
            }
            // Only the first fault is kept. The characters still go into the field, so the record
            // runs on to its line end and the next one starts at the right place.
            if (record.error.isEmpty()) {
                if (afterQuote)
                    record.error = QStringLiteral("a character after the closing quote of a field");
                else if (c == '"' && (quoted || !field.isEmpty()))
                    record.error =
                        QStringLiteral("a quote inside a field that does not start with one");
            }
            // A quote opens a quoted field only as its very first character. With a space before
            // it, the field is no longer empty and the quote is reported above as out of place.
            if (c == '"' && field.isEmpty() && !quoted && !afterQuote) {
                inQuotes = quoted = true;
                quoteLine = line;
                ++i;
                continue;
            }
            field += c;
            ++i;
        }
        // True only when the bytes ran out before a line end. After a final line end the outer
        // loop stops instead, so no empty record is added. An unclosed quote takes in the rest of
        // the file, hence the message names the line of the quote, not that of the record.
        if (!ended) {
            // The end of the file ends the last record, with or without a line end.
            if (inQuotes && record.error.isEmpty())
                record.error =
                    QStringLiteral("a quote opened on line %1 is never closed").arg(quoteLine);
            // For a file that stops right after a comma, as in "a,", this adds the empty second
            // field.
            record.fields << field;
        }
        records << record;
    }
    return records;
}

// A line such as ",,," counts as blank, but a record with a quoting fault does not, even if its
// fields are empty, so the fault still gets reported.
bool isBlank(const CsvRecord &record)
{
    for (const QByteArray &field : record.fields) {
        if (!field.trimmed().isEmpty())
            return false;
    }
    return record.error.isEmpty();
}

std::optional<QString> utf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the field an error instead of a state kept
    // for a next call. The decoding runs when the result becomes a QString, so hasError() has to
    // be asked after that.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// No value means the text is none of the accepted words. Empty text means fixed, which also covers
// a plan without a dhcp column, as its value then stays empty.
std::optional<bool> dhcpValue(const QString &text)
{
    const QString value = text.toLower();
    if (value.isEmpty() || value == u"0" || value == u"no" || value == u"false" ||
        value == u"fixed")
        return false;
    if (value == u"1" || value == u"yes" || value == u"true" || value == u"dhcp")
        return true;
    return std::nullopt;
}

QString localized(const QString &key)
{
    return HMLocalization::sharedInstance()->localizedStringForKey(key);
}

// The order matters: it indexes kColumnNames, and kIp to kGateway must stay adjacent and in this
// order, because readPlan() loops over them and derives the octet positions from them.
enum Column { kMac, kDhcp, kIp, kNetmask, kGateway, kColumns };
const char *const kColumnNames[kColumns] = {"mac", "dhcp", "ip", "netmask", "gateway"};

} // namespace

QString problemText(const PlanProblem &problem)
{
    if (problem.line <= 0)
        return problem.text;
    // The text goes in last, so a percent sign in it, taken over from the file, is not read as a
    // place marker.
    return QStringLiteral("line %1: %2").arg(problem.line).arg(problem.text);
}

Plan readPlan(QByteArrayView bytes)
{
    Plan plan;
    // Has to go before the splitting: with the mark in front, the opening quote of a quoted first
    // column name would no longer be the first character of its field.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes = bytes.sliced(3);
    const QList<CsvRecord> records = csvRecords(bytes);
    auto problem = [&plan](int line, const QString &text) { plan.problems.append({line, text}); };

    qsizetype at = 0;
    while (at < records.size() && isBlank(records[at]))
        ++at;
    if (at == records.size()) {
        problem(0, QStringLiteral("the plan is empty: its first line names the columns (mac, "
                                  "and dhcp, ip, netmask, gateway as needed)"));
        return plan;
    }

    // The header.
    const CsvRecord &header = records[at++];
    if (!header.error.isEmpty()) {
        problem(header.line, header.error);
        return plan;
    }
    // Position of each known column in the record, -1 while the header has not named it.
    int columnOf[kColumns] = {-1, -1, -1, -1, -1};
    bool headerLooksLikeARow = false;
    for (qsizetype c = 0; c < header.fields.size(); ++c) {
        const std::optional<QString> name = utf8(header.fields[c]);
        if (!name) {
            problem(header.line, QStringLiteral("the header is not UTF-8 text"));
            return plan;
        }
        const QString key = name->trimmed().toLower();
        // Noted only to give a clearer message below when a plan starts directly with its rows.
        headerLooksLikeARow = headerLooksLikeARow || macFromText(name->trimmed()).has_value();
        for (int k = 0; k < kColumns; ++k) {
            if (key != QLatin1String(kColumnNames[k]))
                continue;
            // The first position is kept, and positions are reported from 1: the header mac,ip,ip
            // gives columns 2 and 3.
            if (columnOf[k] >= 0)
                problem(header.line, QStringLiteral("the header names the column %1 twice "
                                                    "(columns %2 and %3)")
                                         .arg(QLatin1String(kColumnNames[k]))
                                         .arg(columnOf[k] + 1)
                                         .arg(c + 1));
            else
                columnOf[k] = int(c);
        }
    }
    if (columnOf[kMac] < 0) {
        problem(header.line,
                headerLooksLikeARow
                    ? QStringLiteral("the first line holds a MAC address: a plan starts with a "
                                     "header line that names its columns (mac, and dhcp, ip, "
                                     "netmask, gateway as needed)")
                    : QStringLiteral("the header has no mac column"));
    }
    // Without a sound header the positions cannot be relied on, so the rows are not looked at.
    if (!plan.problems.isEmpty())
        return plan;

    // The rows.
    QHash<quint64, int> lineOfMac;                     // by macKey
    // Collected here and reported once per column after the loop, instead of again for every fixed
    // row.
    int missingColumnLine[kColumns] = {0, 0, 0, 0, 0}; // the first fixed row that needs it
    bool anyRow = false;
    for (; at < records.size(); ++at) {
        const CsvRecord &record = records[at];
        if (isBlank(record))
            continue;
        // Set before the checks, so a plan whose rows all fail is not also said to have no rows.
        anyRow = true;
        const int line = record.line;
        if (!record.error.isEmpty()) {
            problem(line, record.error);
            continue;
        }
        // Equal counts also keep every columnOf index within the record's fields below.
        if (record.fields.size() != header.fields.size()) {
            problem(line, QStringLiteral("%1 fields where the header has %2")
                              .arg(record.fields.size())
                              .arg(header.fields.size()));
            continue;
        }
        QString values[kColumns];
        bool readable = true;
        for (int k = 0; k < kColumns; ++k) {
            if (columnOf[k] < 0)
                continue;
            // Only the known columns are decoded; other bytes in an ignored column do no harm to
            // the row.
            const std::optional<QString> value = utf8(record.fields[columnOf[k]]);
            if (!value) {
                readable = false;
                break;
            }
            values[k] = value->trimmed();
        }
        if (!readable) {
            problem(line, QStringLiteral("not UTF-8 text"));
            continue;
        }

        PlanRow row;
        row.line = line;
        // A failed check clears this and the checks go on, so one row can report a bad MAC and a
        // bad address together.
        bool rowOk = true;
        const std::optional<MacAddress> mac = macFromText(values[kMac]);
        if (values[kMac].isEmpty()) {
            problem(line, QStringLiteral("no MAC address"));
            rowOk = false;
        } else if (!mac) {
            problem(
                line,
                QStringLiteral("'%1' is not a MAC address (aa:bb:cc:dd:ee:ff)").arg(values[kMac]));
            rowOk = false;
        } else if (const auto seen = lineOfMac.constFind(macKey(mac->data()));
                   seen != lineOfMac.constEnd()) {
            problem(line, QStringLiteral("the MAC %1 is already on line %2")
                              .arg(UtilMethod::macToString(mac->data()))
                              .arg(*seen));
            rowOk = false;
        } else {
            // Remembered even if the row fails a later check, so a second row with this MAC is
            // still reported, with the line of the first.
            lineOfMac.insert(macKey(mac->data()), line);
            row.mac = *mac;
        }

        const std::optional<bool> dhcp = dhcpValue(values[kDhcp]);
        if (!dhcp) {
            problem(line, QStringLiteral("dhcp is '%1'; it takes 1 or 0, yes or no, true or "
                                         "false, DHCP or Fixed")
                              .arg(values[kDhcp]));
            rowOk = false;
        } else if (*dhcp) {
            // The address columns are not looked at and row.texts stays empty.
            row.dhcp = true;
        } else {
            // The address rules need all twelve octets, so they are asked only when the three
            // columns were read.
            bool addressesRead = true;
            for (int k = kIp; k <= kGateway; ++k) {
                const QLatin1String name(kColumnNames[k]);
                if (columnOf[k] < 0) {
                    if (missingColumnLine[k] == 0)
                        missingColumnLine[k] = line;
                    addressesRead = false;
                    continue;
                }
                if (values[k].isEmpty()) {
                    problem(line, QStringLiteral("the fixed address has no %1").arg(name));
                    addressesRead = false;
                    continue;
                }
                const std::optional<std::array<QString, 4>> octets =
                    strictDottedQuadTexts(values[k]);
                if (!octets) {
                    problem(line, QStringLiteral("%1 '%2' is not four numbers 0-255 joined by "
                                                 "dots")
                                      .arg(name, values[k]));
                    addressesRead = false;
                    continue;
                }
                // ip fills texts 0-3, netmask 4-7 and gateway 8-11: for the gateway's first octet
                // (4 - 2) * 4 + 0 is 8.
                for (int i = 0; i < 4; ++i)
                    row.texts[static_cast<size_t>((k - kIp) * 4 + i)] =
                        (*octets)[static_cast<size_t>(i)];
            }
            if (!addressesRead) {
                rowOk = false;
            } else if (const std::optional<QString> key = firstAddressError(row.texts)) {
                // The key names the rule that failed, which tells the column to quote; any key but
                // these two is taken as the gateway's.
                const int k = *key == u"Invalid IP Address"         ? kIp
                              : *key == u"SetupNet Invalid Netmask" ? kNetmask
                                                                    : kGateway;
                problem(line, QStringLiteral("%1 (%2 %3)")
                                  .arg(localized(*key), QLatin1String(kColumnNames[k]), values[k]));
                rowOk = false;
            }
        }
        if (rowOk)
            plan.rows << row;
    }
    // Placed on the header's line, where the column has to be added. A plan with only a mac column
    // and one row gives three problems here.
    for (int k = kIp; k <= kGateway; ++k) {
        if (missingColumnLine[k] > 0)
            problem(header.line, QStringLiteral("the header has no %1 column, which a fixed "
                                                "address needs (first on line %2)")
                                     .arg(QLatin1String(kColumnNames[k]))
                                     .arg(missingColumnLine[k]));
    }
    if (!anyRow)
        problem(0, QStringLiteral("the plan has no rows below its header"));
    std::stable_sort(plan.problems.begin(), plan.problems.end(),
                     [](const PlanProblem &a, const PlanProblem &b) { return a.line < b.line; });
    return plan;
}

} // namespace scoutrel
