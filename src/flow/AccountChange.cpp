/*
 * Changes a recorder's account in up to three steps: check the current account, send the change,
 * then prove the new account with a second check. Each step continues from the callback of the one
 * before: currentChecked() sends the change, onTevoroConfigEnd() starts the proof and newChecked()
 * judges it. All steps share the same two clients, so each one sets the delegate to its own
 * receiver before it sends. finish() reports one outcome for each start() and wipes the passwords.
 */
#include "flow/AccountChange.h"

#include "flow/ApplyFlow.h"
#include "flow/ClientChoice.h"
#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"

namespace scoutrel {

namespace {

QString localized(const char *key)
{
    return HMLocalization::sharedInstance()->localizedStringForKey(QLatin1String(key));
}

// Why a check ended without an answer that accepted or refused.
QString unansweredCheck(const CredentialCheck &check, CredentialCheck::Result result, int attempts)
{
    // Conflicting answers and network errors have their own texts. For the rest, an unexpected
    // result code held by the check says more than the number of attempts, so it goes first.
    switch (result) {
    case CredentialCheck::Result::ConflictingAnswers:
        return ApplyFlow::conflictingAnswersText();
    case CredentialCheck::Result::NetworkError:
        return localized("Check network Failed");
    default:
        break;
    }
    if (const std::optional<int> code = check.unexpectedResult())
        return ApplyFlow::unexpectedResultText(*code);
    return QStringLiteral("%1 (no answer in %2 attempts)")
        .arg(localized("Check network Failed"))
        .arg(attempts);
}

} // namespace

// Both checks use the same clients and differ in where their result goes: m_check to the step
// before the change, m_proof to the one after it.
AccountChange::AccountChange(LaneClients &clients, Done done, BeforeChange beforeChange)
    : m_clients(clients), m_done(std::move(done)), m_beforeChange(std::move(beforeChange)),
      m_check(clients.version1(), clients.version15(),
              [this](CredentialCheck::Result result, int attempts) {
                  currentChecked(result, attempts);
              }),
      m_proof(
          clients.version1(), clients.version15(),
          [this](CredentialCheck::Result result, int attempts) { newChecked(result, attempts); })
{}

AccountChange::~AccountChange()
{
    // The clients are held by reference and are not destroyed here, so they must not keep a
    // delegate pointing at this object or at one of its checks.
    m_clients.version1().close();
    m_clients.version15().close();
    m_clients.setDelegate(nullptr);
    forgetSecrets();
}

void AccountChange::start(const TKelvaroReply &record, const std::optional<ReplyOrigin> &origin,
                          const Credentials &current, const Credentials &next)
{
    m_record = record;
    m_origin = origin;
    m_current = current;
    m_next = next;
    // -1 stands for a change without an answer; newChecked() words its message by it.
    m_changeAnswer = -1;
    m_running = true;
    m_clients.setDelegate(&m_check);
    m_check.start(m_record, m_current, m_origin);
}

void AccountChange::currentChecked(CredentialCheck::Result result, int attempts)
{
    switch (result) {
    case CredentialCheck::Result::Accepted:
        // Tested only once the account has passed, so a wrong current password on a version 1.5
        // recorder ends as Refused, not Unsupported.
        if (clientKindFor(m_record) == ClientKind::Version15) {
            finish(Outcome::Unsupported,
                   QStringLiteral("the current account passed, but a version 1.5 recorder cannot "
                                  "take a change of account over this protocol (the request "
                                  "depends on a time the recorder cannot recover); change it on "
                                  "the recorder's web page"));
            return;
        }
        // The last point where the run can stop with nothing sent to change the account. The hook
        // gets the new credentials, and its false ends the run with its reason.
        if (m_beforeChange) {
            QString why;
            if (!m_beforeChange(m_next, &why)) {
                finish(Outcome::Failed, why + QStringLiteral("; nothing was changed"));
                return;
            }
        }
        sendChange();
        return;
    case CredentialCheck::Result::Refused:
        finish(Outcome::Refused, QStringLiteral("the recorder refuses the current account; "
                                                "nothing was changed"));
        return;
    case CredentialCheck::Result::NoAnswer:
        finish(Outcome::NoAnswer, unansweredCheck(m_check, result, attempts) +
                                      QStringLiteral("; nothing was changed"));
        return;
    case CredentialCheck::Result::NetworkError:
    case CredentialCheck::Result::ConflictingAnswers:
        finish(Outcome::Failed, unansweredCheck(m_check, result, attempts) +
                                    QStringLiteral("; nothing was changed"));
        return;
    }
}

void AccountChange::sendChange()
{
    // Takes the clients over from m_check, so that the end of this request arrives in
    // onTevoroConfigEnd().
    m_clients.setDelegate(this);
    AccountClient &client = chooseClient(m_record, m_clients.version1(), m_clients.version15());
    // The pointer is to the member, which outlives this call, not to a local copy.
    client.open(&m_record, m_origin);
    client.changeUser(m_current.userName, m_current.password, m_next.userName, m_next.password);
}

void AccountChange::onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                                      const SocketError &error)
{
    (void)config;
    (void)opCode;
    // Both are closed whichever one was chosen, and before the m_running test, so that an end
    // arriving after the run still closes them.
    m_clients.version1().close();
    m_clients.version15().close();
    if (!m_running)
        return;
    // Comes before the other tests, so that conflicting answers get their own text and are not
    // judged by retCode.
    if (isConflictingReplies(error)) {
        finish(Outcome::Failed, ApplyFlow::conflictingAnswersText());
        return;
    }
    // A receive time-out is the ordinary end here, even when an answer came; retCode then carries
    // that answer.
    if (!error.isReceiveTimeout()) {
        // The request did not go out whole: the recorder keeps its account.
        finish(Outcome::Failed, localized("Check network Failed"));
        return;
    }
    // The one code that settles the run without a proof.
    if (retCode == 2) {
        finish(Outcome::ChangeRefused, QStringLiteral("the recorder refused the change of account "
                                                      "and keeps the current one"));
        return;
    }
    // Accepted, unanswered, or an answer that says neither: only a check can tell.
    m_changeAnswer = retCode;
    // The proof logs in with the new credentials, so m_next must stay unwiped until it has ended.
    m_clients.setDelegate(&m_proof);
    m_proof.start(m_record, m_next, m_origin);
}

void AccountChange::newChecked(CredentialCheck::Result result, int attempts)
{
    // The proof decides the outcome and the answer to the change only shapes the message. With -1
    // and an accepted proof the run ends as Changed, with "the change went unanswered, and the new
    // account works".
    const QString change = m_changeAnswer == 0 ? QStringLiteral("the recorder accepted the change")
                           : m_changeAnswer == -1 ? QStringLiteral("the change went unanswered")
                                                  : ApplyFlow::unexpectedResultText(m_changeAnswer);
    switch (result) {
    case CredentialCheck::Result::Accepted:
        finish(Outcome::Changed, m_changeAnswer == 0
                                     ? QString()
                                     : change + QStringLiteral(", and the new account works"));
        return;
    // NotProved, not ChangeRefused: the recorder did not answer the change with a refusal, so this
    // result leaves open which account it now holds.
    case CredentialCheck::Result::Refused:
        finish(Outcome::NotProved, change + QStringLiteral(", but it refuses the new account"));
        return;
    default:
        finish(Outcome::NotProved, change +
                                       QStringLiteral(", and the check with the new account "
                                                      "got no answer: ") +
                                       unansweredCheck(m_proof, result, attempts));
        return;
    }
}

void AccountChange::finish(Outcome outcome, const QString &message)
{
    // A second call in the same run reports nothing. The flag is cleared and the passwords are
    // wiped before m_done is called, so the receiver sees a run that is already over.
    if (!m_running)
        return;
    m_running = false;
    forgetSecrets();
    if (m_done)
        m_done({outcome, message});
}

// Called from finish() and from the destructor, which covers a run dropped midway. The user names
// are kept; a new run gets its passwords from start().
void AccountChange::forgetSecrets()
{
    wipe(m_current.password);
    wipe(m_next.password);
}

} // namespace scoutrel
