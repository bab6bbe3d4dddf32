#pragma once

#include "services/tunnel/speed_test_run_args.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

class QTcpSocket;

// One test connection to the speed-test endpoint, directly or through the core's SOCKS5 listener, and
// the waits the measurements need. Every wait has a deadline; one coroutine waits at a time.
//
// Its socket signals resume the waiting coroutine from inside their emission, so the connection is only
// ever destroyed later (ConnectionPtr), never while a signal of its socket is being delivered.
class SpeedTestConnection : public QObject {
    Q_OBJECT
public:
    using Deadline = std::chrono::steady_clock::time_point;
    struct Later {
        void operator()(SpeedTestConnection *c) const { c->deleteLater(); }
    };
    using Ptr = std::unique_ptr<SpeedTestConnection, Later>;

    // Through the listener when `socksListen` is not empty, otherwise straight to the endpoint. Throws
    // SpeedTestError for a bad listen text or a refusal of the listener, SpeedTestTransportError for a
    // failed or timed-out connect or wait.
    static QCoro::Task<Ptr> open(QString socksListen, quint16 port, SpeedTestEndpoint endpoint,
                                 SpeedTestTimings timings);

    // Hands bytes to the socket without waiting. False when the connection is no longer open.
    bool write(const QByteArray &bytes);
    // Waits until everything written has left the socket, or the connection has ended. Throws for a
    // connection error or when the limit runs out.
    QCoro::Task<> drain(std::chrono::milliseconds limit);
    // Exactly `n` bytes, or absent when the connection ended first (the partial bytes stay unread).
    // Bytes already received are returned even after an error; otherwise the error is thrown, and a
    // time-out throws SpeedTestTransportError with isTimeout().
    QCoro::Task<std::optional<QByteArray>> readExact(qsizetype n, Deadline deadline);
    // Drops everything received so far and returns how many bytes that was.
    qint64 discardAvailable();
    // co_await: until the next socket event; false when the deadline passed first. One waiter at a time.
    struct Wait {
        SpeedTestConnection *c;
        Deadline deadline;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h);
        bool await_resume() const noexcept { return !c->timedOut_; }
    };
    Wait waitForActivity(Deadline deadline) { return Wait{this, deadline}; }
    // co_await: lets the event loop run once.
    struct Yield {
        SpeedTestConnection *c;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h);
        void await_resume() const noexcept {}
    };
    Yield yield() { return Yield{this}; }
    // Closes gracefully, waiting at most `limit`, then drops the socket; never throws.
    QCoro::Task<> close(std::chrono::milliseconds limit);
    void abort();

    bool ended() const { return ended_; }
    const std::optional<QString> &error() const { return error_; }
    void throwIfFailed() const;

private:
    explicit SpeedTestConnection(QObject *parent = nullptr);
    ~SpeedTestConnection() override;
    QCoro::Task<> connectTo(QString host, quint16 port, std::chrono::milliseconds limit);
    static QCoro::Task<Ptr> openViaSocks5(QString socksListen, quint16 port, SpeedTestEndpoint endpoint,
                                          SpeedTestTimings timings);
    void wake(bool timedOut);
    void postWake();
    // Qt reports a reset by the peer as the same RemoteHostClosedError as an orderly close, and has
    // closed its descriptor by then. A second descriptor (a second SOCKET on Windows) keeps the
    // system's view of it.
    void keepPeerView();
    bool peerReset() const;
    void dropPeerView();

    QTcpSocket *socket_;
    QTimer timer_;
    Deadline armedFor_{};
    std::coroutine_handle<> waiter_;
    bool timedOut_ = false;
    bool wakePosted_ = false;
    bool ended_ = false;
    std::optional<QString> error_;
    qintptr peerView_ = -1; // a descriptor (Linux) or SOCKET (Windows); -1: none
};
