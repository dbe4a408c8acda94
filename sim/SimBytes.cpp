/*
 * Converts between raw bytes and the texts people write for them, and reads and writes
 * little-endian numbers and zero-padded fields. The text readers first split or compact the text,
 * then test lengths and let onlyDigits rule on the characters, and only then call Qt's converters,
 * so these see nothing but plain digits. A text that breaks a rule gives no value at all, not a
 * partial one. The number functions do no bounds check: the caller must supply enough bytes from
 * the offset on.
 */
#include "SimBytes.h"

#include <QStringList>

namespace scoutrel::sim {

// An empty text passes, so callers that need digits must test the length themselves, as
// macFromText and quadFromText do.
bool onlyDigits(const QString &text, int base)
{
    for (const QChar c : text) {
        const bool digit = c >= u'0' && c <= u'9';
        const bool hexLetter = (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        if (!digit && !(base == 16 && hexLetter))
            return false;
    }
    return true;
}

quint16 readLe16(QByteArrayView bytes, qsizetype offset)
{
    // The casts to quint8 prevent sign extension where char is signed: the bytes 34 12 give
    // 0x1234, and a low byte of 0x80 leaves the high byte alone.
    return quint16(quint8(bytes[offset]) | (quint8(bytes[offset + 1]) << 8));
}

void writeLe16(QByteArray &bytes, qsizetype offset, quint16 value)
{
    bytes[offset] = char(value & 0xFF);
    bytes[offset + 1] = char(value >> 8);
}

void writeLe32(QByteArray &bytes, qsizetype offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[offset + i] = char((value >> (8 * i)) & 0xFF);
}

std::optional<QByteArray> macFromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() != 6)
        return std::nullopt;
    QByteArray mac;
    for (const QString &part : parts) {
        if (part.size() != 2 || !onlyDigits(part, 16))
            return std::nullopt;
        mac.append(char(part.toUInt(nullptr, 16)));
    }
    return mac;
}

QString macText(QByteArrayView mac)
{
    QStringList parts;
    for (char byte : mac)
        parts << QStringLiteral("%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
    return parts.join(QLatin1Char(':'));
}

std::optional<QByteArray> quadFromText(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    QByteArray quad;
    for (const QString &part : parts) {
        if (part.isEmpty() || part.size() > 3 || !onlyDigits(part, 10))
            return std::nullopt;
        // Three decimal digits give at most 999, so the conversion can't overflow and the range
        // test catches 256 to 999.
        const uint value = part.toUInt();
        if (value > 255)
            return std::nullopt;
        quad.append(char(value));
    }
    return quad;
}

QString quadText(QByteArrayView quad)
{
    QStringList parts;
    for (char byte : quad)
        parts << QString::number(quint8(byte));
    return parts.join(QLatin1Char('.'));
}

std::optional<QByteArray> bytesFromHex(const QString &text)
{
    // Any run of white space may stand between digits, even inside a pair. Empty text gives an
    // empty array, not none.
    const QString compact = text.simplified().remove(QLatin1Char(' '));
    if (compact.size() % 2 != 0)
        return std::nullopt;
    if (!onlyDigits(compact, 16))
        return std::nullopt;
    return QByteArray::fromHex(compact.toLatin1());
}

QByteArray fixedField(const QByteArray &bytes, qsizetype width)
{
    // The cut counts bytes and may split a UTF-8 character. A text that fills the width gets no
    // closing zero.
    QByteArray field = bytes.left(width);
    field.append(QByteArray(width - field.size(), '\0'));
    return field;
}

QByteArray untilZero(QByteArrayView field)
{
    const qsizetype end = field.indexOf('\0');
    return (end < 0 ? field : field.first(end)).toByteArray();
}

} // namespace scoutrel::sim
