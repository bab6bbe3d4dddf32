#include "speed_endpoint.h"

SpeedEndpoint::SpeedEndpoint()
{
    for (std::size_t i = 0; i < servers_.size(); ++i) {
        const auto test = static_cast<SpeedTest>(i);
        servers_[i] = std::make_unique<LoopbackServer>(
            [this, test](SocketHandle s) { SpeedResponder::serve(s, test, counters_); });
    }
}

bool SpeedEndpoint::start()
{
    stop();
    counters_.up = 0;
    counters_.down = 0;
    const auto listens = SpeedResponder::loopbackEndpoint();
    if (!listens) return false;
    bool any = false;
    for (std::size_t i = 0; i < servers_.size(); ++i)
        any = servers_[i]->start((*listens)[i], false).empty() || any;
    return any;
}

void SpeedEndpoint::stop()
{
    for (auto &server : servers_)
        server->stop();
}

int SpeedEndpoint::listening() const
{
    int n = 0;
    for (const auto &server : servers_)
        n += !server->address().empty();
    return n;
}
