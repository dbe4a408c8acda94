#include "flow/PasswordGenerator.h"

#include <QRandomGenerator>

namespace scoutrel {

QString generatePassword(int length)
{
    constexpr quint32 size = sizeof(kPasswordAlphabet) - 1;
    // Bytes at or above the largest multiple of the alphabet's size are drawn again, so no
    // character comes up more often than another.
    constexpr quint32 limit = 256 - 256 % size;
    QString password;
    password.reserve(length);
    QRandomGenerator *random = QRandomGenerator::system();
    while (password.size() < length) {
        quint32 draw = random->generate();
        for (int byte = 0; byte < 4 && password.size() < length; ++byte, draw >>= 8) {
            const quint32 value = draw & 0xFF;
            if (value < limit)
                password += QLatin1Char(kPasswordAlphabet[value % size]);
        }
        draw = 0;
    }
    return password;
}

} // namespace scoutrel
