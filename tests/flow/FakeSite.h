#pragma once

#include "config/TevoroConfig.h"
#include "discovery/Protocol.h"
#include "flow/ClientChoice.h"
#include "flow/LaneClients.h"
#include "support/UtilMethod.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QTimer>

#include <cstring>
#include <memory>
#include <optional>

// A site of recorders that answer configuration requests as the real ones do, for engines
// that run many recorders side by side: every lane gets clients of its own, the recorders'
// state is shared. Recorders are known by the last byte of their MAC.
namespace scoutrel::test {

struct FakeRecorder {
    QString user = QStringLiteral("admin");
    QString password;
    bool silent = false;             // answers nothing at all
    int settingsAnswer = 0;          // to an accepted settings request; -1: none
    bool settingsTakenAnyway = true; // an unanswered settings request still takes
    int changeAnswer = 0;            // to an accepted version 1 change of account; -1: none
    bool changeTakenAnyway = true;
    std::optional<TKelvaroReply> settings; // the last settings it took
};

struct SiteCall {
    quint8 recorder;
    int client; // 1 or 15
    int opCode;
    QString user;
    QString password;
    QString newUser;
    QString newPassword;
    qint64 atMs;
};

class FakeSite {
public:
    FakeSite() { clock.start(); }

    QHash<quint8, FakeRecorder> recorders;
    QList<SiteCall> calls;
    int exchangeMs = 5; // from a request to its outcome
    int inFlight = 0;
    int mostInFlight = 0;
    QElapsedTimer clock;

    QList<SiteCall> callsOf(quint8 recorder) const
    {
        QList<SiteCall> of;
        for (const SiteCall &call : calls) {
            if (call.recorder == recorder)
                of << call;
        }
        return of;
    }
    int count(int opCode) const
    {
        int n = 0;
        for (const SiteCall &call : calls)
            n += call.opCode == opCode ? 1 : 0;
        return n;
    }
    qint64 lastCallMs(int opCode) const
    {
        qint64 last = -1;
        for (const SiteCall &call : calls) {
            if (call.opCode == opCode)
                last = qMax(last, call.atMs);
        }
        return last;
    }
    LaneClientsFactory clients();
};

// One client of one lane. An exchange ends once, after exchangeMs, unless closed first.
class FakeSiteClient final : public AccountClient {
public:
    FakeSiteClient(FakeSite &site, int id) : m_site(site), m_id(id) {}
    ~FakeSiteClient() override { close(); }

    TevoroConfigDelegate *delegate = nullptr;

    void open(const TKelvaroReply *device, const std::optional<ReplyOrigin> &origin) override
    {
        (void)origin;
        close();
        m_device = device;
        m_open = true;
        ++m_generation;
    }
    void close() override
    {
        if (m_busy) {
            m_busy = false;
            --m_site.inFlight;
        }
        m_open = false;
        ++m_generation;
    }
    void verifyUser(const QString &user, const QString &password) override
    {
        request(opVerifyUser, user, password, {}, {}, nullptr);
    }
    void setBaseNetworkWithUser(const QString &user, const QString &password,
                                const TKelvaroReply *newSettings) override
    {
        request(opSetBaseNetwork, user, password, {}, {}, newSettings);
    }
    void changeUser(const QString &user, const QString &oldPassword, const QString &newName,
                    const QString &newPassword) override
    {
        request(opChangeUser, user, oldPassword, newName, newPassword, nullptr);
    }

private:
    void request(int opCode, const QString &user, const QString &password, const QString &newUser,
                 const QString &newPassword, const TKelvaroReply *settings)
    {
        if (!m_open || !m_device)
            return;
        const quint8 key = m_device->mac[5];
        m_site.calls.append(
            {key, m_id, opCode, user, password, newUser, newPassword, m_site.clock.elapsed()});
        FakeRecorder &r = m_site.recorders[key];
        // The client's choice must match the recorder's version, as a strict recorder wants.
        const bool rightClient =
            (clientKindFor(*m_device) == ClientKind::Version15) == (m_id == 15);
        const bool accountOk = user == r.user && password == r.password;
        int answer = -1;
        if (rightClient && !r.silent) {
            switch (opCode) {
            case opVerifyUser:
                answer = accountOk ? 0 : 2;
                break;
            case opSetBaseNetwork:
                answer = accountOk ? r.settingsAnswer : 2;
                if (accountOk && (answer == 0 || (answer == -1 && r.settingsTakenAnyway)))
                    r.settings = *settings;
                break;
            case opChangeUser:
                if (m_id == 15) {
                    answer = 2; // the recorder cannot recover the request's time
                } else {
                    answer = accountOk ? r.changeAnswer : 2;
                    if (accountOk && (answer == 0 || (answer == -1 && r.changeTakenAnyway))) {
                        r.user = newUser;
                        r.password = newPassword;
                    }
                }
                break;
            }
        }
        m_busy = true;
        ++m_site.inFlight;
        m_site.mostInFlight = qMax(m_site.mostInFlight, m_site.inFlight);
        const int generation = m_generation;
        QTimer::singleShot(m_site.exchangeMs, Qt::PreciseTimer, [this, generation, opCode, answer] {
            if (generation != m_generation || !m_busy)
                return;
            m_busy = false;
            --m_site.inFlight;
            SocketError error;
            error.code = 5; // the exchange ran its course
            if (delegate)
                delegate->onTevoroConfigEnd(nullptr, opCode, answer, error);
        });
    }

    FakeSite &m_site;
    int m_id;
    const TKelvaroReply *m_device = nullptr;
    bool m_open = false;
    bool m_busy = false;
    int m_generation = 0;
};

class FakeSiteLane final : public LaneClients {
public:
    explicit FakeSiteLane(FakeSite &site) : m_v1(site, 1), m_v15(site, 15) {}
    AccountClient &version1() override { return m_v1; }
    AccountClient &version15() override { return m_v15; }
    void setDelegate(TevoroConfigDelegate *delegate) override
    {
        m_v1.delegate = delegate;
        m_v15.delegate = delegate;
    }

private:
    FakeSiteClient m_v1;
    FakeSiteClient m_v15;
};

inline LaneClientsFactory FakeSite::clients()
{
    return [this] { return std::make_unique<FakeSiteLane>(*this); };
}

// A recorder's record: MAC 00:11:22:33:44:`last`, at 10.77.0.`last`/24, version byte 1 or 3.
inline TKelvaroReply siteRecord(quint8 last, bool version15 = false)
{
    TKelvaroReply r{};
    const quint8 mac[6] = {0x00, 0x11, 0x22, 0x33, 0x44, last};
    std::memcpy(r.mac, mac, 6);
    const quint8 ip[4] = {10, 77, 0, last};
    const quint8 mask[4] = {255, 255, 255, 0};
    const quint8 gateway[4] = {10, 77, 0, 1};
    std::memcpy(r.ip, ip, 4);
    std::memcpy(r.netmask, mask, 4);
    std::memcpy(r.gateway, gateway, 4);
    r.head[18] = version15 ? 3 : 1;
    return r;
}

} // namespace scoutrel::test
