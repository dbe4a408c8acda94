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

} // namespace scoutrel::sim
