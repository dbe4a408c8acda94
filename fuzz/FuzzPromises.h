#pragma once

// What the fuzz targets share: a broken promise aborts, so libFuzzer keeps the input that
// broke it; and what every reply target checks of the HTTP client's parsers.
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace scoutrel::fuzz {

// The line of the broken promise is printed, since the abort's stack shows only the target.
inline void check(bool promise, const char *file = __builtin_FILE(), int line = __builtin_LINE())
{
    if (promise)
        return;
    std::fprintf(stderr, "broken promise at %s:%d\n", file, line);
    std::abort();
}

inline QByteArray bodyOf(const uint8_t *data, size_t size)
{
    return QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
}

inline bool isAsciiBody(const QByteArray &body)
{
    for (const char byte : body) {
        if (static_cast<unsigned char>(byte) > 0x7F)
            return false;
    }
    return true;
}

// The pieces a body splits into at CR LF, as the parsers count them.
inline qsizetype crLfPieces(const QByteArray &body)
{
    return body.count("\r\n") + 1;
}

// A text a parser took from `body`: ASCII, within one line, and found in the body as it
// stands.
inline void checkTakenText(const QString &text, const QByteArray &body)
{
    for (const QChar c : text)
        check(c.unicode() <= 0x7F);
    check(!text.contains(QStringLiteral("\r\n")));
    check(body.contains(text.toLatin1()));
}

// The same, for a piece that a split at `separator` made.
inline void checkTakenText(const std::optional<QString> &text, const QByteArray &body,
                           char separator)
{
    if (!text)
        return;
    checkTakenText(*text, body);
    check(!text->contains(QLatin1Char(separator)));
}

// Fields read by position: once one is absent, every later one is too.
inline void checkPresentInOrder(std::initializer_list<const std::optional<QString> *> fields)
{
    bool absentSeen = false;
    for (const std::optional<QString> *field : fields) {
        if (!field->has_value())
            absentSeen = true;
        else
            check(!absentSeen);
    }
}

} // namespace scoutrel::fuzz
