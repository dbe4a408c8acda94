#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace scoutrel {

inline constexpr int kCredentialFieldSize = 64;

// A credential field: the standard Base64 text ("=" padded) of the text's UTF-8 bytes,
// left-aligned in 64 bytes, the rest zero. No terminator: 48 UTF-8 bytes fill the field. A
// longer text is cut after the field's 64th byte, so the field is never overrun.
QByteArray credentialField(const QString &text);

// Writes the 64-byte field at `position`.
void writeCredentialField(const QString &text, quint8 *position);

} // namespace scoutrel
