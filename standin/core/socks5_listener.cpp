#include "socks5_listener.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr unsigned char socksVersion = 5;
constexpr unsigned char replySucceeded = 0;
constexpr unsigned char replyNotAllowed = 2;
constexpr unsigned char replyCommandNotSupported = 7;
constexpr unsigned char replyAddressTypeNotSupported = 8;
constexpr std::array<unsigned char, 4> speedTestEndpoint{198, 18, 0, 1};

bool parseListen(const std::string &listen, in_addr &host, std::uint16_t &port)
{
    const auto colon = listen.rfind(':');
    if (colon == std::string::npos) return false;
    const std::string portText = listen.substr(colon + 1);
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

bool reply(SocketHandle s, unsigned char code)
{
    const std::array<unsigned char, 10> bytes{socksVersion, code, 0, 1, 0, 0, 0, 0, 0, 0};
    return standin_net::sendAll(s, bytes.data(), bytes.size());
}

} // namespace

Socks5Listener::~Socks5Listener()
{
    stop();
}

std::string Socks5Listener::start(const std::string &listen)
{
    stop();
    if (!standin_net::ready()) return "sockets unavailable";
    in_addr host{};
    std::uint16_t port = 0;
    if (!parseListen(listen, host, port)) return "listen must be host:port";
    SocketHandle s = bindListener(host, port);
    if (s == invalidSocket && port != 0)
        s = bindListener(host, 0); // taken, e.g. by a parallel test run: any free port will do
    if (s == invalidSocket) return "cannot listen on " + listen;

    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(s, reinterpret_cast<sockaddr *>(&bound), &length);
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &bound.sin_addr, text, sizeof text);

    std::lock_guard lock(mutex_);
    listener_ = s;
    address_ = std::string(text) + ":" + std::to_string(ntohs(bound.sin_port));
    stopping_ = false;
    counters_.up = 0;
    counters_.down = 0;
    acceptThread_ = std::thread([this] { acceptLoop(); });
    return "";
}

void Socks5Listener::stop()
{
    std::list<Connection> connections;
    {
        std::lock_guard lock(mutex_);
        if (listener_ == invalidSocket) return;
        stopping_ = true;
        for (auto &c : connections_)
            if (c.socket != invalidSocket) shutdownSocket(c.socket);
        shutdownSocket(listener_);
#if defined(_WIN32)
        closeSocket(listener_); // the only way to wake accept() there
#endif
    }
    acceptThread_.join();
    {
        std::lock_guard lock(mutex_);
        connections.splice(connections.end(), connections_);
    }
    for (auto &c : connections)
        c.thread.join();
    std::lock_guard lock(mutex_);
#if !defined(_WIN32)
    closeSocket(listener_);
#endif
    listener_ = invalidSocket;
    address_.clear();
}

std::string Socks5Listener::address() const
{
    std::lock_guard lock(mutex_);
    return address_;
}

void Socks5Listener::reapLocked()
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

void Socks5Listener::acceptLoop()
{
    for (;;) {
        const SocketHandle s = ::accept(listener_, nullptr, nullptr);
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

void Socks5Listener::serve(Connection *connection)
{
    const SocketHandle s = connection->socket;
    [&] {
        std::array<unsigned char, 2> greeting;
        if (!standin_net::recvExact(s, greeting.data(), greeting.size()) || greeting[0] != socksVersion)
            return;
        std::vector<unsigned char> methods(greeting[1]);
        if (!standin_net::recvExact(s, methods.data(), methods.size())) return;
        const bool noAuth = std::find(methods.begin(), methods.end(), 0) != methods.end();
        const std::array<unsigned char, 2> choice{socksVersion,
                                                  static_cast<unsigned char>(noAuth ? 0 : 0xFF)};
        if (!standin_net::sendAll(s, choice.data(), choice.size()) || !noAuth) return;

        std::array<unsigned char, 4> request; // version, command, reserved, address type
        if (!standin_net::recvExact(s, request.data(), request.size()) || request[0] != socksVersion) return;
        std::vector<unsigned char> address;
        switch (request[3]) {
        case 1:
            address.resize(4);
            break;
        case 4:
            address.resize(16);
            break;
        case 3: {
            unsigned char length = 0;
            if (!standin_net::recvExact(s, &length, 1)) return;
            address.resize(length);
            break;
        }
        default:
            reply(s, replyAddressTypeNotSupported);
            return;
        }
        std::array<unsigned char, 2> portBytes;
        if (!standin_net::recvExact(s, address.data(), address.size()) ||
            !standin_net::recvExact(s, portBytes.data(), portBytes.size()))
            return;
        if (request[1] != 1) {
            reply(s, replyCommandNotSupported);
            return;
        }
        const auto port = static_cast<std::uint16_t>(portBytes[0] << 8 | portBytes[1]);
        const bool endpoint =
            request[3] == 1 && std::equal(address.begin(), address.end(), speedTestEndpoint.begin());
        if (!endpoint || !SpeedResponder::serves(port)) {
            reply(s, replyNotAllowed);
            return;
        }
        if (reply(s, replySucceeded)) SpeedResponder::serve(s, port, counters_);
    }();
    std::lock_guard lock(mutex_);
    closeSocket(s);
    connection->socket = invalidSocket;
    connection->finished = true;
}
