// Search and configuration replies come from anyone on the LAN: whatever the bytes, the
// record functions must neither read past the datagram nor break their own promises.
#include "FuzzPromises.h"
#include "discovery/DeviceRecord.h"
#include "discovery/Protocol.h"

#include <cstdint>
#include <cstring>

using namespace scoutrel;
using scoutrel::fuzz::check;

namespace {

// A field may be filled to its last byte with no terminator, so each reader must stop at a fixed
// limit rather than run on into what follows.
void readEveryTextField(const TKelvaroReply &record)
{
    check(textField(record.infoText1).size() <= 64);
    check(textField(record.infoText2).size() <= 64);
    check(textFieldBytes(record.modelName, sizeof record.modelName).size() <= 32);
    check(textField(record.infoText3).size() <= 32);
    check(textFieldBytes(record.nvrName, sizeof record.nvrName).size() <= 64);
    check(textField(record.infoText4).size() <= 16);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView datagram(reinterpret_cast<const char *>(data), qsizetype(size));

    const auto v1 = recordFromV1Reply(datagram);
    // Length alone decides: a shorter datagram must be refused and a longer one still taken,
    // whatever its bytes.
    check(v1.has_value() == (size >= size_t(kSearchReplySizeV1)));
    if (v1) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(&*v1);
        static const unsigned char zeros[8] = {};
        // The record has the version 1.5 layout, so a version 1 reply is spread out: its header,
        // eight zero bytes, then the device information moved from kHeaderSizeV1 to
        // kHeaderSizeV15.
        check(std::memcmp(bytes, data, kHeaderSizeV1) == 0);
        check(std::memcmp(bytes + kHeaderSizeV1, zeros, 8) == 0);
        check(std::memcmp(bytes + kHeaderSizeV15, data + kHeaderSizeV1, kDeviceInfoSize) == 0);
        check(isVersion15(*v1) == (data[18] == kVersionByteV15));
        readEveryTextField(*v1);
        // The filter is taken from the input too, so matches at every position get tried.
        const size_t filterLength = data[0] % 40;
        // At most 39 bytes from offset 1, which the length needed for v1 keeps inside the
        // datagram. A first byte of 45 gives 5 bytes, 40 an empty filter.
        const QByteArrayView filter(reinterpret_cast<const char *>(data) + 1,
                                    qsizetype(filterLength));
        (void)modelNameContains(*v1, filter);
        (void)modelNameContains(*v1, kModelFilter);
    }

    const auto v15 = recordFromV15Reply(datagram);
    check(v15.has_value() == (size >= size_t(kSearchReplySizeV15)));
    if (v15) {
        // Nothing moves here, since the reply already has the record's layout.
        check(std::memcmp(&*v15, data, sizeof(TKelvaroReply)) == 0);
        readEveryTextField(*v15);
        (void)modelNameContains(*v15, kModelFilter);
    }

    const auto op = replyOpCode(datagram);
    // The code is two little-endian bytes at offset 4, so 0x34 0x12 reads as 0x1234. A 10-byte
    // datagram has this code but no result code, which needs 18 bytes.
    check(op.has_value() == (size >= 6));
    if (op)
        check(*op == (data[4] | (data[5] << 8)));
    const auto ret = replyRetCode(datagram);
    check(ret.has_value() == (size >= 18));
    if (ret)
        check(*ret == (data[16] | (data[17] << 8)));
    return 0;
}
