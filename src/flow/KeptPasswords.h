#pragma once

#include "discovery/TKelvaroReply.h"

#include <QHash>
#include <QString>

#include <optional>

// The recorder passwords that worked while the program runs, by the recorder's MAC: in memory
// only, never written anywhere, overwritten when forgotten and when the keeper goes. Main
// thread only.
namespace scoutrel {

struct RecorderAccount {
    QString user;
    QString password;
};

class KeptPasswords {
public:
    KeptPasswords() = default;
    KeptPasswords(const KeptPasswords &) = delete;
    KeptPasswords &operator=(const KeptPasswords &) = delete;
    ~KeptPasswords() { forgetAll(); }

    void keep(const TKelvaroReply &recorder, const RecorderAccount &account);
    std::optional<RecorderAccount> accountFor(const TKelvaroReply &recorder) const;
    void forget(const TKelvaroReply &recorder);
    void forgetAll();
    bool isEmpty() const { return m_accounts.isEmpty(); }
    qsizetype size() const { return m_accounts.size(); }

private:
    static QString keyOf(const TKelvaroReply &recorder);
    QHash<QString, RecorderAccount> m_accounts;
};

} // namespace scoutrel
