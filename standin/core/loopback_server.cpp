/*
 * Accepts TCP connections on loopback and runs the handler on a thread for each. start() parses
 * the address, binds and starts the accept thread, which adds a list entry and a thread per
 * connection. mutex_ guards that list, the address and the stopping flag; the handler runs without
 * it. A finished connection marks its entry, and its thread is joined when a later connection is
 * accepted or in stop().
 */
#include "loopback_server.h"

#include <chrono>

namespace {

bool parseListen(const std::string &listen, in_addr &host, std::uint16_t &port)
{
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string portText = listen.substr(colon + 1);
    // At most five digits keep std::stoul from throwing on overflow: "99999" parses and fails the
    // range check below, "123456" stops here.
    if (portText.empty() || portText.size() > 5 ||
        portText.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long value = std::stoul(portText);
    if (value > 65535) return false;
    port = static_cast<std::uint16_t>(value);
    host.s_addr = htonl(INADDR_LOOPBACK);
    in_addr given{};
    if (::inet_pton(AF_INET, listen.substr(0, colon).c_str(), &given) == 1 &&
        (ntohl(given.s_addr) >> 24) == 127)
        host = given;
    return true;
}

SocketHandle bindListener(in_addr host, std::uint16_t port)
{
    const SocketHandle s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == invalidSocket) return invalidSocket;
#if !defined(_WIN32)
    // A fixed port comes back at once after a stop; on POSIX this never lets two listeners share it.
    const int on = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = host;
    address.sin_port = htons(port);
    if (::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(s, 64) != 0) {
        closeSocket(s);
        return invalidSocket;
    }
    return s;
}

} // namespace

LoopbackServer::~LoopbackServer()
{
    stop();
}

std::string LoopbackServer::start(const std::string &listen, bool anyPortIfTaken)
{
    stop();
    if (!standin_net::ready()) return "sockets unavailable";
    in_addr host{};
    std::uint16_t port = 0;
    if (!parseListen(listen, host, port)) return "listen must be host:port";
    SocketHandle s = bindListener(host, port);
    if (s == invalidSocket && port != 0 && anyPortIfTaken)
        s = bindListener(host, 0); // taken, e.g. by a parallel test run: any free port will do
    if (s == invalidSocket) return "cannot listen on " + listen;

    // Asks the socket for its address, since port 0 leaves the choice to the system and address()
    // must report the real port.
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&bound), &length);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);

    std::lock_guard lock(mutex_);
    listener_ = s;
    address_ = std::string(text) + ":" + std::to_string(ntohs(bound.sin_port));
    stopping_ = false;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return "";
}

void LoopbackServer::stop()
{
    std::list<Connection> connections;
    {
        std::lock_guard lock(mutex_);
        if (listener_ == invalidSocket) return;
        stopping_ = true;
        // Shut down, not closed: the handler may still be using the socket, and serve() closes it
        // once the handler returns.
        for (auto &c : connections_)
            if (c.socket != invalidSocket) shutdownSocket(c.socket);
        shutdownSocket(listener_);
#if defined(_WIN32)
        closeSocket(listener_); // the only way to wake accept() there
#endif
    }
    // Joined before the list is taken, so no connection can be added afterwards. The lock is
    // released first because acceptLoop() and serve() need it to finish.
    acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        // Splicing moves no element in memory, so the Connection pointers held by running threads
        // stay valid.
        connections.splice(connections.end(), connections_);
    }
    for (auto &c : connections)
        c.thread.join();
    std::lock_guard lock(mutex_);
#if !defined(_WIN32)
    // Closed only after the accept thread has ended, so accept() cannot meet a reused descriptor.
    closeSocket(listener_);
#endif
    listener_ = invalidSocket;
    address_.clear();
}

std::string LoopbackServer::address() const
{
    std::lock_guard lock(mutex_);
    return address_;
}

void LoopbackServer::reapLocked()
{
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->finished) {
            it->thread.join(); // already past its last use of the lock
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

void LoopbackServer::acceptLoop()
{
    for (;;) {
        const SocketHandle s = ::accept(listener_, nullptr, nullptr);
        // Held until the new entry has its thread, so stop() either finds the connection in the
        // list or has already set stopping_, and the socket is closed here.
        std::lock_guard lock(mutex_);
        if (stopping_) {
            if (s != invalidSocket) closeSocket(s);
            return;
        }
        if (s == invalidSocket) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10)); // e.g. out of descriptors
            continue;
        }
        reapLocked();
        const int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&on), sizeof on);
        auto &c = connections_.emplace_back();
        c.socket = s;
        c.thread = std::thread([this, connection = &c] { serve(connection); });
    }
}

void LoopbackServer::serve(Connection *connection)
{
    handler_(connection->socket);
    std::lock_guard lock(mutex_);
    closeSocket(connection->socket);
    connection->socket = invalidSocket;
    connection->finished = true;
}
