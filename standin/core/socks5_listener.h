#pragma once

#include "speed_responder.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

// The stand-in core's local SOCKS5 listener (no authentication, CONNECT only). Connections to the
// speed-test endpoint 198.18.0.1, ports 1 to 3, are answered in-process by SpeedResponder; every other
// target is refused with reply 2, so nothing leaves the machine. One thread accepts, and each
// connection has its own thread; stop() ends them all.
class Socks5Listener {
public:
    Socks5Listener() = default;
    ~Socks5Listener();
    Socks5Listener(const Socks5Listener &) = delete;
    Socks5Listener &operator=(const Socks5Listener &) = delete;

    // Listens on "host:port". It binds only to loopback: a host that is not a loopback IPv4 literal binds
    // 127.0.0.1. Port 0, or a port already taken, binds any free port. Returns "" or what went wrong.
    std::string start(const std::string &listen);
    void stop();

    // "127.0.0.1:<port>" while listening, "" otherwise.
    std::string address() const;
    std::uint64_t bytesUp() const { return counters_.up; }
    std::uint64_t bytesDown() const { return counters_.down; }

private:
    struct Connection {
        SocketHandle socket = invalidSocket;
        std::thread thread;
        bool finished = false;
    };

    void acceptLoop();
    void serve(Connection *connection);
    void reapLocked();

    mutable std::mutex mutex_;
    SocketHandle listener_ = invalidSocket;
    std::string address_;
    bool stopping_ = false;
    std::thread acceptThread_;
    std::list<Connection> connections_;
    RelayCounters counters_;
};
