/*
 * Ties the TunnelCore interface to the real core and to Qt timers. BridgeCore keeps no state and
 * forwards each core call to NavethBridge, while TimerTicker relays a QTimer's timeouts as ticks.
 * Callers reach both through TunnelCore::bridge(), whose ticker() hands out timers that the caller
 * owns.
 */
#include "tunnel_core.h"

namespace {

class TimerTicker final : public Ticker {
public:
    explicit TimerTicker(std::chrono::milliseconds interval)
    {
        timer_.setInterval(interval);
        // Qt may shift a coarse timer by up to 5% of its interval, 50 ms on 1000 ms, so ticks must
        // not be counted as a clock.
        timer_.setTimerType(Qt::CoarseTimer);
        QObject::connect(&timer_, &QTimer::timeout, this, &Ticker::tick);
    }
    void start() override { timer_.start(); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class BridgeCore final : public TunnelCore {
public:
    QCoro::Task<std::optional<CommandResult>> start(bool desktop, const TunnelConfig &config,
                                                    std::chrono::milliseconds limit, QObject *context,
                                                    LateReply late, std::shared_ptr<WorkerTicket> ticket) override
    {
        // Only the chosen branch is evaluated, so `late` and `ticket` are moved from once.
        return desktop ? NavethBridge::startDesktopVPN(config, limit, context, std::move(late), std::move(ticket))
                       : NavethBridge::startTunnel(config, limit, context, std::move(late), std::move(ticket));
    }
    QCoro::Task<std::optional<CommandResult>> stop(std::chrono::milliseconds limit,
                                                   std::shared_ptr<WorkerTicket> ticket, QObject *context,
                                                   LateReply late) override
    {
        // The ticket comes before the context here, the other way round from the start calls.
        return NavethBridge::stopTunnel(limit, std::move(ticket), context, std::move(late));
    }
    QCoro::Task<std::optional<CommandResult>> setKillSwitch(bool enabled, std::chrono::milliseconds limit) override
    {
        return NavethBridge::setKillSwitch(enabled, limit);
    }
    bool isRunning() override { return NavethBridge::isRunning(); }
    std::optional<TunnelStats> stats() override { return NavethBridge::getStats(); }
    QCoro::Task<> recoverNetworking() override { return NavethBridge::recoverNetworking(); }
    QCoro::Task<ConnectionTestResult> testConnection(QString server, QString sni, QString fingerprint, QString psk,
                                                     QString transport) override
    {
        return NavethBridge::testConnection(std::move(server), std::move(sni), std::move(fingerprint), std::move(psk),
                                            std::move(transport));
    }
    std::unique_ptr<Ticker> ticker(std::chrono::milliseconds interval) override
    {
        return std::make_unique<TimerTicker>(interval);
    }
};

} // namespace

TunnelCore &TunnelCore::bridge()
{
    // Built on the first call and shared by the whole process; callers get a reference and never
    // own it.
    static BridgeCore core;
    return core;
}
