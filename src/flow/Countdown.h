#pragma once

#include <QTimer>

#include <functional>

// A repeating tick that can be paused while the front runs something that blocks (a modal
// dialog, an alert, a terminal prompt), so that time spent there does not count. Pauses nest;
// the tick under way keeps its remaining time across a pause. Main thread only.
namespace scoutrel {

class Countdown {
public:
    Countdown(int tickMs, std::function<void()> onTick);

    // (Re)starts: a running countdown is dropped and the first tick is a full tick away. When
    // started while paused it waits for the last resume().
    void start();
    void stop();
    bool isActive() const { return m_active; } // started and not stopped; also while paused

    void pause();
    void resume();
    bool isPaused() const { return m_pauseDepth > 0; }

    // Holds a pause for its own lifetime.
    class Pause {
    public:
        explicit Pause(Countdown &countdown) : m_countdown(countdown) { m_countdown.pause(); }
        ~Pause() { m_countdown.resume(); }
        Pause(const Pause &) = delete;
        Pause &operator=(const Pause &) = delete;

    private:
        Countdown &m_countdown;
    };

private:
    void fired();

    int m_tickMs;
    std::function<void()> m_onTick;
    QTimer m_timer;
    bool m_active = false;
    int m_pauseDepth = 0;
    int m_remainingMs = 0; // of the tick under way, while paused
};

} // namespace scoutrel
