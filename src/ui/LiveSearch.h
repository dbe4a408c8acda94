#pragma once

#include "discovery/TKelvaroReply.h"
#include "platform/SocketError.h"

#include <QList>
#include <QObject>
#include <QTimer>

#include <functional>

// Keeps the list current: while on, one more search pass (SearchFlow::performSinglePass) a
// while after the last pass of any kind ended. A pass is not started while `mayRun` says no
// (an apply, a format or a dialog under way) or a search runs; it is tried again a while
// later. A pass that finds nothing is an empty pass, never the start of retries. Main thread
// only.
namespace scoutrel {

class SearchFlow;

class LiveSearch : public QObject {
    Q_OBJECT

public:
    // `flow` (not owned) outlives this; `intervalMs` is the wait after each pass.
    LiveSearch(SearchFlow &flow, int intervalMs, QObject *parent = nullptr);

    void setMayRun(std::function<bool()> mayRun) { m_mayRun = std::move(mayRun); }
    // Off stops the wait and the pass under way.
    void setOn(bool on);
    bool isOn() const { return m_on; }
    // A search of the window ended (found, nothing or failed): the wait starts again.
    void searchEnded();
    // A search of the window is about to start: a pass of ours gives way to it.
    void giveWay();
    bool isWaiting() const { return m_timer.isActive(); }

signals:
    // One of our passes ended normally with `records` (empty: nobody answered).
    void passHeard(const QList<TKelvaroReply> &records);
    // One of our passes failed; the next one is tried as usual.
    void passFailed(const SocketError &error);

private:
    void tick();
    void onPassEnded(const SocketError &error, const QList<TKelvaroReply> &records);

    SearchFlow &m_flow;
    std::function<bool()> m_mayRun;
    QTimer m_timer;
    bool m_on = false;
    bool m_ours = false; // the pass under way is ours
};

} // namespace scoutrel
