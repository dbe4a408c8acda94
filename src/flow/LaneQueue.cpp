/*
 * Runs numbered items over a fixed set of lanes. start() builds the lanes and gives each a first
 * item; after that a lane feeds itself, as itemDone() counts the item and posts a step that drops
 * the job and calls takeNext(). The lanes share the m_next and m_done counters, and the posted
 * step that finds every lane idle ends the run.
 */
#include "flow/LaneQueue.h"

#include <QTimer>

#include <algorithm>

namespace scoutrel {

LaneQueue::LaneQueue(int count, int parallel, LaneClientsFactory clients, StartItem startItem,
                     QObject *parent)
    : QObject(parent), m_count(std::max(0, count)), m_parallel(std::max(1, parallel)),
      m_factory(std::move(clients)), m_startItem(std::move(startItem))
{}

LaneQueue::~LaneQueue()
{
    // The jobs go before their clients: a job closes them as it ends.
    for (const std::unique_ptr<Lane> &lane : m_lanes)
        lane->job.reset();
}

void LaneQueue::start()
{
    m_running = true;
    m_next = 0;
    m_done = 0;
    m_lanesUsed = std::min(m_parallel, m_count);
    m_lanes.clear();
    for (int i = 0; i < m_lanesUsed; ++i) {
        auto lane = std::make_unique<Lane>();
        lane->clients = m_factory();
        m_lanes.push_back(std::move(lane));
    }
    // With no items there are no lanes, so no itemDone() would ever end the run.
    if (m_count == 0) {
        QTimer::singleShot(0, this, [this] {
            m_running = false;
            emit finished();
        });
        return;
    }
    for (const std::unique_ptr<Lane> &lane : m_lanes)
        takeNext(*lane);
}

void LaneQueue::takeNext(Lane &lane)
{
    if (m_next >= m_count) {
        lane.busy = false;
        return;
    }
    const int index = m_next++;
    // Counted on across runs and never 0, the value that marks an item already reported.
    const quint64 ticket = ++m_tickets;
    lane.busy = true;
    lane.ticket = ticket;
    Lane *at = &lane;
    // The job may call `done` before it is returned here: the ticket is already set, and the
    // posted reset comes after this assignment.
    lane.job = m_startItem(index, *lane.clients, [this, at, ticket] { itemDone(*at, ticket); });
}

void LaneQueue::itemDone(Lane &lane, quint64 ticket)
{
    if (!lane.busy || lane.ticket != ticket)
        return;
    lane.ticket = 0;
    ++m_done;
    emit progress(m_done, m_count);
    // `done` may come from inside the job's own callback: the job goes from the event loop.
    Lane *at = &lane;
    QTimer::singleShot(0, this, [this, at] {
        at->job.reset();
        // This clears busy when no item is left, so it must precede the idle check. If the last
        // two items finish together, the first step still sees the other lane busy and the second
        // one ends the run.
        takeNext(*at);
        const bool idle = std::none_of(m_lanes.begin(), m_lanes.end(),
                                       [](const std::unique_ptr<Lane> &l) { return l->busy; });
        if (idle && m_done == m_count && m_running) {
            m_running = false;
            emit finished();
        }
    });
}

} // namespace scoutrel
