#pragma once

#include <QByteArray>
#include <QString>

// Texts that come from the network (recorder names, HTTP answers), made safe to print on a
// terminal. A name that held escape sequences or bidirectional overrides could otherwise
// clear the screen, move the cursor or make one recorder's row read as another's.
namespace scoutrel {

// True for the characters a terminal must not get raw: controls (Cc, C0, DEL and C1), format
// characters (Cf, among them the bidirectional embeddings, overrides and isolates and the
// zero-width ones), the line and paragraph separators U+2028 and U+2029, and unpaired
// surrogates.
bool isTerminalUnsafe(char32_t codePoint);

// `text` with every unsafe character (one code point, whatever its UTF-16 length) shown as '?'.
QString terminalSafe(const QString &text);

// UTF-8 JSON text, as QJsonDocument writes it (C0 controls escaped already), with every
// unsafe character from DEL up written as a \uXXXX escape (a surrogate pair beyond the BMP).
// The value read back is unchanged; the bytes hold no DEL, C1 control or format character.
QByteArray escapeUnsafeInJson(const QByteArray &json);

} // namespace scoutrel
