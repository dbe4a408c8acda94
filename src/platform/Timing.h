#pragma once

// The time limits of the protocol and the window, in one place. Engines take a Timing
// whose defaults are the real limits; tests pass smaller values so a 6-second pass runs
// in a fraction of a second. Nothing reads these from a file or the environment.
namespace scoutrel {

struct Timing {
    int receiveTimeoutMs = 6000;   // every UDP receive wait
    int sendTimeoutMs = 6000;      // every UDP send
    int countdownTicks = 40;       // the apply countdown, in ticks
    int countdownTickMs = 1000;    // one countdown tick
    // The countdown's last stretch, the wait for the recorder's restart: it begins only once
    // the new settings are sent, so a slow credential check holds the countdown above it.
    int countdownLastStretchTicks = 20;
    int formatPollMs = 1000;       // the HTTP client's format progress poll
    int httpStallTimeoutMs = 20000;  // an HTTP request fails when no data moves this long
    int httpDeadlineMs = 90000;      // and when it takes longer than this in all
};

}  // namespace scoutrel
