#pragma once

#include "standin_socket.h"

#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>

// A TCP listener on a loopback address: one thread accepts, each connection is served on a thread of its
// own by the handler, and stop() ends them all (it shuts the connections down and waits for the threads).
class LoopbackServer {
public:
    using Handler = std::function<void(SocketHandle)>;

    explicit LoopbackServer(Handler handler) : handler_(std::move(handler)) {}
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    // Listens on "host:port". It binds only to loopback: a host that is not a loopback IPv4 literal binds
    // 127.0.0.1. With `anyPortIfTaken`, port 0 or a port already taken binds any free port; without it
    // the port is reused after its earlier connections (TIME_WAIT) but never shared with another
    // listener. Returns "" or what went wrong.
    std::string start(const std::string &listen, bool anyPortIfTaken);
    void stop();

    // "127.0.0.1:<port>" while listening, "" otherwise.
    std::string address() const;

private:
    struct Connection {
        SocketHandle socket = invalidSocket;
        std::thread thread;
        bool finished = false;
    };

    void acceptLoop();
    void serve(Connection *connection);
    void reapLocked();

    Handler handler_;
    mutable std::mutex mutex_;
    SocketHandle listener_ = invalidSocket;
    std::string address_;
    bool stopping_ = false;
    std::thread acceptThread_;
    std::list<Connection> connections_;
};
