#include "config/CredentialField.h"

#include <cstring>

namespace scoutrel {

QByteArray credentialField(const QString &text)
{
    QByteArray field = text.toUtf8().toBase64().left(kCredentialFieldSize);
    field.append(kCredentialFieldSize - field.size(), '\0');
    return field;
}

void writeCredentialField(const QString &text, quint8 *position)
{
    const QByteArray field = credentialField(text);
    std::memcpy(position, field.constData(), kCredentialFieldSize);
}

} // namespace scoutrel
