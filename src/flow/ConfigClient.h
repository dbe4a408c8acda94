#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"

#include <QString>

#include <optional>

// One configuration client as the apply and the credential check drive it. The clients'
// outcome comes back through TevoroConfigDelegate::onTevoroConfigEnd, exactly once per
// exchange that was not closed first. ConfigClientFor adapts TevoroConfig and TevoroConfig15;
// tests put a scripted client here.
namespace scoutrel {

class ConfigClient {
public:
    virtual ~ConfigClient() = default;
    // The record is referred to, not copied: it stays alive for the whole exchange. `origin`
    // is where the recorder answered the search, when that is known: answers count only
    // from there, and version 1 requests leave by that interface.
    virtual void open(const TKelvaroReply *device, const std::optional<ReplyOrigin> &origin) = 0;
    virtual void close() = 0;
    virtual void verifyUser(const QString &user, const QString &password) = 0;
    virtual void setBaseNetworkWithUser(const QString &user, const QString &password,
                                        const TKelvaroReply *newSettings) = 0;
};

// A client that can also change the administrator account (operation 164), as the account
// change drives it; its outcome comes back the same way.
class AccountClient : public ConfigClient {
public:
    virtual void changeUser(const QString &user, const QString &oldPassword, const QString &newName,
                            const QString &newPassword) = 0;
};

template <typename Config> class ConfigClientFor final : public AccountClient {
public:
    explicit ConfigClientFor(Config &config) : m_config(config) {}
    void open(const TKelvaroReply *device, const std::optional<ReplyOrigin> &origin) override
    {
        m_config.open(device, origin);
    }
    void close() override { m_config.close(); }
    void verifyUser(const QString &user, const QString &password) override
    {
        m_config.verifyUser(user, password);
    }
    void setBaseNetworkWithUser(const QString &user, const QString &password,
                                const TKelvaroReply *newSettings) override
    {
        m_config.setBaseNetworkWithUser(user, password, newSettings);
    }
    void changeUser(const QString &user, const QString &oldPassword, const QString &newName,
                    const QString &newPassword) override
    {
        m_config.changeUser(user, oldPassword, newName, newPassword);
    }
    Config &config() const { return m_config; }

private:
    Config &m_config;
};

// The user name and password a check sends.
struct Credentials {
    QString userName;
    QString password;
};

} // namespace scoutrel
