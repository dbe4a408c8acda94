#pragma once

#include "discovery/TKelvaroReply.h"

#include <QByteArray>

#include <cstring>

// Records for the configuration tests: the destination of the worked examples and a
// new-settings record whose every settings-block byte is recognisable.
namespace scoutrel::test {

inline TKelvaroReply destinationRecord(const quint8 (&mac)[6] = {0x00, 0x11, 0x22, 0x33, 0x44,
                                                                 0x55},
                                       const quint8 (&ip)[4] = {192, 168, 0, 100})
{
    TKelvaroReply record{};
    std::memcpy(record.mac, mac, 6);
    std::memcpy(record.ip, ip, 4);
    return record;
}

inline TKelvaroReply newSettingsRecord()
{
    TKelvaroReply record = destinationRecord();
    std::memcpy(record.nvrName, "Lobby", 5);
    const quint8 ip[4] = {10, 77, 0, 60};
    std::memcpy(record.ip, ip, 4);
    record.httpPort[0] = 0x90; // 8080
    record.httpPort[1] = 0x1F;
    record.infoByte1 = 0x99; // never sent
    record.infoByte2 = 0x42;
    const quint8 mask[4] = {255, 255, 255, 0};
    const quint8 gateway[4] = {10, 77, 0, 1};
    const quint8 extra1[4] = {1, 2, 3, 4};
    const quint8 extra2[4] = {5, 6, 7, 8};
    std::memcpy(record.netmask, mask, 4);
    std::memcpy(record.gateway, gateway, 4);
    std::memcpy(record.extraAddr1, extra1, 4);
    std::memcpy(record.extraAddr2, extra2, 4);
    record.dhcp = 1;
    record.modelName[0] = 'X'; // outside the block
    record.infoText4[0] = 'Z';
    return record;
}

// The settings block that newSettingsRecord() must give, written out by hand.
inline QByteArray expectedSettingsBlock()
{
    QByteArray block("Lobby");
    block.append(59, '\0');
    block += QByteArray::fromHex("0a4d003c"
                                 "901f"
                                 "00"
                                 "42"
                                 "ffffff00"
                                 "0a4d0001"
                                 "01020304"
                                 "05060708"
                                 "01");
    return block;
}

} // namespace scoutrel::test
