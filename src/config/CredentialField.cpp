#include "config/CredentialField.h"

#include "platform/SecretWipe.h"

#include <algorithm>
#include <cstring>

namespace scoutrel {

QByteArray credentialField(const QString &text)
{
    // A password's bytes and their Base64 are as good as the password: each step is wiped.
    QByteArray utf8 = text.toUtf8();
    QByteArray base64 = utf8.toBase64();
    wipe(utf8);
    QByteArray field(kCredentialFieldSize, '\0');
    std::memcpy(field.data(), base64.constData(),
                size_t(std::min<qsizetype>(base64.size(), kCredentialFieldSize)));
    wipe(base64);
    return field;
}

void writeCredentialField(const QString &text, quint8 *position)
{
    QByteArray field = credentialField(text);
    std::memcpy(position, field.constData(), kCredentialFieldSize);
    wipe(field);
}

} // namespace scoutrel
