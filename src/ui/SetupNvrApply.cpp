// The window's part in the apply: the Apply button, the LAN panel's controls, the buttons
// the apply switches, and what the shared apply flow asks of the window as its front.
#include "support/HMLocalization.h"
#include "ui/AddressSearch.h"
#include "ui/ApplyReport.h"
#include "ui/LanPanel.h"
#include "ui/LiveSite.h"
#include "ui/ModalPresenter.h"
#include "ui/ReConfirmPassword.h"
#include "ui/RecorderList.h"
#include "ui/RecorderViews.h"
#include "ui/SetupNvr.h"
#include "ui/ViewServices.h"
#include "ui/WindowKeys.h"
#include "ui/confirmPassword.h"
#include "ui_SetupNvr.h"

#include <QAccessible>

// Apply

void SetupNvr::btApply()
{
    const scoutrel::LanFields fields = m_lan->fields();
    const std::optional<TKelvaroReply> selected = getSelcetedNvr();
    if (!selected && m_didRefresh) {
        m_lan->showAddressNote(text("Select a recorder"));
        return;
    }
    if (selected && !(fields.dhcpIndex == 0 && selected->dhcp == 1))
        m_selectedNvr = selected;
    if (selected && m_views->applyWaits(*selected))
        return;
    if (selected && !m_report->confirm(*selected, fields))
        return;
    if (selected && !(fields.dhcpIndex == 0 && selected->dhcp == 1) && !m_report->claim(*selected))
        return;
    m_lan->clearApplyResult();
    m_site->searchStarting(); // a pass of "Keep searching" under way gives way to the apply
    const std::optional<scoutrel::ReplyOrigin> origin =
        selected ? searchFlow.originOf(*selected) : std::nullopt;
    if (applyFlow->btApply(selected, m_didRefresh, fields, origin) ==
        scoutrel::ApplyFlow::ApplyStart::Started)
        m_report->started(*selected, fields);
    else
        m_report->releaseClaim();
}

void SetupNvr::selectDHCP()
{
    if (m_lan->dhcpIndex() != 0)
        enableLANEditable();
    else
        disableLANEditable();
}

void SetupNvr::chIP()
{
    m_lan->clearAddressNote();
}
void SetupNvr::chNetmask()
{
    m_lan->clearAddressNote();
}
void SetupNvr::chGateway()
{
    m_lan->clearAddressNote();
}
void SetupNvr::controlTextDidChange()
{
    m_lan->clearAddressNote();
}

void SetupNvr::disableButton()
{
    m_keys->remember();
    for (QWidget *button : {m_ui->lbAbout, m_ui->lbFresh, m_ui->lbConfiguration, m_ui->lbApply})
        button->setEnabled(false);
    m_lan->setDhcpChoiceEnabled(false);
}

void SetupNvr::enableButton()
{
    for (QWidget *button : {m_ui->lbAbout, m_ui->lbFresh, m_ui->lbConfiguration, m_ui->lbApply})
        button->setEnabled(true);
    m_lan->setDhcpChoiceEnabled(true);
    // Every end of an apply switches the buttons on: the claim goes with it.
    if (!applyFlow->isCountingDown())
        m_report->releaseClaim();
    m_keys->restore();
}

void SetupNvr::disableLANEditable()
{
    m_lan->setFieldsEnabled(false);
}

void SetupNvr::enableLANEditable()
{
    m_lan->setFieldsEnabled(true);
}

// The apply's front

void SetupNvr::showAddressError(const QString &key, const QString &message)
{
    (void)key;
    m_lan->showAddressNote(message);
}

void SetupNvr::announce(QWidget *line)
{
    // Screen readers say a changed note line at once, as they would an alert.
    QAccessibleEvent event(line, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

void SetupNvr::clearAddressError()
{
    m_lan->clearAddressNote();
}

void SetupNvr::showCountdown(const QString &line)
{
    m_lan->showWarning(line);
    m_lan->setCountdownDone(m_lan->countdownTicks() - applyFlow->timerCounter());
}

void SetupNvr::clearWarning()
{
    m_lan->clearWarning();
    m_lan->endApplying();
}

void SetupNvr::credentialCheckStarted()
{
    m_report->checkStarted(applyFlow->selectedNvr());
}

void SetupNvr::credentialCheckEnded()
{
    m_report->checkEnded();
}

void SetupNvr::askFirstCredentials()
{
    confirmPassword dialog(this);
    dialog.setDelegate(this);
    // A password that worked for a view of this recorder is offered.
    m_report->prepare(dialog, applyFlow->selectedNvr(), &m_views->services().passwords());
    m_presenter->runModal(&dialog);
}

void SetupNvr::askCredentialsAgain()
{
    ReConfirmPassword dialog(this);
    dialog.setDelegate(this);
    m_report->prepare(dialog, applyFlow->selectedNvr());
    m_presenter->runModal(&dialog);
}

void SetupNvr::showNetworkError()
{
    if (applyFlow->checkUnanswered() && scoutrel::reachedByUnicast(applyFlow->selectedOrigin()))
        showAlertText(text("Check network Failed") + u'\n' + u'\n' + text("Unicast unanswered"));
    else
        showNetworkErrorMessageBox();
}

void SetupNvr::showSettingsRefused()
{
    showAlert(QStringLiteral("Settings refused"));
}

void SetupNvr::showAnswerNotTaken(const QString &reason)
{
    showAlertText(reason);
}

void SetupNvr::showNothingSent()
{
    showAlert(QStringLiteral("Settings not sent"));
}

void SetupNvr::showSettingsUnanswered()
{
    // Not showAlert: the apply goes on, so the fields stay off and the countdown line stays.
    m_presenter->showWarning(this, text("Settings unanswered"), text("Button Close"));
}

void SetupNvr::searchAgain()
{
    m_report->searchFollows();
    m_addressSearch->follow(applyFlow->newNvr());
    performReadyToSearch();
}

void SetupNvr::onTevoroConfigEnd(TevoroConfig *config, int opCode, int retCode,
                                 const SocketError &error)
{
    applyFlow->onTevoroConfigEnd(config, opCode, retCode, error);
}

void SetupNvr::passInformation(const QString &userName, const QString &password)
{
    m_report->rememberUserName(userName);
    applyFlow->passInformation(userName, password);
}

void SetupNvr::onCancelClicked()
{
    applyFlow->onCancelClicked();
}
