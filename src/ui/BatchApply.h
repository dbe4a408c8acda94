#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/PlanChecks.h"
#include "flow/PlanReport.h"
#include "flow/PlanRunner.h"
#include "platform/Timing.h"
#include "support/RecorderChangeLock.h"
#include "ui/ConfirmPasswordDelegate.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QWidget;

// The window's front over the plan engines that apply-plan runs: the plan of the preview
// (BatchPanel) checked as a whole against the recorders listed and this computer, opened from
// and saved to a plan file, and applied: one account asked once for every recorder, the
// changes through PlanRunner with a status per row and one bar, then the search that proves
// each changed row, and a summary of what was verified. Main thread only.
namespace scoutrel {

class BatchPanel;
class ModalPresenter;
class RecorderList;

class BatchApply : public QObject, public ConfirmPasswordDelegate {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(bool running)> running; // the window's other controls off, on
        std::function<void()> search;              // the window's search, for the proof
    };
    // None of these is owned; all outlive this.
    BatchApply(QWidget *window, ModalPresenter &presenter, BatchPanel &panel, RecorderList &list,
               Timing timing, Hooks hooks);
    ~BatchApply() override;

    // The whole-plan checks of the preview as it stands, into the panel's note; true when
    // the plan may run.
    bool check();
    void apply();
    void openPlan();
    void savePlan();
    // A search of the window has ended with `records`: after a plan's run it is the proof.
    void searchEnded(const QList<TKelvaroReply> &records);
    bool isRunning() const { return m_runner != nullptr || m_proving; }

    void passInformation(const QString &userName, const QString &password) override;
    void onCancelClicked() override {}

private:
    std::optional<CheckedPlan> checkedPlan();
    // True to go on.
    bool confirmOutsideNetworks();
    // The claims on changing every recorder of the plan's changes, as apply-plan takes them;
    // false (and said) when another program holds one.
    bool claimChanges();
    void showStatuses(const QList<RowReport> &reports);
    void showProgress();
    void finish(const std::optional<QList<TKelvaroReply>> &proof);
    QString rowName(int row) const;

    QWidget *m_window;
    ModalPresenter &m_presenter;
    BatchPanel &m_panel;
    RecorderList &m_list;
    Timing m_timing;
    Hooks m_hooks;
    CheckedPlan m_checked;
    QList<int> m_changeRows; // the preview row of each change
    std::unique_ptr<PlanRunner> m_runner;
    std::vector<RecorderChangeLock> m_claims; // for the run, until its proof
    bool m_proving = false;
    std::optional<QString> m_userName, m_password; // from the dialog
};

// A row status as the window names it.
QString rowStatusText(RowStatus status);

} // namespace scoutrel
