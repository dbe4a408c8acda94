#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// How every reply of the recorder and the portal is read: pure functions over the body bytes.
namespace scoutrel::http {

// The body as 7-bit ASCII text; the empty text when any byte is outside 0 to 127.
QString replyText(const QByteArray &body);

// The text split at every CR LF; empty pieces count, so "a\r\n" gives "a" and "".
QStringList replyLines(const QString &text);

// Every piece of replyLines() except the last `dropped` ones; none when there are not more
// pieces than that.
QStringList linesButLast(const QString &text, int dropped);

// The first piece of replyLines() (the whole text when it holds no CR LF).
QString firstLine(const QString &text);

// A line split at every "=": the key is the first piece, the value the second (cut at a
// further "="); the value is absent when the line holds no "=".
struct KeyValue {
    QString key;
    std::optional<QString> value;
};
KeyValue splitKeyValue(const QString &line);

} // namespace scoutrel::http
