/*
 * Repeats a tick that can be paused part-way: pause() saves the rest of the tick, resume() runs
 * it, and fired() goes back to full ticks.
 */
#include "flow/Countdown.h"

#include <utility>

namespace scoutrel {

Countdown::Countdown(int tickMs, std::function<void()> onTick)
    : m_tickMs(tickMs), m_onTick(std::move(onTick))
{
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { fired(); });
}

void Countdown::start()
{
    m_timer.stop();
    m_active = true;
    m_remainingMs = m_tickMs;
    // During a pause this only arms the countdown; the outermost resume() starts the timer.
    if (!isPaused())
        m_timer.start(m_tickMs);
}

void Countdown::stop()
{
    m_timer.stop();
    m_active = false;
}

void Countdown::pause()
{
    if (m_pauseDepth++ > 0 || !m_active)
        return;
    const int remaining = m_timer.remainingTime();
    m_remainingMs = remaining < 0 ? m_tickMs : remaining;
    m_timer.stop();
}

void Countdown::resume()
{
    if (m_pauseDepth == 0 || --m_pauseDepth > 0 || !m_active)
        return;
    // The rest of the interrupted tick, then full ticks again (fired() restores the interval).
    m_timer.start(m_remainingMs);
}

void Countdown::fired()
{
    // A 1000 ms tick resumed with 400 ms left leaves the interval at 400; it is restored before
    // the callback, which may itself pause or stop.
    if (m_timer.interval() != m_tickMs)
        m_timer.setInterval(m_tickMs);
    m_onTick();
}

} // namespace scoutrel
