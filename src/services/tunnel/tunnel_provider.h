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

// Starts, stops and follows the tunnel (tunnel_provider.cpp) from one record of what was asked and what
// the core runs (tunnel_provider_record.cpp), keeps the configurations and settings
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
    Q_PROPERTY(QString dnsUpstreamError READ dnsUpstreamError NOTIFY changed)
    Q_PROPERTY(bool autostart READ autostart NOTIFY changed)
    Q_PROPERTY(QString autostartError READ autostartError NOTIFY changed)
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
    // The driver is sending what a connect, or a disconnect, needs.
    bool connectInFlight() const { return driver_ != nullptr && record_.wantTunnel; }
    bool disconnectInFlight() const { return driver_ != nullptr && !record_.wantTunnel; }
    // A start that came up for an older request is being stopped.
    bool undoInFlight() const { return driver_ != nullptr && record_.runsSomething() && record_.runs != record_.wanted; }
    bool connectivityMonitorRunning() const { return connectivityTicker_ && connectivityTicker_->isActive(); }
    bool statsPollRunning() const { return pollTicker_ != nullptr; }
    // The last disconnect failed; its error stays in lastError until the next connect or disconnect.
    bool disconnectFailed() const { return !record_.wantTunnel && lastError_.has_value(); }
    // What the next decisions depend on beyond the state above, as text: tests merge states by it.
    QString decisionKey() const;

    static bool useMobileVpn();
    static bool useDesktopVpn();

    // Single flight: a second call joins the attempt in flight. Failures of the attempt end in the
    // error state and are not thrown.
    QCoro::Task<> connect(std::optional<SplitTunnelRules> splitRules = std::nullopt);
    QCoro::Task<> disconnect();
    QCoro::Task<> toggle();
    // A sign-out: no tunnel from now on, and no connect until resetAccountState has emptied the list.
    QCoro::Task<> leaveAccount();
    QCoro::Task<> adoptRunningTunnel();
    void dispose();

    // Called after a failed start; its result is not waited for.
    ConnectErrorHook onConnectError;
    void setSplitTunnelProvider(SplitTunnelProvider *provider) { splitTunnelProvider_ = provider; }
    void setLockProvider(LockProvider *provider) { lockProvider_ = provider; }

    // The platform's VPN-status words; a desktop host has no such stream, so nothing feeds it here.
    void handlePlatformVpnStatus(const QString &word);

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
    // Why the running tunnel refused the last DNS change (it kept dnsUpstream); empty otherwise.
    QString dnsUpstreamError() const { return dnsUpstreamError_; }
    bool autostart() const { return autostart_; }
    // Why the last autostart change failed, until the next change or the core's answer to a late one.
    QString autostartError() const { return autostartError_.value_or(QString()); }
    bool desktopVpnEnabled() const { return desktopVpnEnabled_; }

    QCoro::Task<> setAutoConnect(bool enabled);
    // Takes what a user may type (dnsUpstreamFromText); a text the core would refuse throws
    // std::invalid_argument and changes nothing. A live change the core refuses keeps what it runs.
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
    // The one record the tunnel's decisions are taken from (tunnel_provider_record.cpp): the user's last
    // request, the calls still out in the core and what each may do when it returns, and what the core is
    // known to run. The state shown is derived from it (derivedState), and the driver sends what it needs
    // (nextStep).
    struct OutCall {
        int id = 0;
        bool start = false;
        QString identity; // a start's server, user id and psk
        bool awaited = true; // false once its caller stopped waiting: it may still act when it returns
        std::shared_ptr<WorkerTicket> ticket; // a stop's: withdrawn while it has not reached the core
        bool doubted = false; // a start's: a stop answered since it was sent, so its success proves nothing alone
        bool suspected = false; // a start's: a poll took it once as what may run instead of the known tunnel
    };
    struct Record {
        quint64 serial = 0;              // one per request
        bool wantTunnel = false;         // the last request was a connect
        std::optional<QString> wanted;   // the identity it asked for: the selection's (absent: none)
        std::optional<QString> runs;     // what the core is known to run
        bool runsUnknown = false;        // something runs, not known which
        bool reconnecting = false;       // the last snapshot of that tunnel said "reconnecting"
        bool upHandled = true;           // the kill switch and monitor followed the last start's success
        QList<OutCall> out;              // starts and stops in the core, in the order sent
        int lastCallId = 0;
        quint64 startTriedFor = 0;       // the request whose start was sent: one start per request
        quint64 stopTriedFor = 0;        // the request whose stop was sent: one stop per request
        std::optional<QString> failure;  // the client gave up on the request: why
        bool watch = true;               // after that failure the poll watches the core
        bool teardown = false;           // a wake cycle stops whatever runs
        bool holdStarts = false;         // a wake cycle repairs the network before any start
        quint64 promptFor = 0;           // the request whose verification prompt is open
        quint64 verifiedFor = 0;         // the request the user verified themselves for
        bool behind = false;             // what may run is a signed-out account's: it is stopped unseen
        int stopRetries = 0;             // stops sent again for it after one passed its limit

        bool runsSomething() const { return runs.has_value() || runsUnknown; }
        // Runs something, or a start still out may have brought its tunnel up already.
        bool mayRun() const;
        bool awaitingCall() const;
        // A stop is still in the core, awaited or past its limit.
        bool stopOut() const;
        int callOut(bool isStart, const QString &identity, std::shared_ptr<WorkerTicket> ticket = {});
        const OutCall *find(int id) const;
        void passLimit(int id);
        // A reply, within the limit or late: a start's success runs its tunnel, unless a stop answered
        // since it was sent: then the core is asked (`coreRuns`). A stop's ends the tunnel.
        void answered(int id, const std::optional<QString> &reply, const std::function<bool()> &coreRuns = {});
        void sawRunning(bool running);
        bool startOut() const;
        // A stop that passed its limit leaves a signed-out account's tunnel perhaps running: sent again.
        bool retryStop() const;
        // Forgets what no longer applies: a signed-out account's stops once nothing of it may run, and a
        // failure once the tunnel asked for is known to run (the failure it was, if one goes).
        std::optional<QString> tidy();
    };
    enum class Step { none, verify, start, up, stop };
    static constexpr int kStopRetries = 3;

    // What a start runs: its server, user id and psk.
    static QString identityOf(const TunnelConfig &config);
    void ask(bool tunnel);
    // After the selection may have moved: a request for a tunnel follows it.
    void followSelection();
    std::optional<QString> selectedIdentity() const;
    Step nextStep() const;
    QCoro::Task<> drive();
    QCoro::Task<> runDriver();
    QCoro::Task<> driveDetached();
    // Starts the driver when the record asks for a call and none is being made.
    void reconcile();
    QCoro::Task<> sendStart();
    QCoro::Task<> tunnelUp();
    QCoro::Task<> sendStop();
    void onLateReply(int id, const std::optional<QString> &reply);
    void giveUp(const QString &why, bool watch);
    bool coreRuns();
    TunnelState derivedState() const;
    // Whether the poll and the connectivity monitor run, for the state about to be shown.
    bool pollWanted(TunnelState next) const;
    bool monitorWanted(TunnelState next) const;
    bool verificationNeeded() const;
    // Opens the verification prompt for the current request; the driver is not held while it is open.
    void openPrompt();
    QCoro::Task<> askUser(quint64 serial);
    // Derives the state from the record, starts or stops the poll and the check, notifies on a change.
    void show();
    QCoro::Task<> connectDetached();
    QCoro::Task<> adoptDetached();
    void startStatsStream();
    void stopStatsStream();
    void poll();
    void startConnectivityMonitor();
    void stopConnectivityMonitor();
    QCoro::Task<> checkConnectivity(quint64 run);
    void onLifecycle(AppLifecycleState state);

    // `text`, when given, is the stored form of configs_ as they are now, made by the caller.
    QCoro::Task<> persist(std::optional<QString> text = std::nullopt);
    QString storedTextOf(const QList<TunnelConfig> &configs) const;
    void setManaged(QStringList servers);
    // After a failed read of the stored list: reads it again and merges what memory gained meanwhile.
    // `voided`: a sign-out while it read made the stored list nobody's, and there is nothing to merge.
    enum class Recovery { unreadable, merged, voided };
    QCoro::Task<Recovery> recoverStoredConfigs();
    void sortByFavorites();
    QCoro::Task<> pingDetached();
    // `call` is bounded by its maker.
    // Sends a setting to the running tunnel; absent when applied, else why not (logged).
    QCoro::Task<std::optional<QString>> liveCall(const char *name,
                                                 QCoro::Task<std::optional<std::optional<QString>>> call);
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
    Record record_;
    std::shared_ptr<QCoro::Task<>> driver_;
    std::optional<SplitTunnelRules> splitRules_; // of the connect under way
    std::optional<QString> shownError_;          // lastError_ as last notified
    std::optional<QString> shownFailure_;        // the record's failure as last shown
    std::shared_ptr<QCoro::Task<>> prompt_;      // the verification prompt open, if any
    bool leavingAccount_ = false;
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
    // The next time the secret store answers, the unread list is read again (merged as a write
    // would) and its error goes.
    void readStoredConfigsOnAnswer();
    QCoro::Task<> readStoredConfigsAgain();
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
    QString dnsUpstreamError_;
    // While live DNS changes are out: what the core ran before them, and how many were sent.
    std::optional<QString> dnsRunning_;
    quint64 dnsChanges_ = 0;
    QMap<int, int> latencies_;
    bool autostart_ = false;
    std::optional<QString> autostartError_;
    int autostartSerial_ = 0; // one per setAutostart, so a late reply knows whether a newer change came
    bool autoConnectPending_ = false;
    QVariantMap vpnNotificationTexts_;

    // Recovery
    QMetaObject::Connection systemEvents_;
    bool wakeCycleInFlight_ = false;
};
