#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// What scoutrel-cli reads from its terminal or standard input, and the text table every
// visible text goes through.
namespace scoutrel::cli {

// One line of standard input without its line end; none at end of input, and none with
// `notUtf8` set when the line is not valid UTF-8 (a password is refused, never altered).
// Read by read(2) into a buffer of our own that is wiped: no C library buffer keeps it.
std::optional<QString> readPasswordLine(bool *notUtf8 = nullptr);
// The text of one line read up to (not including) its line feed: a carriage return before
// the line feed goes too, the rest is UTF-8 taken as it stands; none, with `notUtf8` set,
// when it is not valid UTF-8.
std::optional<QString> passwordFromLine(QByteArrayView line, bool *notUtf8 = nullptr);
bool stdinIsTerminal();
// Asks on the terminal with echo off; none when the terminal gives nothing (end of input) or,
// with `notUtf8` set, what it gives is not valid UTF-8.
std::optional<QString> promptPassword(const QString &prompt, bool *notUtf8 = nullptr);
// What to say of a password line that could not be used.
QString unusableLine(bool notUtf8, const QString &otherwise);

// The text table in English, loaded on first use.
void useTextTable();
QString localized(const QString &key);

} // namespace scoutrel::cli
