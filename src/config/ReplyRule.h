#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"

#include <QByteArrayView>
#include <QHostAddress>
#include <QtGlobal>

#include <array>
#include <optional>

// Which datagrams a configuration exchange takes as its recorder's answer. Anyone on the
// network can send to the client's port, so an answer must carry the request's operation
// code, name the addressed recorder's MAC in its header, and come from the address that
// recorder answered the search from.
namespace scoutrel {

struct ReplyRule {
    quint16 opCode = 0;
    std::array<quint8, 6> mac{};
    QHostAddress from; // IPv4
};

// The rule for `device`: its answers come from `origin`'s sender address when the search
// saw one, else from the address the record reports.
ReplyRule replyRuleFor(const TKelvaroReply &device, quint16 opCode,
                       const std::optional<ReplyOrigin> &origin);

enum class ReplyVerdict {
    Taken,
    NotAnAnswer,   // too short for its codes, or another operation
    OtherRecorder, // the header names another MAC
    OtherSender,   // it came from another address
};

ReplyVerdict judgeReply(const ReplyRule &rule, QByteArrayView datagram, const QHostAddress &from);

} // namespace scoutrel
