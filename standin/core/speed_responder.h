#pragma once

#include "standin_socket.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Bytes carried through the listener, in the direction of the tunnel: up is what the client sent to a
// target, down what came back to it.
struct RelayCounters {
    std::atomic<std::uint64_t> up{0};
    std::atomic<std::uint64_t> down{0};
};

// The three measurements of the speed test, one port each.
enum class SpeedTest { download, upload, echo };

// The in-tunnel speed-test endpoint, served in-process. Each connection opens with a 4-byte header whose
// second byte is the test's duration in seconds; then, by test:
// - echo: everything received is sent back (latency echo);
// - download: a byte stream for the duration, then the connection is closed;
// - upload: received bytes are counted until the client stops sending, and their number is answered as
//   an unsigned 64-bit big-endian integer.
class SpeedResponder {
public:
    // The in-tunnel address 198.18.0.1 serves download, upload and echo on ports 1, 2 and 3; the address
    // this build's client measures against (a loopback one in development builds) on its base port and
    // the two after it.
    static std::optional<SpeedTest> testAt(const unsigned char ipv4[4], std::uint16_t port);

    // This build's endpoint when it is a loopback address, where the core listens itself while its
    // tunnel runs: "host:port" of each test, in the order download, upload, echo.
    static std::optional<std::array<std::string, 3>> loopbackEndpoint();

    // How long a client must be silent before its upload is counted: after the header's duration, and
    // before it (a client testing for less than a second).
    static constexpr std::chrono::milliseconds quietAfterDuration{100};
    static constexpr std::chrono::milliseconds quietBeforeDuration{500};

    // Runs one test on a connected socket until it ends, the client leaves or the socket is shut down.
    static void serve(SocketHandle s, SpeedTest test, RelayCounters &counters);
};
