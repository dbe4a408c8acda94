#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <optional>

// Small conversions over wire bytes. Numbers on the wire are little-endian; addresses are
// byte strings in their written order.
namespace scoutrel::sim {

quint16 readLe16(QByteArrayView bytes, qsizetype offset);
void writeLe16(QByteArray &bytes, qsizetype offset, quint16 value);
void writeLe32(QByteArray &bytes, qsizetype offset, quint32 value);

// Whether every character is an ASCII digit of `base` (10 or 16). QString's number readers
// alone would also take a sign, blanks or other scripts' digits, or stop at a NUL and read
// only what came before it.
bool onlyDigits(const QString &text, int base);
// "aa:bb:cc:dd:ee:ff" (either case) to six bytes; none for anything else.
std::optional<QByteArray> macFromText(const QString &text);
// Lower-case colon form, for logs.
QString macText(QByteArrayView mac);
// "a.b.c.d" to four bytes; none for anything else.
std::optional<QByteArray> quadFromText(const QString &text);
QString quadText(QByteArrayView quad);
// Even-length hexadecimal text to bytes; none when not hex.
std::optional<QByteArray> bytesFromHex(const QString &text);

// A text into a fixed-width field: UTF-8, cut to the width, padded with zero bytes.
QByteArray fixedField(const QByteArray &bytes, qsizetype width);
// A field read up to its first zero byte or its end.
QByteArray untilZero(QByteArrayView field);

} // namespace scoutrel::sim
