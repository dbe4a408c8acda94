// The window's part in changing several recorders at once: the page of the plan beside the
// LAN panel, the selection it hands addresses to, and the run of the plan between the
// window's other work.
#include "support/HMLocalization.h"
#include "ui/BatchApply.h"
#include "ui/BatchPanel.h"
#include "ui/DefaultAccountCheck.h"
#include "ui/LanPanel.h"
#include "ui/PasswordChange.h"
#include "ui/RecorderList.h"
#include "ui/SetupNvr.h"
#include "ui_SetupNvr.h"

#include <QPushButton>
#include <QStackedWidget>

void SetupNvr::setUpBatch(scoutrel::Timing timing)
{
    // The LAN page holds the panel of one recorder and the plan of several, one at a time.
    QTabWidget *tabs = m_ui->recorderViews;
    const int lanIndex = tabs->indexOf(m_lan);
    m_lanPage = new QStackedWidget(tabs);
    m_lanPage->setObjectName(QStringLiteral("lanPage"));
    tabs->removeTab(lanIndex);
    m_lanPage->addWidget(m_lan);
    m_batch = new scoutrel::BatchPanel(m_lanPage);
    m_lanPage->addWidget(m_batch);
    tabs->insertTab(lanIndex, m_lanPage, QString());
    tabs->setCurrentIndex(lanIndex);
    scoutrel::BatchApply::Hooks hooks;
    hooks.running = [this](bool running) {
        if (running)
            disableButton();
        else
            enableButton();
    };
    hooks.search = [this] { performReadyToSearch(); };
    m_batchApply = std::make_unique<scoutrel::BatchApply>(this, *m_presenter, *m_batch, *m_list,
                                                          timing, std::move(hooks));
    connect(m_batch, &scoutrel::BatchPanel::applyRequested, m_batchApply.get(),
            &scoutrel::BatchApply::apply);
    connect(m_batch, &scoutrel::BatchPanel::openRequested, m_batchApply.get(),
            &scoutrel::BatchApply::openPlan);
    connect(m_batch, &scoutrel::BatchPanel::saveRequested, m_batchApply.get(),
            &scoutrel::BatchApply::savePlan);
    // The window's warnings before an apply, over the whole plan as it is edited.
    connect(m_batch, &scoutrel::BatchPanel::planChanged, m_batchApply.get(),
            &scoutrel::BatchApply::check);
    connect(m_batch, &scoutrel::BatchPanel::noteShown, this, &SetupNvr::announce);

    // Which recorders still take the default account, from the list's menu or a button.
    m_defaults = new scoutrel::DefaultAccountCheck(*m_list, timing, this);
    auto *checkButton = new QPushButton(this);
    checkButton->setObjectName(QStringLiteral("lbCheckDefaults"));
    checkButton->setAutoDefault(false);
    m_ui->buttonLayout->insertWidget(m_ui->buttonLayout->indexOf(m_ui->lbForget) + 1, checkButton);
    m_defaults->attachButton(checkButton);
    m_passwords = new scoutrel::PasswordChange(this, *m_presenter, *m_list, timing);
    m_list->addMenuActions({m_defaults->action(), m_passwords->action()});
}

void SetupNvr::batchSelectionChanged()
{
    const QList<TKelvaroReply> selected = m_list->selectedRecords();
    m_batch->setSelection(selected, m_list->records());
    // Several selected, a plan running, or a plan and no recorder: the LAN page shows the
    // plan; one recorder: its panel.
    const bool plan = selected.size() > 1 || m_batchApply->isRunning() ||
                      (selected.isEmpty() && m_batch->preview().rowCount() > 0);
    m_lanPage->setCurrentWidget(plan ? static_cast<QWidget *>(m_batch) : m_lan);
}

void SetupNvr::batchLanguageText()
{
    m_batch->setLanguageText();
    m_defaults->setLanguageText();
    m_passwords->setLanguageText();
    m_ui->recorderViews->setTabText(m_ui->recorderViews->indexOf(m_lanPage), text("LAN"));
}
