#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/AddressRules.h"

#include <optional>

// The settings record an apply sends, always made from a copy of the recorder's own record so
// that every field the application does not interpret goes back as the recorder reported it.
namespace scoutrel {

// The LAN panel as the apply reads it: the DHCP choice and the twelve address texts.
struct LanFields {
    int dhcpIndex = 0; // combo item: 0 address by DHCP, 1 fixed address
    AddressTexts texts;
};

// The copy with dhcp 1; everything else unchanged.
TKelvaroReply dhcpSettings(const TKelvaroReply &selected);

// The copy with ip, netmask and gateway from the twelve texts (edIP1 into the first byte of
// ip, and so on), extraAddr1 and extraAddr2 unchanged, dhcp 0 and infoByte2 0. None when a
// row fails its rule, so a value outside a byte can never be stored.
std::optional<TKelvaroReply> fixedAddressSettings(const TKelvaroReply &selected,
                                                  const AddressTexts &texts);

// Whether the panel asks for what the recorder already has: a fixed address whose three rows
// equal the recorder's own, for a recorder on a fixed address. Sending it would only restart
// the recorder's network.
bool sameAsRecorder(const TKelvaroReply &selected, const LanFields &fields);

// Whether a recorder found after an apply shows the settings that were sent: DHCP when DHCP
// was sent, else the fixed address sent. The search after an apply must not call a recorder
// that kept its old settings changed.
bool settingsTook(const TKelvaroReply &sent, const TKelvaroReply &found);

} // namespace scoutrel
