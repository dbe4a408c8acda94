/*
 * Turns the panel's choice into a record to send, and compares records before and after an apply.
 * Both builders change a copy of the selected record, so the comparisons can look at the raw
 * bytes. sameAsRecorder builds the fixed settings itself, and so answers false for texts that fail
 * their rules.
 */
#include "flow/NewSettings.h"

#include <algorithm>

namespace scoutrel {

TKelvaroReply dhcpSettings(const TKelvaroReply &selected)
{
    TKelvaroReply settings = selected;
    settings.dhcp = 1;
    return settings;
}

std::optional<TKelvaroReply> fixedAddressSettings(const TKelvaroReply &selected,
                                                  const AddressTexts &texts)
{
    if (firstAddressError(texts))
        return std::nullopt;
    // Checked above, so each octetValue fits its byte. Texts 0 to 3 are the address, 4 to 7 the
    // netmask, 8 to 11 the gateway.
    TKelvaroReply settings = selected;
    for (int i = 0; i < 4; ++i) {
        settings.ip[i] = static_cast<quint8>(octetValue(texts[static_cast<size_t>(i)]));
        settings.netmask[i] = static_cast<quint8>(octetValue(texts[static_cast<size_t>(4 + i)]));
        settings.gateway[i] = static_cast<quint8>(octetValue(texts[static_cast<size_t>(8 + i)]));
    }
    // extraAddr1 and extraAddr2 stay as the recorder reported them.
    settings.dhcp = 0;
    settings.infoByte2 = 0;
    return settings;
}

bool sameAsRecorder(const TKelvaroReply &selected, const LanFields &fields)
{
    if (fields.dhcpIndex == 0 || selected.dhcp != 0)
        return false;
    const std::optional<TKelvaroReply> settings = fixedAddressSettings(selected, fields.texts);
    return settings && std::equal(settings->ip, settings->ip + 4, selected.ip) &&
           std::equal(settings->netmask, settings->netmask + 4, selected.netmask) &&
           std::equal(settings->gateway, settings->gateway + 4, selected.gateway);
}

bool settingsTook(const TKelvaroReply &sent, const TKelvaroReply &found)
{
    if (sent.dhcp == 1)
        return found.dhcp == 1;
    // Only the address is compared; a differing netmask or gateway still counts as taken.
    return found.dhcp == 0 && std::equal(sent.ip, sent.ip + 4, found.ip);
}

} // namespace scoutrel
