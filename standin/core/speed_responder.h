#pragma once

#include "standin_socket.h"

#include <atomic>
#include <chrono>
#include <cstdint>

// Bytes carried through the listener, in the direction of the tunnel: up is what the client sent to a
// target, down what came back to it.
struct RelayCounters {
    std::atomic<std::uint64_t> up{0};
    std::atomic<std::uint64_t> down{0};
};

// The in-tunnel speed-test endpoint, served in-process. Each connection opens with a 4-byte header whose
// second byte is the test's duration in seconds; then, by port:
// - 3: everything received is sent back (latency echo);
// - 1: a byte stream for the duration, then the connection is closed (download);
// - 2: received bytes are counted until the client stops sending, and their number is answered as an
//      unsigned 64-bit big-endian integer (upload).
class SpeedResponder {
public:
    static constexpr std::uint16_t downloadPort = 1;
    static constexpr std::uint16_t uploadPort = 2;
    static constexpr std::uint16_t echoPort = 3;

    // How long a client must be silent before its upload is counted: after the header's duration, and
    // before it (a client testing for less than a second).
    static constexpr std::chrono::milliseconds quietAfterDuration{100};
    static constexpr std::chrono::milliseconds quietBeforeDuration{500};

    static bool serves(std::uint16_t port) { return port >= downloadPort && port <= echoPort; }

    // Runs one test on a connected socket until it ends, the client leaves or the socket is shut down.
    static void serve(SocketHandle s, std::uint16_t port, RelayCounters &counters);
};
