/*
 * Explores orders of events around a TunnelProvider and checks rules after each one. SimCore parks
 * each start, stop, kill-switch and repair call as a suspended coroutine in calls, so nothing
 * completes until an event lands, answers or times it out. World joins the provider to that core
 * and a simulated lock prompt: events lists what can happen now, apply runs one by name and lets
 * queued work finish, and check compares the provider's state with what was asked for. explore
 * searches breadth first, replaying a trail of names in a fresh World per step, sharing the steps
 * among child processes and dropping states whose key was seen before.
 */
#include "tunnel_sim.h"

#include "platform/timings.h"
#include "platform/worker_pool.h"
#include "services/tunnel/client_log.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QEvent>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>
#include <deque>
#include <unordered_set>

namespace tunnelsim {

namespace {

// Suspends unconditionally and leaves the handle in the call, where answer, timeOut or
// forgetWithdrawn resumes it. The result travels through call->inTime, not through await_resume.
// The awaiter's own shared_ptr keeps the Call alive after it has left calls.
struct CallAwaiter {
    std::shared_ptr<Call> call;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { call->waiter = handle; }
    void await_resume() const noexcept {}
};

// Both texts are matched by the connectFailure pattern in World::check, so a change here has to be
// made there too.
const QString kRefused = QStringLiteral("core refused");
const QString kAlreadyRunning = QStringLiteral("tunnel already running");

QString kindName(Call::Kind kind)
{
    switch (kind) {
    case Call::start:
        return QStringLiteral("start");
    case Call::stop:
        return QStringLiteral("stop");
    case Call::killSwitch:
        return QStringLiteral("killswitch");
    case Call::recover:
        return QStringLiteral("recover");
    }
    return {};
}

// One string per account and key, such as "u1/p0", the form in which signedOut holds what may no
// longer be used.
QString credentials(const QString &userId, const QString &psk)
{
    return userId + QLatin1Char('/') + psk;
}

// Takes an identityOf string apart: "a\nu1\np0" splits into three parts and gives "u1/p0". Any
// other number of parts gives an empty string.
QString credentialsOf(const QString &identity)
{
    const QStringList parts = identity.split(QLatin1Char('\n'));
    return parts.size() == 3 ? credentials(parts[1], parts[2]) : QString();
}

// The short name becomes a host, "a" giving "a.example:443". identityOf and events cut it back at
// the first dot, so a short name must hold no dot itself.
TunnelConfig node(const QString &server, const QString &userId, const QString &psk)
{
    TunnelConfig c;
    c.server = server + QStringLiteral(".example:443");
    c.sni = server + QStringLiteral(".example");
    c.userId = userId;
    c.psk = psk;
    return c;
}

// Keys differ by account and by generation: u1 has "p0" and "p1", any other account "q0" and "q1".
// A re-keyed node therefore has another identity than the tunnel already running.
QString pskOf(const QString &account, int generation)
{
    return (account == QLatin1String("u1") ? QStringLiteral("p") : QStringLiteral("q")) + QString::number(generation);
}

// Fire and forget, as the screens and the sign-out start the provider's operations.
QCoro::Task<> detached(QCoro::Task<> task)
{
    // The task is held by value, so this coroutine's frame owns it across suspensions. Nobody
    // awaits the result, so an exception ends here instead of travelling to a caller that has
    // moved on.
    try {
        co_await task;
    } catch (...) {
    }
}


} // namespace

// Server name, user and key together decide whether two configurations mean the same tunnel;
// core.running holds this string. For "a.example:443" with u1 and p0 it is "a", "u1" and "p0"
// joined by newlines, which credentialsOf relies on.
QString identityOf(const TunnelConfig &config)
{
    return config.server.section(QLatin1Char('.'), 0, 0) + QLatin1Char('\n') + config.userId + QLatin1Char('\n') +
           config.psk;
}

// --- SimCore ---

QCoro::Task<std::optional<TunnelCore::CommandResult>>
SimCore::start(bool, const TunnelConfig &config, std::chrono::milliseconds, QObject *context, LateReply late,
               std::shared_ptr<WorkerTicket> ticket)
{
    // The time limit passed in is not timed here: passing it is an event of its own,
    // SimCore::timeOut.
    auto call = std::make_shared<Call>();
    call->kind = Call::start;
    call->identity = identityOf(config);
    call->context = context;
    call->lateReply = std::move(late);
    // A start counts as taken by the core at once. Its ticket is not kept in the call, so
    // forgetWithdrawn leaves starts alone and events treats them as taken.
    if (ticket) ticket->begin();
    ++startsSent;
    // Runs before the call joins calls: World's hook looks there for another start still out, and
    // would find this very one if the order were reversed.
    if (onStartSent) onStartSent(config);
    calls.push_back(call);
    CallAwaiter waiting{call}; // made first: GCC 12 destroys a temporary inside co_await twice
    co_await waiting;
    co_return call->inTime;
}

QCoro::Task<std::optional<TunnelCore::CommandResult>> SimCore::stop(std::chrono::milliseconds,
                                                                    std::shared_ptr<WorkerTicket> ticket,
                                                                    QObject *context, LateReply late)
{
    // Unlike a start, a stop waits with its ticket not yet begun, as one queued for a busy core.
    // It can still be withdrawn until settle or a timeOut with reached set begins the ticket.
    auto call = std::make_shared<Call>();
    call->kind = Call::stop;
    call->context = context;
    call->lateReply = std::move(late);
    // A stop without a ticket from its caller gets one of its own, so events can tell queued stops
    // from taken ones in the same way for both.
    call->ticket = ticket ? ticket : std::make_shared<WorkerTicket>(); // begun when the core takes it
    ++stopsSent;
    calls.push_back(call);
    CallAwaiter waiting{call}; // made first: GCC 12 destroys a temporary inside co_await twice
    co_await waiting;
    co_return call->inTime;
}

QCoro::Task<std::optional<TunnelCore::CommandResult>> SimCore::setKillSwitch(bool, std::chrono::milliseconds)
{
    auto call = std::make_shared<Call>();
    call->kind = Call::killSwitch;
    // A stop past its limit is still in calls and counts here, since the core may yet carry it
    // out. Only a withdrawn one is ruled out. World::check reads the flag and clears it.
    if (std::any_of(calls.cbegin(), calls.cend(), [](const auto &c) {
            return c->kind == Call::stop && (!c->ticket || !c->ticket->withdrawn());
        }))
        killSwitchOverStop = true;
    calls.push_back(call);
    CallAwaiter waiting{call}; // made first: GCC 12 destroys a temporary inside co_await twice
    co_await waiting;
    co_return call->inTime;
}

QCoro::Task<> SimCore::recoverNetworking()
{
    auto call = std::make_shared<Call>();
    call->kind = Call::recover;
    calls.push_back(call);
    CallAwaiter waiting{call}; // made first: GCC 12 destroys a temporary inside co_await twice
    co_await waiting;
}

QCoro::Task<ConnectionTestResult> SimCore::testConnection(QString, QString, QString, QString, QString)
{
    // Completes without suspending and adds nothing to calls, so a connection test brings no event
    // into the search.
    co_return ConnectionTestResult{42, std::nullopt};
}

std::optional<TunnelStats> SimCore::stats()
{
    // With nothing running there are no statistics at all, which is how a poll can learn that a
    // tunnel has gone.
    if (!running) return std::nullopt;
    TunnelStats s;
    s.connected = true;
    s.connState = reconnecting ? QStringLiteral("reconnecting") : QStringLiteral("connected");
    return s;
}

std::unique_ptr<Ticker> SimCore::ticker(std::chrono::milliseconds interval)
{
    // The interval is what tells the two sorts of ticker apart: one equal to statsPoll is fired by
    // poll, one of any other length by tick, as the connectivity monitor.
    auto t = std::make_unique<SimTicker>(interval == Timings::current().statsPoll);
    // Kept as a QPointer while the caller owns the ticker, so the entry turns null when the caller
    // destroys it. poll sweeps such entries out.
    tickers_.push_back(t.get());
    return t;
}

// Applies a call's effect on the core, once. The reply is a reference because the effect can
// change it: a start answered with success while a tunnel runs becomes "tunnel already running"
// and leaves that tunnel in place. A start answered with an error changes nothing.
void SimCore::settle(Call &call, std::optional<QString> &reply)
{
    if (call.ticket) call.ticket->begin();
    // The reply speaks of a tunnel that ended after this start brought it up. A client that
    // believes the reply is wrong until its next poll, so the excuse in endedUnseen is raised
    // again.
    if (call.endedSince) endedUnseen = true;
    // land has already applied the effect. Applying it again at the answer could end a tunnel that
    // came up since, or refuse a start that had succeeded.
    if (call.landed) return;
    if (call.kind == Call::start && !reply) {
        if (running)
            reply = kAlreadyRunning;
        else
            running = call.identity;
    }
    if (call.kind == Call::stop) {
        // Called before running is reset, because the hook compares the tunnel about to end with
        // the selected one.
        if (call.beforeConnect && onStopLands) onStopLands();
        // Only a stop that found a tunnel clears this. After a tunnel that ended by itself, a stop
        // with nothing to end leaves the "ended by itself" mark standing.
        if (running) endedByItself = false;
        running.reset();
        reconnecting = false;
    }
}

// The core acts but its reply is still on the way, so the call stays in calls. A later answer or
// answerLate then delivers the reply without a second effect.
void SimCore::land(int index)
{
    Call &call = *calls.at(size_t(index));
    std::optional<QString> success;
    settle(call, success);
    call.landed = true;
}

void SimCore::answer(int index, std::optional<QString> reply)
{
    // Copying the shared_ptr keeps the call alive past the erase. It leaves calls before the
    // resume, because the resumed caller runs at once and may send further calls.
    const auto call = calls.at(size_t(index));
    calls.erase(calls.begin() + index);
    settle(*call, reply);
    // emplace fills the outer optional even when reply is empty. A filled inTime means the core
    // replied in time, with or without an error; an empty one means the limit passed.
    call->inTime.emplace(reply);
    call->waiter.resume();
}

// The caller gets an empty result, while a start or stop stays in calls marked late, since the
// core may still act on it and answerLate may still report it. With reached false the call was
// still queued at its limit, so its ticket is not begun and can be withdrawn.
void SimCore::timeOut(int index, bool reached)
{
    const auto call = calls.at(size_t(index));
    call->late = true;
    call->inTime.reset();
    if (call->ticket && reached) call->ticket->begin();
    // A kill switch or a repair past its limit changes nothing the simulation follows.
    if (call->kind == Call::killSwitch || call->kind == Call::recover) calls.erase(calls.begin() + index);
    call->waiter.resume();
}

// The caller's coroutine went on at the limit, so the waiter is not resumed again. The reply goes
// through the lateReply callback instead, and is dropped if the context object is gone or no
// callback was given.
void SimCore::answerLate(int index, std::optional<QString> reply)
{
    const auto call = calls.at(size_t(index));
    calls.erase(calls.begin() + index);
    settle(*call, reply);
    if (call->context && call->lateReply) call->lateReply(reply);
}

// The tunnel ends without any call of the client's. Starts that landed but have not been answered
// are marked, so that settle knows their success is out of date; endedUnseen excuses the client
// until a poll.
void SimCore::endTunnel()
{
    for (auto &c : calls) {
        if (c->kind == Call::start && c->landed) c->endedSince = true;
    }
    running.reset();
    reconnecting = false;
    endedUnseen = true;
    endedByItself = true;
}

bool SimCore::monitorActive() const
{
    return std::any_of(tickers_.cbegin(), tickers_.cend(),
                       [](const QPointer<SimTicker> &t) { return t && !t->isPoll() && t->isActive(); });
}

void SimCore::tick()
{
    // Works on a copy, because firing a ticker runs the provider, which may ask for a new ticker
    // and so grow tickers_ during the loop. The QPointer is tested each time, as an earlier
    // ticker's work may have destroyed a later one.
    const auto active = tickers_;
    for (const auto &t : active) {
        if (t && !t->isPoll() && t->isActive()) t->fire();
    }
}

// Removes calls whose ticket was withdrawn before the core took them. After an erase the index
// stays put, because the next call has moved into that place; calls appended by a resumed caller
// are reached too, since the size is read afresh each round.
void SimCore::forgetWithdrawn()
{
    for (size_t i = 0; i < calls.size();) {
        const auto call = calls[i];
        if (!call->ticket || !call->ticket->withdrawn()) {
            ++i;
            continue;
        }
        // The local shared_ptr holds the call until its waiter has been resumed.
        calls.erase(calls.begin() + long(i));
        // Never taken by the core: its caller, if still waiting, hears nothing until its limit.
        if (!call->late) {
            call->late = true;
            call->inTime.reset();
            call->waiter.resume();
        }
    }
}

bool SimCore::pollActive() const
{
    return std::any_of(tickers_.cbegin(), tickers_.cend(),
                       [](const QPointer<SimTicker> &t) { return t && t->isPoll() && t->isActive(); });
}

bool SimCore::poll()
{
    tickers_.erase(std::remove_if(tickers_.begin(), tickers_.end(), [](const auto &t) { return !t; }),
                   tickers_.end());
    // Cleared before the tickers fire, so that the check after this poll no longer excuses the
    // provider for a state it could have read just now.
    endedUnseen = false;
    bool fired = false;
    const auto active = tickers_;
    for (const auto &t : active) {
        if (t && t->isPoll() && t->isActive()) {
            t->fire();
            fired = true;
        }
    }
    return fired;
}

// Ends the calls at teardown by passing their limits one after another. Each resumed caller may
// send new calls, so the list is searched again every round, and the 200 rounds bound a caller
// that keeps retrying. Calls already late have no waiter to resume and are just cleared.
void SimCore::drain()
{
    for (int round = 0; round < 200 && !calls.empty(); ++round) {
        const auto index = std::find_if(calls.begin(), calls.end(), [](const auto &c) { return !c->late; });
        if (index == calls.end()) {
            calls.clear();
            break;
        }
        timeOut(int(index - calls.begin()));
        QCoreApplication::processEvents();
    }
    calls.clear();
}

// --- SimVerifier ---

QCoro::Task<bool> SimVerifier::authenticate(QString)
{
    // Suspends in every case and keeps a single handle, so one prompt can be open at a time. The
    // verdict is read from verified_ after the resume.
    struct Open {
        SimVerifier *self;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { self->waiter_ = handle; }
        void await_resume() const noexcept {}
    };
    Open open{this}; // made first: GCC 12 destroys a temporary inside co_await twice
    co_await open;
    co_return verified_;
}

void SimVerifier::answer(bool verified)
{
    verified_ = verified;
    // The handle is taken out before the resume, so a prompt opened by the resumed code keeps its
    // own handle instead of being cleared. With no prompt open, only the stored verdict changes.
    auto waiter = std::exchange(waiter_, nullptr);
    if (waiter) waiter.resume();
}

// --- World ---

World::World()
{
    lock = std::make_unique<LockProvider>(prefs, secrets, verifier, lifecycle);
    tunnel = std::make_unique<TunnelProvider>(prefs, secrets, lifecycle, resolver, core);
    tunnel->setLockProvider(lock.get());
    detached(tunnel->setAutoConnect(true));
    // The hooks catch what check could not see afterwards: they look at the core at the moment a
    // start is sent or a stop takes effect.
    core.onStartSent = [this](const TunnelConfig &config) {
        if (signedOut.contains(credentials(config.userId, config.psk)))
            violations.push_back("(c) a start with a signed-out account's credentials was sent after " + lastEvent);
        // Only a start of ours still out can have brought up what runs unseen; otherwise the client knew, and
        // the core refuses the start ("tunnel already running").
        if (core.running && std::none_of(core.calls.cbegin(), core.calls.cend(),
                                         [](const auto &c) { return c->kind == Call::start; }))
            violations.push_back("(a) a start was sent over a tunnel the client knew runs after " + lastEvent);
        // The repair resets the host's networking: a tunnel coming up meanwhile would lose it.
        if (std::any_of(core.calls.cbegin(), core.calls.cend(), [](const auto &c) { return c->kind == Call::recover; }))
            violations.push_back("(a) a start was sent while the network repair runs after " + lastEvent);
    };
    core.onStopLands = [this] {
        if (wantTunnel && core.running && core.running == selectedIdentity())
            violations.push_back("(a) a stop sent before the connect ended the tunnel it asks for after " + lastEvent);
    };
    // The starting point of every trail: account u1 with nodes a and b under key "p0", nothing
    // running and no connect asked for.
    deliver({QStringLiteral("a"), QStringLiteral("b")}, QStringLiteral("u1"), pskOf(QStringLiteral("u1"), 0));
    settle();
}

World::~World()
{
    // Teardown resumes what is suspended first: the prompt is refused, then the calls pass their
    // limits, with queued events run after each. The provider goes only then, while the core and
    // the lock it uses still exist.
    verifier.answer(false);
    settle();
    core.drain();
    settle();
    tunnel.reset();
    // processEvents leaves deferred deletions pending, so objects given to deleteLater are
    // destroyed here explicitly, before the next World is built in the same process.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void World::settle()
{
    // Either half can make work for the other: an event may withdraw a ticket, and a caller
    // resumed by forgetWithdrawn may post new events. A fixed number of rounds keeps replays
    // alike.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        core.forgetWithdrawn();
    }
}

// Late calls count as out, since they can still change what the core runs.
bool World::quiet() const
{
    return core.calls.empty() && !verifier.open();
}

// An empty server list gives an empty delivery, which is how "delivery removes every node" is
// made.
void World::deliver(const QStringList &servers, const QString &userId, const QString &psk)
{
    QList<TunnelConfig> nodes;
    for (const auto &s : servers)
        nodes << node(s, userId, psk);
    detached(tunnel->syncManagedConfigs(nodes));
}

std::optional<QString> World::selectedIdentity() const
{
    const auto selected = tunnel->selectedConfig();
    if (!selected) return std::nullopt;
    return identityOf(*selected);
}

void World::forgetConnect()
{
    // Another selection: a stop queued before the connect may be needed for the tunnel it leaves.
    for (auto &c : core.calls)
        c->beforeConnect = false;
}

// Lists what can happen in the present state, under names that trails store and apply looks up
// again. The names must come out the same on every replay, and an action holds for this state
// only, because those for calls capture an index into core.calls.
std::vector<Event> World::events()
{
    std::vector<Event> list;
    const auto add = [&](std::string name, std::function<void()> f) { list.push_back({std::move(name), std::move(f)}); };
    add("connect", [this] {
        // A wake cycle's own stop stands: the cycle starts the tunnel again after its repair.
        for (auto &c : tunnel->wakeCycleInFlight() ? decltype(core.calls){} : core.calls) {
            // Marks stops still queued when the connect is asked for. If one lands later and ends
            // the very tunnel wanted, settle reports it through onStopLands.
            if (c->kind == Call::stop && c->ticket && !c->ticket->reached() && !c->ticket->withdrawn())
                c->beforeConnect = true;
        }
        wantTunnel = tunnel->selectedConfig().has_value() && signOutStep == 0;
        // Set even when no node is selected, unlike wantTunnel. check uses it to allow the error
        // that such a connect leaves behind.
        askedConnect = signOutStep == 0;
        freshAccount = false;
        detached(tunnel->connect());
    });
    add("disconnect", [this] {
        wantTunnel = false;
        askedConnect = false;
        freshAccount = false;
        detached(tunnel->disconnect());
    });
    if (signOutStep == 0 && account != QString() && tunnel->configs().size() > 1) {
        add("choose other", [this] {
            // What the provider sees of a choice in Locations: the selection its delivery brings.
            const int other = tunnel->selectedIndex() == 0 ? 1 : 0;
            forgetConnect();
            detached(tunnel->selectConfig(other));
        });
    }
    if (signOutStep == 0 && !account.isEmpty()) {
        // Gives back the short names, "a" from "a.example:443", so that deliver can build the same
        // servers again with another key.
        const auto servers = [this] {
            QStringList s;
            for (const auto &c : tunnel->configs())
                s << c.server.section(QLatin1Char('.'), 0, 0);
            return s;
        };
        if (const auto selected = tunnel->selectedConfig()) {
            const QString current = selected->server.section(QLatin1Char('.'), 0, 0);
            add("delivery replaces the node", [this, current] {
                forgetConnect();
                deliver({current == QLatin1String("a") ? QStringLiteral("b") : QStringLiteral("a")}, account,
                        pskOf(account, keyGeneration));
            });
            add("delivery removes every node", [this] {
                wantTunnel = false;
                deliver({}, account, pskOf(account, keyGeneration));
            });
            add("delivery re-keys the nodes", [this, servers] {
                forgetConnect();
                // Switches between 0 and 1, so re-keying twice returns to the first key and the
                // number of states stays finite.
                keyGeneration = 1 - keyGeneration;
                deliver(servers(), account, pskOf(account, keyGeneration));
            });
        }
        add("sign out", [this] {
            wantTunnel = false;
            askedConnect = false;
            freshAccount = false;
            signOutStep = 1;
            // The count of stops so far is the base line from which check sees how many were sent
            // since the sign-out.
            stopsAtSignOut = core.stopsSent;
            for (const auto &c : tunnel->configs())
                signedOut << credentials(c.userId, c.psk);
            // Both key generations are barred, not just the delivered one: a tunnel started before
            // a re-key still runs with the older key.
            signedOut << credentials(account, pskOf(account, 0)) << credentials(account, pskOf(account, 1));
            detached(tunnel->leaveAccount());
        });
    }
    if (signOutStep == 1) {
        add("sign-out resets the account", [this] {
            signOutStep = 0;
            freshAccount = true;
            account.clear();
            detached(tunnel->resetAccountState());
        });
    }
    if (signOutStep == 0 && account.isEmpty()) {
        add("sign in as another account", [this] {
            account = QStringLiteral("u2");
            keyGeneration = 0;
            // The same account can sign out and in again. Without lifting the bar, its own new
            // starts would be reported as a signed-out account's.
            signedOut.removeAll(credentials(account, pskOf(account, 0)));
            signedOut.removeAll(credentials(account, pskOf(account, 1)));
            deliver({QStringLiteral("a")}, account, pskOf(account, 0));
        });
    }
    add("resume", [this] { detached(tunnel->adoptRunningTunnel()); });
    add("wake", [this] { detached(tunnel->handleWake(QStringLiteral("wake"))); });
    // applied is 0 only before the first event, so a trail either begins with this or runs without
    // verification throughout.
    if (!verifying && applied == 0) add("verification on connect turned on", [this] {
        verifying = true;
        detached(lock->setRequireBiometricOnConnect(true));
    });
    if (verifier.open()) {
        add("prompt accepted", [this] { verifier.answer(true); });
        add("prompt refused", [this] {
            // Refused for the last request: no tunnel is wanted any more, and the connect's error may show.
            if (promptRequest == requests) wantTunnel = false;
            verifier.answer(false);
        });
    }
    if (core.pollActive()) add("poll", [this] { core.poll(); });
    if (core.monitorActive()) add("connectivity tick", [this] { core.tick(); });
    if (core.monitorActive() || !online) add(online ? "network lost" : "network back", [this] {
        online = !online;
        resolver.defaultAnswer = online;
    });
    if (core.running) add("core tunnel ends", [this] { core.endTunnel(); });
    if (core.running && core.pollActive()) {
        add(core.reconnecting ? "core reconnected" : "core reconnecting",
            [this] {
                core.reconnecting = !core.reconnecting;
                // Until a poll has read the change, the provider cannot show it, so the rules that
                // compare it with the core are suspended.
                core.endedUnseen = true; // only a poll can tell
            });
    }

    for (size_t i = 0; i < core.calls.size(); ++i) {
        const auto &call = *core.calls[i];
        // The number is the call's place in core.calls, not a lasting identity: once call 0 is
        // erased, "stop#1" becomes "stop#0".
        const std::string name = (kindName(call.kind) + QLatin1Char('#') + QString::number(i)).toStdString();
        const int index = int(i);
        // A stop still queued cannot end the tunnel before its answer, so the "ends the tunnel"
        // event waits until its ticket was begun.
        const bool taken = !call.ticket || call.ticket->reached();
        if (!call.landed && ((call.kind == Call::start && !core.running) || (call.kind == Call::stop && taken && core.running)))
            add(name + (call.kind == Call::start ? " comes up" : " ends the tunnel"), [this, index] { core.land(index); });
        if (!call.late) {
            add(name + " answers", [this, index] { core.answer(index, std::nullopt); });
            // A start that has landed is already up in the core, so a refusal is no longer offered
            // for it, here or among the late replies.
            if (call.kind == Call::start && !call.landed)
                add(name + " fails", [this, index] { core.answer(index, kRefused); });
            if (call.kind != Call::recover)
                add(name + " times out", [this, index] { core.timeOut(index); });
            // The limit passes while the stop still waits in the queue. The ticket stays unbegun,
            // so the provider may yet withdraw it and forgetWithdrawn then removes the call.
            if (call.kind == Call::stop && !taken)
                add(name + " times out unsent", [this, index] { core.timeOut(index, false); });
        } else {
            add(name + " answers late", [this, index] { core.answerLate(index, std::nullopt); });
            if (call.kind == Call::start && !call.landed)
                add(name + " fails late", [this, index] { core.answerLate(index, kRefused); });
        }
    }
    return list;
}

// Runs the named event if it is possible now and returns false if not. lastEvent and requests are
// set before the action, since the hooks name lastEvent and refusing a prompt compares request
// numbers while the action runs.
bool World::apply(const std::string &name)
{
    for (auto &e : events()) {
        if (e.name != name) continue;
        lastEvent = name;
        ++applied;
        // Only what the user or the account asks for is a new request. Replies, polls, wake and
        // network changes are not, so a prompt opened before them still belongs to the last
        // request.
        static const QRegularExpression request(
            QStringLiteral("^(connect|disconnect|choose other|delivery .*|sign out|sign-out resets the account|sign in .*)$"));
        if (request.match(QString::fromStdString(name)).hasMatch()) ++requests;
        const bool wasOpen = verifier.open();
        e.apply();
        settle();
        // Remembers which request the prompt was opened for. If another request follows before the
        // refusal, the refusal says nothing about the newer one and wantTunnel stays.
        if (verifier.open() && !wasOpen) promptRequest = requests;
        check(name);
        return true;
    }
    return false;
}

void World::check(const std::string &event)
{
    const TunnelState state = tunnel->state();
    const auto selected = selectedIdentity();
    // The text ends in " after " and the event, the part explore cuts out to group violations of
    // one kind.
    const auto fail = [&](const std::string &text) { violations.push_back(text + " after " + event); };

    // (a) "connected" only over the tunnel of the selected configuration.
    if (state == TunnelState::connected && !core.endedUnseen && (!selected || core.running != selected))
        fail("(a) shown connected while the core runs " +
             (core.running ? core.running->replace(QLatin1Char('\n'), QLatin1Char('/')).toStdString()
                           : std::string("nothing")));

    // A tunnel a stop of ours may still end is not armed as up.
    if (core.killSwitchOverStop) fail("(a) the kill switch is set while a stop of ours is in the core");
    // Cleared after each check, so one breach is charged to the event that caused it and not to
    // those that follow.
    core.killSwitchOverStop = false;

    // (b) settled: with no call out and no prompt open, what the user last asked for runs, or an error names
    // why the last request failed. The one excuse: a tunnel that ended unannounced, until the next poll.
    if (quiet() && signOutStep == 0 && !core.endedUnseen) {
        // A connect whose node was since taken away cannot be met, so without a selection no
        // tunnel counts as wanted.
        const bool wanted = wantTunnel && selected.has_value();
        const QString error = state == TunnelState::error ? tunnel->lastErrorText() : QString();
        static const QRegularExpression connectFailure(QStringLiteral(
            "^(TIMEOUT: start|core refused|tunnel already running|ENDED|biometric_required|No server selected)"));
        static const QRegularExpression stopFailure(QStringLiteral("^TIMEOUT: stopTunnel"));
        // While the core reconnects, its tunnel still counts as up and "connecting" is the right
        // thing to show. Otherwise the state must be connected, and over the selected identity in
        // both cases.
        const bool upAsAsked = core.running == selected && (state == TunnelState::connected ||
                                                            (state == TunnelState::connecting && core.reconnecting));
        if (wanted && !upAsAsked && !connectFailure.match(error).hasMatch())
            fail("(b) a connect settled as " + tunnelStateName(state).toStdString() + " \"" + error.toStdString() +
                 "\" while the core runs " + (core.running ? core.running->replace(QLatin1Char('\n'), QLatin1Char('/')).toStdString() : std::string("nothing")));
        // An unwanted tunnel may keep running only when the error shown says that the stop timed
        // out.
        if (!wanted && core.running && !stopFailure.match(error).hasMatch())
            fail("(b) no tunnel asked for, the core runs one, the state is " + tunnelStateName(state).toStdString() +
                 " \"" + error.toStdString() + "\"");
        // With nothing wanted and nothing running, the window must read disconnected without an
        // error. The exception is a connect that was asked for and failed: its error may stay.
        if (!wanted && !core.running && !(state == TunnelState::disconnected && tunnel->lastErrorText().isEmpty()) &&
            !(askedConnect && state == TunnelState::error && connectFailure.match(error).hasMatch()))
            fail("(b) no tunnel asked for or running, the state is " + tunnelStateName(state).toStdString() + " \"" +
                 tunnel->lastErrorText().toStdString() + "\"");
        // Liveness: nothing is under way, so nothing may read as under way.
        if (state == TunnelState::disconnecting || (state == TunnelState::connecting && !(upAsAsked && wanted)))
            fail("(b) " + tunnelStateName(state).toStdString() + " for good with no call out");
    }

    // A signed-out account's tunnel that may run has a stop awaited until the first and three more have
    // passed their limits.
    if (stopsAtSignOut >= 0 && core.running && signedOut.contains(credentialsOf(*core.running)) &&
        core.stopsSent - stopsAtSignOut < 4 && (signOutStep == 1 || freshAccount) && !verifier.open() &&
        std::none_of(core.calls.cbegin(), core.calls.cend(), [](const auto &c) { return !c->late; }) &&
        std::any_of(core.calls.cbegin(), core.calls.cend(), [](const auto &c) { return c->kind == Call::stop; }) &&
        // A stop still queued for a busy core goes once a worker is free: that is the stop sent again.
        std::none_of(core.calls.cbegin(), core.calls.cend(), [](const auto &c) {
            return c->kind == Call::stop && c->ticket && !c->ticket->reached() && !c->ticket->withdrawn();
        }))
        fail("(c) a signed-out account's tunnel may run and its stop is not sent again");

    // A tunnel not asked for that a poll has seen gets a stop, even while older calls are still out late.
    if (event == "poll" && core.running && !verifier.open() && !(wantTunnel && core.running == selected) &&
        std::none_of(core.calls.cbegin(), core.calls.cend(), [](const auto &c) { return !c->late; }) &&
        std::none_of(core.calls.cbegin(), core.calls.cend(), [](const auto &c) { return c->kind == Call::stop; }))
        fail("(b) the poll saw a tunnel not asked for and no stop goes");

    // What a signed-out account's calls still do is not the next account's: its window reads "Not connected".
    if (freshAccount && (state != TunnelState::disconnected || !tunnel->lastErrorText().isEmpty()))
        fail("(e) after a sign-out the window shows " + tunnelStateName(state).toStdString());

    // (c) nothing of a signed-out account runs once no call is out.
    if (core.calls.empty() && core.running && signedOut.contains(credentialsOf(*core.running)))
        fail("(c) a signed-out account's tunnel runs with no call out");

    // (d) a request that cannot act at once shows that it is under way, and only a request does.
    if (event == "connect" && signOutStep == 0 && state != TunnelState::connecting && state != TunnelState::connected &&
        state != TunnelState::error)
        fail("(d) a connect shows " + tunnelStateName(state).toStdString());
    // Error is allowed here as well as the two states of a disconnect, but not connecting or
    // connected: the state must have moved by the time queued work has run.
    if (event == "disconnect" && state != TunnelState::disconnecting && state != TunnelState::disconnected &&
        state != TunnelState::error)
        fail("(d) a disconnect shows " + tunnelStateName(state).toStdString());
    if (state == TunnelState::connecting && !wantTunnel) fail("(d) connecting shown with no connect asked");
    if (state == TunnelState::connected && !wantTunnel) fail("(d) connected shown with no connect asked");
    // "Ended in the core" only for a tunnel that ended by itself: one our stop ended is ours to start again.
    if (state == TunnelState::error && tunnel->lastErrorText().startsWith(QLatin1String("ENDED")) && !core.endedByItself)
        fail("(b) the error says the tunnel ended by itself, but a stop of ours ended it");
    // With auto-connect on, a network coming back starts a tunnel: only while one is asked for.
    if (core.monitorActive() && !wantTunnel) fail("(d) the connectivity monitor runs with no tunnel asked for");
    // Once every call out has passed its limit, nothing is under way any more.
    if (state == TunnelState::disconnecting && !verifier.open() &&
        std::none_of(core.calls.cbegin(), core.calls.cend(), [](const auto &c) { return !c->late; }))
        fail("(b) disconnecting with every call past its limit");
    // An error line names a failure of the last request: none is left once its tunnel runs.
    if (state == TunnelState::connected && !tunnel->lastErrorText().isEmpty())
        fail("(b) connected shown with the error \"" + tunnel->lastErrorText().toStdString() + "\"");
}

// Reduces a World to a short fingerprint. explore takes two Worlds with equal keys for the same
// state and walks on from one of them, so whatever decides later events or rules has to be part of
// it.
std::string World::key() const
{
    QString k = tunnelStateName(tunnel->state()) + QLatin1Char('|') + tunnel->lastErrorText() + QLatin1Char('|') +
                QString::number(tunnel->connectInFlight()) + QString::number(tunnel->disconnectInFlight()) +
                QString::number(tunnel->statsPollRunning()) + QString::number(tunnel->wakeCycleInFlight()) +
                QLatin1Char('|') + tunnel->decisionKey() + QLatin1Char('|');
    for (const auto &c : tunnel->configs())
        k += identityOf(c) + QLatin1Char(',');
    k += QString::number(tunnel->selectedIndex()) + QLatin1Char('|');
    // Calls are written in order, because event names use their positions. The letters mark a call
    // past its limit (L), one whose effect has landed (U), a ticket not yet begun (Q) and a stop
    // queued before a connect (C).
    for (const auto &c : core.calls)
        k += kindName(c->kind) + c->identity + (c->late ? QStringLiteral("L") : QString()) +
             (c->landed ? QStringLiteral("U") : QString()) +
             (c->ticket && !c->ticket->reached() ? QStringLiteral("Q") : QString()) +
             (c->beforeConnect ? QStringLiteral("C,") : QStringLiteral(","));
    // Counters that keep growing would make every state look new, so they are reduced to what
    // matters: whether the prompt belongs to the last request, and the stops since the sign-out
    // capped at 4. check asks only whether fewer than 4 were sent, so 4 and 7 give the same key.
    k += QLatin1Char('|') + core.running.value_or(QStringLiteral("-")) + QString::number(core.endedUnseen) + QString::number(core.endedByItself) +
         QString::number(core.pollActive()) + QString::number(core.monitorActive()) + QString::number(core.reconnecting) +
         QString::number(verifier.open()) + QString::number(verifier.open() && promptRequest == requests) +
         QString::number(verifying) + QString::number(online) +
         QLatin1Char('|') + QString::number(wantTunnel) + QString::number(askedConnect) + QString::number(freshAccount) + QString::number(stopsAtSignOut < 0 ? -1 : std::min(4, core.stopsSent - stopsAtSignOut)) + account +
         QString::number(signOutStep) + QString::number(keyGeneration) + signedOut.join(QLatin1Char(','));
    // The digest is 20 raw bytes, not text, which is why serialise writes it in hexadecimal.
    return QCryptographicHash::hash(k.toUtf8(), QCryptographicHash::Sha1).toStdString();
}

// --- Explorer ---

QString trailText(const std::vector<std::string> &trail)
{
    QStringList parts;
    for (const auto &e : trail)
        parts << QString::fromStdString(e);
    return parts.join(QStringLiteral(" → "));
}

namespace {

// A state is kept as the way to reach it, not as a World: suspended coroutines cannot be copied,
// so step replays the trail.
struct Node {
    std::vector<std::string> trail;
    std::vector<std::string> names; // the events enabled at its end
};

struct Outcome {
    std::string key;
    std::vector<std::string> violations;
    std::vector<std::string> names;
};

// Builds a new World, replays the trail and then applies one more event. The cost grows with the
// trail's length, but no step depends on what another left behind, so steps can run in any
// process.
Outcome step(const Node &node, const std::string &name)
{
    World w;
    for (const auto &e : node.trail)
        w.apply(e);
    // Whatever the replay recorded is dropped, so the outcome holds only what the new event broke.
    w.violations.clear();
    w.apply(name);
    Outcome o;
    o.key = w.key();
    o.violations = w.violations;
    // A state that broke a rule is not walked further, so its enabled events are not needed.
    if (o.violations.empty()) {
        for (const auto &e : w.events())
            o.names.push_back(e.name);
    }
    return o;
}

void writeAll(int fd, const std::string &text)
{
    // write may take fewer bytes than offered, above all on a pipe, so the rest is sent until all
    // is out or the call fails.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

std::string readAll(int fd)
{
    std::string text;
    char buffer[65536];
    for (;;) {
        // Returns 0 only once every write end of the pipe is closed. stepAll therefore closes the
        // parent's copy right after each fork, which also keeps later children from inheriting it.
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        text.append(buffer, size_t(n));
    }
    return text;
}

// One outcome a line each: the key in hexadecimal, then the violations and the names, tab-separated
// and counted.
std::string serialise(const std::vector<Outcome> &outcomes)
{
    // Tabs part the fields and newlines the outcomes, so names and violations must hold neither.
    // An outcome without violations and with two events has the fields key, 0, 2, connect,
    // disconnect.
    std::string text;
    for (const auto &o : outcomes) {
        text += QByteArray::fromStdString(o.key).toHex().toStdString();
        text += '\t' + std::to_string(o.violations.size());
        for (const auto &v : o.violations)
            text += '\t' + v;
        text += '\t' + std::to_string(o.names.size());
        for (const auto &n : o.names)
            text += '\t' + n;
        text += '\n';
    }
    return text;
}

std::vector<Outcome> deserialise(const std::string &text)
{
    std::vector<Outcome> outcomes;
    for (const QString &line : QString::fromStdString(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList f = line.split(QLatin1Char('\t'));
        Outcome o;
        o.key = QByteArray::fromHex(f[0].toLatin1()).toStdString();
        // The index walks through both counted lists. For the fields key, 0, 2, connect,
        // disconnect it reads 0 violations at 1, the count 2 at 2, and the names at 3 and 4.
        int at = 1;
        for (int n = f[at++].toInt(); n > 0; --n)
            o.violations.push_back(f[at++].toStdString());
        for (int n = f[at++].toInt(); n > 0; --n)
            o.names.push_back(f[at++].toStdString());
        outcomes.push_back(std::move(o));
    }
    return outcomes;
}

// The outcomes of every (node, event) pair, in order; `workers` processes share them.
std::vector<Outcome> stepAll(const std::vector<std::pair<const Node *, std::string>> &tasks, int workers)
{
    const auto run = [&](size_t from, size_t to) {
        std::vector<Outcome> out;
        for (size_t i = from; i < to; ++i)
            out.push_back(step(*tasks[i].first, tasks[i].second));
        return out;
    };
    // A small batch runs in this process, where making children would cost more than it saves.
    if (workers <= 1 || tasks.size() < 64) return run(0, tasks.size());
    clientLogFlush(); // its writer holds no lock while the children are made
    std::vector<std::pair<pid_t, int>> children;
    // Rounded up, so that no more than workers chunks arise: 100 tasks for 8 workers give chunks
    // of 13, seven full ones and a last one of 9.
    const size_t chunk = (tasks.size() + size_t(workers) - 1) / size_t(workers);
    for (size_t from = 0; from < tasks.size(); from += chunk) {
        int fds[2];
        if (::pipe(fds) != 0) return run(0, tasks.size());
        const pid_t pid = ::fork();
        // The child has its own copy of the tasks and the nodes they point to, so only the
        // outcomes need to cross the pipe. It leaves through _exit, which runs none of the exit
        // handlers or static destructors inherited from the parent.
        if (pid == 0) {
            ::close(fds[0]);
            writeAll(fds[1], serialise(run(from, std::min(tasks.size(), from + chunk))));
            ::close(fds[1]);
            ::_exit(0);
        }
        ::close(fds[1]);
        children.emplace_back(pid, fds[0]);
    }
    std::vector<Outcome> all;
    for (const auto &[pid, fd] : children) {
        // Read to the end before waiting for the child: one with more output than the pipe holds
        // blocks in write, and waiting for it first would hang both. Taking the children in the
        // order they were made keeps the outcomes in the order of the tasks.
        auto part = deserialise(readAll(fd));
        ::close(fd);
        ::waitpid(pid, nullptr, 0);
        std::move(part.begin(), part.end(), std::back_inserter(all));
    }
    return all;
}

} // namespace

// Walks level by level, so the first trail that reaches a state is among the shortest. The search
// ends at the given depth, when no new state is left, or, with stopAtFirst, after the first whole
// level that broke a rule.
Explored explore(int depth, int maxViolations, int workers, bool stopAtFirst)
{
    Explored result;
    std::unordered_set<std::string> seen;
    QSet<QString> brokenKinds;
    // A single node with an empty trail stands for the World as constructed; the block below fills
    // in its events and marks its key as seen.
    std::vector<Node> frontier(1);
    {
        World start;
        seen.insert(start.key());
        for (const auto &e : start.events())
            frontier[0].names.push_back(e.name);
    }
    result.states = 1;
    for (int level = 1; level <= depth && !frontier.empty(); ++level) {
        std::vector<std::pair<const Node *, std::string>> tasks;
        for (const auto &node : frontier) {
            for (const auto &name : node.names)
                tasks.emplace_back(&node, name);
        }
        const std::vector<Outcome> outcomes = stepAll(tasks, workers);
        std::vector<Node> next;
        for (size_t i = 0; i < tasks.size() && i < outcomes.size(); ++i) {
            const Outcome &o = outcomes[i];
            ++result.events;
            auto extended = tasks[i].first->trail;
            extended.push_back(tasks[i].second);
            for (const auto &v : o.violations) {
                // One trail per rule and event that broke it (calls counted alike).
                QString kind = QString::fromStdString(v.substr(0, 3) + v.substr(v.find(" after ")));
                // "(b) connecting for good with no call out after stop#1 times out" becomes "(b)
                // after stop times out", so the same breach by another call number is not listed
                // twice.
                kind.remove(QRegularExpression(QStringLiteral("#\\d+")));
                // The limit bounds what is reported, not the search: a broken state beyond it is
                // still left out of the next level.
                if (brokenKinds.contains(kind) || int(result.violations.size()) >= maxViolations) continue;
                brokenKinds.insert(kind);
                result.violations.emplace_back(v, extended);
            }
            if (!o.violations.empty()) continue; // a broken state is reported, not walked further
            // insert tells whether the key is new. A state reached before, on this level or an
            // earlier one, is neither counted nor walked again.
            if (!seen.insert(o.key).second) continue;
            ++result.states;
            next.push_back({std::move(extended), o.names});
        }
        result.depth = level;
        frontier = std::move(next);
        if (stopAtFirst && !result.violations.empty()) break;
    }
    return result;
}

} // namespace tunnelsim
