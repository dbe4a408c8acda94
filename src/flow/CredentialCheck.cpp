#include "flow/CredentialCheck.h"

#include "flow/CheckVerdict.h"
#include "flow/ClientChoice.h"
#include "platform/SecretWipe.h"

#include <utility>

namespace scoutrel {

CredentialCheck::CredentialCheck(ConfigClient &tevoroConfig, ConfigClient &tevoroConfig15,
                                 Done done)
    : m_tevoroConfig(tevoroConfig), m_tevoroConfig15(tevoroConfig15), m_done(std::move(done))
{}

CredentialCheck::~CredentialCheck()
{
    m_tevoroConfig.close();
    m_tevoroConfig15.close();
    wipe(m_credentials.password);
}

void CredentialCheck::start(const TKelvaroReply &record, const Credentials &credentials,
                            const std::optional<ReplyOrigin> &origin)
{
    m_record = record;
    m_origin = origin;
    m_credentials = credentials;
    m_retriesLeft = kCheckRepeats;
    m_attempts = 0;
    m_unexpectedResult.reset();
    m_running = true;
    attempt();
}

void CredentialCheck::attempt()
{
    ++m_attempts;
    ConfigClient &client = chooseClient(*m_record, m_tevoroConfig, m_tevoroConfig15);
    client.open(&*m_record, m_origin);
    client.verifyUser(m_credentials.userName, m_credentials.password);
}

void CredentialCheck::onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                                        const SocketError &error)
{
    (void)config;
    (void)opCode;
    m_tevoroConfig.close();
    m_tevoroConfig15.close();
    if (!m_running)
        return;
    if (const std::optional<int> unexpected = scoutrel::unexpectedResult(retCode))
        m_unexpectedResult = unexpected;
    switch (checkVerdict(retCode, error)) {
    case CheckVerdict::Conflicting:
        finish(Result::ConflictingAnswers);
        return;
    case CheckVerdict::NetworkError:
        finish(Result::NetworkError);
        return;
    case CheckVerdict::Accepted:
        finish(Result::Accepted);
        return;
    case CheckVerdict::Refused:
        finish(Result::Refused);
        return;
    case CheckVerdict::NoVerdict:
        if (m_retriesLeft-- > 0)
            attempt();
        else
            finish(Result::NoAnswer);
        return;
    }
}

void CredentialCheck::finish(Result result)
{
    m_running = false;
    wipe(m_credentials.password);
    if (m_done)
        m_done(result, m_attempts);
}

} // namespace scoutrel
