#pragma once

#include <QString>
#include <QtGlobal>

// The small conversions every subsystem shares. Stateless; address bytes are in written
// order (four for IPv4, six for a MAC address).
class UtilMethod {
public:
    static QString ipToString(const quint8 *ip);   // dotted decimal, no leading zeros
    static QString macToString(const quint8 *mac); // colon-separated lower-case hex
    static void StringToIp(const QString &text, quint8 *outArry);  // fills up to 4 bytes
    static void StringToMac(const QString &text, quint8 *outArry); // fills up to 6 bytes
    static int bytesToInt(const quint8 *bytes);                    // little-endian unsigned 16-bit
};
