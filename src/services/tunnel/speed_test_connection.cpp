#include "speed_test_connection.h"

#include "services/tunnel/speed_test_error.h"

#include <QNetworkProxy>
#include <QTcpSocket>

#if defined(Q_OS_LINUX)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#elif defined(Q_OS_WIN)
#include <winsock2.h>
#endif

using namespace std::chrono;

// Every co_await here stands alone in its statement: GCC 12 miscompiles a co_await inside an if or
// while condition (the suspended coroutine can no longer be resumed), and destroys a lambda temporary
// inside a co_await expression twice.

namespace {

const QString timedOutText = QStringLiteral("Socket operation timed out");

SpeedTestConnection::Deadline after(milliseconds limit)
{
    return steady_clock::now() + limit;
}

// A port text: decimal digits only, 1 to 65535.
std::optional<quint16> parsePort(const QString &text)
{
    if (text.isEmpty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    if (value < 1 || value > 65535) return std::nullopt;
    return static_cast<quint16>(value);
}

[[noreturn]] void connectFailed(int code)
{
    throw SpeedTestError(QStringLiteral("SOCKS5 CONNECT failed (rep=%1)").arg(code));
}

} // namespace

// The timer stays armed across waits for the same deadline, so a stream of waits (one per download
// chunk) costs no timer restarts.
void SpeedTestConnection::Wait::await_suspend(std::coroutine_handle<> h)
{
    Q_ASSERT(!c->waiter_);
    c->waiter_ = h;
    c->timedOut_ = false;
    if (!c->timer_.isActive() || c->armedFor_ != deadline) {
        const auto left = ceil<milliseconds>(deadline - steady_clock::now());
        c->armedFor_ = deadline;
        c->timer_.start(std::max(left, milliseconds{0}));
    }
}

void SpeedTestConnection::Yield::await_suspend(std::coroutine_handle<> h)
{
    QMetaObject::invokeMethod(
        c, [h] { h.resume(); }, Qt::QueuedConnection);
}

SpeedTestConnection::SpeedTestConnection(QObject *parent) : QObject(parent), socket_(new QTcpSocket(this))
{
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, [this] { wake(true); });
    // Wakes are queued: the waiting coroutine then never runs inside a signal of its own socket, where
    // closing or aborting that socket would pull the ground from under Qt. Only a waiting coroutine
    // gets one, and only one at a time: the upload's socket signals once per block.
    const auto activity = [this] { postWake(); };
    connect(socket_, &QIODevice::readyRead, this, activity);
    connect(socket_, &QIODevice::bytesWritten, this, activity);
    connect(socket_, &QAbstractSocket::stateChanged, this, activity);
    connect(socket_, &QAbstractSocket::disconnected, this, [this] { ended_ = true; });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        // A peer that closes the connection ends it; a reset, like everything else, is a failure.
        if (e == QAbstractSocket::RemoteHostClosedError && !peerReset())
            ended_ = true;
        else if (!error_)
            error_ = e == QAbstractSocket::RemoteHostClosedError ? QStringLiteral("Connection reset by peer")
                                                                 : socket_->errorString();
        dropPeerView();
    });
    connect(socket_, &QAbstractSocket::errorOccurred, this, activity);
}

SpeedTestConnection::~SpeedTestConnection()
{
    dropPeerView();
}

void SpeedTestConnection::keepPeerView()
{
    if (peerView_ != -1) return;
#if defined(Q_OS_LINUX)
    peerView_ = ::dup(int(socket_->socketDescriptor()));
#elif defined(Q_OS_WIN)
    // A second handle of the same socket, made within this process.
    WSAPROTOCOL_INFOW info{};
    if (::WSADuplicateSocketW(SOCKET(socket_->socketDescriptor()), ::GetCurrentProcessId(), &info) != 0) return;
    const SOCKET view =
        ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0, WSA_FLAG_OVERLAPPED);
    if (view != INVALID_SOCKET) peerView_ = qintptr(view);
#endif
}

bool SpeedTestConnection::peerReset() const
{
    if (peerView_ == -1) return false;
#if defined(Q_OS_LINUX)
    // A reset closes the kernel's socket at once; after an orderly close it waits for our side.
    tcp_info info{};
    socklen_t length = sizeof info;
    return ::getsockopt(int(peerView_), IPPROTO_TCP, TCP_INFO, &info, &length) == 0 && info.tcpi_state == TCP_CLOSE;
#elif defined(Q_OS_WIN)
    // Winsock keeps a reset as the socket's error (SO_ERROR, unless a receive took it): every receive
    // then fails with it, where an orderly close reads as the end (0). The socket is readable in both
    // cases, so the receive never waits.
    const SOCKET view = SOCKET(peerView_);
    const auto isReset = [](int error) { return error == WSAECONNRESET || error == WSAECONNABORTED; };
    int pending = 0;
    int length = sizeof pending;
    if (::getsockopt(view, SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&pending), &length) == 0 &&
        isReset(pending))
        return true;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(view, &readable);
    timeval now{0, 0};
    if (::select(0, &readable, nullptr, nullptr, &now) != 1) return false;
    char byte = 0;
    if (::recv(view, &byte, 1, MSG_PEEK) != SOCKET_ERROR) return false;
    return isReset(::WSAGetLastError());
#else
    return false;
#endif
}

void SpeedTestConnection::dropPeerView()
{
    if (peerView_ == -1) return;
    // While it is open, closing Qt's descriptor sends nothing to the peer.
#if defined(Q_OS_LINUX)
    ::close(int(std::exchange(peerView_, -1)));
#elif defined(Q_OS_WIN)
    ::closesocket(SOCKET(std::exchange(peerView_, -1)));
#endif
}

void SpeedTestConnection::postWake()
{
    if (!waiter_ || wakePosted_) return;
    wakePosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            wakePosted_ = false;
            wake(false);
        },
        Qt::QueuedConnection);
}

void SpeedTestConnection::wake(bool timedOut)
{
    if (!waiter_) return;
    timedOut_ = timedOut;
    std::exchange(waiter_, {}).resume();
}

void SpeedTestConnection::throwIfFailed() const
{
    if (error_) throw SpeedTestTransportError(*error_);
}

bool SpeedTestConnection::write(const QByteArray &bytes)
{
    if (ended_ || error_ || socket_->state() != QAbstractSocket::ConnectedState) return false;
    return socket_->write(bytes) == bytes.size();
}

QCoro::Task<> SpeedTestConnection::drain(milliseconds limit)
{
    const auto deadline = after(limit);
    while (socket_->bytesToWrite() > 0) {
        throwIfFailed();
        if (ended_) co_return; // nothing more can leave; the next read reports the end
        const bool woke = co_await Wait{this, deadline};
        if (!woke) throw SpeedTestTransportError(timedOutText, true);
    }
    throwIfFailed();
}

QCoro::Task<std::optional<QByteArray>> SpeedTestConnection::readExact(qsizetype n, Deadline deadline)
{
    while (socket_->bytesAvailable() < n) {
        throwIfFailed(); // an error outranks the end of the connection
        if (ended_) co_return std::nullopt;
        const bool woke = co_await Wait{this, deadline};
        if (!woke) throw SpeedTestTransportError(timedOutText, true);
    }
    co_return socket_->read(n);
}

qint64 SpeedTestConnection::discardAvailable()
{
    const qint64 n = socket_->bytesAvailable();
    if (n > 0) socket_->skip(n);
    return n;
}

QCoro::Task<> SpeedTestConnection::close(milliseconds limit)
{
    dropPeerView();
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        socket_->disconnectFromHost();
        const auto deadline = after(limit);
        while (socket_->state() != QAbstractSocket::UnconnectedState && !error_) {
            const bool woke = co_await Wait{this, deadline};
            if (!woke) break;
        }
    }
    socket_->abort();
}

void SpeedTestConnection::abort()
{
    dropPeerView();
    socket_->abort();
}

QCoro::Task<> SpeedTestConnection::connectTo(QString host, quint16 port, milliseconds limit)
{
    // The test belongs inside the tunnel or its local listener, never through a proxy of the host.
    socket_->setProxy(QNetworkProxy::NoProxy);
    socket_->connectToHost(host, port);
    const auto deadline = after(limit);
    while (socket_->state() != QAbstractSocket::ConnectedState) {
        throwIfFailed();
        if (ended_) throw SpeedTestTransportError(socket_->errorString());
        const bool woke = co_await Wait{this, deadline};
        if (!woke) {
            socket_->abort();
            throw SpeedTestTransportError(timedOutText, true);
        }
    }
    keepPeerView();
}

QCoro::Task<SpeedTestConnection::Ptr> SpeedTestConnection::open(QString socksListen, quint16 port,
                                                                SpeedTestEndpoint endpoint,
                                                                SpeedTestTimings timings)
{
    if (!socksListen.isEmpty()) {
        auto c = co_await openViaSocks5(std::move(socksListen), port, std::move(endpoint), timings);
        co_return c;
    }
    Ptr c(new SpeedTestConnection);
    co_await c->connectTo(endpoint.host, port, timings.directConnect);
    co_return c;
}

QCoro::Task<SpeedTestConnection::Ptr> SpeedTestConnection::openViaSocks5(QString socksListen, quint16 port,
                                                                         SpeedTestEndpoint endpoint,
                                                                         SpeedTestTimings timings)
{
    const QStringList parts = socksListen.split(QLatin1Char(':'));
    if (parts.size() != 2)
        throw SpeedTestError(QStringLiteral("invalid SOCKS listen \"%1\"").arg(socksListen));
    const auto socksPort = parsePort(parts[1]);
    if (!socksPort) throw SpeedTestError(QStringLiteral("invalid SOCKS port \"%1\"").arg(socksListen));
    const QStringList octets = endpoint.host.split(QLatin1Char('.'));
    QByteArray request("\x05\x01\x00\x01", 4);
    for (const QString &octet : octets)
        request.append(static_cast<char>(octet.toUInt()));
    request.append(static_cast<char>(port >> 8)).append(static_cast<char>(port & 0xFF));
    Q_ASSERT(octets.size() == 4);

    Ptr c(new SpeedTestConnection);
    co_await c->connectTo(parts[0], *socksPort, timings.socksConnect);
    // Every failure from here on leaves with the connection aborted (and `c` released).
    try {
        c->write(QByteArray("\x05\x01\x00", 3));
        co_await c->drain(timings.drainLimit);
        const auto method = co_await c->readExact(2, after(timings.socksMethodReply));
        if (!method || *method != QByteArray("\x05\x00", 2))
            throw SpeedTestError(QStringLiteral("SOCKS5 no-auth not accepted"));

        c->write(request);
        co_await c->drain(timings.drainLimit);
        // The reply's length follows its address type: IPv4 4 + 2, IPv6 16 + 2, a name 1 + n + 2.
        const auto deadline = after(timings.socksConnectReply);
        const auto head = co_await c->readExact(4, deadline);
        if (!head) connectFailed(-1);
        const int code = static_cast<quint8>(head->at(1));
        qsizetype rest = 0;
        switch (static_cast<quint8>(head->at(3))) {
        case 1:
            rest = 4 + 2;
            break;
        case 4:
            rest = 16 + 2;
            break;
        case 3: {
            const auto length = co_await c->readExact(1, deadline);
            if (!length) connectFailed(-1);
            rest = static_cast<quint8>(length->at(0)) + 2;
            break;
        }
        default:
            if (code != 0) connectFailed(code);
            throw SpeedTestError(QStringLiteral("SOCKS5 CONNECT reply has unknown address type %1")
                                     .arg(static_cast<quint8>(head->at(3))));
        }
        const auto tail = co_await c->readExact(rest, deadline);
        if (!tail) connectFailed(-1);
        if (code != 0) connectFailed(code);
    } catch (...) {
        c->abort();
        throw;
    }
    co_return c;
}
