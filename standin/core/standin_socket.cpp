/*
 * Moves whole buffers over a socket and waits for input with a timeout, on POSIX sockets or
 * Winsock alike. On Windows ready() must have succeeded first, as the other functions don't start
 * Winsock themselves.
 */
#include "standin_socket.h"

#include <mutex>

#if !defined(_WIN32)
#include <fcntl.h>
#endif

namespace standin_net {

bool ready()
{
#if defined(_WIN32)
    static std::once_flag once;
    static bool ok = false;
    // Concurrent first callers wait here for the one WSAStartup; later calls return its stored
    // result, so a failed start isn't tried again.
    std::call_once(once, [] {
        WSADATA data;
        ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ok;
#else
    return true;
#endif
}

bool sendAll(SocketHandle s, const void *data, std::size_t size)
{
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        const auto n = ::send(s, p, static_cast<int>(size), noSignal);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && wouldBlock()) {
            // p and size already leave out what was sent, so the retry resumes at the first unsent
            // byte.
            continue;
        } else {
            return false;
        }
    }
    return true;
}

bool recvExact(SocketHandle s, void *data, std::size_t size)
{
    char *p = static_cast<char *>(data);
    while (size > 0) {
        const auto n = ::recv(s, p, static_cast<int>(size), 0);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && wouldBlock()) {
            continue;
        } else {
            // A recv of 0, the peer's orderly close, also ends here, and data may already hold
            // part of the bytes.
            return false;
        }
    }
    return true;
}

void setBlocking(SocketHandle s, bool blocking)
{
#if defined(_WIN32)
    u_long nonBlocking = blocking ? 0 : 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
#else
    const int flags = ::fcntl(s, F_GETFL, 0);
    ::fcntl(s, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
#endif
}

int waitReadable(SocketHandle s, int timeoutMs)
{
    PollEntry entry{};
    entry.fd = s;
    entry.events = POLLIN;
    const int n = pollSockets(&entry, 1, timeoutMs);
    // On POSIX an interrupted poll counts as a timeout, so 0 can come back before timeoutMs has
    // passed.
    if (n < 0) return wouldBlock() ? 0 : -1;
    return n > 0 ? 1 : 0;
}

} // namespace standin_net
