#include "support/UtilMethod.h"

#include <QStringList>

namespace {

// The low 8 bits of the decimal integer at the start of `piece` (after blanks and an optional
// sign); 0 when it has none. Kept modulo 256 while reading, so no length overflows.
quint8 leadingDecimalLowByte(QStringView piece)
{
    qsizetype i = 0;
    while (i < piece.size() && piece[i].isSpace())
        ++i;
    bool negative = false;
    if (i < piece.size() && (piece[i] == u'+' || piece[i] == u'-')) {
        negative = piece[i] == u'-';
        ++i;
    }
    unsigned value = 0;
    for (; i < piece.size() && piece[i] >= u'0' && piece[i] <= u'9'; ++i)
        value = (value * 10 + unsigned(piece[i].unicode() - u'0')) & 0xFF;
    return quint8(negative ? (0x100 - value) & 0xFF : value);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The low 8 bits of the hexadecimal number at the start of `piece` (after blanks); 0 when
// it does not begin with one.
quint8 leadingHexLowByte(QStringView piece)
{
    qsizetype i = 0;
    while (i < piece.size() && piece[i].isSpace())
        ++i;
    unsigned value = 0;
    for (int digit; i < piece.size() && (digit = hexDigit(piece[i])) >= 0; ++i)
        value = ((value << 4) | unsigned(digit)) & 0xFF;
    return quint8(value);
}

} // namespace

QString UtilMethod::ipToString(const quint8 *ip)
{
    return QStringLiteral("%1.%2.%3.%4").arg(ip[0]).arg(ip[1]).arg(ip[2]).arg(ip[3]);
}

QString UtilMethod::macToString(const quint8 *mac)
{
    QString text;
    text.reserve(17);
    for (int i = 0; i < 6; ++i) {
        if (i > 0)
            text += u':';
        text += QStringLiteral("%1").arg(mac[i], 2, 16, QLatin1Char('0'));
    }
    return text;
}

void UtilMethod::StringToIp(const QString &text, quint8 *outArry)
{
    // A trailing ":port" is not part of the address.
    const qsizetype colon = text.indexOf(u':');
    const QStringView address = colon < 0 ? QStringView(text) : QStringView(text).left(colon);
    const auto pieces = address.split(u'.');
    for (qsizetype i = 0; i < pieces.size() && i < 4; ++i)
        outArry[i] = leadingDecimalLowByte(pieces[i]);
}

void UtilMethod::StringToMac(const QString &text, quint8 *outArry)
{
    const auto pieces = QStringView(text).split(u':');
    for (qsizetype i = 0; i < pieces.size() && i < 6; ++i)
        outArry[i] = leadingHexLowByte(pieces[i]);
}

int UtilMethod::bytesToInt(const quint8 *bytes)
{
    return int(bytes[0]) | (int(bytes[1]) << 8);
}
