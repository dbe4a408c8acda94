/*
 * Turns a recorder's marks into text for the LAN panel and, for one not marked as on the local
 * network, looks for a free address to propose. offer() keeps the proposal it shows, the panel's
 * button leads to take(), and take() copies the kept values into the address fields without
 * sending anything. Each offer() starts with clear(), so a proposal does not outlast the recorder
 * it was made for.
 */
#include "ui/FreeAddressOffer.h"

#include "support/HMLocalization.h"
#include "support/UtilMethod.h"
#include "ui/DeviceListModel.h"
#include "ui/LanPanel.h"

#include <QLineEdit>

namespace scoutrel {

namespace {

QStringList octetsOf(const QHostAddress &address)
{
    return address.toString().split(u'.');
}

} // namespace

FreeAddressOffer::FreeAddressOffer(LanPanel &panel, InterfaceLister interfaces,
                                   GatewayLister gateways)
    : m_panel(panel),
      m_interfaces(interfaces ? std::move(interfaces) : InterfaceLister(broadcastInterfaces)),
      m_gateways(gateways ? std::move(gateways) : GatewayLister(hostGateways))
{
    // The lambda holds `this`, which the panel as context object does not guard; the destructor
    // therefore cuts the connection itself.
    m_taken = QObject::connect(&m_panel, &LanPanel::proposalTaken, &m_panel, [this] { take(); });
}

FreeAddressOffer::~FreeAddressOffer()
{
    QObject::disconnect(m_taken);
}

bool FreeAddressOffer::offer(const TKelvaroReply &record, const std::optional<ReplyOrigin> &origin,
                             const RecordMarks &marks, const QList<TKelvaroReply> &listed)
{
    clear();
    const QStringList labels = DeviceListModel::markLabels(marks);
    const std::optional<ProposedAddress> proposal =
        marks.onLocalNetwork ? std::nullopt
                             : proposeFreeAddress(origin, listed, m_interfaces(), m_gateways());
    if (!proposal) {
        if (!labels.isEmpty())
            m_panel.showProposal(labels.join(QStringLiteral("; ")));
        return false;
    }
    m_offered = proposal;
    QString text = localText("LAN proposal")
                       .arg(UtilMethod::ipToString(record.ip), proposal->interfaceName,
                            proposal->address.toString(), proposal->netmask.toString());
    if (marks.sharedAddress)
        text += u'\n' + localText("Mark shared");
    m_panel.showProposal(text, true);
    return true;
}

void FreeAddressOffer::take()
{
    if (!m_offered)
        return;
    // Setting the index from code does not signal a user's choice, so the fields are enabled here;
    // fillRow() also needs that, as a disabled field takes no focus.
    m_panel.setDhcpIndex(1);
    m_panel.setFieldsEnabled(true);
    const QList<QLineEdit *> fields = m_panel.addressFields();
    // Each fillRow() moves the focus to the end of its row, so the address goes last and the
    // cursor ends in its last octet.
    m_panel.fillRow(fields[8], octetsOf(m_offered->gateway));
    m_panel.fillRow(fields[4], octetsOf(m_offered->netmask));
    m_panel.fillRow(fields[0], octetsOf(m_offered->address));
}

void FreeAddressOffer::clear()
{
    m_offered.reset();
    m_panel.clearProposal();
}

} // namespace scoutrel
