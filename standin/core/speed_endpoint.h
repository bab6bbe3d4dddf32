#pragma once

#include "loopback_server.h"
#include "speed_responder.h"

#include <array>
#include <memory>

// The speed-test endpoint reached without the SOCKS5 listener (the tunnel's own mode): where this build's
// endpoint is a loopback address, the stand-in listens there itself while its tunnel runs. A port that is
// taken (another stand-in serving it) is left to its holder.
class SpeedEndpoint {
public:
    SpeedEndpoint();
    // True when at least one of the three ports listens here; false also where the endpoint is not on
    // loopback.
    bool start();
    void stop();
    // How many of the three ports listen here.
    int listening() const;

    std::uint64_t bytesUp() const { return counters_.up; }
    std::uint64_t bytesDown() const { return counters_.down; }

private:
    RelayCounters counters_;
    std::array<std::unique_ptr<LoopbackServer>, 3> servers_;
};
