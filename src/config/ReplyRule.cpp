/*
 * Fixes what a recorder's answer must look like, then judges datagrams against that rule. The
 * tests run in order, codes, MAC, sender, and the first mismatch decides the verdict.
 */
#include "config/ReplyRule.h"

#include "discovery/DeviceRecord.h"

#include <algorithm>
#include <cstring>

namespace scoutrel {

namespace {

constexpr int kHeaderMacOffset = 6;

std::optional<quint32> ipv4(const QHostAddress &address)
{
    bool ok = false;
    const quint32 value = address.toIPv4Address(&ok);
    return ok ? std::optional<quint32>(value) : std::nullopt;
}

} // namespace

ReplyRule replyRuleFor(const TKelvaroReply &device, quint16 opCode,
                       const std::optional<ReplyOrigin> &origin)
{
    ReplyRule rule;
    rule.opCode = opCode;
    std::copy(std::begin(device.mac), std::end(device.mac), rule.mac.begin());
    if (const std::optional<quint32> seen = origin ? ipv4(origin->fromAddress) : std::nullopt;
        seen && *seen != 0) {
        rule.from = QHostAddress(*seen);
    } else {
        rule.from = QHostAddress(quint32(device.ip[0]) << 24 | quint32(device.ip[1]) << 16 |
                                 quint32(device.ip[2]) << 8 | quint32(device.ip[3]));
    }
    return rule;
}

ReplyVerdict judgeReply(const ReplyRule &rule, QByteArrayView datagram, const QHostAddress &from)
{
    const std::optional<quint16> op = replyOpCode(datagram);
    if (!op || !replyRetCode(datagram) || *op != rule.opCode)
        return ReplyVerdict::NotAnAnswer;
    // The result code ends at byte 17, so the MAC at bytes 6 to 11 is there too.
    if (std::memcmp(datagram.data() + kHeaderMacOffset, rule.mac.data(), rule.mac.size()) != 0)
        return ReplyVerdict::OtherRecorder;
    const std::optional<quint32> sender = ipv4(from);
    if (!sender || sender != ipv4(rule.from))
        return ReplyVerdict::OtherSender;
    return ReplyVerdict::Taken;
}

} // namespace scoutrel
