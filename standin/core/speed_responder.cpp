#include "speed_responder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

// The client's endpoint, fixed when it is built (the same cache variables).
#ifndef NAVETH_SPEED_TEST_HOST
#define NAVETH_SPEED_TEST_HOST "198.18.0.1"
#endif
#ifndef NAVETH_SPEED_TEST_BASE_PORT
#define NAVETH_SPEED_TEST_BASE_PORT 1
#endif

namespace {

constexpr std::array<unsigned char, 4> inTunnelEndpoint{198, 18, 0, 1};
constexpr std::uint16_t inTunnelBasePort = 1;

std::optional<SpeedTest> testFrom(std::uint16_t port, std::uint16_t base)
{
    if (port < base || port - base > 2) return std::nullopt;
    return static_cast<SpeedTest>(port - base);
}

// The build's endpoint as an IPv4 address, when it is one.
std::optional<std::array<unsigned char, 4>> builtEndpoint()
{
    in_addr address{};
    if (::inet_pton(AF_INET, NAVETH_SPEED_TEST_HOST, &address) != 1) return std::nullopt;
    std::array<unsigned char, 4> bytes;
    std::memcpy(bytes.data(), &address.s_addr, 4);
    return bytes;
}

using Clock = std::chrono::steady_clock;
constexpr std::size_t chunkSize = 256 * 1024;

void echo(SocketHandle s, RelayCounters &counters)
{
    std::array<char, 4096> buffer;
    for (;;) {
        const auto n = ::recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n < 0 && wouldBlock()) continue;
        if (n <= 0) return;
        counters.up += static_cast<std::uint64_t>(n);
        if (!standin_net::sendAll(s, buffer.data(), static_cast<std::size_t>(n))) return;
        counters.down += static_cast<std::uint64_t>(n);
    }
}

void download(SocketHandle s, std::chrono::seconds duration, RelayCounters &counters)
{
    // Any content will do; a fixed pattern costs nothing per send.
    static const std::vector<char> chunk = [] {
        std::vector<char> c(chunkSize);
        for (std::size_t i = 0; i < c.size(); ++i)
            c[i] = static_cast<char>(i * 131u);
        return c;
    }();
    const auto end = Clock::now() + duration;
    while (Clock::now() < end) {
        const auto n = ::send(s, chunk.data(), static_cast<int>(chunk.size()), noSignal);
        if (n > 0)
            counters.down += static_cast<std::uint64_t>(n);
        else if (!(n < 0 && wouldBlock()))
            return;
    }
    shutdownSending(s);
}

void upload(SocketHandle s, std::chrono::seconds duration, RelayCounters &counters)
{
    // Reads take what has come without waiting, and only an empty socket waits in a poll: a poll
    // before every read would cost a call per block while the data flows.
    standin_net::setBlocking(s, false);
    std::vector<char> buffer(chunkSize);
    const auto start = Clock::now();
    auto lastData = start;
    std::uint64_t received = 0;
    for (;;) {
        const auto n = ::recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n > 0) {
            received += static_cast<std::uint64_t>(n);
            counters.up += static_cast<std::uint64_t>(n);
            lastData = Clock::now();
            continue;
        }
        if (n == 0 || !wouldBlock()) return; // gone before its count: nothing to answer
        const int ready = standin_net::waitReadable(s, 20);
        if (ready < 0) return;
        if (ready > 0) continue;
        const auto now = Clock::now();
        const auto quiet = now - lastData;
        if ((now - start >= duration && quiet >= SpeedResponder::quietAfterDuration) ||
            quiet >= SpeedResponder::quietBeforeDuration)
            break;
    }
    standin_net::setBlocking(s, true);
    std::array<unsigned char, 8> count;
    for (int i = 0; i < 8; ++i)
        count[static_cast<std::size_t>(i)] = static_cast<unsigned char>(received >> (56 - 8 * i));
    if (!standin_net::sendAll(s, count.data(), count.size())) return;
    counters.down += count.size();
    // Whatever still comes is read and dropped until the client closes.
    for (;;) {
        const auto n = ::recv(s, buffer.data(), static_cast<int>(buffer.size()), 0);
        if (n < 0 && wouldBlock()) continue;
        if (n <= 0) return;
        counters.up += static_cast<std::uint64_t>(n);
    }
}

} // namespace

std::optional<SpeedTest> SpeedResponder::testAt(const unsigned char ipv4[4], std::uint16_t port)
{
    if (std::equal(inTunnelEndpoint.begin(), inTunnelEndpoint.end(), ipv4))
        return testFrom(port, inTunnelBasePort);
    static const auto built = builtEndpoint();
    if (built && std::equal(built->begin(), built->end(), ipv4))
        return testFrom(port, NAVETH_SPEED_TEST_BASE_PORT);
    return std::nullopt;
}

std::optional<std::array<std::string, 3>> SpeedResponder::loopbackEndpoint()
{
    const auto built = builtEndpoint();
    if (!built || (*built)[0] != 127) return std::nullopt;
    std::array<std::string, 3> listens;
    for (int i = 0; i < 3; ++i)
        listens[static_cast<std::size_t>(i)] =
            std::string(NAVETH_SPEED_TEST_HOST) + ":" + std::to_string(NAVETH_SPEED_TEST_BASE_PORT + i);
    return listens;
}

void SpeedResponder::serve(SocketHandle s, SpeedTest test, RelayCounters &counters)
{
    std::array<unsigned char, 4> header;
    if (!standin_net::recvExact(s, header.data(), header.size())) return;
    counters.up += header.size();
    const std::chrono::seconds duration{std::clamp<int>(header[1], 1, 30)};
    switch (test) {
    case SpeedTest::echo:
        echo(s, counters);
        break;
    case SpeedTest::download:
        download(s, duration, counters);
        break;
    case SpeedTest::upload:
        upload(s, duration, counters);
        break;
    }
}
