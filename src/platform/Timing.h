#pragma once

// The time limits of the protocol and the window, and the bounds of a search, in one place.
// Engines take a Timing whose defaults are the real limits; tests pass smaller values so a
// 6-second pass runs in a fraction of a second. Nothing reads these from a file or the
// environment.
namespace scoutrel {

// A search of given addresses sends both of its requests to this many addresses a second.
// Every address of this computer's own network that no device holds costs an entry in the
// kernel's neighbour table, left unresolved for about 3 s (three ARP requests a second apart),
// and Linux keeps at most 1,024 entries by default (gc_thresh3): at 250 a second such entries
// stay near 750, so no request of the sweep is dropped for want of an entry, and its ARP
// requests stay a trickle on the site's network (and a router's). A /20 takes 16 s.
inline constexpr int kUnicastSearchAddressesPerSecond = 250;

struct Timing {
    int receiveTimeoutMs = 6000; // every UDP receive wait
    int sendTimeoutMs = 6000;    // every UDP send
    int countdownTicks = 40;     // the apply countdown, in ticks
    int countdownTickMs = 1000;  // one countdown tick
    // The countdown's last stretch, the wait for the recorder's restart: it begins only once
    // the new settings are sent, so a slow credential check holds the countdown above it.
    int countdownLastStretchTicks = 20;
    int formatPollMs = 1000; // the HTTP client's format progress poll
    // A list that keeps itself current searches again this long after its last pass ended.
    int liveIntervalMs = 3000;
    // A format whose progress value has not changed for this long (passing poll failures
    // included) is given up, with the word that the recorder accepted the erase.
    int formatStallMs = 300000;
    int httpStallTimeoutMs = 20000; // an HTTP request fails when no data moves this long
    int httpDeadlineMs = 90000;     // and when it takes longer than this in all
    // A search pass ends, however much still answers, once it has run this long or met this
    // many distinct recorders; what it found so far stands, and the end says which bound.
    int searchPassLimitMs = 30000; // five receive windows: room for the asks again
    int searchRecorderLimit = 50000;
    // A round of a pass that lost replies (the kernel dropped some) is asked again, within
    // the same pass, at most this many times.
    int searchReasks = 2;
    // The receive buffer each search port asks for, shared among its sockets: 0, as large as
    // the system grants. Benchmarks ask for a stock system's cap per socket to measure
    // against it, tests for a small buffer to lose replies; a port then takes as few sockets
    // as hold what it asks at the stock cap (kStockReceiveBufferCap each).
    int searchReceiveBufferBytes = 0;
    // The sockets that share the port of each search socket, each with a receive buffer of
    // its own (1: a single socket). The replies are spread over them, so a burst has the room
    // of all their buffers rather than of one: eight stock buffers (425,984 bytes each) hold
    // 1,000 replies even at 3.4 KB of kernel memory each, more than a small datagram costs
    // on loopback (1,280 bytes) or a network card's usual receive buffers, before the reader
    // thread has taken any.
    int searchReceiveSockets = 8;
    // The pace of a search of given addresses (kUnicastSearchAddressesPerSecond); 0 or less:
    // every request at once. Its pass bound above counts from its last request.
    int unicastSearchAddressesPerSecond = kUnicastSearchAddressesPerSecond;
};

// What an unprivileged process may ask for one socket's receive buffer on a stock system
// (net.core.rmem_max of Debian); the kernel grants twice that.
inline constexpr int kStockReceiveBufferCap = 212992;

} // namespace scoutrel
