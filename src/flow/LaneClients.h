#pragma once

#include "config/TevoroConfig.h"
#include "flow/ConfigClient.h"
#include "platform/Timing.h"

#include <functional>
#include <memory>

// The two configuration clients of one lane of work over many recorders: the version 1
// client and the version 1.5 one, as the apply and the credential check choose between them
// by a recorder's version byte. One exchange at a time per lane.
namespace scoutrel {

class LaneClients {
public:
    virtual ~LaneClients() = default;
    virtual AccountClient &version1() = 0;
    virtual AccountClient &version15() = 0;
    // Where both clients report the outcome of their exchanges from now on.
    virtual void setDelegate(TevoroConfigDelegate *delegate) = 0;
};

using LaneClientsFactory = std::function<std::unique_ptr<LaneClients>()>;

// Lanes of real clients (TevoroConfig and TevoroConfig15) with `timing`.
LaneClientsFactory protocolClients(const Timing &timing);

} // namespace scoutrel
