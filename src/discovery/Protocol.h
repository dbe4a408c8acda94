#pragma once

#include <QtGlobal>

// Operation codes, the port and the frame sizes of the discovery and configuration protocol.
// Numbers on the wire are little-endian.
enum : quint16 {
    opSearch = 161,
    opSetBaseNetwork = 162,
    opVerifyUser = 163,
    opChangeUser = 164,
    opCommitSettings = 192,
};

inline constexpr quint16 devicePort = 62976;

namespace scoutrel {

// The result code a recorder's configuration reply carries, and the client's own value for an
// exchange in which no reply was accepted (or the send failed). Any other value is a failure
// the recorder reported.
enum ConfigResult : int {
    kResultAccepted = 0,
    kResultRefused = 2, // the credentials were refused
    kResultNoReply = -1,
};

} // namespace scoutrel

namespace scoutrel {

inline constexpr int kHeaderSizeV1 = 22;
inline constexpr int kHeaderSizeV15 = 30;
inline constexpr int kDeviceInfoSize = 312;                                  // search reply body
inline constexpr int kSearchReplySizeV1 = kHeaderSizeV1 + kDeviceInfoSize;   // 334
inline constexpr int kSearchReplySizeV15 = kHeaderSizeV15 + kDeviceInfoSize; // 342
inline constexpr int kSettingsBlockSize = 89;
inline constexpr quint8 kVersionByteV1 = 1;
inline constexpr quint8 kVersionByteV15 = 3;
inline constexpr const char *kBroadcastHost = "255.255.255.255";
inline constexpr const char *kModelFilter = "XRV-";

} // namespace scoutrel
