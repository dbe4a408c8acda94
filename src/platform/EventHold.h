#pragma once

#include <QObject>

#include <functional>

// While a modal run lasts (a dialog, an alert), the sockets' events wait, as they do in a modal
// run of the platform: our UDP sockets hand every event to their delegate through here, and an
// event that comes due while a hold is on waits until the outermost hold ends, then comes in
// the order it came due. Nothing is dropped but the events of an object destroyed meanwhile.
// Main thread only.
namespace scoutrel {

class EventHold {
public:
    // Holds nest; the events wait for the last end().
    static void begin();
    static void end();
    // A hold is on, or events that waited for one are not all out yet (what comes due then
    // waits behind them, so the order holds).
    static bool isHolding();

    // Runs `event` now when nothing is held; otherwise keeps it, to run from the event loop
    // once the hold is over, unless `context` is destroyed first.
    static void runOrHold(QObject *context, std::function<void()> event);

    // A hold for its own lifetime.
    class Scope {
    public:
        Scope() { begin(); }
        ~Scope() { end(); }
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };

private:
    static void postRelease();
    static void release();
};

} // namespace scoutrel
