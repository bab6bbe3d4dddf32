#pragma once

// A deterministic simulation of the core under the tunnel provider: the test, not threads or the wall
// clock, decides when each call answers, fails or passes its limit, and when the statistics poll fires.
// World runs the production TunnelProvider over it with a small account (two servers), and the explorer
// walks every order of events from the same start.

#include "platform/app_lifecycle.h"
#include "platform/host_resolver.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/user_verifier.h"
#include "services/core/tunnel_core.h"
#include "services/tunnel/tunnel_provider.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tunnelsim {

// What a start runs: its server and account.
QString identityOf(const TunnelConfig &config);

struct Call {
    enum Kind { start, stop, killSwitch, recover };
    Kind kind = start;
    QString identity; // a start's
    bool late = false; // its caller stopped waiting; the reply, if any, goes to `lateReply`
    bool landed = false; // its effect is in the core already; the reply has not come
    bool endedSince = false; // a landed start whose tunnel ended before the reply
    bool beforeConnect = false; // a stop not yet in the core when the user's last connect came
    std::shared_ptr<WorkerTicket> ticket; // a stop's: not reached until the core takes it
    std::coroutine_handle<> waiter;
    std::optional<TunnelCore::CommandResult> inTime;
    QPointer<QObject> context;
    TunnelCore::LateReply lateReply;
};

class SimTicker final : public Ticker {
public:
    explicit SimTicker(bool poll) : poll_(poll) {}
    void start() override { active_ = true; }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }
    bool isPoll() const { return poll_; }
    void fire() { emit tick(); }

private:
    bool poll_;
    bool active_ = false;
};

class SimCore final : public TunnelCore {
public:
    QCoro::Task<std::optional<CommandResult>> start(bool desktop, const TunnelConfig &config,
                                                    std::chrono::milliseconds limit, QObject *context,
                                                    LateReply late, std::shared_ptr<WorkerTicket> ticket) override;
    QCoro::Task<std::optional<CommandResult>> stop(std::chrono::milliseconds limit,
                                                   std::shared_ptr<WorkerTicket> ticket, QObject *context,
                                                   LateReply late) override;
    QCoro::Task<std::optional<CommandResult>> setKillSwitch(bool enabled, std::chrono::milliseconds limit) override;
    bool isRunning() override { return running.has_value(); }
    bool killSwitchOverStop = false; // a kill switch was sent while a stop of ours was in the core
    std::optional<TunnelStats> stats() override;
    QCoro::Task<> recoverNetworking() override;
    QCoro::Task<ConnectionTestResult> testConnection(QString server, QString sni, QString fingerprint, QString psk,
                                                     QString transport) override;
    std::unique_ptr<Ticker> ticker(std::chrono::milliseconds interval) override;

    // The call answers within its limit: `reply` absent is success. A start the core takes while it runs a
    // tunnel is refused, as a real core refuses a second start.
    void answer(int index, std::optional<QString> reply);
    // The call's effect lands in the core before its reply: a start brings its tunnel up, a stop ends it.
    void land(int index);
    // The call passes its limit: its caller stops waiting; it stays in the core. A stop may pass it
    // before the core took it (`reached` false): it is taken later, unless the provider withdraws it.
    void timeOut(int index, bool reached = true);
    // A call past its limit answers.
    void answerLate(int index, std::optional<QString> reply);
    // The core's tunnel ends by itself.
    void endTunnel();
    // Fires the statistics poll; false when none runs.
    bool poll();
    bool pollActive() const;
    // Fires the connectivity check.
    void tick();
    bool monitorActive() const;
    // Stops the queued stops the provider withdrew: they never reach the core.
    void forgetWithdrawn();
    // Every call still awaited passes its limit and every late one is forgotten, so that no coroutine of
    // the provider waits on the simulation when it goes.
    void drain();

    std::vector<std::shared_ptr<Call>> calls;
    std::optional<QString> running;
    bool reconnecting = false; // the running tunnel's snapshot says "reconnecting"
    // Ended by itself (or its snapshot changed), and no poll has looked since; also when a start's reply
    // says up over a tunnel that ended before the reply came.
    bool endedUnseen = false;
    bool endedByItself = false; // the last tunnel to end ended by itself, not by a stop of ours
    int startsSent = 0;
    int stopsSent = 0;
    std::function<void(const TunnelConfig &)> onStartSent;
    std::function<void()> onStopLands; // before a stop ends what runs

private:
    void settle(Call &call, std::optional<QString> &reply);
    std::vector<QPointer<SimTicker>> tickers_;
};

// The verification prompt before a connect: it stays open until the world answers it.
class SimVerifier final : public UserVerifier {
public:
    QCoro::Task<bool> isDeviceSupported() override { co_return true; }
    QCoro::Task<bool> canCheckBiometrics() override { co_return true; }
    QCoro::Task<QStringList> enrolledBiometrics() override { co_return QStringList{QStringLiteral("fingerprint")}; }
    QCoro::Task<bool> authenticate(QString reason) override;
    bool open() const { return bool(waiter_); }
    void answer(bool verified);

private:
    std::coroutine_handle<> waiter_;
    bool verified_ = false;
};

// An event of the explorer: a name and what it does to the world.
struct Event {
    std::string name;
    std::function<void()> apply;
};

struct World {
    World();
    ~World();
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    Preferences prefs;
    MemorySecureStore secrets;
    AppLifecycle lifecycle;
    ScriptedHostResolver resolver;
    SimCore core;
    SimVerifier verifier;
    std::unique_ptr<LockProvider> lock;
    std::unique_ptr<TunnelProvider> tunnel;

    // The user's side, for the invariants.
    bool wantTunnel = false;   // the user's last request was a connect (or a choice while connected)
    bool askedConnect = false; // ...even one with nothing to connect to
    bool freshAccount = false; // signed out and nothing asked since: the window shows this account's state
    QString account = QStringLiteral("u1");
    int signOutStep = 0;       // 1: the sign-out asked the tunnel to stop and has not reset it yet
    int stopsAtSignOut = -1;   // stops sent before the last sign-out
    QStringList signedOut;     // credentials (user id + psk) of accounts signed out
    int keyGeneration = 0;     // re-keys of the current account's nodes
    bool verifying = false;    // a connect asks for the user's verification first
    bool online = true;        // the connectivity check reaches the service
    std::string lastEvent;
    int applied = 0;
    int requests = 0;          // the user's requests and the deliveries so far
    int promptRequest = -1;    // ...when the open prompt opened
    std::vector<std::string> violations;

    std::vector<Event> events();
    bool apply(const std::string &name); // false when the event is not enabled
    void settle();                       // runs what Qt queued, as the event loop would
    // The invariants after the event just applied; each broken one adds a line to `violations`.
    void check(const std::string &event);
    // No call is out in the core and no prompt is open: only the poll may still learn something.
    bool quiet() const;
    std::string key() const;

    // Events the rows call by name.
    void deliver(const QStringList &servers, const QString &userId, const QString &psk);
    std::optional<QString> selectedIdentity() const;
    void forgetConnect();
};

struct Explored {
    int depth = 0;
    qsizetype states = 0;
    qsizetype events = 0;
    // The shortest trail found for each broken invariant, in the order found.
    std::vector<std::pair<std::string, std::vector<std::string>>> violations;
};

// Breadth first, every order of the enabled events up to `depth`, merging states with an equal key.
// `workers` processes (forked) share each level; `stopAtFirst` ends after the level of the first break.
Explored explore(int depth, int maxViolations = 12, int workers = 1, bool stopAtFirst = false);

QString trailText(const std::vector<std::string> &trail);

} // namespace tunnelsim
