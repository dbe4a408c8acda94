#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The recorders a site should have, read from a plan or an export: CSV with a header line
// (the keys of scoutrel-cli search --json, as the window's export and search --csv write
// them), or a JSON array of such objects (search --json, the window's JSON export). Each row
// is keyed by its mac; name, dhcp, ip, netmask and gateway are read when given, every other
// column is left alone.
namespace scoutrel {

struct ExpectedRecorder {
    int line = 0;             // the CSV line, or the JSON array's element (from 1)
    QString mac;              // "00:11:22:33:44:55", lower case
    QString name;             // empty when not given
    std::optional<bool> dhcp; // not given: not compared
    QString ip;               // dotted decimal; empty when not given
    QString netmask;
    QString gateway;
};

// The file's text at most this long, and at most this many rows: a site is a few thousand
// recorders at the most.
constexpr qsizetype kExpectedFileByteLimit = 8 * 1024 * 1024;
constexpr qsizetype kExpectedRowLimit = 50000;

struct ExpectedSite {
    QList<ExpectedRecorder> recorders;
    QString error; // "line 4: 10.77.0.300 is no IPv4 address"; empty when it was read
};

// Reads `content`: a JSON array when its first character (after a UTF-8 byte order mark and
// blanks) is '[', CSV otherwise (CR LF or LF, quoted fields as RFC 4180, blank lines
// skipped). Header names are taken in any case. dhcp reads 1/0, yes/no, true/false and
// DHCP/Fixed in any case. A row without a MAC, a MAC twice, or a value that is not what its
// column holds is an error that names the line.
ExpectedSite readExpectedSite(const QByteArray &content);

// The fields of one CSV record; for the plan and site readers. None with `error` set when a
// quoted field is not closed.
std::optional<QList<QStringList>> csvRecords(const QString &text, QString *error,
                                             QList<int> *lines = nullptr);

} // namespace scoutrel
