#pragma once

#include "loopback_server.h"
#include "speed_responder.h"

#include <cstdint>
#include <string>

// The stand-in core's local SOCKS5 listener (no authentication, CONNECT only). Connections to the
// speed-test endpoint (SpeedResponder::testAt) are answered in-process; every other target is refused
// with reply 2, so nothing leaves the machine.
class Socks5Listener {
public:
    Socks5Listener() = default;
    Socks5Listener(const Socks5Listener &) = delete;
    Socks5Listener &operator=(const Socks5Listener &) = delete;

    // Listens on "host:port". It binds only to loopback: a host that is not a loopback IPv4 literal binds
    // 127.0.0.1. Port 0, or a port already taken, binds any free port. Returns "" or what went wrong.
    std::string start(const std::string &listen);
    void stop() { server_.stop(); }

    // "127.0.0.1:<port>" while listening, "" otherwise.
    std::string address() const { return server_.address(); }
    std::uint64_t bytesUp() const { return counters_.up; }
    std::uint64_t bytesDown() const { return counters_.down; }

private:
    void serve(SocketHandle s);

    RelayCounters counters_;
    LoopbackServer server_{[this](SocketHandle s) { serve(s); }};
};
