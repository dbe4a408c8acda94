/*
 * Lays out recorder records as tables and prepares text for the terminal and for JSON output.
 * recordsToTable() takes replies with their origins and marks alongside, while
 * recordObjectsToTable() takes JSON objects that carry these themselves; both build rows of cells
 * and end in alignedTable(). That function knows columns by position only, so cells must follow
 * the heading's order, and an optional column needs the same condition in the heading and in the
 * rows.
 */
#include "RecordOutput.h"

#include "discovery/DeviceRecord.h"
#include "support/TerminalText.h"
#include "support/UtilMethod.h"

#include <algorithm>

namespace scoutrel::cli {

namespace {

QString versionText(const TKelvaroReply &record)
{
    return isVersion15(record) ? QStringLiteral("1.5") : QStringLiteral("1");
}

} // namespace

QString printable(const QString &text)
{
    return terminalSafe(text);
}

QByteArray jsonText(const QJsonDocument &document)
{
    // Escaping works on the finished bytes, so it covers keys and values alike.
    return escapeUnsafeInJson(document.toJson(QJsonDocument::Indented));
}

// A first pass finds the widest cell of each column, a second pads to it. Rows may differ in
// length, and no rows give an empty string.
QString alignedTable(const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Columns are visited from 0 upwards, so one append is enough to make room for `c`.
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = qMax(widths[c], row[c].size());
        }
    }
    QString out;
    for (const QStringList &row : rows) {
        QString line;
        // Two spaces part the columns: with "ab" and "abcd" in one column the width is 4, so both
        // are padded to 6. A row's last cell gets no padding.
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        out += line + u'\n';
    }
    return out;
}

// `marks` runs parallel to `records` by index. An empty `marks` or an unset `originOf` leaves out
// its columns altogether.
QString recordsToTable(const QList<TKelvaroReply> &records, const OriginLookup &originOf,
                       const QList<RecordMarks> &marks)
{
    QList<QStringList> rows;
    QStringList header{
        QStringLiteral("NAME"),     QStringLiteral("IP ADDRESS"), QStringLiteral("NETMASK"),
        QStringLiteral("GATEWAY"),  QStringLiteral("MAC"),        QStringLiteral("MODEL"),
        QStringLiteral("PROTOCOL"), QStringLiteral("DHCP"),       QStringLiteral("HTTP PORT")};
    if (originOf)
        header << QStringLiteral("INTERFACE") << QStringLiteral("LOCAL ADDRESS");
    if (!marks.isEmpty())
        header << QStringLiteral("MARKS");
    rows.append(header);
    for (qsizetype i = 0; i < records.size(); ++i) {
        const TKelvaroReply &r = records[i];
        QStringList row{printable(textField(r.nvrName)),
                        UtilMethod::ipToString(r.ip),
                        UtilMethod::ipToString(r.netmask),
                        UtilMethod::ipToString(r.gateway),
                        UtilMethod::macToString(r.mac),
                        printable(textField(r.modelName)),
                        versionText(r),
                        QString::number(r.dhcp),
                        QString::number(UtilMethod::bytesToInt(r.httpPort))};
        if (originOf) {
            // An unknown origin still fills its cells, so later columns stay aligned.
            const std::optional<ReplyOrigin> origin = originOf(r);
            const QString name = origin ? printable(origin->interfaceName) : QString();
            // A known origin can still have a null address; it becomes an empty text here and a
            // dash below.
            const QString local = origin && !origin->localAddress.isNull()
                                      ? origin->localAddress.toString()
                                      : QString();
            row << (name.isEmpty() ? QStringLiteral("-") : name)
                << (local.isEmpty() ? QStringLiteral("-") : local);
        }
        if (!marks.isEmpty()) {
            // value() gives default marks for an index past the end, so a `marks` shorter than
            // `records` is not read out of bounds.
            const QStringList texts = markTexts(marks.value(i));
            row << (texts.isEmpty() ? QStringLiteral("-") : texts.join(QStringLiteral(", ")));
        }
        rows.append(row);
    }
    return alignedTable(rows);
}

QString recordObjectsToTable(const QList<QJsonObject> &objects, bool lastSeen)
{
    // One non-empty note anywhere brings in the column for all rows, so this must be settled
    // before the heading is built.
    const bool notes = std::any_of(objects.cbegin(), objects.cend(), [](const QJsonObject &o) {
        return !o.value(QStringLiteral("note")).toString().isEmpty();
    });
    QStringList header{
        QStringLiteral("NAME"),      QStringLiteral("IP ADDRESS"),    QStringLiteral("NETMASK"),
        QStringLiteral("GATEWAY"),   QStringLiteral("MAC"),           QStringLiteral("MODEL"),
        QStringLiteral("PROTOCOL"),  QStringLiteral("DHCP"),          QStringLiteral("HTTP PORT"),
        QStringLiteral("INTERFACE"), QStringLiteral("LOCAL ADDRESS"), QStringLiteral("MARKS")};
    if (lastSeen)
        header << QStringLiteral("LAST SEEN");
    if (notes)
        header << QStringLiteral("NOTE");
    QList<QStringList> rows{header};
    // Known recorders not heard now may lack fields a file did not keep: a cell is never
    // empty, so the columns stay aligned.
    const auto cell = [](const QJsonObject &o, const char *key) {
        const QJsonValue value = o.value(QLatin1String(key));
        // toString() gives an empty string for a JSON number, so numbers need their own branch: 80
        // becomes "80", while null or a missing key becomes "-".
        const QString text =
            value.isDouble() ? QString::number(value.toInteger()) : printable(value.toString());
        return text.isEmpty() ? QStringLiteral("-") : text;
    };
    for (const QJsonObject &o : objects) {
        QStringList row;
        for (const char *key : {"name", "ip", "netmask", "gateway", "mac", "model", "version",
                                "dhcp", "httpPort", "interface", "localAddress"})
            row << cell(o, key);
        // A known recorder's marks are those of its last record (a file may lack them).
        RecordMarks marks;
        // The defaults also apply to null, which unheardObject() writes for a key that was not
        // kept: such a recorder counts as on the local network and its address as not shared.
        marks.onLocalNetwork = o.value(QStringLiteral("onLocalNetwork")).toBool(true);
        marks.sharedAddress = o.value(QStringLiteral("sharedAddress")).toBool(false);
        marks.reachedByUnicast = o.value(QStringLiteral("reached")).toString() == u"unicast";
        const QStringList texts = markTexts(marks);
        row << (texts.isEmpty() ? QStringLiteral("-") : texts.join(QStringLiteral(", ")));
        if (lastSeen) {
            const QString seen = o.value(QStringLiteral("lastSeen")).toString();
            // `seen` wins over any stored time. An object from unheardObject() has it false, so it
            // shows its time, or "never" when `lastSeen` is null.
            row << (o.value(QStringLiteral("seen")).toBool() ? QStringLiteral("now")
                    : seen.isEmpty()                         ? QStringLiteral("never")
                                                             : seen);
        }
        // The note is the last column, so an empty one needs no dash to keep the others aligned.
        if (notes)
            row << printable(o.value(QStringLiteral("note")).toString());
        rows << row;
    }
    return alignedTable(rows);
}

QString localTimeText(const QDateTime &time)
{
    // Qt's ISO format leaves the offset out for a plain local time, so the time is first tied to
    // its own offset: noon UTC in a zone two hours ahead ends in "T14:00:00+02:00". The offset is
    // taken from this very time, so daylight saving is that of the moment shown, not of today.
    const QDateTime local = time.toLocalTime();
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
}

} // namespace scoutrel::cli
