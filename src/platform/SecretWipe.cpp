#include "platform/SecretWipe.h"

#include <string.h>

namespace scoutrel {

bool overwrite(QByteArray &bytes)
{
    // isDetached() is false for shared buffers and for raw data this holder does not own;
    // writing through data() would then copy first and leave the original as it was.
    const bool alone = !bytes.isEmpty() && bytes.isDetached();
    if (alone)
        ::explicit_bzero(bytes.data(), size_t(bytes.size()));
    return alone;
}

bool overwrite(QString &text)
{
    const bool alone = !text.isEmpty() && text.isDetached();
    if (alone)
        ::explicit_bzero(text.data(), size_t(text.size()) * sizeof(QChar));
    return alone;
}

bool wipe(QByteArray &bytes)
{
    const bool alone = overwrite(bytes);
    bytes = QByteArray();
    return alone;
}

bool wipe(QString &text)
{
    const bool alone = overwrite(text);
    text = QString();
    return alone;
}

void wipe(std::string &text)
{
    // The whole allocation: shorter texts earlier in its life may have left bytes past size().
    text.resize(text.capacity());
    if (!text.empty())
        ::explicit_bzero(text.data(), text.size());
    text.clear();
}

} // namespace scoutrel
