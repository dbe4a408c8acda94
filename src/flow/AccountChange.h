#pragma once

#include "config/TevoroConfig.h"
#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "flow/ConfigClient.h"
#include "flow/CredentialCheck.h"
#include "flow/LaneClients.h"

#include <QString>

#include <functional>
#include <optional>

namespace scoutrel {

// The administrator account of one recorder changed, and the change proved: the current
// account is checked first (with the check's repeats), then the change of account
// (operation 164) goes out once, then a check with the new account says whether it took.
// The change is never repeated: a recorder that took it without its answer arriving would
// refuse a second one made with the old password.
//
// A version 1.5 recorder cannot take a change of account: the request is enciphered under
// a key made from the time of sending, which it does not carry, so recorders refuse it. For
// such a recorder the current account is checked (that works in 1.5) and the outcome is
// Unsupported, with nothing doomed sent and no refusal passed off as a wrong password.
//
// Ends exactly once through `done`, which may come from inside a client's callback: the
// owner deletes the change from the event loop. Main thread only.
class AccountChange : public TevoroConfigDelegate {
public:
    enum class Outcome {
        Changed,       // the new account is proved by a check
        Refused,       // the current account was refused; nothing was changed
        ChangeRefused, // the current account passed, the change was refused
        NotProved,     // the change went out; the check with the new account did not pass
        Unsupported,   // version 1.5: change it on the recorder's web page
        NoAnswer,      // no answer to the check of the current account; nothing was changed
        Failed,        // a network failure, answers that disagree, or beforeChange said no
    };
    struct Result {
        Outcome outcome = Outcome::Failed;
        QString message;
    };
    using Done = std::function<void(const Result &result)>;
    // Called once the current account has passed, just before the change to `next` goes
    // out (where a new password is written down, so that it cannot be lost once sent).
    // False, with `why`, stops the change: Failed, nothing sent.
    using BeforeChange = std::function<bool(const Credentials &next, QString *why)>;

    // The clients are not owned and outlive the change.
    AccountChange(LaneClients &clients, Done done, BeforeChange beforeChange = {});
    ~AccountChange() override;

    void start(const TKelvaroReply &record, const std::optional<ReplyOrigin> &origin,
               const Credentials &current, const Credentials &next);

    // The change of account's exchange.
    void onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                           const SocketError &error) override;

private:
    void currentChecked(CredentialCheck::Result result, int attempts);
    void sendChange();
    void newChecked(CredentialCheck::Result result, int attempts);
    void finish(Outcome outcome, const QString &message);
    void forgetSecrets();

    LaneClients &m_clients;
    Done m_done;
    BeforeChange m_beforeChange;
    CredentialCheck m_check;
    CredentialCheck m_proof;
    TKelvaroReply m_record{};
    std::optional<ReplyOrigin> m_origin;
    Credentials m_current;
    Credentials m_next;
    int m_changeAnswer = -1; // the change's result code; -1 when it went unanswered
    bool m_running = false;
};

} // namespace scoutrel
