#pragma once

// The few socket calls the stand-in's listener needs, over POSIX sockets or Winsock.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>

using SocketHandle = SOCKET;
inline constexpr SocketHandle invalidSocket = INVALID_SOCKET;
inline constexpr int noSignal = 0;
inline void closeSocket(SocketHandle s)
{
    ::closesocket(s);
}
inline void shutdownSocket(SocketHandle s)
{
    ::shutdown(s, SD_BOTH);
}
inline void shutdownSending(SocketHandle s)
{
    ::shutdown(s, SD_SEND);
}
inline int pollSockets(WSAPOLLFD *fds, unsigned long n, int timeoutMs)
{
    return ::WSAPoll(fds, n, timeoutMs);
}
using PollEntry = WSAPOLLFD;
inline bool wouldBlock()
{
    return ::WSAGetLastError() == WSAEWOULDBLOCK || ::WSAGetLastError() == WSAETIMEDOUT;
}
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using SocketHandle = int;
inline constexpr SocketHandle invalidSocket = -1;
inline constexpr int noSignal = MSG_NOSIGNAL;
inline void closeSocket(SocketHandle s)
{
    ::close(s);
}
inline void shutdownSocket(SocketHandle s)
{
    ::shutdown(s, SHUT_RDWR);
}
inline void shutdownSending(SocketHandle s)
{
    ::shutdown(s, SHUT_WR);
}
inline int pollSockets(pollfd *fds, nfds_t n, int timeoutMs)
{
    return ::poll(fds, n, timeoutMs);
}
using PollEntry = pollfd;
inline bool wouldBlock()
{
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
#endif

namespace standin_net {

// Winsock needs starting once per process; POSIX needs nothing.
bool ready();

// Sends everything; false once the peer is gone or the socket was shut down.
bool sendAll(SocketHandle s, const void *data, std::size_t size);

// Switches `s` between blocking calls and calls that fail with a would-block error at once.
void setBlocking(SocketHandle s, bool blocking);

// Reads exactly `size` bytes; false when the connection ended or failed first.
bool recvExact(SocketHandle s, void *data, std::size_t size);

// Waits until `s` has data or has ended: 1 ready, 0 after `timeoutMs`, -1 on failure.
int waitReadable(SocketHandle s, int timeoutMs);

} // namespace standin_net
