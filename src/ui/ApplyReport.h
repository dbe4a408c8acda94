#pragma once

#include "discovery/TKelvaroReply.h"
#include "flow/KeptPasswords.h"
#include "flow/NewSettings.h"
#include "support/RecorderChangeLock.h"

#include <QString>

#include <optional>

class QWidget;
class confirmPassword;

// What the window tells the user around an apply, beside the apply's own steps: the questions
// before it (settings that change nothing, or that would lose the recorder), the recorder it
// changes (in the LAN panel and in each credential dialog), and after the search that ends it,
// where that recorder is now (selected again in the list). Main thread only.
namespace scoutrel {

class ApplyFlow;
class LanPanel;
class ModalPresenter;
class RecorderList;

class ApplyReport {
public:
    // None of these is owned; all outlive the report. `window` is where the questions show.
    ApplyReport(QWidget *window, ModalPresenter &presenter, LanPanel &panel, RecorderList &list);

    // Asks before an apply of `fields` to `selected`: when they are the recorder's own
    // settings, then when a fixed address would clash or leave this computer's networks.
    // True to go on.
    [[nodiscard]] bool confirm(const TKelvaroReply &selected, const LanFields &fields);
    // The apply to `record` has started: the panel says what changes, and the search that
    // ends the apply will be reported.
    void started(const TKelvaroReply &record, const LanFields &fields);
    // The search that follows the end of the apply begins.
    void searchFollows() { m_reportAfterSearch = true; }
    // A search has ended; after the one that ends an apply, says where its recorder is now.
    void searchEnded(const ApplyFlow &flow);

    // A credential check of the apply under way runs (its wait is the receive window, with
    // nothing else moving), or has ended.
    void checkStarted(const std::optional<TKelvaroReply> &record);
    void checkEnded();

    // A credential dialog names the recorder asked for and offers the user name typed last,
    // or the account that worked for a view of the recorder (`kept`).
    void prepare(confirmPassword &dialog, const std::optional<TKelvaroReply> &record,
                 const KeptPasswords *kept = nullptr) const;

    // The claim on changing `record`, shared with scoutrel-cli, for the whole apply; false
    // (and said) when another program holds it. A claim that cannot be taken for another
    // reason does not stop the apply.
    bool claim(const TKelvaroReply &record);
    void releaseClaim() { m_claim.reset(); }
    void rememberUserName(const QString &userName) { m_typedUserName = userName; }

private:
    QWidget *m_window;
    ModalPresenter &m_presenter;
    LanPanel &m_panel;
    RecorderList &m_list;
    std::optional<TKelvaroReply> m_changing; // the recorder of the apply under way or just over
    bool m_reportAfterSearch = false;        // the next search ends an apply
    bool m_checkShown = false;               // the panel says a check runs
    QString m_typedUserName; // of the last credential dialog, offered again in the next
    std::optional<RecorderChangeLock> m_claim;
};

} // namespace scoutrel
