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

const QString kTunnelEnded = QStringLiteral("ENDED: the tunnel ended in the core");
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

// --- Requests: each names what the core should run from now on and bumps the record's serial. ---

void TunnelProvider::ask(bool tunnel)
{
    ++record_.serial;
    record_.wantTunnel = tunnel;
    record_.wanted = tunnel ? selectedIdentity() : std::nullopt;
    record_.failure.reset();
    record_.stopRetries = 0;
    lastError_.reset();
    if (!tunnel) return;
    record_.behind = false; // this connect stops what still runs first
    // A stop that has not reached the core yet would end the tunnel this connect starts. One still needed
    // for another tunnel is sent again by the record: this request has tried no stop yet.
    record_.out.removeIf([](const OutCall &c) {
        if (c.start || !c.ticket || c.ticket->reached() || !c.ticket->withdraw()) return false;
        clientLog(kTag + QStringLiteral("a stop not yet sent is dropped — a connect came after it"));
        return true;
    });
}

QCoro::Task<> TunnelProvider::connect(std::optional<SplitTunnelRules> splitRules)
{
    if (leavingAccount_) {
        clientLog(kTag + QStringLiteral("connect ignored — the account is signing out"));
        co_return;
    }
    if (!selectedConfig()) {
        ask(true);
        giveUp(QStringLiteral("No server selected"), false);
        show();
        reconcile(); // what still runs is stopped
        co_return;
    }
    if (record_.wantTunnel && record_.wanted == selectedIdentity() && !record_.failure &&
        (state_ == TunnelState::connecting || state_ == TunnelState::connected)) {
        // The request stands: join the attempt under way, if any.
        if (!driver_)
            clientLog(kTag + QStringLiteral("connect ignored — state is TunnelState.") + tunnelStateName(state_));
        co_await drive();
        co_return;
    }
    splitRules_ = std::move(splitRules);
    ask(true);
    show();
    const quint64 serial = record_.serial;
    QPointer<TunnelProvider> self(this);
    co_await drive();
    // The caller waits for the whole attempt, also the one made after the user's verification.
    while (self && record_.serial == serial) {
        const auto prompt = prompt_;
        if (!prompt || record_.promptFor != serial || prompt->isReady()) break;
        co_await *prompt;
        if (!self) co_return;
        co_await drive();
    }
}

QCoro::Task<> TunnelProvider::disconnect()
{
    if (!record_.wantTunnel && state_ == TunnelState::disconnected && !record_.runsSomething()) {
        co_await drive(); // a stop of a late start may be under way: the caller waits for it
        co_return;
    }
    ask(false);
    show();
    co_await drive();
}

QCoro::Task<> TunnelProvider::toggle()
{
    if (state_ == TunnelState::connected || state_ == TunnelState::connecting)
        co_await disconnect();
    else
        co_await connect();
}

QCoro::Task<> TunnelProvider::leaveAccount()
{
    leavingAccount_ = true;
    ask(false);
    // What this account's calls may leave running is stopped from now on, unseen by the next account.
    record_.behind = record_.mayRun() || !record_.out.isEmpty();
    show();
    co_await drive();
}

void TunnelProvider::followSelection()
{
    // A connect that found nothing selected is not carried over to a server that comes later.
    if (!record_.wantTunnel || !record_.wanted || record_.wanted == selectedIdentity()) return;
    if (record_.failure && selectedConfig()) {
        // Given up on: the error stays, and the next connect is for the new selection. A tunnel of the
        // old one that comes up late is stopped.
        record_.wanted = selectedIdentity();
        show();
        reconcile();
        return;
    }
    // The server, user id or psk of the tunnel moved: the new selection is the user's choice.
    const bool any = selectedConfig().has_value();
    clientLog(kTag + (any ? QStringLiteral("the selected server changed — reconnecting to it")
                          : QStringLiteral("no server is left to run — stopping")));
    ask(any);
    show();
    reconcile();
}

// --- The driver: one at a time, it sends what the record says the request needs. ---

QCoro::Task<> TunnelProvider::drive()
{
    if (auto running = driver_) {
        co_await *running;
        co_return;
    }
    // A call that hung in the core may end the run after the provider went (its window closed).
    QPointer<TunnelProvider> self(this);
    auto run = std::make_shared<QCoro::Task<>>(runDriver());
    driver_ = run;
    try {
        co_await *run;
    } catch (...) {
        if (!self) throw;
        if (driver_ == run) driver_.reset();
        show();
        throw;
    }
    if (!self) co_return;
    if (driver_ == run) driver_.reset();
    show();
}

void TunnelProvider::reconcile()
{
    if (!driver_ && nextStep() != Step::none) driveDetached();
}

QCoro::Task<> TunnelProvider::driveDetached()
{
    try {
        co_await drive();
    } catch (const std::exception &e) {
        clientLog(kTag + QStringLiteral("connect failed: ") + clientLogExcerpt(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> TunnelProvider::runDriver()
{
    QPointer<TunnelProvider> self(this);
    for (;;) {
        const Step step = nextStep();
        if (step == Step::none) break;
        if (step == Step::verify) {
            openPrompt();
        } else if (step == Step::stop) {
            auto stopping = sendStop();
            co_await stopping;
        } else if (step == Step::start) {
            auto starting = sendStart();
            co_await starting;
        } else {
            auto up = tunnelUp();
            co_await up;
        }
        if (!self) co_return;
        show();
    }
}

QCoro::Task<> TunnelProvider::sendStart()
{
    // The core and the prompt may answer after the provider went (its window closed meanwhile).
    QPointer<TunnelProvider> self(this);
    const quint64 serial = record_.serial;
    record_.startTriedFor = serial;
    std::optional<SplitTunnelRules> rules = std::move(splitRules_);
    splitRules_.reset();
    if (!rules && splitTunnelProvider_) rules = splitTunnelProvider_->rules();
    // The selection is what is asked for: followSelection moves the request with it.
    const auto selected = selectedConfig();
    if (!selected) co_return;
    TunnelConfig::Settings settings{disableIPv6_, dnsUpstream_, killSwitch_, systemKillSwitch_,
                                    tlsFingerprintOverride_};
    if (rules) {
        settings.splitTunnelMode = rules->mode;
        settings.splitTunnelCidrs = rules->excludedIPs;
        settings.splitTunnelDomains = rules->excludedDomains;
    }
    const TunnelConfig config = selected->copyWith(settings);
    const QString identity = identityOf(config);
    const bool desktop = desktopVpnEnabled_;
    const int id = record_.callOut(true, identity);
    const auto late = [this, id](const std::optional<QString> &reply) { onLateReply(id, reply); };
    std::optional<QString> failure;
    try {
        auto call = core_.start(desktop, config, Timings::current().startTimeout, this, late,
                                std::make_shared<WorkerTicket>());
        const auto result = co_await call;
        if (!self) co_return;
        if (!result) {
            record_.passLimit(id); // still in the core: its reply, if one comes, goes to onLateReply
            failure = desktop ? QStringLiteral("TIMEOUT: startDesktopVPN did not return in 20s")
                              : QStringLiteral("TIMEOUT: startTunnel did not return in 20s");
        } else {
            record_.answered(id, *result, [this] { return coreRuns(); });
            failure = *result;
        }
    } catch (const std::exception &e) {
        if (!self) co_return;
        record_.answered(id, QStringLiteral("failed"));
        failure = failureText(e);
    }
    if (failure) {
        clientLog(kTag + QStringLiteral("ERROR: ") + clientLogExcerpt(*failure));
        if (record_.serial != serial) co_return; // a newer request decides what shows
        giveUp(*failure, true);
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
    clientLog(kTag + QStringLiteral("connected OK, starting stats stream"));
    if (record_.wanted != identity)
        clientLog(kTag + QStringLiteral("connect won — but disconnect raced ahead; honouring it"));
}

void TunnelProvider::openPrompt()
{
    record_.promptFor = record_.serial;
    prompt_ = std::make_shared<QCoro::Task<>>(askUser(record_.serial));
}

QCoro::Task<> TunnelProvider::askUser(quint64 serial)
{
    // The prompt may answer after the provider went (its window closed meanwhile).
    QPointer<TunnelProvider> self(this);
    ConnectVerification verified = ConnectVerification::refused;
    try {
        auto prompt = lockProvider_->authenticateForConnect(biometricConnectReason_);
        verified = co_await prompt;
    } catch (...) {
    }
    if (!self) co_return;
    if (record_.promptFor == serial) record_.promptFor = 0;
    if (record_.serial != serial) {
        reconcile(); // another request came meanwhile: it decides, perhaps with a prompt of its own
        co_return;
    }
    if (verified == ConnectVerification::verified) {
        record_.verifiedFor = serial;
    } else {
        // Not verified: no tunnel is asked for, not even one an older start brings up late.
        record_.wanted.reset();
        giveUp(verified == ConnectVerification::unavailable ? QStringLiteral("biometric_required_unavailable")
                                                            : QStringLiteral("biometric_required_canceled"),
               false);
    }
    show();
    reconcile();
}

QCoro::Task<> TunnelProvider::tunnelUp()
{
    record_.upHandled = true;
    show();
    try {
        auto call = core_.setKillSwitch(killSwitch_, Timings::current().killSwitchTimeout);
        const auto reply = co_await call; // only logs after this: nothing of the provider
        if (!reply)
            clientLog(kTag + QStringLiteral("setKillSwitch failed: TIMEOUT: setKillSwitch did not return in 20s"));
    } catch (const std::exception &e) {
        clientLog(kTag + QStringLiteral("setKillSwitch failed: ") + clientLogExcerpt(QString::fromUtf8(e.what())));
    }
}

QCoro::Task<> TunnelProvider::sendStop()
{
    QPointer<TunnelProvider> self(this);
    const quint64 serial = record_.serial;
    if (record_.stopTriedFor == serial && record_.retryStop()) {
        ++record_.stopRetries;
        clientLog(kTag + QStringLiteral("a signed-out account's tunnel may still run — stop sent again (%1 of %2)")
                             .arg(record_.stopRetries)
                             .arg(kStopRetries));
    }
    record_.stopTriedFor = serial;
    auto ticket = std::make_shared<WorkerTicket>();
    const int id = record_.callOut(false, {}, ticket);
    show();
    const auto late = [this, id](const std::optional<QString> &reply) { onLateReply(id, reply); };
    std::optional<QString> failure;
    try {
        auto call = core_.stop(Timings::current().stopTimeout, ticket, this, late);
        const auto reply = co_await call;
        if (!self) co_return;
        if (reply) {
            // Its result is not examined: the tunnel is down, unless a start came up since.
            record_.answered(id, std::nullopt, [this] { return coreRuns(); });
            if (!record_.wantTunnel) record_.failure.reset();
        } else {
            record_.passLimit(id);
            failure = ticket->reached() ? kStopNoReply : kStopNotSent;
        }
    } catch (const std::exception &e) {
        if (!self) co_return;
        record_.answered(id, QStringLiteral("failed")); // failed before the core: nothing changed
        record_.runsUnknown = record_.runsUnknown || !record_.runs;
        failure = failureText(e);
    }
    if (failure) {
        clientLog(kTag + QStringLiteral("stopTunnel failed: ") + clientLogExcerpt(*failure));
        // A connect with nothing to connect to keeps its own error.
        if (record_.serial == serial && (!record_.wantTunnel || record_.wanted)) giveUp(*failure, true);
    }
}

void TunnelProvider::onLateReply(int id, const std::optional<QString> &reply)
{
    const auto call = record_.find(id);
    if (!call) return;
    const bool start = call->start;
    const QString identity = call->identity;
    record_.answered(id, reply, [this] { return coreRuns(); });
    if (start && !reply) {
        if (identity == record_.wanted && record_.wantTunnel)
            clientLog(kTag + QStringLiteral("a timed-out start came up late — it is the one asked for"));
        else
            clientLog(kTag + QStringLiteral("a timed-out start came up after a newer request — stopping it"));
        // An unwanted one gets a fresh stop even when this request already sent one.
        if (identity != record_.wanted || !record_.wantTunnel) record_.stopTriedFor = 0;
    } else if (!start) {
        clientLog(kTag + QStringLiteral("a stop that returned late ended the tunnel"));
        record_.stopTriedFor = 0; // what still runs, if anything, is stopped again
        if (!record_.wantTunnel && record_.failure) record_.failure.reset(); // the stop it gave up on went
        // A connect still asked for starts again, once; one that gave up on this stop tries again.
        const bool stopFailure = record_.failure && (*record_.failure == kStopNoReply || *record_.failure == kStopNotSent);
        if (record_.wantTunnel && (!record_.failure || stopFailure)) {
            record_.failure.reset();
            record_.startTriedFor = 0;
        }
    }
    show();
    reconcile();
}

bool TunnelProvider::coreRuns()
{
    try {
        return core_.isRunning();
    } catch (...) {
        return true; // not known: treated as running, so that a stop follows
    }
}

void TunnelProvider::giveUp(const QString &why, bool watch)
{
    record_.failure = why;
    record_.watch = watch;
    lastError_ = why;
}

void TunnelProvider::show()
{
    if (const auto gone = record_.tidy()) {
        clientLog(kTag + QStringLiteral("error cleared — core reports ") +
                  (record_.reconnecting ? QStringLiteral("reconnecting") : QStringLiteral("connected")));
        if (lastError_ == gone) lastError_.reset();
    }
    // The error of a failure the record no longer holds goes with it: its cause is gone.
    if (shownFailure_ && !record_.failure && lastError_ == shownFailure_) lastError_.reset();
    shownFailure_ = record_.failure;
    // Nor does a signed-out account's failure show in the next account's window.
    if (record_.behind && !leavingAccount_ && !record_.wantTunnel) lastError_.reset();
    const TunnelState previous = state_;
    const TunnelState next = derivedState();
    bool changedNow = next != previous || lastError_ != shownError_;
    state_ = next;
    shownError_ = lastError_;
    const auto now = Clock::instance().now();
    if (next == TunnelState::connecting && previous != TunnelState::connecting) {
        connectStartedAt_ = now;
        if (previous != TunnelState::connected) connectedSince_.reset();
    }
    // The uptime runs across a "reconnecting" spell only: after an error or a stop it starts again.
    if (next != TunnelState::connected && next != TunnelState::connecting) connectedSince_.reset();
    if (next == TunnelState::connected && !connectedSince_) connectedSince_ = now;
    if (next == TunnelState::disconnected && (stats_ || connectedSince_)) {
        stats_.reset();
        connectedSince_.reset();
        changedNow = true;
    }
    if (pollWanted(next)) {
        if (!pollTicker_) startStatsStream();
    } else {
        stopStatsStream();
    }
    if (monitorWanted(next)) {
        if (!connectivityMonitorRunning()) startConnectivityMonitor();
    } else if (next != TunnelState::connecting) {
        stopConnectivityMonitor();
    }
    if (changedNow) emit changed();
}

void TunnelProvider::startStatsStream()
{
    stopStatsStream();
    pollTicker_ = core_.ticker(Timings::current().statsPoll);
    QObject::connect(pollTicker_.get(), &Ticker::tick, this, &TunnelProvider::poll);
    pollTicker_->start();
}

void TunnelProvider::stopStatsStream()
{
    if (!pollTicker_) return;
    pollTicker_->stop();
    QObject::disconnect(pollTicker_.get(), nullptr, this, nullptr);
    // A listener of the last snapshot may get here while the ticker is still emitting.
    pollTicker_.release()->deleteLater();
}

void TunnelProvider::poll()
{
    const auto snapshot = core_.stats();
    if (snapshot) {
        stats_ = *snapshot;
        clientLog(kTag + QStringLiteral("stats: connected=") + boolText(snapshot->connected) +
                  QStringLiteral(" state=") + clientLogExcerpt(snapshot->connState) + QStringLiteral(" up=") +
                  QString::number(snapshot->bytesUp) + QStringLiteral(" down=") +
                  QString::number(snapshot->bytesDown));
    }
    bool running = false;
    try {
        running = snapshot && snapshot->connected ? true : core_.isRunning();
    } catch (...) {
        return; // nothing learnt
    }
    const TunnelState previous = state_;
    const bool wasUp = record_.runs.has_value() && record_.runs == record_.wanted;
    record_.sawRunning(running);
    record_.reconnecting = snapshot && snapshot->connected && snapshot->connState == QLatin1String("reconnecting");
    // A stop still in the core (one that passed its limit too) explains a tunnel gone: the core may end it
    // before its reply reaches us, and that reply starts the tunnel asked for again.
    if (!running && wasUp && record_.wantTunnel && !record_.failure && !record_.awaitingCall() && !record_.stopOut()) {
        clientLog(kTag + QStringLiteral("the core runs no tunnel: it ended unannounced"));
        giveUp(kTunnelEnded, true);
    }
    if (!running && !record_.wantTunnel && record_.failure && record_.out.isEmpty()) record_.failure.reset();
    show();
    if (snapshot && state_ == previous) emit changed(); // the figures moved
    reconcile();
}

QCoro::Task<> TunnelProvider::adoptRunningTunnel()
{
    // A start or stop under way owns the state; the core's running flag says nothing yet.
    if (driver_ || state_ == TunnelState::connected || state_ == TunnelState::connecting) co_return;
    try {
        const bool running = core_.isRunning();
        const auto selected = selectedIdentity();
        if (running && record_.out.isEmpty() && !record_.runsSomething() && selected) {
            // No call of ours can have brought it up, and none is known to run: the tunnel is the one the
            // user left running (before this run, or the core brought back by itself).
            clientLog(kTag + QStringLiteral("adopting an already-running tunnel"));
            ++record_.serial;
            record_.wantTunnel = true;
            record_.wanted = selected;
            record_.runs = selected;
            record_.runsUnknown = false;
            record_.upHandled = true;
            record_.failure.reset();
            lastError_.reset();
        } else {
            record_.sawRunning(running);
            if (!running && !record_.wantTunnel && record_.failure && record_.out.isEmpty()) record_.failure.reset();
        }
        show();
        reconcile();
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
