/*
 * Carries one apply's story from question to result, between the flow, the LAN panel and the
 * recorder list. confirm() asks, claim() takes the recorder, started() remembers it as it was, and
 * searchFollows() arms the report that searchEnded() then gives once. The remembered record is
 * what the search result is compared with, so it must be the one from before the change.
 */
#include "ui/ApplyReport.h"

#include "config/TevoroConfig.h"
#include "discovery/DeviceRecord.h"
#include "flow/ApplyChecks.h"
#include "flow/ApplyFlow.h"
#include "flow/ApplyOutcome.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"
#include "ui/LanPanel.h"
#include "ui/ModalPresenter.h"
#include "ui/RecorderList.h"
#include "ui/confirmPassword.h"

#include <QLineEdit>
#include <QPushButton>

namespace scoutrel {

namespace {

// A recorder as the window names it: its name, or its MAC when it has none.
QString recorderName(const TKelvaroReply &record)
{
    const QString name = textField(record.nvrName);
    return name.isEmpty() ? UtilMethod::macToString(record.mac) : name;
}

} // namespace

ApplyReport::ApplyReport(QWidget *window, ModalPresenter &presenter, LanPanel &panel,
                         RecorderList &list)
    : m_window(window), m_presenter(presenter), m_panel(panel), m_list(list)
{}

// Up to two questions, and a "no" to either stops the apply. The second concerns a fixed address,
// so DHCP (index 0) returns before it.
bool ApplyReport::confirm(const TKelvaroReply &selected, const LanFields &fields)
{
    if (sameAsRecorder(selected, fields) &&
        !m_presenter.askQuestion(m_window, localText("Same settings"),
                                 localText("Button Apply anyway"), localText("Button Cancel")))
        return false;
    if (fields.dhcpIndex == 0)
        return true;
    const std::optional<TKelvaroReply> settings = fixedAddressSettings(selected, fields.texts);
    if (!settings)
        return true; // the apply names the row that fails
    // The selected recorder is passed along with the full list, which holds the other recorders
    // whose addresses the new one could clash with.
    const QStringList warnings =
        applyWarnings(selected, *settings, m_list.records(), hostAddressEntries());
    if (warnings.isEmpty())
        return true;
    return m_presenter.askQuestion(m_window,
                                   warnings.join(QStringLiteral("\n\n")) + QStringLiteral("\n\n") +
                                       localText("Apply anyway"),
                                   localText("Button Apply anyway"), localText("Button Cancel"));
}

void ApplyReport::started(const TKelvaroReply &record, const LanFields &fields)
{
    m_changing = record;
    const QString name = recorderName(record);
    const QString address = UtilMethod::ipToString(record.ip);
    const std::optional<TKelvaroReply> settings =
        fields.dhcpIndex != 0 ? fixedAddressSettings(record, fields.texts) : std::nullopt;
    m_panel.showApplying(settings ? localText("Changing recorder")
                                        .arg(name, address, UtilMethod::ipToString(settings->ip))
                                  : localText("Changing recorder DHCP").arg(name, address));
}

// Called for ordinary searches too; these leave at once because the flag is down. The flag is
// lowered before reporting, so one apply is reported once.
void ApplyReport::searchEnded(const ApplyFlow &flow)
{
    if (!m_reportAfterSearch || !m_changing)
        return;
    m_reportAfterSearch = false;
    const QString name = recorderName(*m_changing);
    // After a settings request that got no answer, what the search finds is the only word on
    // whether the recorder took them.
    const ApplyOutcome outcome =
        applyOutcome(*m_changing, flow.newNvr(), flow.settingsUnanswered(), m_list.records());
    // Handled first, because the steps below use outcome.index to reach into the list.
    if (outcome.kind == ApplyOutcome::Kind::NotFound) {
        m_panel.showApplyResult(
            localText(outcome.unanswered ? "Unanswered not found" : "Not found after apply")
                .arg(name));
        return;
    }
    // The recorder just changed is the one the user works on: select it again (and show it,
    // should the filter hide it).
    m_list.selectRecord(outcome.index);
    // Two independent facts pick one of four texts: whether the recorder took the settings and
    // whether it answered the request. The address shown comes from the record just found, not
    // from the settings asked for.
    const char *key =
        outcome.took() ? (outcome.unanswered ? "Unanswered now at" : "Now at")
                       : (outcome.unanswered ? "Unanswered did not take" : "Settings did not take");
    m_panel.showApplyResult(
        localText(key).arg(name, UtilMethod::ipToString(m_list.records().at(outcome.index).ip)));
}

void ApplyReport::checkStarted(const std::optional<TKelvaroReply> &record)
{
    if (!record)
        return;
    m_panel.showApplyResult(localText("Checking password").arg(recorderName(*record)));
    // Set only when the text was really shown; otherwise checkEnded() would clear a result that
    // belongs to something else.
    m_checkShown = true;
}

void ApplyReport::checkEnded()
{
    if (m_checkShown)
        m_panel.clearApplyResult();
    m_checkShown = false;
}

// The user name typed last goes in first, and a kept account then overwrites it. Without a record
// or kept passwords, that name is all the dialog offers.
void ApplyReport::prepare(confirmPassword &dialog, const std::optional<TKelvaroReply> &record,
                          const KeptPasswords *kept) const
{
    if (record)
        dialog.setRecorder(textField(record->nvrName), UtilMethod::ipToString(record->ip),
                           UtilMethod::macToString(record->mac));
    dialog.setUserName(m_typedUserName);
    if (!record || !kept)
        return;
    if (const std::optional<RecorderAccount> account = kept->accountFor(*record)) {
        dialog.setUserName(account->user);
        dialog.edPassword->setText(account->password);
        // Both fields are filled by now, so the focus goes straight to the button.
        dialog.lbOK->setFocus();
    }
}

// Assigning m_claim drops an earlier claim. A result other than Busy is kept, even if the lock
// could not be made, until releaseClaim(). On Busy it is reset before the warning, so that nothing
// stays held while the message is open.
bool ApplyReport::claim(const TKelvaroReply &record)
{
    m_claim = RecorderChangeLock::tryTake(
        {record.mac[0], record.mac[1], record.mac[2], record.mac[3], record.mac[4], record.mac[5]});
    if (m_claim->state() != RecorderChangeLock::State::Busy)
        return true;
    m_claim.reset();
    m_presenter.showWarning(m_window, localText("Change claimed").arg(recorderName(record)),
                            localText("Button Close"));
    return false;
}

} // namespace scoutrel
