#pragma once

#include "services/core/tunnel_core.h"
#include "services/core/tunnel_stats.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "services/tunnel/system_events.h"
#include "services/tunnel/tunnel_config.h"

#include "platform/app_lifecycle.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace worker_detail {
class Ticket;
}
using WorkerTicket = worker_detail::Ticket;

class HostResolver;
class Preferences;
class SecureStore;

enum class TunnelState { disconnected, connecting, connected, disconnecting, error };
Q_DECLARE_METATYPE(TunnelState)

// The bare name: "connected".
QString tunnelStateName(TunnelState state);
// A snapshot that reports the tunnel down leaves the state alone; "reconnecting" means connecting.
TunnelState tunnelStateFromStats(TunnelState current, const TunnelStats &stats);
// A platform status word that describes the session before a connect in flight.
bool isStalePlatformStatus(const QString &status, bool connectInFlight);

// A setting that could not be stored for the next start; what it changes now has been applied.
class SettingNotStored : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Starts, stops and follows the tunnel (tunnel_provider.cpp), keeps the configurations and settings
// (tunnel_provider_store.cpp) and recovers after sleep and wake (tunnel_provider_recovery.cpp).
class TunnelProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(TunnelState state READ state NOTIFY changed)
    Q_PROPERTY(QString stateName READ stateName NOTIFY changed)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY changed)
    Q_PROPERTY(QDateTime connectedSince READ connectedSinceTime NOTIFY changed)
    Q_PROPERTY(bool killSwitchUnarmed READ killSwitchUnarmed NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(bool killSwitch READ killSwitch NOTIFY changed)
    Q_PROPERTY(bool autoConnect READ autoConnect NOTIFY changed)
    Q_PROPERTY(QString tlsFingerprintOverride READ tlsFingerprintOverride NOTIFY changed)
    Q_PROPERTY(bool disableIPv6 READ disableIPv6 NOTIFY changed)
    Q_PROPERTY(bool systemKillSwitch READ systemKillSwitch NOTIFY changed)
    Q_PROPERTY(QString dnsUpstream READ dnsUpstream NOTIFY changed)
    Q_PROPERTY(bool autostart READ autostart NOTIFY changed)
    Q_PROPERTY(bool desktopVpnEnabled READ desktopVpnEnabled WRITE setDesktopVpnEnabled NOTIFY changed)
    Q_PROPERTY(bool savedConfigsUnread READ savedConfigsUnread NOTIFY changed)
public:
    using TimePoint = std::chrono::system_clock::time_point;
    using ConnectErrorHook = std::function<void(
        const QString &error, const std::optional<QString> &serverAddr, const std::optional<QString> &sni)>;

    TunnelProvider(Preferences &preferences, SecureStore &secureStore, AppLifecycle &lifecycle,
                   HostResolver &resolver, QObject *parent = nullptr);
    // `core` takes the core's tunnel calls and the timers (a simulation in tests).
    TunnelProvider(Preferences &preferences, SecureStore &secureStore, AppLifecycle &lifecycle,
                   HostResolver &resolver, TunnelCore &core, QObject *parent = nullptr);
    ~TunnelProvider() override;

    // --- State machine ---
    TunnelState state() const { return state_; }
    QString stateName() const { return tunnelStateName(state_); }
    const std::optional<TunnelStats> &stats() const { return stats_; }
    std::optional<TimePoint> connectedSince() const { return connectedSince_; }
    QDateTime connectedSinceTime() const;
    const std::optional<QString> &lastError() const { return lastError_; }
    QString lastErrorText() const { return lastError_.value_or(QString()); }
    bool killSwitchUnarmed() const;
    bool connectInFlight() const { return connectFuture_ != nullptr; }
    bool disconnectInFlight() const { return disconnectFuture_ != nullptr; }
    // A start that came up for an older request is being stopped.
    bool undoInFlight() const { return undoFuture_ != nullptr; }
    bool connectivityMonitorRunning() const { return connectivityTicker_ && connectivityTicker_->isActive(); }
    bool statsPollRunning() const { return pollTicker_ != nullptr; }
    // The last disconnect failed; its error stays in lastError until the next connect or disconnect,
    // whatever state the statistics report meanwhile.
    bool disconnectFailed() const { return disconnectFailed_; }
    // What the next decisions depend on beyond the state above, as text: tests merge states by it.
    QString decisionKey() const;

    static bool useMobileVpn();
    static bool useDesktopVpn();

    // Single flight: a second call joins the attempt in flight. Failures of the attempt end in the
    // error state and are not thrown.
    QCoro::Task<> connect(std::optional<SplitTunnelRules> splitRules = std::nullopt);
    QCoro::Task<> disconnect();
    QCoro::Task<> toggle();
    QCoro::Task<> adoptRunningTunnel();
    void dispose();

    // Called after a failed start; its result is not waited for.
    ConnectErrorHook onConnectError;
    void setSplitTunnelProvider(SplitTunnelProvider *provider) { splitTunnelProvider_ = provider; }
    void setLockProvider(LockProvider *provider) { lockProvider_ = provider; }

    // The platform's VPN-status words; a desktop host has no such stream, so nothing feeds it here.
    void handlePlatformVpnStatus(const QString &word);
    // The user chose another location: a start asked before it no longer matches the screen.
    void noteLocationChoice() { ++wishSerial_; }

    // --- Configurations and settings ---
    QCoro::Task<> loadConfig();
    QList<TunnelConfig> configs() const { return configs_; }
    QMap<int, int> latencies() const { return latencies_; }
    int selectedIndex() const { return selectedIndex_; }
    std::optional<TunnelConfig> selectedConfig() const;
    static QString configLabel(const TunnelConfig &config);
    bool isManaged(const QString &server) const { return managedSet_.contains(server); }
    // The stored list could not be read: changes live in memory only until a later read succeeds
    // (each write reads it again first) or a sign-out's reset empties it.
    bool savedConfigsUnread() const { return savedConfigsUnread_; }

    QCoro::Task<> selectConfig(int index);
    QCoro::Task<> addConfig(TunnelConfig config);
    QCoro::Task<> syncManagedConfigs(QList<TunnelConfig> configs);
    QCoro::Task<> resetAccountState();
    QCoro::Task<> tryAutoConnect();
    QCoro::Task<> pingAllServers();

    bool killSwitch() const { return killSwitch_; }
    bool autoConnect() const { return autoConnect_; }
    QString tlsFingerprintOverride() const { return tlsFingerprintOverride_; }
    bool disableIPv6() const { return disableIPv6_; }
    bool systemKillSwitch() const { return systemKillSwitch_; }
    QString dnsUpstream() const { return dnsUpstream_; }
    bool autostart() const { return autostart_; }
    bool desktopVpnEnabled() const { return desktopVpnEnabled_; }

    QCoro::Task<> setAutoConnect(bool enabled);
    QCoro::Task<> setDnsUpstream(QString upstream);
    QCoro::Task<> setKillSwitch(bool enabled);
    QCoro::Task<> setDisableIPv6(bool disabled);
    QCoro::Task<> setSystemKillSwitch(bool enabled);
    QCoro::Task<> setTlsFingerprintOverride(QString fingerprint);
    QCoro::Task<> setAutostart(bool enabled);
    void setDesktopVpnEnabled(bool enabled);
    void setBiometricConnectReason(const QString &reason);
    void setVpnNotificationTexts(const QVariantMap &texts) { vpnNotificationTexts_ = texts; }

    // --- Sleep, wake and foreground ---
    void bindSystemEvents(SystemEventService &service = SystemEventService::instance());
    // One recovery cycle; reason is "wake" or "foreground".
    QCoro::Task<> handleWake(QString reason);
    static bool foregroundShouldRecover(bool connectInFlight, std::optional<TimePoint> lastConnectStart,
                                        TimePoint now, TunnelState state);
    bool wakeCycleInFlight() const { return wakeCycleInFlight_; }

signals:
    void changed();

private:
    QCoro::Task<> doConnect(std::optional<SplitTunnelRules> splitRules);
    QCoro::Task<> doDisconnect();
    QCoro::Task<> stopCoreAgain(bool undo = false);
    // A stop that is not lost: one the core did not take within its limit goes once it does, unless
    // `withdrawable` and a connect is asked first. The failure's text; absent when the core answered.
    // `undo` counts it among the stops of late starts until it returns.
    QCoro::Task<std::optional<QString>> sendStop(bool withdrawable, bool undo = false);
    void onLateStop();
    // What the user asked for last: a connect (true), or a disconnect or a sign-out. A change of the
    // chosen server counts as a new request too.
    void wantTunnel(bool wanted);
    void onLateStart(quint64 askedAt, const std::optional<QString> &reply);
    void undoLateStart();
    QCoro::Task<> runUndo(std::shared_ptr<QCoro::Task<>> stopping, std::shared_ptr<QCoro::Task<>> undo);
    QCoro::Task<> settleUndo(std::shared_ptr<QCoro::Task<>> undo);
    // What runs in the core may be a start made for an older request, whose own reply decides.
    bool mayRunStaleStart() const;
    // A running tunnel may be taken as the one the screen shows: not a start for an older request, and
    // not one made for another server or account than the one selected.
    bool mayAdopt() const;
    QCoro::Task<> connectDetached();
    QCoro::Task<> adoptDetached();
    void enterError(const QString &message, bool watchForRecovery = true);
    // No tunnel: the poll, the connectivity check and the figures stop.
    void enterDisconnected();
    void startStatsStream();
    void stopStatsStream();
    void poll();
    void onSnapshot(const TunnelStats &stats);
    // After a failed stop, a poll that finds no tunnel settles the state: none was asked for, none runs.
    bool settleFailedStop();
    // A poll that finds no tunnel: a failed stop settles, and a tunnel shown up that ended unannounced (a
    // late stop that came back while a connect was under way) is shown down.
    void onNoStats();
    void startConnectivityMonitor();
    void stopConnectivityMonitor();
    QCoro::Task<> checkConnectivity(quint64 run);
    void onLifecycle(AppLifecycleState state);

    // `text`, when given, is the stored form of configs_ as they are now, made by the caller.
    QCoro::Task<> persist(std::optional<QString> text = std::nullopt);
    QString storedTextOf(const QList<TunnelConfig> &configs) const;
    void setManaged(QStringList servers);
    // After a failed read of the stored list: reads it again and merges what memory gained meanwhile.
    // False while it still cannot be read.
    QCoro::Task<bool> recoverStoredConfigs();
    void sortByFavorites();
    QCoro::Task<> pingDetached();
    // `call` is bounded by its maker.
    QCoro::Task<> liveCall(const char *name, QCoro::Task<std::optional<std::optional<QString>>> call);
    // An autostart change that answered after its limit: the core is asked what it did.
    static QCoro::Task<std::optional<QString>> autostartCall(QCoro::Task<std::optional<QString>> call,
                                                             std::shared_ptr<bool> late,
                                                             QPointer<TunnelProvider> self, int serial);
    void settleLateAutostart(int serial);

    void onSystemEvent(SystemEvent event);

    Preferences &preferences_;
    SecureStore &secureStore_;
    AppLifecycle &lifecycle_;
    HostResolver &resolver_;
    TunnelCore &core_;

    // State machine
    TunnelState state_ = TunnelState::disconnected;
    std::optional<TunnelStats> stats_;
    std::optional<TimePoint> connectedSince_;
    std::optional<QString> lastError_;
    std::unique_ptr<Ticker> pollTicker_;
    std::unique_ptr<Ticker> connectivityTicker_;
    quint64 monitorRun_ = 0;
    bool offline_ = false;
    std::optional<TimePoint> connectStartedAt_; // latest entry into connecting
    std::shared_ptr<QCoro::Task<>> connectFuture_;
    std::shared_ptr<QCoro::Task<>> disconnectFuture_;
    std::shared_ptr<QCoro::Task<>> undoFuture_;
    bool disconnectFailed_ = false;
    // Counts the user's connects, disconnects, sign-outs and changes of server; a late start compares
    // it with its own.
    quint64 wishSerial_ = 0;
    bool tunnelWanted_ = false;
    // The requests of starts given up on in the core, one entry each, until their replies come.
    QList<quint64> lateStarts_;
    // The user's stops still queued after their callers stopped waiting: a connect withdraws them.
    QList<std::weak_ptr<WorkerTicket>> queuedStops_;
    // Stops of late starts that are in the core past their limit.
    int undoStopsInCore_ = 0;
    // The server and account of the last start known to have come up, until a stop returns.
    std::optional<QString> upFor_;
    QPointer<SplitTunnelProvider> splitTunnelProvider_;
    QPointer<LockProvider> lockProvider_;
    QString biometricConnectReason_ = QStringLiteral("Authenticate to connect Naveth VPN");
    bool desktopVpnEnabled_ = false;
    bool vpnStatusSubscribed_ = false;
    bool observingLifecycle_ = false;

    // Store
    QList<TunnelConfig> configs_;
    int selectedIndex_ = -1;
    QStringList favoriteServers_;
    QStringList managedServers_;
    QSet<QString> managedSet_; // the same servers, for lookups
    // The stored list could not be read at load: it is not written over until a read succeeds.
    bool savedConfigsUnread_ = false;
    QStringList managedAtLoad_;
    // The text last read or stored as the list: storing an unchanged list again hands the store this
    // text rather than a new one of tens of megabytes. Let go of at sign-out.
    QString storedText_;
    // The list storedText_ was written from, when it was: a list equal to it has that text, and comparing
    // the records costs far less than writing their text again.
    std::optional<QList<TunnelConfig>> storedConfigs_;
    bool killSwitch_ = false;
    bool autoConnect_ = false;
    QString tlsFingerprintOverride_;
    bool disableIPv6_ = true;
    bool systemKillSwitch_ = false;
    QString dnsUpstream_ = QStringLiteral("1.1.1.1:53");
    QMap<int, int> latencies_;
    bool autostart_ = false;
    int autostartSerial_ = 0; // one per setAutostart, so a late reply knows whether a newer change came
    bool autoConnectPending_ = false;
    QVariantMap vpnNotificationTexts_;

    // Recovery
    QMetaObject::Connection systemEvents_;
    bool wakeCycleInFlight_ = false;
};
