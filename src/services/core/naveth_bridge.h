#pragma once

#include "connection_test_result.h"
#include "stats_stream.h"
#include "tunnel_stats.h"

#include "platform/timings.h"
#include "services/tunnel/tunnel_config.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace worker_detail {
class Ticket;
}
using WorkerTicket = worker_detail::Ticket;

// The client's one way into the core. A command result is absent for success, else the core's error text.
// Blocking calls run on a worker of their lane (tunnel control or probes) and resume the caller on its own
// thread; a caller that stops waiting leaves a call already in the core to finish in its worker. The fast
// calls run at once on the calling thread.
// Operations marked "throws" let a failed core call (CoreCallError) reach the caller.
class NavethBridge {
public:
    using CommandResult = std::optional<QString>;

    NavethBridge() = delete;

    // Worker operations. The start document is made at the call, so it carries the token current then.
    // A failed start completes with the failure's text as its result.
    static QCoro::Task<CommandResult> startTunnel(const TunnelConfig &config);
    static QCoro::Task<CommandResult> startDesktopVPN(const TunnelConfig &config);
    static QCoro::Task<CommandResult> stopTunnel();                     // throws
    static QCoro::Task<CommandResult> setKillSwitch(bool enabled);      // throws
    static QCoro::Task<CommandResult> setDnsUpstream(QString upstream); // throws
    static QCoro::Task<CommandResult> installAutostart();               // throws
    static QCoro::Task<CommandResult> uninstallAutostart();             // throws

    // The reply of a start whose caller had stopped waiting for it; a failure comes as its text.
    using LateReply = std::function<void(const CommandResult &)>;
    // Bounded forms: absent when no reply came within `limit`. A call that had not reached the core by
    // then is dropped; one in the core goes on, and a start's reply then goes to `late` on the thread of
    // `context`, while it lives. A stop and the kill switch never wait behind starts.
    // `ticket`, when given, tells afterwards whether the call reached the core.
    static QCoro::Task<std::optional<CommandResult>> startTunnel(const TunnelConfig &config,
                                                                 std::chrono::milliseconds limit,
                                                                 QObject *context = nullptr, LateReply late = {},
                                                                 std::shared_ptr<WorkerTicket> ticket = {});
    static QCoro::Task<std::optional<CommandResult>> startDesktopVPN(const TunnelConfig &config,
                                                                     std::chrono::milliseconds limit,
                                                                     QObject *context = nullptr,
                                                                     LateReply late = {},
                                                                     std::shared_ptr<WorkerTicket> ticket = {});
    static QCoro::Task<std::optional<CommandResult>> stopTunnel(std::chrono::milliseconds limit); // throws
    // A stop that must not be lost: one that no worker took within `limit` stays queued and reaches the
    // core once a worker is free, unless `ticket` is withdrawn first; its reply then goes to `late`.
    static QCoro::Task<std::optional<CommandResult>> stopTunnel(std::chrono::milliseconds limit,
                                                                std::shared_ptr<WorkerTicket> ticket,
                                                                QObject *context = nullptr,
                                                                LateReply late = {}); // throws
    static QCoro::Task<std::optional<CommandResult>> setKillSwitch(bool enabled,
                                                                   std::chrono::milliseconds limit); // throws
    static QCoro::Task<std::optional<CommandResult>> setDnsUpstream(QString upstream,
                                                                    std::chrono::milliseconds limit); // throws

    // Never fails; a failure goes to the debug output. Waits at most Timings::recoverNetworkingTimeout;
    // the repair then goes on in its worker, or is dropped when no worker had taken it yet.
    static QCoro::Task<> recoverNetworking();
    // Never fails but for NoWorkerFree, when every probe worker is busy: a failure gives latency -1 and
    // its text. The pre-shared key reaches the core only for the "obfs" transport.
    static QCoro::Task<ConnectionTestResult> testConnection(QString server, QString sni, QString fingerprint,
                                                            QString psk = {}, QString transport = {});

    // Fast operations on the calling thread (the UI loop).
    static std::optional<TunnelStats> getStats(); // absent on any failure
    // A new stream for each call; it starts on start(). The interval is only shortened by tests.
    static std::unique_ptr<StatsStream>
    statsStream(std::chrono::milliseconds interval = Timings::current().statsPoll);
    static bool isRunning();                                                          // throws
    static QString getConnectionState();                                              // throws
    static QString getListenAddr();                                                   // "" on any failure
    static QString getPolicyStatus();                                                 // throws
    static CommandResult setPolicyCategoryEnabled(const QString &code, bool enabled); // throws
    static CommandResult setUserPolicyOverlay(bool disabled, const QString &overlayJson);
    static bool isAutostartInstalled(); // throws
    // Never fails; failures and replies go to the debug output only.
    static void updateDesktopSplitTunnel(const QStringList &domains, const QStringList &cidrs);
    // No system VPN profile exists on a desktop host: always absent, calls nothing.
    static CommandResult removeVpnConfiguration() { return std::nullopt; }

    // "" and "{}" mean nothing to report; anything unreadable gives absent as well.
    static std::optional<TunnelStats> parseStatsJson(const QString &text);
    // A connection test's reply; "" is "No response". Throws nlohmann::json::exception when unreadable.
    static ConnectionTestResult parseProbeReply(const QString &reply);
};
