#include "tunnel_provider.h"

#include "client_log.h"
#include "platform/host_platform.h"
#include "services/lock/lock_provider.h"

#include "platform/clock.h"
#include "platform/host_resolver.h"
#include "platform/timings.h"
#include "platform/worker_pool.h"
#include "services/core/naveth_bridge.h"

#include <build_config.h>

#include <QUrl>

#include <algorithm>

namespace {

const QString kTag = QStringLiteral("[tunnel_provider] ");

QString failureText(const std::exception &e)
{
    return QStringLiteral("EXCEPTION: ") + QString::fromUtf8(e.what());
}

// The connectivity check resolves the service's own host name.
QString connectivityCheckHost()
{
    return QUrl(QString::fromUtf8(build::apiBase)).host();
}

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// What a start runs: its server and account.
QString identityOf(const TunnelConfig &config)
{
    return config.server + QLatin1Char('\n') + config.userId + QLatin1Char('\n') + config.psk;
}

const QString kStopNoReply = QStringLiteral("TIMEOUT: stopTunnel did not return in 20s");
// The stop waited for a worker all its time and never reached the core; it still goes once one is free.
const QString kStopNotSent =
    QStringLiteral("TIMEOUT: stopTunnel could not reach the busy core in 20s; it is sent when the core is free");

} // namespace

QString tunnelStateName(TunnelState state)
{
    switch (state) {
    case TunnelState::disconnected:
        return QStringLiteral("disconnected");
    case TunnelState::connecting:
        return QStringLiteral("connecting");
    case TunnelState::connected:
        return QStringLiteral("connected");
    case TunnelState::disconnecting:
        return QStringLiteral("disconnecting");
    case TunnelState::error:
        return QStringLiteral("error");
    }
    return {};
}

TunnelState tunnelStateFromStats(TunnelState current, const TunnelStats &stats)
{
    if (!stats.connected) return current;
    if (stats.connState == QLatin1String("reconnecting")) return TunnelState::connecting;
    return TunnelState::connected;
}

bool isStalePlatformStatus(const QString &status, bool connectInFlight)
{
    return connectInFlight && (status == QLatin1String("disconnecting") ||
                               status == QLatin1String("disconnected") || status == QLatin1String("invalid"));
}

TunnelProvider::TunnelProvider(Preferences &preferences, SecureStore &secureStore, AppLifecycle &lifecycle,
                               HostResolver &resolver, QObject *parent)
    : TunnelProvider(preferences, secureStore, lifecycle, resolver, TunnelCore::bridge(), parent)
{
}

TunnelProvider::TunnelProvider(Preferences &preferences, SecureStore &secureStore, AppLifecycle &lifecycle,
                               HostResolver &resolver, TunnelCore &core, QObject *parent)
    : QObject(parent), preferences_(preferences), secureStore_(secureStore), lifecycle_(lifecycle),
      resolver_(resolver), core_(core)
{
    qRegisterMetaType<TunnelState>();
}

TunnelProvider::~TunnelProvider()
{
    dispose();
}

QDateTime TunnelProvider::connectedSinceTime() const
{
    if (!connectedSince_) return {};
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(connectedSince_->time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(ms.count());
}

QString TunnelProvider::decisionKey() const
{
    QString key = QString::number(tunnelWanted_) + QString::number(disconnectFailed_) +
                  QString::number(undoFuture_ != nullptr) + QString::number(undoStopsInCore_) +
                  QString::number(queuedStops_.size()) + upFor_.value_or(QStringLiteral("-")) + QLatin1Char(':');
    for (const quint64 askedAt : lateStarts_)
        key += askedAt == wishSerial_ ? QLatin1Char('=') : QLatin1Char('<');
    return key;
}

bool TunnelProvider::killSwitchUnarmed() const
{
    return stats_ && stats_->killSwitch && !stats_->killSwitchArmed;
}

bool TunnelProvider::useMobileVpn()
{
    return HostPlatform::instance().isMobile;
}

bool TunnelProvider::useDesktopVpn()
{
    return HostPlatform::instance().isDesktop;
}

QCoro::Task<> TunnelProvider::connect(std::optional<SplitTunnelRules> splitRules)
{
    wantTunnel(true);
    if (auto inFlight = connectFuture_) {
        co_await *inFlight;
        co_return;
    }
    // A stop under way goes first: the user's, then one of a start that came up for an older request.
    for (const auto &stopping : {disconnectFuture_, undoFuture_}) {
        if (!stopping) continue;
        try {
            co_await *stopping;
        } catch (...) {
            // The disconnect's caller hears about its failure.
        }
    }
    // Another connect may have started while both waited: join it rather than start a second one.
    if (auto inFlight = connectFuture_) {
        co_await *inFlight;
        co_return;
    }
    auto attempt = std::make_shared<QCoro::Task<>>(doConnect(std::move(splitRules)));
    connectFuture_ = attempt;
    try {
        co_await *attempt;
    } catch (...) {
        if (connectFuture_ == attempt) connectFuture_.reset();
        throw;
    }
    if (connectFuture_ == attempt) connectFuture_.reset();
}

QCoro::Task<> TunnelProvider::disconnect()
{
    wantTunnel(false);
    if (auto inFlight = disconnectFuture_) {
        co_await *inFlight;
        co_return;
    }
    if (auto connecting = connectFuture_) {
        try {
            co_await *connecting;
        } catch (...) {
        }
        if (auto inFlight = disconnectFuture_) {
            co_await *inFlight;
            co_return;
        }
    }
    auto stop = std::make_shared<QCoro::Task<>>(doDisconnect());
    disconnectFuture_ = stop;
    try {
        co_await *stop;
    } catch (...) {
        if (disconnectFuture_ == stop) disconnectFuture_.reset();
        throw;
    }
    if (disconnectFuture_ == stop) disconnectFuture_.reset();
}

QCoro::Task<> TunnelProvider::toggle()
{
    if (state_ == TunnelState::connected || state_ == TunnelState::connecting)
        co_await disconnect();
    else
        co_await connect();
}

QCoro::Task<> TunnelProvider::doConnect(std::optional<SplitTunnelRules> splitRules)
{
    if (!selectedConfig()) {
        enterError(QStringLiteral("No server selected"), false);
        co_return;
    }
    if (state_ == TunnelState::connecting || state_ == TunnelState::connected ||
        state_ == TunnelState::disconnecting) {
        clientLog(kTag + QStringLiteral("connect ignored — state is TunnelState.") + tunnelStateName(state_));
        co_return;
    }
    stopStatsStream();
    state_ = TunnelState::connecting;
    connectStartedAt_ = Clock::instance().now();
    lastError_.reset();
    disconnectFailed_ = false;
    connectedSince_.reset();
    emit changed();

    if (lockProvider_ && lockProvider_->requireBiometricOnConnect()) {
        auto prompt = lockProvider_->authenticateForConnect(biometricConnectReason_);
        if (!co_await prompt) {
            enterError(QStringLiteral("biometric_required_canceled"), false);
            co_return;
        }
    }

    std::optional<SplitTunnelRules> rules = std::move(splitRules);
    if (!rules && splitTunnelProvider_) rules = splitTunnelProvider_->rules();
    // Read again: the list may have been reset while the prompt was shown.
    const auto selected = selectedConfig();
    if (!selected) {
        enterError(QStringLiteral("No server selected"), false);
        co_return;
    }
    TunnelConfig::Settings settings{disableIPv6_, dnsUpstream_, killSwitch_, systemKillSwitch_,
                                    tlsFingerprintOverride_};
    if (rules) {
        settings.splitTunnelMode = rules->mode;
        settings.splitTunnelCidrs = rules->excludedIPs;
        settings.splitTunnelDomains = rules->excludedDomains;
    }
    const TunnelConfig config = selected->copyWith(settings);

    const bool desktop = desktopVpnEnabled_;
    const auto limit = Timings::current().startTimeout;
    const quint64 askedAt = wishSerial_;
    const auto late = [this, askedAt, identity = identityOf(config)](const std::optional<QString> &reply) {
        if (!reply) upFor_ = identity;
        onLateStart(askedAt, reply);
    };
    const auto ticket = std::make_shared<WorkerTicket>();
    std::optional<QString> failure;
    try {
        auto call = core_.start(desktop, config, limit, this, late, ticket);
        const auto result = co_await call;
        if (!result) {
            // Still in the core: until its reply comes, a tunnel that shows up may be this start's.
            if (ticket->reached()) lateStarts_.append(askedAt);
            failure = desktop ? QStringLiteral("TIMEOUT: startDesktopVPN did not return in 20s")
                              : QStringLiteral("TIMEOUT: startTunnel did not return in 20s");
        } else
            failure = *result;
    } catch (const std::exception &e) {
        failure = failureText(e);
    }

    if (failure) {
        clientLog(kTag + QStringLiteral("ERROR: ") + clientLogExcerpt(*failure));
        enterError(*failure);
        if (onConnectError) {
            const auto now = selectedConfig();
            try {
                onConnectError(*failure, now ? std::optional(now->server) : std::nullopt,
                               now ? std::optional(now->sni) : std::nullopt);
            } catch (...) {
                // The hook's own failures change nothing here.
            }
        }
        co_return;
    }

    upFor_ = identityOf(config);
    clientLog(kTag + QStringLiteral("connected OK, starting stats stream"));
    if (state_ == TunnelState::disconnecting || state_ == TunnelState::disconnected) {
        clientLog(kTag + QStringLiteral("connect won — but disconnect raced ahead; honouring it"));
        // The start went through after the stop: stop again, or a tunnel runs behind "disconnected".
        co_await stopCoreAgain();
        co_return;
    }
    state_ = TunnelState::connected;
    if (!connectedSince_) connectedSince_ = Clock::instance().now();
    emit changed();
    startConnectivityMonitor();
    try {
        auto call = core_.setKillSwitch(killSwitch_, Timings::current().killSwitchTimeout);
        if (!co_await call)
            clientLog(kTag +
                      QStringLiteral("setKillSwitch failed: TIMEOUT: setKillSwitch did not return in 20s"));
    } catch (const std::exception &e) {
        clientLog(kTag + QStringLiteral("setKillSwitch failed: ") + clientLogExcerpt(QString::fromUtf8(e.what())));
    }
    startStatsStream();
}

QCoro::Task<> TunnelProvider::stopCoreAgain(bool undo)
{
    auto stop = sendStop(false, undo);
    if (const auto failure = co_await stop) clientLog(kTag + QStringLiteral("stopTunnel failed: ") + *failure);
}

QCoro::Task<std::optional<QString>> TunnelProvider::sendStop(bool withdrawable, bool undo)
{
    auto ticket = std::make_shared<WorkerTicket>();
    const auto counted = std::make_shared<bool>(false);
    std::optional<QString> failure;
    try {
        auto call = core_.stop(Timings::current().stopTimeout, ticket, this,
                                             [this, counted](const auto &) {
                                                 if (*counted) --undoStopsInCore_;
                                                 upFor_.reset();
                                                 onLateStop();
                                             });
        const auto reply = co_await call;
        if (reply) upFor_.reset();
        if (!reply) {
            failure = ticket->reached() ? kStopNoReply : kStopNotSent;
            // Its caller stopped waiting: a connect asked from now on drops it. One asked while the stop
            // is still awaited waits for it instead.
            if (withdrawable && !ticket->reached()) queuedStops_.append(ticket);
            // Until it returns, the tunnel that runs may be the late start it is to end.
            if (undo) {
                *counted = true;
                ++undoStopsInCore_;
            }
        }
    } catch (const std::exception &e) {
        failure = failureText(e);
    }
    queuedStops_.removeIf([](const std::weak_ptr<WorkerTicket> &t) { return t.expired(); });
    co_return failure;
}

void TunnelProvider::onLateStop()
{
    // A stop that comes back after its caller stopped waiting may have ended a tunnel started since, or
    // the one a newer start failed against.
    // An attempt in flight, or a start still in the core, settles the state itself.
    if (connectInFlight() || disconnectInFlight() || !lateStarts_.isEmpty() || mayRunStaleStart()) return;
    const bool claimsTunnel = state_ == TunnelState::connected || state_ == TunnelState::connecting;
    if (!claimsTunnel && !(state_ == TunnelState::error && tunnelWanted_)) return;
    try {
        if (core_.isRunning()) return;
    } catch (...) {
        return;
    }
    if (claimsTunnel) {
        clientLog(kTag + QStringLiteral("a stop that returned late ended the tunnel"));
        enterDisconnected();
    }
    if (tunnelWanted_) connectDetached(); // the newest request decides
}

void TunnelProvider::wantTunnel(bool wanted)
{
    ++wishSerial_;
    tunnelWanted_ = wanted;
    if (!wanted) return;
    // A stop that has not reached the core yet would end the tunnel this connect starts.
    for (const auto &weak : std::as_const(queuedStops_)) {
        if (const auto ticket = weak.lock(); ticket && ticket->withdraw())
            clientLog(kTag + QStringLiteral("a stop not yet sent is dropped — a connect came after it"));
    }
    queuedStops_.clear();
}

void TunnelProvider::onLateStart(quint64 askedAt, const std::optional<QString> &reply)
{
    lateStarts_.removeOne(askedAt);
    if (reply) return; // refused: nothing runs on its account
    if (wishSerial_ == askedAt) {
        // Nothing was asked since: the poll adopts it and the error clears.
        if (state_ == TunnelState::error && !pollTicker_) startStatsStream();
        return;
    }
    // A connect, disconnect, sign-out or another server was asked since: the newer request decides.
    clientLog(kTag + QStringLiteral("a timed-out start came up after a newer request — stopping it"));
    undoLateStart();
}

bool TunnelProvider::mayAdopt() const
{
    if (mayRunStaleStart()) return false;
    // With nothing selected the screen names no server, and the tunnel that runs may be shown.
    const auto selected = selectedConfig();
    return !upFor_ || !selected || *upFor_ == identityOf(*selected);
}

bool TunnelProvider::mayRunStaleStart() const
{
    if (undoFuture_ || undoStopsInCore_ > 0) return true;
    return std::any_of(lateStarts_.cbegin(), lateStarts_.cend(),
                       [this](quint64 askedAt) { return askedAt != wishSerial_; });
}

void TunnelProvider::undoLateStart()
{
    // In the single flight of stops: a connect asked from now on waits for it. A stop already under way
    // may have reached the core before this start came up, so this one follows it.
    auto undo = std::make_shared<QCoro::Task<>>(runUndo(disconnectFuture_, undoFuture_));
    undoFuture_ = undo;
    settleUndo(undo);
}

QCoro::Task<> TunnelProvider::runUndo(std::shared_ptr<QCoro::Task<>> stopping, std::shared_ptr<QCoro::Task<>> undo)
{
    for (const auto &before : {stopping, undo}) {
        if (!before) continue;
        try {
            co_await *before;
        } catch (...) {
        }
    }
    co_await stopCoreAgain(true);
}

QCoro::Task<> TunnelProvider::settleUndo(std::shared_ptr<QCoro::Task<>> undo)
{
    try {
        co_await *undo;
    } catch (...) {
    }
    if (undoFuture_ == undo) undoFuture_.reset();
}

void TunnelProvider::enterError(const QString &message, bool watchForRecovery)
{
    state_ = TunnelState::error;
    lastError_ = message;
    emit changed();
    if (watchForRecovery) {
        startStatsStream();
        startConnectivityMonitor();
    }
}

QCoro::Task<> TunnelProvider::doDisconnect()
{
    if (state_ == TunnelState::disconnected) co_return;
    state_ = TunnelState::disconnecting;
    if (std::exchange(disconnectFailed_, false)) lastError_.reset(); // this attempt replaces it
    emit changed();
    stopStatsStream();
    stopConnectivityMonitor();
    // A hung core must not hold the state in disconnecting, where every connect is ignored.
    auto stop = sendStop(true);
    const std::optional<QString> failure = co_await stop;
    if (failure) {
        // The tunnel may still run: keep watching it, and keep the failure shown.
        disconnectFailed_ = true;
        enterError(*failure);
        co_return;
    }
    // An adoption or a platform status during the stop may have started the poll and the check again.
    enterDisconnected();
}

void TunnelProvider::enterDisconnected()
{
    state_ = TunnelState::disconnected;
    stats_.reset();
    connectedSince_.reset();
    stopStatsStream();
    stopConnectivityMonitor();
    emit changed();
}

void TunnelProvider::startStatsStream()
{
    stopStatsStream();
    pollTicker_ = core_.ticker(Timings::current().statsPoll);
    QObject::connect(pollTicker_.get(), &Ticker::tick, this, &TunnelProvider::poll);
    pollTicker_->start();
}

void TunnelProvider::poll()
{
    if (const auto stats = core_.stats())
        onSnapshot(*stats);
    else
        onNoStats();
}

void TunnelProvider::stopStatsStream()
{
    if (!pollTicker_) return;
    pollTicker_->stop();
    QObject::disconnect(pollTicker_.get(), nullptr, this, nullptr);
    // A listener of the last snapshot may get here while the ticker is still emitting.
    pollTicker_.release()->deleteLater();
}

void TunnelProvider::onSnapshot(const TunnelStats &snapshot)
{
    stats_ = snapshot;
    clientLog(kTag + QStringLiteral("stats: connected=") + boolText(snapshot.connected) +
              QStringLiteral(" state=") + clientLogExcerpt(snapshot.connState) + QStringLiteral(" up=") +
              QString::number(snapshot.bytesUp) + QStringLiteral(" down=") +
              QString::number(snapshot.bytesDown));
    const TunnelState previous = state_;
    if (!snapshot.connected && settleFailedStop()) return;
    state_ = tunnelStateFromStats(previous, snapshot);
    // A tunnel that a start for an older request may have brought up is not the one the screen shows.
    if (previous == TunnelState::error && !mayAdopt()) state_ = previous;
    const auto now = Clock::instance().now();
    if (state_ == TunnelState::connecting && previous != TunnelState::connecting)
        connectStartedAt_ = now; // the foreground rule counts from the core's own reconnecting too
    if (state_ == TunnelState::connected && !connectedSince_) connectedSince_ = now;
    if (previous == TunnelState::error && state_ != TunnelState::error && !disconnectFailed_) {
        clientLog(kTag + QStringLiteral("error cleared — core reports ") + clientLogExcerpt(snapshot.connState));
        lastError_.reset();
    }
    emit changed();
}

bool TunnelProvider::settleFailedStop()
{
    if (!disconnectFailed_ || state_ == TunnelState::disconnected) return false;
    try {
        if (core_.isRunning()) return false;
    } catch (...) {
        return false;
    }
    // The failed stop's error stays shown until the next connect or disconnect.
    enterDisconnected();
    return true;
}

void TunnelProvider::onNoStats()
{
    if (settleFailedStop()) return;
    // An attempt in flight, or a start still in the core, settles the state itself.
    if (state_ != TunnelState::connected || connectInFlight() || disconnectInFlight() || undoInFlight() ||
        !lateStarts_.isEmpty() || mayRunStaleStart())
        return;
    try {
        if (core_.isRunning()) return;
    } catch (...) {
        return;
    }
    clientLog(kTag + QStringLiteral("the core runs no tunnel: it ended unannounced"));
    enterDisconnected();
}

QCoro::Task<> TunnelProvider::adoptRunningTunnel()
{
    if (state_ == TunnelState::connected || state_ == TunnelState::connecting) co_return;
    // A start or stop under way owns the state; the core's running flag says nothing yet.
    if (connectInFlight() || disconnectInFlight() || !mayAdopt()) co_return;
    try {
        if (!core_.isRunning()) co_return;
        clientLog(kTag + QStringLiteral("adopting an already-running tunnel"));
        state_ = TunnelState::connected;
        if (!connectedSince_) connectedSince_ = Clock::instance().now();
        emit changed();
        startStatsStream();
    } catch (const std::exception &e) {
        clientLog(kTag + QStringLiteral("adoptRunningTunnel failed: ") + clientLogExcerpt(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> TunnelProvider::adoptDetached()
{
    try {
        co_await adoptRunningTunnel();
    } catch (...) {
    }
}

QCoro::Task<> TunnelProvider::connectDetached()
{
    try {
        co_await connect();
    } catch (const std::exception &e) {
        clientLog(kTag + QStringLiteral("connect failed: ") + clientLogExcerpt(QString::fromUtf8(e.what())));
    }
}

void TunnelProvider::startConnectivityMonitor()
{
    stopConnectivityMonitor();
    offline_ = false;
    connectivityTicker_ = core_.ticker(Timings::current().connectivityCheck);
    QObject::connect(connectivityTicker_.get(), &Ticker::tick, this, [this] { checkConnectivity(monitorRun_); });
    connectivityTicker_->start();
}

void TunnelProvider::stopConnectivityMonitor()
{
    if (connectivityTicker_) {
        connectivityTicker_->stop();
        QObject::disconnect(connectivityTicker_.get(), nullptr, this, nullptr);
        connectivityTicker_.release()->deleteLater();
    }
    ++monitorRun_; // look-ups still under way belong to a stopped monitor and are dropped
}

QCoro::Task<> TunnelProvider::checkConnectivity(quint64 run)
{
    QPointer<TunnelProvider> self(this);
    bool online = false;
    try {
        auto lookup = resolver_.resolves(connectivityCheckHost());
        online = co_await lookup;
    } catch (...) {
        co_return; // not a socket failure: nothing to learn from it
    }
    if (!self || run != monitorRun_) co_return;
    if (!online) {
        offline_ = true;
        co_return;
    }
    if (!offline_) co_return;
    offline_ = false;
    if (!autoConnect_) co_return;
    clientLog(kTag + QStringLiteral("Network recovered, reconnecting..."));
    if (state_ != TunnelState::connected && state_ != TunnelState::connecting) connectDetached();
}

void TunnelProvider::handlePlatformVpnStatus(const QString &word)
{
    clientLog(kTag + QStringLiteral("platform vpn status: ") + clientLogExcerpt(word));
    if (isStalePlatformStatus(word, connectInFlight())) {
        clientLog(kTag + QStringLiteral("ignoring stale ") + clientLogExcerpt(word) + QStringLiteral(" — connect in flight"));
        return;
    }
    if (word == QLatin1String("connected")) {
        if (state_ != TunnelState::connected) {
            state_ = TunnelState::connected;
            if (!connectedSince_) connectedSince_ = Clock::instance().now();
            emit changed();
        }
        startStatsStream();
    } else if (word == QLatin1String("connecting")) {
        if (state_ != TunnelState::connecting && state_ != TunnelState::connected) {
            state_ = TunnelState::connecting;
            connectStartedAt_ = Clock::instance().now();
            emit changed();
        }
    } else if (word == QLatin1String("disconnected") || word == QLatin1String("invalid")) {
        stopStatsStream();
        stats_.reset();
        connectedSince_.reset();
        state_ = TunnelState::disconnected;
        emit changed();
    } else if (word == QLatin1String("disconnecting")) {
        if (state_ != TunnelState::disconnected) {
            state_ = TunnelState::disconnecting;
            emit changed();
        }
    }
}

void TunnelProvider::onLifecycle(AppLifecycleState state)
{
    if (state == AppLifecycleState::resumed) adoptDetached();
}

void TunnelProvider::dispose()
{
    QObject::disconnect(&lifecycle_, nullptr, this, nullptr);
    observingLifecycle_ = false;
    vpnStatusSubscribed_ = false;
    stopStatsStream();
    QObject::disconnect(systemEvents_);
    stopConnectivityMonitor();
}
