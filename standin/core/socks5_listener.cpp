#include "socks5_listener.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr unsigned char socksVersion = 5;
constexpr unsigned char replySucceeded = 0;
constexpr unsigned char replyNotAllowed = 2;
constexpr unsigned char replyCommandNotSupported = 7;
constexpr unsigned char replyAddressTypeNotSupported = 8;

bool reply(SocketHandle s, unsigned char code)
{
    const std::array<unsigned char, 10> bytes{socksVersion, code, 0, 1, 0, 0, 0, 0, 0, 0};
    return standin_net::sendAll(s, bytes.data(), bytes.size());
}

} // namespace

std::string Socks5Listener::start(const std::string &listen)
{
    server_.stop();
    counters_.up = 0;
    counters_.down = 0;
    return server_.start(listen, true);
}

void Socks5Listener::serve(SocketHandle s)
{
    std::array<unsigned char, 2> greeting;
    if (!standin_net::recvExact(s, greeting.data(), greeting.size()) || greeting[0] != socksVersion) return;
    std::vector<unsigned char> methods(greeting[1]);
    if (!standin_net::recvExact(s, methods.data(), methods.size())) return;
    const bool noAuth = std::find(methods.begin(), methods.end(), 0) != methods.end();
    const std::array<unsigned char, 2> choice{socksVersion, static_cast<unsigned char>(noAuth ? 0 : 0xFF)};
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
    const auto test = request[3] == 1 ? SpeedResponder::testAt(address.data(), port) : std::nullopt;
    if (!test) {
        reply(s, replyNotAllowed);
        return;
    }
    if (reply(s, replySucceeded)) SpeedResponder::serve(s, *test, counters_);
}
