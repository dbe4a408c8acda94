#pragma once

#include "discovery/TKelvaroReply.h"
#include "http/CertificatePins.h"
#include "http/HttpConfig.h"
#include "http/HttpError.h"
#include "platform/Timing.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace scoutrel {

// The cloud registration status of many recorders, asked by several of the engine's sweeps
// (HttpConfig::startGetRegStatusWithDeviceList) side by side, each over a small part of the
// list taken from a shared queue. The engine asks one recorder after another and waits out a
// stalled one (Timing::httpStallTimeoutMs), so one sweep over 100 recorders of which 30 stall
// takes ten minutes; side by side, a stalled recorder holds up only its own lane. A sweep
// that fails at a recorder is resumed after it, so every recorder is asked exactly once.
//
// Bounded: at most kMaxLanes sweeps at once, each with one connection open at a time, to a
// recorder no other lane is asking. Sixteen keep a command far below any file-descriptor
// limit and light on a site's network, and with the 20 s stall limit they get through 30
// stalled recorders in two rounds (about 40 s) where one sweep takes ten minutes.
//
// Main thread only. finished() is emitted once per start(), on the event loop, when every
// recorder has its row.
class ParallelRegStatusSweep : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxLanes = 16;
    // A part never holds more: a stalled recorder delays at most this many others in its
    // part by its stall limit.
    static constexpr int kMaxPartSize = 8;

    // What one recorder said, or why it said nothing.
    struct Row {
        TKelvaroReply record{};
        bool asked = false;             // its request ended, one way or another
        qint64 httpStatus = 0;          // of its reply; 0 when none came
        QString regStatus;              // the engine's reading of the reply (any status)
        std::optional<HttpError> error; // the request failed; no reply
    };

    // `lanes` is clamped to 1..kMaxLanes.
    explicit ParallelRegStatusSweep(Timing timing = {}, int lanes = kMaxLanes,
                                    QObject *parent = nullptr);
    ~ParallelRegStatusSweep() override;

    // Asks every recorder of `recorders`, in as many lanes as there is work for. A sweep
    // still running is abandoned first (it reports nothing more).
    void start(const QList<TKelvaroReply> &recorders);
    // Ends every lane at once; finished() does not follow.
    void abandon();

    bool isRunning() const { return m_running; }
    int lanes() const { return m_lanes; }
    int lanesUsed() const { return static_cast<int>(m_active.size()); }
    // One row per recorder, in the order given.
    const QList<Row> &rows() const { return m_rows; }
    int rowsDone() const { return m_done; }
    // The size of the parts a lane takes at a time for `total` recorders in `lanes` lanes:
    // small enough that the lanes share the work evenly to the end, and never above
    // kMaxPartSize.
    static int partSize(int total, int lanes);

signals:
    // A lane's engine was made; for traces of its requests.
    void laneCreated(HttpConfig *client);
    // After each row that is done.
    void progress(int done, int total);
    void finished();

private:
    class Lane;
    friend class Lane;

    void takeNextPart(Lane &lane);
    void rowDone(int row);
    void laneIdle(Lane &lane);

    Timing m_timing;
    int m_lanes = kMaxLanes;
    http::CertificatePins m_pins; // shared by the lanes; the sweep speaks plain HTTP
    std::vector<std::unique_ptr<Lane>> m_active;
    QList<Row> m_rows;
    int m_next = 0; // the first row no lane has taken
    int m_part = 1;
    int m_done = 0;
    quint64 m_generation = 0; // outdates queued steps of an abandoned sweep
    bool m_running = false;
};

} // namespace scoutrel
