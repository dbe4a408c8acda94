#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "flow/LocalNetwork.h"
#include "platform/HostInterfaces.h"

#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

// What the LAN panel says of where the selected recorder stands (flow/LocalNetwork.h), and for
// one that is not reachable from this computer, the offer of a free address in the network of
// the interface it answered on, with that network's netmask: taken, it is filled in as a fixed
// address, which Apply sends as any other settings. The panel keeps showing the recorder's own
// settings until then. Main thread only.
namespace scoutrel {

class LanPanel;

class FreeAddressOffer {
public:
    using GatewayLister = std::function<QList<QHostAddress>()>;

    // The networks and gateways are this computer's unless given (for tests).
    explicit FreeAddressOffer(LanPanel &panel, InterfaceLister interfaces = {},
                              GatewayLister gateways = {});
    ~FreeAddressOffer();

    // Shows `record`'s marks in the panel, and for a recorder not reachable from here offers a
    // free address, held by none of `listed`; true when it offered one.
    bool offer(const TKelvaroReply &record, const std::optional<ReplyOrigin> &origin,
               const RecordMarks &marks, const QList<TKelvaroReply> &listed);
    // Fills the offered address in (the panel's lbUseProposal).
    void take();
    void clear();
    const std::optional<ProposedAddress> &offered() const { return m_offered; }

private:
    LanPanel &m_panel;
    InterfaceLister m_interfaces;
    GatewayLister m_gateways;
    std::optional<ProposedAddress> m_offered;
    QMetaObject::Connection m_taken;
};

} // namespace scoutrel
