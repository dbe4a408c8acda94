#pragma once

#include "SimFrame.h"
#include "SimRequests.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <optional>

// One line of the request log: a JSON object per received datagram. Passwords never appear.
namespace scoutrel::sim {

struct LogEntry {
    qint64 ms = 0; // since the simulator started
    QString from;  // "address:port"
    qsizetype size = 0;
    std::optional<RequestFrame> frame; // none for a datagram that is not a frame
    std::optional<QByteArray> to;      // the MAC a configuration request names
    bool answered = false;
    int replies = 0; // datagrams sent in answer, duplicates included
    std::optional<quint16> result;
    std::optional<QString> user;
    std::optional<bool> passwordOk;
    std::optional<LanSettings> settings;
    std::optional<QString> newUser;
    QString note;
};

QByteArray logLine(const LogEntry &entry); // ends with a newline

// One HTTP request, to a recorder or to the portal. Targets and forms are kept as they
// arrived, percent-encoding included, but logLine replaces every password-like value with
// "***"; the Authorization header gives its user name alone, a cookie only its presence.
struct HttpLogEntry {
    qint64 ms = 0;
    QString from;                       // "address:port"
    QString to;                         // the address and port the connection was made to
    QString scheme;                     // "http" or "https"
    QString server;                     // "recorder" or "portal"
    std::optional<QByteArray> recorder; // its MAC, for a recorder request
    QByteArray method;
    QByteArray target;
    std::optional<QString> user;
    std::optional<bool> authOk;
    bool cookie = false;
    std::optional<int> status; // none when the connection closed before an answer
    std::optional<QByteArray> form;
    QString note;
};

QByteArray logLine(const HttpLogEntry &entry); // ends with a newline

} // namespace scoutrel::sim
