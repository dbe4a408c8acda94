// A search pass takes replies from anyone on the LAN, then lists them in a terminal and in
// files: whatever the datagrams, each socket's record rule reads only what arrived, one
// record per MAC remains (the first, in arrival order), and neither the table, the JSON nor
// the CSV carries a character that could drive a terminal or a spreadsheet.
//
// The input is a burst: each datagram is one byte (bit 0: the version 1.5 socket), two bytes
// of length (little-endian), then its bytes.
#include "FuzzPromises.h"
#include "RecordOutput.h"
#include "discovery/DeviceRecord.h"
#include "discovery/Protocol.h"
#include "discovery/SearchDevice.h"
#include "flow/RecordExport.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstring>

using scoutrel::fuzz::check;

namespace {

struct Datagram {
    bool v15 = false;
    QByteArrayView bytes;
};

QList<Datagram> burstOf(const uint8_t *data, size_t size)
{
    QList<Datagram> burst;
    size_t at = 0;
    while (at + 3 <= size) {
        const bool v15 = (data[at] & 1) != 0;
        const size_t length = qMin<size_t>(data[at + 1] | (data[at + 2] << 8), size - at - 3);
        burst.append({v15, QByteArrayView(reinterpret_cast<const char *>(data) + at + 3,
                                          qsizetype(length))});
        at += 3 + length;
    }
    return burst;
}

quint64 macOf(const TKelvaroReply &record)
{
    quint64 key = 0;
    for (const quint8 byte : record.mac)
        key = key << 8 | byte;
    return key;
}

// What a terminal must not get raw: controls, format characters, the line and paragraph
// separators and lone surrogates.
bool isUnsafe(char32_t c)
{
    if (c == 0x2028 || c == 0x2029 || (c >= 0xD800 && c <= 0xDFFF))
        return true;
    const QChar::Category category = QChar::category(c);
    return category == QChar::Other_Control || category == QChar::Other_Format;
}

void checkTable(const QString &table, qsizetype records)
{
    check(table.count(u'\n') == records + 1 && table.endsWith(u'\n'));
    for (const char32_t c : table.toUcs4())
        check(c == u'\n' || !isUnsafe(c));
}

void checkJson(const QByteArray &json, const QList<TKelvaroReply> &records)
{
    // No raw DEL, C1 control (C2 80 to C2 9F) or format character in the bytes.
    for (const char32_t c : QString::fromUtf8(json).toUcs4())
        check(c < 0x7F ? true : !isUnsafe(c));
    const QJsonArray array = QJsonDocument::fromJson(json).array();
    check(array.size() == records.size());
    // Two recorders of one address are marked so in the array.
    const QList<scoutrel::RecordMarks> marks = scoutrel::currentMarks(records, {});
    for (qsizetype i = 0; i < records.size(); ++i)
        check(array[i].toObject() ==
              scoutrel::recordToJson(records[i], std::nullopt, QString(), marks[i]));
}

// The CSV read back: a field never starts as a spreadsheet formula would.
void checkCsv(const QByteArray &csv, qsizetype records)
{
    const QString text = QString::fromUtf8(csv);
    qsizetype rows = 0;
    bool quoted = false;
    bool fieldStart = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"')
                ++i;
            else if (c == u'"')
                quoted = false;
            continue;
        }
        if (fieldStart && c == u'"') {
            quoted = true;
            fieldStart = false;
            if (i + 1 < text.size())
                check(!QStringLiteral("=+-@\t\r").contains(text[i + 1]));
            continue;
        }
        if (fieldStart && c != u'\r')
            check(!QStringLiteral("=+-@\t").contains(c));
        fieldStart = c == u',' || c == u'\n';
        if (c == u'\n')
            ++rows;
    }
    check(!quoted);
    check(rows == records + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QList<TKelvaroReply> kept;
    for (const Datagram &d : burstOf(data, size)) {
        const std::optional<TKelvaroReply> record =
            d.v15 ? scoutrel::recordFromV15Reply(d.bytes) : scoutrel::recordFromV1Reply(d.bytes);
        const int needed = d.v15 ? scoutrel::kSearchReplySizeV15 : scoutrel::kSearchReplySizeV1;
        check(record.has_value() == (d.bytes.size() >= needed));
        if (record && scoutrel::modelNameContains(*record, scoutrel::kModelFilter))
            kept.append(*record);
    }

    const QList<TKelvaroReply> listed = SearchDevice::filterTheIdenticalNVR(kept);
    QHash<quint64, qsizetype> firstOf;
    for (qsizetype i = 0; i < kept.size(); ++i)
        firstOf.insert(macOf(kept[i]), firstOf.value(macOf(kept[i]), i));
    check(listed.size() == firstOf.size());
    qsizetype previous = -1;
    for (const TKelvaroReply &record : listed) {
        const qsizetype first = firstOf.value(macOf(record), -1);
        check(first > previous);
        check(std::memcmp(&record, &kept[first], sizeof record) == 0);
        previous = first;
    }

    checkTable(scoutrel::cli::recordsToTable(listed), listed.size());
    checkJson(scoutrel::recordsToJson(listed), listed);
    checkCsv(scoutrel::recordsToCsv(listed), listed.size());
    return 0;
}
