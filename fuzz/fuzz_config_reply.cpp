// Anyone on the LAN can send to a configuration client's port: whatever the datagram and
// wherever it comes from, both clients take it as the recorder's answer only when it carries
// the request's operation and result codes, names the recorder's MAC and comes from the
// recorder's address, and its result is then the one in its header.
//
// The input: one byte choosing the operation, one whether the search saw where the recorder
// answered from, four bytes of that address, four bytes of the datagram's sender, then the
// datagram.
#include "FuzzPromises.h"
#include "config/ReplyRule.h"
#include "discovery/DeviceRecord.h"
#include "discovery/Protocol.h"

#include <cstring>

using scoutrel::fuzz::check;

namespace {

constexpr quint8 kMac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
constexpr quint8 kIp[4] = {10, 77, 0, 50};

TKelvaroReply recorder(quint8 versionByte)
{
    TKelvaroReply record;
    std::memset(&record, 0, sizeof record);
    record.head[18] = versionByte;
    std::memcpy(record.mac, kMac, sizeof kMac);
    std::memcpy(record.ip, kIp, sizeof kIp);
    return record;
}

quint32 addressAt(const uint8_t *bytes)
{
    return quint32(bytes[0]) << 24 | quint32(bytes[1]) << 16 | quint32(bytes[2]) << 8 | bytes[3];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 10)
        return 0;
    static const quint16 operations[] = {opSetBaseNetwork, opVerifyUser, opChangeUser,
                                         opCommitSettings};
    const quint16 opCode = operations[data[0] % 4];
    std::optional<scoutrel::ReplyOrigin> origin;
    if (data[1] & 1)
        origin = scoutrel::ReplyOrigin{QStringLiteral("t0"), QHostAddress(quint32(0x0A4D0001)),
                                       QHostAddress(addressAt(data + 2))};
    const QHostAddress from(addressAt(data + 6));
    const QByteArrayView datagram(reinterpret_cast<const char *>(data) + 10, qsizetype(size - 10));

    // Where the answer must come from: where the search saw the recorder, else its record.
    const quint32 seen = origin ? addressAt(data + 2) : 0;
    const quint32 expectedFrom = seen != 0 ? seen : addressAt(kIp);

    for (const quint8 version : {scoutrel::kVersionByteV1, scoutrel::kVersionByteV15}) {
        const TKelvaroReply device = recorder(version);
        const scoutrel::ReplyRule rule = scoutrel::replyRuleFor(device, opCode, origin);
        check(rule.opCode == opCode);
        check(std::memcmp(rule.mac.data(), kMac, 6) == 0);
        check(rule.from.toIPv4Address() == expectedFrom);

        const scoutrel::ReplyVerdict verdict = scoutrel::judgeReply(rule, datagram, from);
        const std::optional<quint16> op = scoutrel::replyOpCode(datagram);
        const std::optional<quint16> result = scoutrel::replyRetCode(datagram);
        const bool answer = datagram.size() >= 18 && op == opCode;
        check((verdict == scoutrel::ReplyVerdict::NotAnAnswer) == !answer);
        if (verdict != scoutrel::ReplyVerdict::Taken)
            continue;
        check(std::memcmp(datagram.data() + 6, kMac, 6) == 0);
        check(from.toIPv4Address() == expectedFrom);
        check(result.has_value() && *result == (data[10 + 16] | data[10 + 17] << 8));
    }
    return 0;
}
