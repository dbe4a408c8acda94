#pragma once

#include "config/TevoroConfig.h"
#include "discovery/Protocol.h"
#include "flow/ApplyFlow.h"
#include "flow/ApplyFlowFront.h"
#include "flow/ConfigClient.h"

#include <QEventLoop>
#include <QList>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <deque>
#include <functional>
#include <optional>
#include <vector>

// Test doubles for the apply: a scripted configuration client that answers like the real
// one (one completion per exchange, none after close), and a front that records what it was
// asked and answers the credential questions by script.
namespace scoutrel::test {

// One exchange's outcome as a client reports it.
struct Outcome {
    int retCode = -1;
    int errorCode = 5; // 5: the exchange ran its course
    int delayMs = 1;
    QString errorDomain = {};
};

inline Outcome accepted()
{
    return {0, 5, 1};
}
inline Outcome refused()
{
    return {2, 5, 1};
}
inline Outcome silent()
{
    return {-1, 5, 1};
}
// Two answers in the recorder's name disagreed (the client's own failure).
inline Outcome conflicting()
{
    return {-1, kConfigConflictingReplies, 1, kConfigErrorDomain};
}

struct ClientCall {
    int client; // 1 or 15
    int opCode; // 163 verify, 162 settings
    QString user;
    QString password;
    std::optional<TKelvaroReply> settings;
    std::optional<TKelvaroReply> device; // the record the client was opened on, at the request
    std::optional<ReplyOrigin> origin;   // and the origin it was given
};

// Outcomes shared by both clients, taken in request order; when the script runs out every
// request goes unanswered.
struct ClientScript {
    std::deque<Outcome> outcomes;
    std::vector<ClientCall> calls;
    TevoroConfigDelegate *delegate = nullptr;

    int count(int opCode) const
    {
        int n = 0;
        for (const ClientCall &c : calls)
            n += c.opCode == opCode ? 1 : 0;
        return n;
    }
};

class ScriptedClient : public ConfigClient {
public:
    ScriptedClient(int id, ClientScript &script) : m_id(id), m_script(script) {}

    void open(const TKelvaroReply *device, const std::optional<ReplyOrigin> &origin) override
    {
        m_device = device;
        m_origin = origin;
        m_open = true;
        ++m_generation;
    }
    void close() override { m_open = false; }
    void verifyUser(const QString &user, const QString &password) override
    {
        request(opVerifyUser, user, password, std::nullopt);
    }
    void setBaseNetworkWithUser(const QString &user, const QString &password,
                                const TKelvaroReply *newSettings) override
    {
        request(opSetBaseNetwork, user, password, *newSettings);
    }
    const TKelvaroReply *device() const { return m_device; }

private:
    void request(int opCode, const QString &user, const QString &password,
                 std::optional<TKelvaroReply> settings)
    {
        std::optional<TKelvaroReply> device;
        if (m_device)
            device = *m_device;
        m_script.calls.push_back({m_id, opCode, user, password, settings, device, m_origin});
        Outcome outcome = silent();
        if (!m_script.outcomes.empty()) {
            outcome = m_script.outcomes.front();
            m_script.outcomes.pop_front();
        }
        if (!m_open)
            return; // a request without open: no exchange is armed
        const int generation = m_generation;
        QTimer::singleShot(outcome.delayMs, Qt::PreciseTimer, [this, generation, opCode, outcome] {
            if (!m_open || generation != m_generation || !m_script.delegate)
                return;
            SocketError error;
            error.domain = outcome.errorDomain;
            error.code = outcome.errorCode;
            m_script.delegate->onTevoroConfigEnd(nullptr, opCode, outcome.retCode, error);
        });
    }

    int m_id;
    ClientScript &m_script;
    const TKelvaroReply *m_device = nullptr;
    std::optional<ReplyOrigin> m_origin;
    bool m_open = false;
    int m_generation = 0;
};

// How a fake dialog or alert holds the thread, as a modal run would.
enum class Block { None, EventLoop, Sleep };

class RecordingFront : public ApplyFlowFront {
public:
    QStringList events;
    ApplyFlow *flow = nullptr;
    // Answers to the credential questions, taken in order; when they run out, Cancel.
    std::deque<Credentials> answers;
    Block block = Block::None;
    int blockMs = 0;
    QList<int> counterOnEntry;    // timerCounter when each question was asked
    QList<int> counterOnExit;     // and when its modal run ended
    bool leaveUnanswered = false; // a question returns without OK or Cancel

    void disableButton() override { events << QStringLiteral("disableButton"); }
    void enableButton() override { events << QStringLiteral("enableButton"); }
    void disableLANEditable() override { events << QStringLiteral("disableLANEditable"); }
    void enableLANEditable() override { events << QStringLiteral("enableLANEditable"); }
    void showAddressError(const QString &key, const QString &text) override
    {
        (void)text;
        events << QStringLiteral("addressError:") + key;
    }
    void clearAddressError() override { events << QStringLiteral("clearAddressError"); }
    void showCountdown(const QString &text) override { countdownTexts << text; }
    void clearWarning() override { events << QStringLiteral("clearWarning"); }
    void askFirstCredentials() override { ask(QStringLiteral("askFirst")); }
    void askCredentialsAgain() override { ask(QStringLiteral("askAgain")); }
    void showNetworkError() override
    {
        events << QStringLiteral("networkError");
        holdThread();
    }
    void showSettingsRefused() override
    {
        events << QStringLiteral("settingsRefused");
        holdThread();
    }
    void showAnswerNotTaken(const QString &reason) override
    {
        events << QStringLiteral("answerNotTaken");
        reasons << reason;
        holdThread();
    }
    void settingsAccepted() override { events << QStringLiteral("settingsAccepted"); }
    void showSettingsUnanswered() override
    {
        events << QStringLiteral("settingsUnanswered");
        counterOnEntry << flow->timerCounter();
        holdThread();
        counterOnExit << flow->timerCounter();
    }
    void showNothingSent() override
    {
        events << QStringLiteral("nothingSent");
        holdThread();
    }
    void searchAgain() override { events << QStringLiteral("searchAgain"); }

    int count(const QString &event) const { return static_cast<int>(events.count(event)); }

    QStringList countdownTexts;
    QStringList reasons; // of showAnswerNotTaken

private:
    void ask(const QString &event)
    {
        events << event;
        counterOnEntry << flow->timerCounter();
        holdThread();
        counterOnExit << flow->timerCounter();
        if (leaveUnanswered)
            return;
        // The dialog hands its answer back before its modal run ends, as OK and Cancel do.
        if (answers.empty()) {
            flow->onCancelClicked();
            return;
        }
        const Credentials answer = answers.front();
        answers.pop_front();
        flow->passInformation(answer.userName, answer.password);
    }

    void holdThread()
    {
        if (block == Block::EventLoop) {
            QEventLoop loop;
            QTimer::singleShot(blockMs, &loop, &QEventLoop::quit);
            loop.exec();
        } else if (block == Block::Sleep) {
            QThread::msleep(static_cast<unsigned long>(blockMs));
        }
    }
};

} // namespace scoutrel::test
