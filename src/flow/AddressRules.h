#pragma once

#include <QString>

#include <array>
#include <optional>

// The rules the twelve address fields of an apply must pass, shared by the window and the
// command line. Each rule takes the four texts of one row; a text that is "" fails, any other
// text is read by octetValue() and must lie in the row's range. Nothing else is checked: the
// netmask need not be contiguous, the gateway need not lie in the address's subnet.
namespace scoutrel {

// The integer value of a field's text: leading white space skipped, an optional sign, then
// decimal digits up to the first other character; 0 when there are none. Values beyond the
// 32-bit range saturate, so a long run of digits can never pass as a small number.
int octetValue(const QString &text);

bool checkAddress(const QString &addr1, const QString &addr2, const QString &addr3,
                  const QString &addr4); // IP: 1-254, 0-254, 0-254, 1-254
bool checkMask(const QString &addr1, const QString &addr2, const QString &addr3,
               const QString &addr4); // netmask: 0-255 each
bool checkIP(const QString &addr1, const QString &addr2, const QString &addr3,
             const QString &addr4); // gateway: 0-254 each

// The twelve field texts in window order: edIP1-4, edMask1-4, edGateway1-4.
using AddressTexts = std::array<QString, 12>;

// The text-table key of the first row that fails, in the order IP, netmask, gateway
// ("Invalid IP Address", "SetupNet Invalid Netmask", "SetupNet Invalid Gateway"); none when
// all three rows pass.
std::optional<QString> firstAddressError(const AddressTexts &texts);

// Splits a dotted quad typed on a command line into the four texts of one row. A missing
// piece is "" (so the row fails); more than four pieces make every text "" for the same reason.
std::array<QString, 4> dottedQuadTexts(const QString &text);

// Four decimal octets 0-255 ("10.77.0.1"), each of one to three digits, and nothing else,
// as the four texts of one row; none for anything else. What a command line or a plan file
// gives is read so, before the rules, so that "10.77.0.1x" is never taken as 10.77.0.1.
std::optional<std::array<QString, 4>> strictDottedQuadTexts(const QString &text);

} // namespace scoutrel
