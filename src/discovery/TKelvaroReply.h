#pragma once

#include <QtGlobal>

#include <cstddef>
#include <type_traits>

// The 342-byte device record of one recorder, made from its search reply. Every field is a
// byte or an array of bytes, so the layout has no padding and matches the wire byte for byte.
// A plain value: holders keep their own copies. Text fields hold ASCII padded with NUL bytes
// and may fill their whole width without a NUL.
struct TKelvaroReply {
    quint8 head[30]; // the reply's frame header; byte 18 is the recorder's version
    char infoText1[64];
    char infoText2[64];
    char modelName[32];
    char infoText3[32];
    quint8 infoBytes1[2];
    quint8 infoBytes2[4];
    quint8 mac[6];
    char nvrName[64];
    quint8 ip[4];
    quint8 httpPort[2]; // little-endian
    quint8 infoByte1;
    quint8 infoByte2;
    quint8 netmask[4];
    quint8 gateway[4];
    quint8 extraAddr1[4];
    quint8 extraAddr2[4];
    quint8 dhcp; // 1: DHCP, 0: fixed address
    char infoText4[16];
    quint8 infoBytes3[2];
    quint8 infoByte3;
};

static_assert(std::is_standard_layout_v<TKelvaroReply>);
static_assert(std::is_trivially_copyable_v<TKelvaroReply>);
static_assert(sizeof(TKelvaroReply) == 342);
static_assert(offsetof(TKelvaroReply, head) == 0);
static_assert(offsetof(TKelvaroReply, infoText1) == 30);
static_assert(offsetof(TKelvaroReply, infoText2) == 94);
static_assert(offsetof(TKelvaroReply, modelName) == 158);
static_assert(offsetof(TKelvaroReply, infoText3) == 190);
static_assert(offsetof(TKelvaroReply, infoBytes1) == 222);
static_assert(offsetof(TKelvaroReply, infoBytes2) == 224);
static_assert(offsetof(TKelvaroReply, mac) == 228);
static_assert(offsetof(TKelvaroReply, nvrName) == 234);
static_assert(offsetof(TKelvaroReply, ip) == 298);
static_assert(offsetof(TKelvaroReply, httpPort) == 302);
static_assert(offsetof(TKelvaroReply, infoByte1) == 304);
static_assert(offsetof(TKelvaroReply, infoByte2) == 305);
static_assert(offsetof(TKelvaroReply, netmask) == 306);
static_assert(offsetof(TKelvaroReply, gateway) == 310);
static_assert(offsetof(TKelvaroReply, extraAddr1) == 314);
static_assert(offsetof(TKelvaroReply, extraAddr2) == 318);
static_assert(offsetof(TKelvaroReply, dhcp) == 322);
static_assert(offsetof(TKelvaroReply, infoText4) == 323);
static_assert(offsetof(TKelvaroReply, infoBytes3) == 339);
static_assert(offsetof(TKelvaroReply, infoByte3) == 341);
