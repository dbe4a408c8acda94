/*
 * Runs a list of recorder changes on several lanes at once, then counts down from the last
 * settings request before it reports the end. Each change is an ApplyFlow whose questions are
 * answered from the stored account instead of by a user, and its first outcome is written to the
 * shared results at the change's own index. The lanes also report each settings request, which
 * gives the countdown its starting point. With no request sent there is no countdown.
 */
#include "flow/PlanRunner.h"

#include "flow/ApplyFlow.h"
#include "flow/ApplyFlowFront.h"
#include "flow/LaneQueue.h"
#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"

#include <algorithm>

namespace scoutrel {

namespace {

QString localized(const char *key)
{
    return HMLocalization::sharedInstance()->localizedStringForKey(QLatin1String(key));
}

// Forwards to a lane's client and says when a settings request goes out, the moment the
// plan's countdown is measured from.
class NotingClient final : public ConfigClient {
public:
    // Keeps a reference to the inner client, which therefore has to outlive this wrapper.
    NotingClient(ConfigClient &inner, std::function<void()> settingsGoingOut)
        : m_inner(inner), m_settingsGoingOut(std::move(settingsGoingOut))
    {}
    void open(const TKelvaroReply *device, const std::optional<ReplyOrigin> &origin) override
    {
        m_inner.open(device, origin);
    }
    void close() override { m_inner.close(); }
    void verifyUser(const QString &user, const QString &password) override
    {
        m_inner.verifyUser(user, password);
    }
    void setBaseNetworkWithUser(const QString &user, const QString &password,
                                const TKelvaroReply *newSettings) override
    {
        // Noted before forwarding, so the request is already counted should an outcome come back
        // from within the call.
        m_settingsGoingOut();
        m_inner.setBaseNetworkWithUser(user, password, newSettings);
    }

private:
    ConfigClient &m_inner;
    std::function<void()> m_settingsGoingOut;
};

} // namespace

// One change: an apply with a front that answers for the user, and ends the change at the
// first outcome of its settings request (or at whatever stopped it before).
class PlanRunner::Lane final : public ApplyFlowFront {
public:
    Lane(PlanRunner &runner, int index, LaneClients &clients, std::function<void()> done)
        : m_runner(runner), m_index(index), m_clients(clients), m_done(std::move(done)),
          m_client(clients.version1(), [&runner] { runner.settingsGoingOut(); }),
          m_client15(clients.version15(), [&runner] { runner.settingsGoingOut(); }),
          m_flow(*this, m_client, m_client15, runner.m_timing)
    {
        // Requests pass through the noting clients, but the outcomes go straight to the flow.
        m_clients.setDelegate(&m_flow);
    }
    ~Lane() override
    {
        // The apply closes the clients as it goes; no late outcome may reach it after.
        m_clients.setDelegate(nullptr);
    }

    void start()
    {
        const Change &change = m_runner.m_changes[m_index];
        // After Started the outcome arrives later through the front methods below; every other
        // answer ends the change here.
        switch (m_flow.btApply(change.record, true, change.fields, change.origin)) {
        case ApplyFlow::ApplyStart::Started:
            return;
        case ApplyFlow::ApplyStart::AlreadyDhcp:
            end(Outcome::Failed, QStringLiteral("the recorder already takes its address by DHCP"));
            return;
        case ApplyFlow::ApplyStart::InvalidAddress:
        case ApplyFlow::ApplyStart::NoSelection:
        case ApplyFlow::ApplyStart::NotRefreshed:
            // The plan's rows passed the address rules when read.
            end(Outcome::Failed, QStringLiteral("the settings did not pass the address rules"));
            return;
        }
    }

    void askFirstCredentials() override
    {
        const std::optional<QString> &password = m_runner.m_password;
        // The empty password is the default account's, which has just been refused.
        if (password && !password->isEmpty()) {
            // The given password is tried once. If it is refused too, the flow calls
            // askCredentialsAgain(), which ends the change.
            m_flow.passInformation(m_runner.m_userName, *password);
            return;
        }
        // Cancelled before end(), because end() gives the lane back to the queue.
        m_flow.onCancelClicked();
        end(Outcome::Refused,
            password ? QStringLiteral("the recorder refuses the default account")
                     : QStringLiteral("the recorder refuses the default account, and no password "
                                      "was given"));
    }
    void askCredentialsAgain() override
    {
        m_flow.onCancelClicked();
        end(Outcome::Refused,
            QStringLiteral("the recorder refuses the default account and the password given"));
    }
    void showAddressError(const QString &key, const QString &text) override
    {
        (void)key;
        end(Outcome::Failed, text);
    }
    void showNetworkError() override { end(Outcome::Failed, localized("Check network Failed")); }
    void showSettingsRefused() override
    {
        end(Outcome::SettingsRefused, localized("Settings refused"));
    }
    void showAnswerNotTaken(const QString &reason) override { end(Outcome::Failed, reason); }
    void settingsAccepted() override { end(Outcome::Accepted, QString()); }
    void showSettingsUnanswered() override
    {
        end(Outcome::Unanswered, QStringLiteral("the recorder did not answer the new settings (no "
                                                "answer, or one cut short)"));
    }
    void showNothingSent() override { end(Outcome::Failed, localized("Settings not sent")); }

private:
    void end(Outcome outcome, const QString &message)
    {
        // The first outcome stands. Later ones must neither overwrite the result nor call m_done()
        // a second time.
        if (m_ended)
            return;
        m_ended = true;
        // Stored before m_done(), so the result is in place when the queue moves on or finishes.
        m_runner.changeOver(m_index, outcome, message);
        m_done();
    }

    PlanRunner &m_runner;
    int m_index;
    LaneClients &m_clients;
    std::function<void()> m_done;
    NotingClient m_client;
    NotingClient m_client15;
    ApplyFlow m_flow; // last: it goes first, and closes the clients
    bool m_ended = false;
};

PlanRunner::PlanRunner(QList<Change> changes, const QString &userName,
                       const std::optional<QString> &password, int parallel, Timing timing,
                       LaneClientsFactory clients, QObject *parent)
    : QObject(parent), m_changes(std::move(changes)), m_userName(userName), m_password(password),
      m_timing(timing)
{
    // Sized up front, since lanes finish in any order and each result is written by index. A
    // change that never ends keeps its default Result.
    m_results.resize(m_changes.size());
    // A request for 0 or fewer lanes gives one.
    const int lanes = std::clamp(parallel, 1, kMaxParallel);
    m_queue = std::make_unique<LaneQueue>(
        int(m_changes.size()), lanes, std::move(clients),
        [this](int index, LaneClients &laneClients, std::function<void()> done) {
            auto lane = std::make_shared<Lane>(*this, index, laneClients, std::move(done));
            // start() may end the change at once and call `done` before the job is returned; the
            // local pointer keeps the lane alive until then.
            lane->start();
            return LaneQueue::Job(lane);
        });
    connect(m_queue.get(), &LaneQueue::progress, this, &PlanRunner::progress);
    connect(m_queue.get(), &LaneQueue::finished, this, &PlanRunner::changesDone);
    m_ticker.setTimerType(Qt::PreciseTimer);
    // Single shot, because tick() works out each delay anew from the clock.
    m_ticker.setSingleShot(true);
    connect(&m_ticker, &QTimer::timeout, this, &PlanRunner::tick);
}

PlanRunner::~PlanRunner()
{
    // The lanes refer to this runner and its password, so they go first, before the wipe and
    // before the other members.
    m_queue.reset();
    if (m_password)
        wipe(*m_password);
}

int PlanRunner::lanesUsed() const
{
    return m_queue->lanesUsed();
}

void PlanRunner::start()
{
    // Runs before the queue starts, as settingsGoingOut() reads it and a lane may send early.
    m_clock.start();
    m_queue->start();
}

void PlanRunner::settingsGoingOut()
{
    ++m_sent;
    // Overwritten by each request, so the countdown starts from the latest one across all lanes.
    m_lastSendMs = m_clock.elapsed();
}

void PlanRunner::changeOver(int index, Outcome outcome, const QString &message)
{
    m_results[index] = {outcome, message};
}

void PlanRunner::changesDone()
{
    // The queue is finished, so no lane needs the password during the countdown.
    if (m_password)
        wipe(*m_password);
    // No recorder was given new settings, so there is nothing to wait for.
    if (m_sent == 0) {
        emit finished();
        return;
    }
    tick();
}

void PlanRunner::tick()
{
    // Measured from the last settings request: the time the lanes spent waiting for its
    // answer counts, and each tick is placed on the clock, not after the last one.
    const qint64 totalMs = qint64(m_timing.countdownTicks) * m_timing.countdownTickMs;
    const qint64 leftMs = m_lastSendMs + totalMs - m_clock.elapsed();
    // At least 1, as it is divided by below.
    const int tickMs = std::max(1, m_timing.countdownTickMs);
    // Rounded up: with ticks of 1000 ms and 2500 ms left it shows 3. The next tick then comes
    // after 2500 - 2 * 1000 = 500 ms, when exactly 2000 ms are left, and shows 2.
    const int secondsLeft = int(std::max<qint64>(0, (leftMs + tickMs - 1) / tickMs));
    emit countdown(secondsLeft);
    // Can hold on the first call already, if the lanes took longer than the whole countdown after
    // the last request; 0 is then shown once.
    if (leftMs <= 0) {
        emit finished();
        return;
    }
    const qint64 toNextTick = leftMs - qint64(secondsLeft - 1) * tickMs;
    m_ticker.start(int(std::clamp<qint64>(toNextTick, 1, tickMs)));
}

} // namespace scoutrel
