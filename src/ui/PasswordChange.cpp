/*
 * Takes the selected recorders through a password change, from the menu action to the closing
 * message. start() works in a fixed order: claims, dialog, question about plain passwords, output
 * file; a refusal at one of these ends it before a run exists. The run then reports through two
 * signals: changed updates the list's account column, and finished leads to report(), which sums
 * up and clears the state. A non-null m_run marks a change in progress.
 */
#include "ui/PasswordChange.h"

#include "config/ProtocolSettings.h"
#include "discovery/DeviceRecord.h"
#include "flow/AccountChangeRun.h"
#include "flow/AccountFile.h"
#include "flow/ClientChoice.h"
#include "flow/LaneClients.h"
#include "flow/PlanRunner.h"
#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"
#include "ui/AccountDialog.h"
#include "ui/ModalPresenter.h"
#include "ui/RecorderList.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStandardPaths>

namespace scoutrel {

namespace {

QString outcomeText(AccountChange::Outcome outcome)
{
    switch (outcome) {
    case AccountChange::Outcome::Changed:
        return localText("Account changed");
    case AccountChange::Outcome::Refused:
        return localText("Account current refused");
    case AccountChange::Outcome::ChangeRefused:
        return localText("Account change refused");
    case AccountChange::Outcome::NotProved:
        return localText("Account not proved");
    case AccountChange::Outcome::Unsupported:
        return localText("Account unsupported");
    case AccountChange::Outcome::NoAnswer:
        return localText("Default account no answer");
    case AccountChange::Outcome::Failed:
        return localText("Plan status failed");
    }
    return QString();
}

QString nameOf(const TKelvaroReply &record)
{
    const QString name = textField(record.nvrName);
    return name.isEmpty() ? UtilMethod::macToString(record.mac) : name;
}

} // namespace

PasswordChange::PasswordChange(QWidget *window, ModalPresenter &presenter, RecorderList &list,
                               Timing timing)
    : QObject(window), m_window(window), m_presenter(presenter), m_list(list), m_timing(timing),
      m_action(new QAction(this))
{
    m_action->setObjectName(QStringLiteral("actionChangePassword"));
    connect(m_action, &QAction::triggered, this, &PasswordChange::start);
    setLanguageText();
}

PasswordChange::~PasswordChange()
{
    // Members are destroyed in reverse order of declaration, which would drop m_claims before
    // m_run. This ends the run while its claims are held and the file it points to still exists.
    m_run.reset();
}

void PasswordChange::start()
{
    // A copy, so the targets stay the same while the dialogs below are open.
    const QList<TKelvaroReply> targets = m_list.selectedRecords();
    if (m_run || targets.isEmpty())
        return;
    // The claims on changing them, shared with scoutrel-cli; one held elsewhere stops it all.
    m_claims.clear();
    for (const TKelvaroReply &record : targets) {
        RecorderChangeLock claim =
            RecorderChangeLock::tryTake({record.mac[0], record.mac[1], record.mac[2], record.mac[3],
                                         record.mac[4], record.mac[5]});
        if (claim.state() == RecorderChangeLock::State::Busy) {
            // Claims already taken go first: with three recorders and the third busy, two are
            // dropped before the warning is shown.
            m_claims.clear();
            m_presenter.showWarning(m_window, localText("Change claimed").arg(nameOf(record)),
                                    localText("Button Close"));
            return;
        }
        m_claims.push_back(std::move(claim));
    }
    // Until m_run is set, a return from here on drops the claims; after that they stay until
    // report() clears them.
    const auto release = qScopeGuard([this] {
        if (!m_run)
            m_claims.clear();
    });
    AccountDialog dialog(int(targets.size()), m_window);
    if (m_presenter.runModal(&dialog) != QDialog::Accepted)
        return;
    QString current = dialog.currentPassword();
    QString next = dialog.newPassword();
    const QString newUser = dialog.newUser();
    const bool generated = dialog.generated();
    dialog.wipeFields();
    // Captures by reference, so the locals themselves are wiped; a return added below needs this
    // call too, as no guard makes it.
    const auto forget = [&] {
        wipe(current);
        wipe(next);
    };

    int plain = 0;
    for (const TKelvaroReply &record : targets)
        plain += clientKindFor(record) == ClientKind::Version1 ? 1 : 0;
    // With no version 1 recorder the first test fails and nothing is asked; with 2 among 5 targets
    // the question says 2.
    if (plain > 0 &&
        !m_presenter.askQuestion(m_window, localText("Account plain question").arg(plain),
                                 localText("Button Apply anyway"), localText("Button Cancel"))) {
        forget();
        return;
    }
    if (generated) {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString path =
            m_presenter.askSaveFile(m_window, localText("Account file title"),
                                    QDir(folder.isEmpty() ? QDir::homePath() : folder)
                                        .filePath(QStringLiteral("accounts.csv")),
                                    localText("Account file filter"));
        if (path.isEmpty()) {
            forget();
            return;
        }
        QString why;
        m_file = AccountFile::create(path, &why);
        if (!m_file) {
            m_presenter.showWarning(
                m_window,
                localText("Account file refused").arg(QDir::toNativeSeparators(path), why),
                localText("Button Close"));
            forget();
            return;
        }
    }

    // One entry for each target, at the same index: without a lookup function the entry is
    // nullopt, not left out, so the two lists stay in step.
    QList<std::optional<ReplyOrigin>> origins;
    for (const TKelvaroReply &record : targets)
        origins << (m_list.originOf() ? m_list.originOf()(record) : std::nullopt);
    // An empty current password stands for the default one from the settings; the user name is the
    // default in both cases.
    const Credentials currentAccount{
        ProtocolSettings::shared().defaultUserName(),
        current.isEmpty() ? ProtocolSettings::shared().defaultPassword() : current};
    // For generated passwords the run gets nullopt and the file; for a typed one, the password and
    // a null file pointer. The pointer is only borrowed, so m_file must outlast the run's use of
    // it.
    m_run = std::make_unique<AccountChangeRun>(
        targets, origins, currentAccount, newUser,
        generated ? std::nullopt : std::optional<QString>(next), m_file.get(),
        PlanRunner::kDefaultParallel, protocolClients(m_timing));
    forget(); // the run holds its own copies, and wipes them
    connect(m_run.get(), &AccountChangeRun::changed, this, [this](int index) {
        const AccountChange::Outcome outcome = m_run->results().at(index).outcome;
        if (outcome == AccountChange::Outcome::Changed)
            m_list.setDefaultAccount(m_run->targets().at(index),
                                     localText("Default account changed"));
    });
    // Both signals are connected before start(), so a result that comes at once is not missed.
    connect(m_run.get(), &AccountChangeRun::finished, this, &PasswordChange::report);
    m_action->setEnabled(false);
    m_run->start();
}

void PasswordChange::report()
{
    QStringList lines;
    int changed = 0;
    for (int i = 0; i < m_run->targets().size(); ++i) {
        const AccountChange::Result &result = m_run->results().at(i);
        if (result.outcome == AccountChange::Outcome::Changed) {
            ++changed;
            continue;
        }
        lines << localText("Plan row status")
                     .arg(nameOf(m_run->targets().at(i)), outcomeText(result.outcome));
    }
    // With five targets and one refused, the summary gets 4 and 5, and the refused recorder
    // follows on a line of its own.
    QString text = localText("Account summary").arg(changed).arg(m_run->targets().size());
    if (!lines.isEmpty())
        text += u'\n' + lines.join(u'\n');
    if (m_file) {
        const QString path = m_file->path();
        const bool written = m_run->rowsWritten() > 0;
        m_file.reset();
        // Made for this run and never needed: a new run may use the name again.
        if (written)
            text += u'\n' + localText("Account file written").arg(QDir::toNativeSeparators(path));
        else
            QFile::remove(path);
    }
    // release() also makes isRunning() false at once, so whatever is needed from m_run has to be
    // read above this line.
    m_run.release()->deleteLater(); // not from inside its own signal
    m_claims.clear();
    m_action->setEnabled(true);
    m_presenter.showWarning(m_window, text, localText("Button Close"));
    emit finished();
}

void PasswordChange::setLanguageText()
{
    m_action->setText(localText("Change password"));
}

} // namespace scoutrel
