#pragma once

// What the window benchmarks share: the time goals, judged only under `make bench`, and the
// probe of how long the event loop was blocked.
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QtTest>

#include <algorithm>

namespace scoutrel::bench {

// The time goals are judged by `make bench`, which sets SCOUTREL_BENCH_GOALS=1. Under ctest,
// on a machine busy with other tests, a slow step is reported but fails nothing.
inline bool judgeTimeGoals()
{
    return qEnvironmentVariable("SCOUTREL_BENCH_GOALS") == QStringLiteral("1");
}

// Longest gap between the ticks of a 5 ms timer, over the time it is not paused.
class StallProbe : public QObject {
public:
    StallProbe()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(5);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            const qint64 now = m_clock.nsecsElapsed();
            if (m_lastNs >= 0)
                m_worstNs = std::max(m_worstNs, now - m_lastNs);
            m_lastNs = now;
        });
        m_clock.start();
        m_timer.start();
    }
    // What follows is the test's own (a simulator started), not the window's.
    void skipGap() { m_lastNs = -1; }
    double worstMs() const { return double(m_worstNs) / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_lastNs = -1;
    qint64 m_worstNs = 0;
};

} // namespace scoutrel::bench

#define CHECK_TIME_GOAL(condition, message)                                                        \
    do {                                                                                           \
        if (scoutrel::bench::judgeTimeGoals())                                                     \
            QVERIFY2(condition, message);                                                          \
        else if (!(condition))                                                                     \
            qWarning("time goal missed (not judged outside make bench): %s", message);             \
    } while (false)
