// The window's part in the live list: when a pass of "Keep searching" may run, and what the
// LAN panel does after one.
#include "ui/BatchApply.h"
#include "ui/DefaultAccountCheck.h"
#include "ui/LanPanel.h"
#include "ui/LiveSite.h"
#include "ui/PasswordChange.h"
#include "ui/RecorderList.h"
#include "ui/RecorderViews.h"
#include "ui/SetupNvr.h"
#include "ui/ViewServices.h"
#include "ui_SetupNvr.h"

#include <QApplication>

#include <cstring>

bool SetupNvr::mayKeepSearching() const
{
    // Not during an apply (one recorder's or a plan's), a format, a default-account check or a
    // password change, nor under any dialog: a pass then could change the list the dialog is
    // about, and its replies would wait for the dialog's end anyway.
    return m_ui->lbFresh->isEnabled() && !m_views->services().formatting() &&
           !m_batchApply->isRunning() && !m_defaults->isRunning() && !m_passwords->isRunning() &&
           !QApplication::activeModalWidget() && !QApplication::activePopupWidget();
}

void SetupNvr::onLivePass()
{
    // The selected recorder stays selected; if it went missing, the panel shows none. If its
    // settings changed on the network, the panel shows the new ones, unless the user has
    // begun to edit it: an Apply must not send the old ones back unasked.
    if (!lanPanelFollowsSelection())
        return;
    const std::optional<TKelvaroReply> selected = getSelcetedNvr();
    if (!selected) {
        clearLanPanel();
        return;
    }
    const scoutrel::LanFields fields = m_lan->fields();
    if (m_panelRecord && std::memcmp(m_panelRecord->mac, selected->mac, 6) == 0 &&
        (m_panelRecord->dhcp != selected->dhcp ||
         std::memcmp(m_panelRecord->ip, selected->ip, 4) != 0 ||
         std::memcmp(m_panelRecord->netmask, selected->netmask, 4) != 0 ||
         std::memcmp(m_panelRecord->gateway, selected->gateway, 4) != 0) &&
        fields.dhcpIndex == m_panelFields.dhcpIndex && fields.texts == m_panelFields.texts)
        getSelcetedNvr2();
}
