/*
 * Gives each lane its own pair of configuration objects and the clients wrapped around them, made
 * anew at each call of the factory.
 */
#include "flow/LaneClients.h"

#include "config/TevoroConfig15.h"

namespace scoutrel {

namespace {

class ProtocolClients final : public LaneClients {
public:
    explicit ProtocolClients(const Timing &timing)
        : m_config(nullptr, timing), m_config15(nullptr, timing), m_client(m_config),
          m_client15(m_config15)
    {}
    AccountClient &version1() override { return m_client; }
    AccountClient &version15() override { return m_client15; }
    void setDelegate(TevoroConfigDelegate *delegate) override
    {
        m_config.setTheDelegate(delegate);
        m_config15.setTheDelegate(delegate);
    }

private:
    // Declared ahead of the clients, which are constructed from them: members are built in this
    // order and destroyed in reverse.
    TevoroConfig m_config;
    TevoroConfig15 m_config15;
    ConfigClientFor<TevoroConfig> m_client;
    ConfigClientFor<TevoroConfig15> m_client15;
};

} // namespace

LaneClientsFactory protocolClients(const Timing &timing)
{
    // The timing is captured by copy, so the factory may outlive the argument.
    return [timing] { return std::make_unique<ProtocolClients>(timing); };
}

} // namespace scoutrel
