#pragma once

#include "naveth_bridge.h"
#include "tunnel_stats.h"

#include "services/tunnel/tunnel_config.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>
#include <optional>

// A periodic timer of the tunnel provider's. The first tick comes one interval after start().
class Ticker : public QObject {
    Q_OBJECT
public:
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;

signals:
    void tick();
};

// The core's tunnel calls and the timers, as the tunnel provider makes and uses them. The product goes to
// the core through NavethBridge (bridge()); a test puts a simulation in its place, so that it decides when
// each call answers, fails, hangs or passes its limit, and when a timer fires.
class TunnelCore {
public:
    using CommandResult = NavethBridge::CommandResult;
    using LateReply = NavethBridge::LateReply;

    virtual ~TunnelCore() = default;

    // The bounded forms of NavethBridge: absent when `limit` passed first; a late reply goes to `late`.
    virtual QCoro::Task<std::optional<CommandResult>> start(bool desktop, const TunnelConfig &config,
                                                            std::chrono::milliseconds limit, QObject *context,
                                                            LateReply late, std::shared_ptr<WorkerTicket> ticket) = 0;
    virtual QCoro::Task<std::optional<CommandResult>> stop(std::chrono::milliseconds limit,
                                                           std::shared_ptr<WorkerTicket> ticket, QObject *context,
                                                           LateReply late) = 0; // throws
    virtual QCoro::Task<std::optional<CommandResult>> setKillSwitch(bool enabled,
                                                                    std::chrono::milliseconds limit) = 0; // throws
    virtual bool isRunning() = 0;                                   // throws
    virtual std::optional<TunnelStats> stats() = 0;                 // absent on any failure
    virtual QCoro::Task<> recoverNetworking() = 0;                  // never fails
    // A latency probe of one server (NavethBridge::testConnection).
    virtual QCoro::Task<ConnectionTestResult> testConnection(QString server, QString sni, QString fingerprint,
                                                             QString psk, QString transport) = 0;
    virtual std::unique_ptr<Ticker> ticker(std::chrono::milliseconds interval) = 0;

    static TunnelCore &bridge();
};
