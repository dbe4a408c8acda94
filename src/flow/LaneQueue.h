#pragma once

#include "flow/LaneClients.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

// Work over many recorders, a few at once: `count` items taken in order by at most
// `parallel` lanes, each lane with configuration clients of its own (one exchange at a
// time each, so a silent recorder holds up only its own lane). What an item does is the
// caller's: it starts its job on the lane's clients and calls `done` once when the job is
// over, from wherever (a client's callback included). The job object is destroyed from the
// event loop before the lane's next item starts, so it may close the clients as it goes.
// Main thread only; finished() is emitted once per start(), from the event loop.
namespace scoutrel {

class LaneQueue : public QObject {
    Q_OBJECT
public:
    // Whatever keeps an item's job alive until it is done; destroyed by the queue.
    using Job = std::shared_ptr<void>;
    using StartItem =
        std::function<Job(int index, LaneClients &clients, std::function<void()> done)>;

    // `parallel` is clamped to 1 or more.
    LaneQueue(int count, int parallel, LaneClientsFactory clients, StartItem startItem,
              QObject *parent = nullptr);
    ~LaneQueue() override;

    void start();
    int count() const { return m_count; }
    int done() const { return m_done; }
    int lanesUsed() const { return m_lanesUsed; }
    bool isRunning() const { return m_running; }

signals:
    void progress(int done, int total); // after each item that is done
    void finished();

private:
    struct Lane {
        std::unique_ptr<LaneClients> clients;
        Job job;
        bool busy = false;
        quint64 ticket = 0; // the item under way, so a second `done` of it counts for nothing
    };

    void takeNext(Lane &lane);
    void itemDone(Lane &lane, quint64 ticket);

    int m_count = 0;
    int m_parallel = 1;
    LaneClientsFactory m_factory;
    StartItem m_startItem;
    std::vector<std::unique_ptr<Lane>> m_lanes;
    int m_next = 0;
    int m_done = 0;
    int m_lanesUsed = 0;
    quint64 m_tickets = 0;
    bool m_running = false;
};

} // namespace scoutrel
