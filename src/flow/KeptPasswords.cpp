#include "flow/KeptPasswords.h"

#include "platform/SecretWipe.h"

namespace scoutrel {

QString KeptPasswords::keyOf(const TKelvaroReply &recorder)
{
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(recorder.mac), sizeof recorder.mac).toHex());
}

void KeptPasswords::keep(const TKelvaroReply &recorder, const RecorderAccount &account)
{
    forget(recorder);
    m_accounts.insert(keyOf(recorder), account);
}

std::optional<RecorderAccount> KeptPasswords::accountFor(const TKelvaroReply &recorder) const
{
    const auto it = m_accounts.constFind(keyOf(recorder));
    if (it == m_accounts.constEnd())
        return std::nullopt;
    return *it;
}

void KeptPasswords::forget(const TKelvaroReply &recorder)
{
    auto it = m_accounts.find(keyOf(recorder));
    if (it == m_accounts.end())
        return;
    wipe(it->password);
    m_accounts.erase(it);
}

void KeptPasswords::forgetAll()
{
    for (auto it = m_accounts.begin(); it != m_accounts.end(); ++it)
        wipe(it->password);
    m_accounts.clear();
}

} // namespace scoutrel
