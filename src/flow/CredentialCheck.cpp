#include "flow/CredentialCheck.h"

#include "flow/ClientChoice.h"
#include "platform/SecretWipe.h"

#include <utility>

namespace scoutrel {

CredentialCheck::CredentialCheck(ConfigClient &tevoroConfig, ConfigClient &tevoroConfig15,
                                 Done done)
    : m_tevoroConfig(tevoroConfig), m_tevoroConfig15(tevoroConfig15), m_done(std::move(done))
{
}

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
    m_retriesLeft = kRetries;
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
    if (retCode != 0 && retCode != 2 && retCode != -1)
        m_unexpectedResult = retCode;
    if (isConflictingReplies(error))
        finish(Result::ConflictingAnswers);
    else if (!error.isReceiveTimeout())
        finish(Result::NetworkError);
    else if (retCode == 0)
        finish(Result::Accepted);
    else if (retCode == 2)
        finish(Result::Refused);
    else if (m_retriesLeft-- > 0)
        attempt();
    else
        finish(Result::NoAnswer);
}

void CredentialCheck::finish(Result result)
{
    m_running = false;
    wipe(m_credentials.password);
    if (m_done)
        m_done(result, m_attempts);
}

}  // namespace scoutrel
