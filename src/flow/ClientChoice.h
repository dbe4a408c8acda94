#pragma once

#include "discovery/TKelvaroReply.h"

// Which configuration client talks to a recorder: the version byte of its record (head byte
// 18) written as lower-case hexadecimal text; "3" selects the version 1.5 client, anything
// else the version 1 client (so 0x13, whose text is "13", is version 1).
namespace scoutrel {

enum class ClientKind { Version1, Version15 };

ClientKind clientKindForVersionByte(quint8 version);
ClientKind clientKindFor(const TKelvaroReply &record);

template <typename Client>
Client &chooseClient(const TKelvaroReply &record, Client &version1, Client &version15)
{
    return clientKindFor(record) == ClientKind::Version15 ? version15 : version1;
}

} // namespace scoutrel
