#pragma once

// The time limits of the protocol and the window, and the bounds of a search, in one place.
// Engines take a Timing whose defaults are the real limits; tests pass smaller values so a
// 6-second pass runs in a fraction of a second. Nothing reads these from a file or the
// environment.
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
    // A format whose progress value has not changed for this long (passing poll failures
    // included) is given up, with the word that the recorder accepted the erase.
    int formatStallMs = 300000;
    int httpStallTimeoutMs = 20000;  // an HTTP request fails when no data moves this long
    int httpDeadlineMs = 90000;      // and when it takes longer than this in all
    // A search pass ends, however much still answers, once it has run this long or met this
    // many distinct recorders; what it found so far stands, and the end says which bound.
    int searchPassLimitMs = 30000;   // five receive windows: room for the asks again
    int searchRecorderLimit = 50000;
    // A round of a pass that lost replies (the kernel dropped some) is asked again, within
    // the same pass, at most this many times.
    int searchReasks = 2;
    // The receive buffer each search socket asks for: 0, as large as the system grants.
    // Benchmarks ask for a stock system's to measure against it.
    int searchReceiveBufferBytes = 0;
};

}  // namespace scoutrel
