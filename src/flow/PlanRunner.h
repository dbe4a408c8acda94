#pragma once

#include "discovery/ReplyOrigin.h"
#include "discovery/TKelvaroReply.h"
#include "flow/LaneClients.h"
#include "flow/NewSettings.h"
#include "platform/Timing.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>
#include <optional>

namespace scoutrel {

class LaneQueue;

// The changes of an address plan, run side by side: each change is the apply that the window
// and set-lan run (ApplyFlow: the default account first, then the password given, the client
// chosen by the recorder's version byte), at most `parallel` at once, each lane with clients
// of its own. A change is over once its settings exchange has ended (or the apply stopped
// before it); its lane then takes the next one. Nobody is asked anything: a recorder that
// refuses the default account and the password given is Refused, and the others go on.
//
// After the last settings request, one countdown of the apply's length (Timing::
// countdownTicks) for the whole plan gives the recorders time to restart their network; its
// end is finished(). When no settings went out at all, finished() follows at once. What the
// recorders then show is for a search to tell (PlanReport.h). Main thread only.
class PlanRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultParallel = 16;
    // Each change in flight holds one UDP socket (and its reader thread); 256 keep a plan
    // of thousands well inside a process's limits.
    static constexpr int kMaxParallel = 256;

    struct Change {
        TKelvaroReply record{};            // the recorder as the search found it
        std::optional<ReplyOrigin> origin; // where it answered
        LanFields fields;                  // the settings, as the LAN panel would hold them
    };

    enum class Outcome {
        Pending,         // not yet over
        Accepted,        // the recorder accepted the new settings
        Unanswered,      // the settings went out and no whole answer came back
        Refused,         // the default account and the password given were both refused
        SettingsRefused, // the credentials passed, the settings request was refused
        Failed,          // no answer to the checks, a network failure, an answer not taken
    };
    struct Result {
        Outcome outcome = Outcome::Pending;
        QString message; // why, for every outcome but Accepted
    };

    // `password`: the one password for recorders that refuse the default account; none (or
    // the empty one, the default) tries the default account alone. `userName` goes with the
    // settings once the default account was refused, as in set-lan. `parallel` is clamped
    // to 1..kMaxParallel.
    PlanRunner(QList<Change> changes, const QString &userName,
               const std::optional<QString> &password, int parallel, Timing timing,
               LaneClientsFactory clients, QObject *parent = nullptr);
    ~PlanRunner() override;

    void start();

    const QList<Change> &changes() const { return m_changes; }
    // One per change, in the order given.
    const QList<Result> &results() const { return m_results; }
    int settingsSent() const { return m_sent; }
    int lanesUsed() const;

signals:
    // After each change that is over.
    void progress(int done, int total);
    // Each tick of the countdown after the last settings request, with the seconds left.
    void countdown(int secondsLeft);
    void finished();

private:
    class Lane;
    friend class Lane;

    void settingsGoingOut();
    void changeOver(int index, Outcome outcome, const QString &message);
    void changesDone();
    void tick();

    QList<Change> m_changes;
    QList<Result> m_results;
    QString m_userName;
    std::optional<QString> m_password;
    Timing m_timing;
    std::unique_ptr<LaneQueue> m_queue;
    QElapsedTimer m_clock;
    qint64 m_lastSendMs = -1;
    int m_sent = 0;
    QTimer m_ticker;
};

} // namespace scoutrel
