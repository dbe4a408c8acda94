/*
 * Runs a whole plan of recorder changes from the preview table. apply() checks the plan, asks
 * about risky addresses, claims the recorders, gets the credentials and starts a PlanRunner; its
 * signals drive the row statuses and the progress bar. When the runner finishes, a search may
 * follow to prove the changes, and searchEnded() passes what it found to finish(), which reports
 * and releases everything. m_checked and m_changeRows tie runner results to preview rows, so the
 * preview's rows must stay as they are during a run. openPlan() and savePlan() move the preview
 * from and to a CSV file.
 */
#include "ui/BatchApply.h"

#include "config/TevoroConfig.h"
#include "discovery/DeviceRecord.h"
#include "flow/ApplyChecks.h"
#include "flow/LaneClients.h"
#include "flow/PlanReader.h"
#include "flow/PlanWriter.h"
#include "platform/SecretWipe.h"
#include "support/HMLocalization.h"
#include "support/UtilMethod.h"
#include "ui/BatchPanel.h"
#include "ui/ModalPresenter.h"
#include "ui/RecorderList.h"
#include "ui/confirmPassword.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSaveFile>
#include <QStandardPaths>

namespace scoutrel {

namespace {

// A plan of a few thousand rows is some hundred kilobytes; nothing larger is read.
constexpr qint64 kMaxPlanBytes = 16 * 1024 * 1024;

// Waiting and accepted exist only during a run and have texts of their own; the other outcomes
// borrow the row status texts, so a row reads the same during the run and in the report. Both
// kinds of refusal read alike.
QString outcomeText(PlanRunner::Outcome outcome)
{
    switch (outcome) {
    case PlanRunner::Outcome::Pending:
        return localText("Plan status waiting");
    case PlanRunner::Outcome::Accepted:
        return localText("Plan status accepted");
    case PlanRunner::Outcome::Unanswered:
        return rowStatusText(RowStatus::Unanswered);
    case PlanRunner::Outcome::Refused:
    case PlanRunner::Outcome::SettingsRefused:
        return rowStatusText(RowStatus::Refused);
    case PlanRunner::Outcome::Failed:
        return rowStatusText(RowStatus::Failed);
    }
    return QString();
}

} // namespace

QString rowStatusText(RowStatus status)
{
    switch (status) {
    case RowStatus::Change:
        return localText("Plan status change");
    case RowStatus::Verified:
        return localText("Plan status verified");
    case RowStatus::Unchanged:
        return localText("Plan status unchanged");
    case RowStatus::NotFound:
        return localText("Plan status not found");
    case RowStatus::Refused:
        return localText("Plan status refused");
    case RowStatus::Unanswered:
        return localText("Plan status unanswered");
    case RowStatus::NotSeen:
        return localText("Plan status not seen");
    case RowStatus::Different:
        return localText("Plan status different");
    case RowStatus::Failed:
        return localText("Plan status failed");
    }
    return QString();
}

BatchApply::BatchApply(QWidget *window, ModalPresenter &presenter, BatchPanel &panel,
                       RecorderList &list, Timing timing, Hooks hooks)
    : m_window(window), m_presenter(presenter), m_panel(panel), m_list(list), m_timing(timing),
      m_hooks(std::move(hooks))
{}

// The runner goes first, while the members that its signal handlers use still exist. A password is
// left here only if it was not yet handed to a runner.
BatchApply::~BatchApply()
{
    m_runner.reset();
    if (m_password)
        wipe(*m_password);
}

QString BatchApply::rowName(int row) const
{
    const PreviewRow preview = m_panel.preview().rows().value(row);
    return preview.name.isEmpty() ? UtilMethod::macToString(preview.mac.data()) : preview.name;
}

// Works in two stages: the comparison with the recorders found runs only on a plan the reader
// accepts. Problems of either stage end up in the panel's note and give nullopt; a good plan
// clears the note.
std::optional<CheckedPlan> BatchApply::checkedPlan()
{
    // The preview goes through the plan file's own reader, so that the window and apply-plan
    // refuse the same plans.
    const Plan plan = readPlan(planToCsv(m_panel.preview().fileRows()));
    QList<PlanProblem> problems = plan.problems;
    CheckedPlan checked;
    if (problems.isEmpty()) {
        // Parallel to records(), one entry for each, empty when the list has no way to tell the
        // origin.
        QList<std::optional<ReplyOrigin>> origins;
        for (const TKelvaroReply &record : m_list.records())
            origins << (m_list.originOf() ? m_list.originOf()(record) : std::nullopt);
        checked = checkPlan(plan, m_list.records(), origins, hostAddresses());
        problems = checked.problems;
    }
    if (problems.isEmpty()) {
        m_panel.showNote(QString());
        return checked;
    }
    QStringList lines;
    for (const PlanProblem &problem : problems) {
        // Line 1 is the header; each row after it is a row of the preview.
        const int row = problem.line - 2;
        QString text = problem.text;
        if (problem.kind == PlanProblem::Kind::SameAddress && problem.otherLine >= 2)
            text = localText("Plan same address")
                       .arg(m_panel.preview().rows().value(row).ip)
                       .arg(problem.otherLine - 1);
        lines << (row >= 0 ? localText("Plan row problem").arg(row + 1).arg(rowName(row), text)
                           : text);
    }
    m_panel.showNote(lines.join(u'\n'));
    return std::nullopt;
}

bool BatchApply::check()
{
    if (m_panel.preview().rowCount() == 0) {
        m_panel.showNote(QString());
        return false;
    }
    return checkedPlan().has_value();
}

// Each step may end the apply, and nothing is sent before the runner starts at the end. The order
// matters: the checks come before the questions, and the claims before the password is asked for.
void BatchApply::apply()
{
    if (isRunning() || m_panel.preview().rowCount() == 0)
        return;
    const std::optional<CheckedPlan> checked = checkedPlan();
    if (!checked)
        return; // the note says why; nothing was sent
    m_checked = *checked;
    m_panel.preview().clearStatuses();
    const QList<PlanRunner::Change> changes = changesOf(m_checked);
    // Result i of the runner belongs to preview row m_changeRows[i], so this must follow the order
    // of changesOf(). In a plan of three rows whose middle one needs no change, it holds 0 and 2,
    // and result 1 goes to row 2.
    m_changeRows.clear();
    for (int row = 0; row < m_checked.items.size(); ++row) {
        if (m_checked.items[row].action == PlanItem::Action::Change)
            m_changeRows << row;
    }
    if (changes.isEmpty()) {
        finish(std::nullopt);
        return;
    }
    // The question comes first, so a "no" leaves without any claim taken.
    if (!confirmOutsideNetworks() || !claimChanges())
        return;

    confirmPassword dialog(m_window);
    dialog.setDelegate(this);
    dialog.setRecorderCount(int(changes.size()));
    dialog.setUserName(QString());
    // Emptied first, because a user name set after the dialog is the sign that it was answered;
    // the result of runModal() is not looked at. passInformation() sets name and password
    // together, so the password can be dereferenced below.
    m_userName.reset();
    m_password.reset();
    m_presenter.runModal(&dialog);
    if (!m_userName) {
        m_claims.clear();
        return; // cancelled: nothing was sent
    }

    showStatuses(dryRunReport(m_checked));
    m_runner =
        std::make_unique<PlanRunner>(changes, *m_userName, m_password, PlanRunner::kDefaultParallel,
                                     m_timing, protocolClients(m_timing));
    wipe(*m_password); // the runner holds its own copy, and wipes it
    m_password.reset();
    connect(m_runner.get(), &PlanRunner::progress, this, &BatchApply::showProgress);
    // The bar's range is the changes plus the countdown ticks, and the countdown fills the last
    // part. With 10 changes and 5 ticks, 2 seconds left gives 10 + 5 - 2 = 13 of 15.
    connect(m_runner.get(), &PlanRunner::countdown, this, [this](int secondsLeft) {
        m_panel.setProgress(int(m_runner->changes().size()) + m_timing.countdownTicks -
                            secondsLeft);
    });
    connect(m_runner.get(), &PlanRunner::finished, this, [this] {
        const QList<MacAddress> toProve = macsToProve(m_checked, m_runner->results());
        if (toProve.isEmpty()) {
            finish(std::nullopt);
            return;
        }
        // Raised before the search starts, since searchEnded() ignores a search that ends while it
        // is down.
        m_proving = true;
        m_panel.showNote(localText("Plan proving").arg(toProve.size()));
        m_hooks.search();
    });
    m_panel.setRunning(true, int(changes.size()) + m_timing.countdownTicks);
    m_panel.showNote(localText("Plan running").arg(changes.size()));
    m_hooks.running(true);
    // Started last, when the signals are connected and the panel has its range.
    m_runner->start();
}

// All or nothing: when one recorder is held by another program, the claims already taken are given
// back and the plan does not start. The claims otherwise last until finish(), so they cover the
// proving search as well.
bool BatchApply::claimChanges()
{
    m_claims.clear();
    for (const int row : std::as_const(m_changeRows)) {
        const PlanItem &item = m_checked.items[row];
        if (!item.found)
            continue;
        const TKelvaroReply &record = *item.found;
        RecorderChangeLock claim =
            RecorderChangeLock::tryTake({record.mac[0], record.mac[1], record.mac[2], record.mac[3],
                                         record.mac[4], record.mac[5]});
        if (claim.state() == RecorderChangeLock::State::Busy) {
            m_claims.clear();
            m_presenter.showWarning(m_window, localText("Change claimed").arg(rowName(row)),
                                    localText("Button Close"));
            return false;
        }
        // A claim that cannot be made for another reason does not stop the plan.
        m_claims.push_back(std::move(claim));
    }
    return true;
}

// Collects the warnings of all changed rows into one question, instead of asking row by row. Rows
// without a found recorder or planned settings have nothing to compare and are skipped.
bool BatchApply::confirmOutsideNetworks()
{
    // What the plan's checks let through but the window asks about before one recorder's
    // apply: an address outside every network of this computer, which Scoutrel may then no
    // longer reach. The other warnings of one apply are the plan's own problems.
    QStringList warnings;
    const QList<QNetworkAddressEntry> host = hostAddressEntries();
    for (const int row : std::as_const(m_changeRows)) {
        const PlanItem &item = m_checked.items[row];
        if (!item.found || !item.planned)
            continue;
        for (const QString &warning : applyWarnings(*item.found, *item.planned, {}, host))
            warnings << localText("Plan row problem").arg(row + 1).arg(rowName(row), warning);
    }
    if (warnings.isEmpty())
        return true;
    return m_presenter.askQuestion(
        m_window, warnings.join(u'\n') + QStringLiteral("\n\n") + localText("Apply anyway"),
        localText("Button Apply anyway"), localText("Button Cancel"));
}

// Called by the credential dialog as its delegate. It only stores the answer; apply() picks it up
// when the dialog has closed.
void BatchApply::passInformation(const QString &userName, const QString &password)
{
    m_userName = userName;
    m_password = password;
}

// Report i belongs to preview row i. A row still to be changed reads as waiting, the same text as
// the runner's pending outcome.
void BatchApply::showStatuses(const QList<RowReport> &reports)
{
    for (int row = 0; row < reports.size(); ++row) {
        const RowStatus status = reports[row].status;
        m_panel.preview().setStatus(row, status == RowStatus::Change
                                             ? outcomeText(PlanRunner::Outcome::Pending)
                                             : rowStatusText(status));
    }
}

// Goes through all results each time, so it does not matter which change finished or in what
// order. The count ends at the number of changes, where the countdown takes over the bar.
void BatchApply::showProgress()
{
    const QList<PlanRunner::Result> &results = m_runner->results();
    int done = 0;
    for (int i = 0; i < results.size() && i < m_changeRows.size(); ++i) {
        if (results[i].outcome != PlanRunner::Outcome::Pending)
            ++done;
        m_panel.preview().setStatus(m_changeRows[i], outcomeText(results[i].outcome));
    }
    m_panel.setProgress(done);
}

// The window's other searches end here too; only the one started for proof closes the run.
void BatchApply::searchEnded(const QList<TKelvaroReply> &records)
{
    if (!m_proving)
        return;
    finish(records);
}

// Closes a plan with or without a run. Without `proof` there was nothing to search for, either
// because no row needed a change or because no result called for it.
void BatchApply::finish(const std::optional<QList<TKelvaroReply>> &proof)
{
    // Copied before the runner is destroyed below, as results() refers to the runner's own list.
    // Whether it ran is noted here for the same reason.
    const QList<PlanRunner::Result> results =
        m_runner ? m_runner->results() : QList<PlanRunner::Result>();
    const bool ran = m_runner != nullptr;
    const QList<RowReport> reports = runReport(m_checked, results, proof);
    m_runner.reset();
    m_proving = false;
    m_claims.clear();
    showStatuses(reports);
    int verified = 0, unchanged = 0, changed = 0;
    QStringList notVerified;
    for (int row = 0; row < reports.size(); ++row) {
        const RowStatus status = reports[row].status;
        if (status == RowStatus::Verified)
            ++verified;
        else if (status == RowStatus::Unchanged)
            ++unchanged;
        else
            notVerified << localText("Plan row status").arg(rowName(row), rowStatusText(status));
        // "Changed" counts the verified rows too. Two verified, one unchanged, one refused and one
        // not found give 2 verified, 3 changed and 1 unchanged, with the last two named as not
        // verified.
        if (status != RowStatus::Unchanged && status != RowStatus::NotFound)
            ++changed;
    }
    QString summary = localText("Plan summary").arg(verified).arg(changed).arg(unchanged);
    if (!notVerified.isEmpty())
        summary +=
            u'\n' + localText("Plan not verified").arg(notVerified.join(QStringLiteral(", ")));
    m_panel.setRunning(false);
    m_panel.showNote(summary);
    // Pairs with running(true) in apply(), which a plan without changes does not reach.
    if (ran)
        m_hooks.running(false);
}

// Replaces the preview with a plan file. It does nothing during a run, whose results are shown by
// row number in the present preview.
void BatchApply::openPlan()
{
    if (isRunning())
        return;
    const QString path =
        m_presenter.askOpenFile(m_window, localText("Open plan"), localText("Plan file filter"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxPlanBytes) {
        m_presenter.showWarning(
            m_window,
            localText("Plan not read").arg(QDir::toNativeSeparators(path), file.errorString()),
            localText("Button Close"));
        return;
    }
    // The read has the same limit as the size check, so a file that grows in between still cannot
    // exceed it.
    const Plan plan = readPlan(file.read(kMaxPlanBytes));
    // One problem refuses the whole file: the preview keeps its old rows, and all problems are
    // listed together.
    if (!plan.problems.isEmpty()) {
        QStringList lines;
        for (const PlanProblem &problem : plan.problems)
            lines << problemText(problem);
        m_presenter.showWarning(m_window,
                                localText("Plan refused").arg(QDir::toNativeSeparators(path)) +
                                    u'\n' + lines.join(u'\n'),
                                localText("Button Close"));
        return;
    }
    // Keyed by MAC, so each plan row finds its recorder without going through the list again. Of
    // two records with the same MAC, the later one stays.
    QHash<quint64, TKelvaroReply> found;
    for (const TKelvaroReply &record : m_list.records())
        found.insert(macKey(record.mac), record);
    QList<PreviewRow> rows;
    for (const PlanRow &planRow : plan.rows) {
        PreviewRow row;
        row.mac = planRow.mac;
        // A recorder missing from the list still gets its row, with no name; rowName() then shows
        // its MAC.
        if (const auto it = found.constFind(macKey(planRow.mac.data())); it != found.constEnd()) {
            row.now = *it;
            row.name = textField(it->nvrName);
        }
        row.dhcp = planRow.dhcp;
        if (!planRow.dhcp) {
            // The twelve texts are three groups of four: address from 0, netmask from 4, gateway
            // from 8. "192", "168", "1", "20" at 0 to 3 become 192.168.1.20. A DHCP row leaves all
            // three empty.
            const auto dotted = [&planRow](int first) {
                return QStringList{planRow.texts[first], planRow.texts[first + 1],
                                   planRow.texts[first + 2], planRow.texts[first + 3]}
                    .join(u'.');
            };
            row.ip = dotted(0);
            row.netmask = dotted(4);
            row.gateway = dotted(8);
        }
        rows << row;
    }
    m_panel.preview().setRows(rows);
    // Called for the note it writes; the rows stay in the preview even when the check fails.
    check();
}

void BatchApply::savePlan()
{
    if (m_panel.preview().rowCount() == 0)
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The home folder stands in when the system names no documents folder.
    const QString path = m_presenter.askSaveFile(
        m_window, localText("Save plan"),
        QDir(folder.isEmpty() ? QDir::homePath() : folder).filePath(QStringLiteral("plan.csv")),
        localText("Plan file filter"));
    if (path.isEmpty())
        return;
    QSaveFile file(path);
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // save leaves an existing plan as it was. commit() must therefore be checked along with the
    // write.
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(planToCsv(m_panel.preview().fileRows())) < 0 || !file.commit())
        m_presenter.showWarning(
            m_window,
            localText("Plan not saved").arg(QDir::toNativeSeparators(path), file.errorString()),
            localText("Button Close"));
}

} // namespace scoutrel
