#include "RecordOutput.h"

#include "discovery/DeviceRecord.h"
#include "support/TerminalText.h"
#include "support/UtilMethod.h"

#include <array>

namespace scoutrel::cli {

namespace {

QString versionText(const TKelvaroReply &record)
{
    return isVersion15(record) ? QStringLiteral("1.5") : QStringLiteral("1");
}

}  // namespace

QString printable(const QString &text)
{
    return terminalSafe(text);
}

QByteArray jsonText(const QJsonDocument &document)
{
    return escapeUnsafeInJson(document.toJson(QJsonDocument::Indented));
}

QString alignedTable(const QList<QStringList> &rows)
{
    QList<qsizetype> widths;
    for (const QStringList &row : rows) {
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c)
                widths.append(0);
            widths[c] = qMax(widths[c], row[c].size());
        }
    }
    QString out;
    for (const QStringList &row : rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c)
            line += c + 1 < row.size() ? row[c].leftJustified(widths[c] + 2) : row[c];
        out += line + u'\n';
    }
    return out;
}

QString recordsToTable(const QList<TKelvaroReply> &records)
{
    constexpr int kColumns = 9;
    using Row = std::array<QString, kColumns>;
    QList<Row> rows;
    rows.append(Row{QStringLiteral("NAME"), QStringLiteral("IP ADDRESS"), QStringLiteral("NETMASK"),
                    QStringLiteral("GATEWAY"), QStringLiteral("MAC"), QStringLiteral("MODEL"),
                    QStringLiteral("PROTOCOL"), QStringLiteral("DHCP"), QStringLiteral("HTTP PORT")});
    for (const TKelvaroReply &r : records) {
        rows.append(Row{printable(textField(r.nvrName)), UtilMethod::ipToString(r.ip),
                        UtilMethod::ipToString(r.netmask), UtilMethod::ipToString(r.gateway),
                        UtilMethod::macToString(r.mac), printable(textField(r.modelName)),
                        versionText(r), QString::number(r.dhcp),
                        QString::number(UtilMethod::bytesToInt(r.httpPort))});
    }
    std::array<qsizetype, kColumns> widths{};
    for (const Row &row : rows)
        for (int c = 0; c < kColumns; ++c)
            widths[c] = qMax(widths[c], row[c].size());
    QString out;
    for (const Row &row : rows) {
        QString line;
        for (int c = 0; c < kColumns; ++c)
            line += c + 1 < kColumns ? row[c].leftJustified(widths[c] + 2) : row[c];
        out += line + u'\n';
    }
    return out;
}

}  // namespace scoutrel::cli
