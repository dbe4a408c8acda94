#include "flow/ParallelRegStatusSweep.h"

#include <QMetaObject>

#include <algorithm>

namespace scoutrel {

// One engine and the part of the list its sweep runs over. The engine's events only record
// what came; every next step runs later on the event loop, so no engine is started, ended or
// destroyed inside its own callback.
class ParallelRegStatusSweep::Lane : public HttpConfigDelegate {
public:
    Lane(ParallelRegStatusSweep &owner, const Timing &timing)
        : m_owner(owner), client(this, timing, &owner.m_pins)
    {
        QObject::connect(&client, &HttpConfig::replyReceived, &client,
                         [this](int, qint64 status, qint64) {
                             const int at = client.deviceCounter();
                             if (at >= 0 && at < part.size())
                                 m_owner.m_rows[part.at(at)].httpStatus = status;
                         });
    }

    void run(QList<int> rows)
    {
        part = std::move(rows);
        QList<TKelvaroReply> recorders;
        recorders.reserve(part.size());
        for (const int row : std::as_const(part))
            recorders.append(m_owner.m_rows.at(row).record);
        client.startGetRegStatusWithDeviceList(recorders);
    }

    void onHttpConfigDidFinish(HttpConfig *, int) override { settle(std::nullopt); }
    void onHttpDidError(const HttpError &error) override { settle(error); }

    QList<int> part; // row numbers of the sweep running, in its order
    ParallelRegStatusSweep &m_owner;
    HttpConfig client;

private:
    // The sweep ended, at its end or failing at the recorder it was asking: the rows before
    // that one have their answers, that one its error, and the rest of the part is asked in
    // a new sweep of this lane.
    void settle(const std::optional<HttpError> &error)
    {
        const QStringList statuses = client.getRegStatusList();
        const int answered =
            error ? std::min<int>(client.deviceCounter(), int(part.size())) : int(part.size());
        QList<int> done;
        for (int i = 0; i < answered; ++i) {
            Row &row = m_owner.m_rows[part.at(i)];
            row.regStatus = statuses.value(i);
            row.asked = true;
            done.append(part.at(i));
        }
        QList<int> rest;
        if (error && answered < part.size()) {
            Row &row = m_owner.m_rows[part.at(answered)];
            row.error = *error;
            row.httpStatus = 0;
            row.asked = true;
            done.append(part.at(answered));
            rest = part.mid(answered + 1);
        }
        part.clear();
        const quint64 generation = m_owner.m_generation;
        QMetaObject::invokeMethod(
            &m_owner,
            [owner = &m_owner, lane = this, generation, done, rest] {
                if (owner->m_generation != generation)
                    return;
                for (const int row : done)
                    owner->rowDone(row);
                if (owner->m_generation != generation)
                    return; // a listener of the progress ended the sweep
                if (!rest.isEmpty())
                    lane->run(rest);
                else
                    owner->laneIdle(*lane);
            },
            Qt::QueuedConnection);
    }
};

ParallelRegStatusSweep::ParallelRegStatusSweep(Timing timing, int lanes, QObject *parent)
    : QObject(parent), m_timing(timing), m_lanes(std::clamp(lanes, 1, kMaxLanes))
{}

ParallelRegStatusSweep::~ParallelRegStatusSweep()
{
    abandon();
}

int ParallelRegStatusSweep::partSize(int total, int lanes)
{
    // Four parts per lane at least, so that lanes that meet only answering recorders take
    // over the rest of the list from a lane held up by a stalled one.
    const int perLane = std::max(1, lanes) * 4;
    return std::clamp((total + perLane - 1) / perLane, 1, kMaxPartSize);
}

void ParallelRegStatusSweep::start(const QList<TKelvaroReply> &recorders)
{
    abandon();
    m_running = true;
    m_rows.clear();
    m_rows.reserve(recorders.size());
    for (const TKelvaroReply &record : recorders)
        m_rows.append(Row{record, false, 0, {}, std::nullopt});
    m_next = 0;
    m_done = 0;
    const int total = static_cast<int>(m_rows.size());
    m_part = partSize(total, m_lanes);
    if (total == 0) {
        const quint64 generation = m_generation;
        QMetaObject::invokeMethod(
            this,
            [this, generation] {
                if (m_generation != generation)
                    return;
                m_running = false;
                emit finished();
            },
            Qt::QueuedConnection);
        return;
    }
    const int lanesNeeded = std::min(m_lanes, (total + m_part - 1) / m_part);
    for (int i = 0; i < lanesNeeded; ++i) {
        m_active.push_back(std::make_unique<Lane>(*this, m_timing));
        emit laneCreated(&m_active.back()->client);
    }
    for (const std::unique_ptr<Lane> &lane : m_active)
        takeNextPart(*lane);
}

void ParallelRegStatusSweep::abandon()
{
    ++m_generation;
    m_running = false;
    for (const std::unique_ptr<Lane> &lane : m_active)
        lane->client.abandonCommand();
    m_active.clear();
}

void ParallelRegStatusSweep::takeNextPart(Lane &lane)
{
    const int total = static_cast<int>(m_rows.size());
    if (m_next >= total)
        return;
    QList<int> part;
    for (int i = 0; i < m_part && m_next < total; ++i)
        part.append(m_next++);
    lane.run(part);
}

void ParallelRegStatusSweep::rowDone(int row)
{
    (void)row;
    ++m_done;
    emit progress(m_done, static_cast<int>(m_rows.size()));
}

void ParallelRegStatusSweep::laneIdle(Lane &lane)
{
    if (m_next < m_rows.size()) {
        takeNextPart(lane);
        return;
    }
    if (m_done < m_rows.size())
        return; // other lanes are still asking
    m_running = false;
    emit finished();
}

} // namespace scoutrel
