// TunnelProvider: the one record its tunnel decisions are taken from, what the record asks the core for
// next (nextStep) and what the screen shows (derivedState). tunnel_provider.cpp sends the calls and feeds
// their replies and the polls into the record.
#include "tunnel_provider.h"

#include "platform/worker_pool.h"

#include <QSet>

#include <algorithm>
#include <utility>

QString TunnelProvider::identityOf(const TunnelConfig &config)
{
    return config.server + QLatin1Char('\n') + config.userId + QLatin1Char('\n') + config.psk;
}

// --- What the record knows of the core ---

int TunnelProvider::Record::callOut(bool isStart, const QString &identity, std::shared_ptr<WorkerTicket> ticket)
{
    out.append({++lastCallId, isStart, identity, true, std::move(ticket)});
    return lastCallId;
}

const TunnelProvider::OutCall *TunnelProvider::Record::find(int id) const
{
    for (const auto &c : out) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

void TunnelProvider::Record::passLimit(int id)
{
    for (auto &c : out) {
        if (c.id == id) c.awaited = false;
    }
}

void TunnelProvider::Record::answered(int id, const std::optional<QString> &reply,
                                     const std::function<bool()> &coreRuns)
{
    const auto it = std::find_if(out.begin(), out.end(), [id](const OutCall &c) { return c.id == id; });
    if (it == out.end()) return;
    const OutCall call = *it;
    out.erase(it);
    if (call.start && !reply) {
        if (call.doubted && coreRuns) {
            // A stop answered after this start went: its tunnel may have come up before the stop and gone.
            // Not up any more: proves nothing. The stop's own reply already lets the request start again, or a
            // newer start of it is out and its reply decides.
            if (!coreRuns()) return;
            if (runs && *runs != call.identity) {
                // Either may be the one up: what runs is stopped and the tunnel asked for started again.
                runs.reset();
                runsUnknown = true;
                stopTriedFor = 0;
                if (wantTunnel) startTriedFor = 0;
                return;
            }
            const bool other = std::any_of(out.cbegin(), out.cend(),
                                           [&](const OutCall &c) { return c.start && c.identity != call.identity; });
            if (other) {
                runs.reset();
                runsUnknown = true;
                stopTriedFor = 0;
                return;
            }
        }
        runs = call.identity;
        runsUnknown = false;
        upHandled = false;
        reconnecting = false;
        // Another start still out may have come up before this one and gone unseen: its success is doubted.
        for (auto &c : out) {
            if (c.start && c.identity != call.identity) c.doubted = true;
        }
    } else if (!call.start && !reply) {
        for (auto &c : out) {
            if (c.start) c.doubted = true;
        }
        // A start still out may come up after it, or have come up before its reply: those starts are
        // doubted, and the poll watches while one is out (pollWanted).
        runs.reset();
        runsUnknown = false;
        reconnecting = false;
    }
}

bool TunnelProvider::Record::startOut() const
{
    return std::any_of(out.cbegin(), out.cend(), [](const OutCall &c) { return c.start; });
}

bool TunnelProvider::Record::retryStop() const
{
    const bool stopAwaited = std::any_of(out.cbegin(), out.cend(), [](const OutCall &c) { return !c.start && c.awaited; });
    // A stop still queued for a busy core goes once a worker is free: another would only queue behind it.
    const bool stopQueued = std::any_of(out.cbegin(), out.cend(), [](const OutCall &c) {
        return !c.start && c.ticket && !c.ticket->reached() && !c.ticket->withdrawn();
    });
    return behind && stopRetries < kStopRetries && !stopAwaited && !stopQueued && mayRun();
}

std::optional<QString> TunnelProvider::Record::tidy()
{
    if (behind && !mayRun() && !stopOut()) {
        behind = false;
        stopRetries = 0;
    }
    // Whatever brought it up (a late reply, the poll, a resume): the request has what it asked for, unless a
    // stop of ours may still end it.
    if (failure && wanted && runs == wanted && !stopOut()) return std::exchange(failure, std::nullopt);
    return std::nullopt;
}

bool TunnelProvider::Record::mayRun() const
{
    return runsSomething() || startOut();
}

bool TunnelProvider::Record::awaitingCall() const
{
    return std::any_of(out.cbegin(), out.cend(), [](const OutCall &c) { return c.awaited; });
}

bool TunnelProvider::Record::stopOut() const
{
    return std::any_of(out.cbegin(), out.cend(), [](const OutCall &c) { return !c.start; });
}

void TunnelProvider::Record::sawRunning(bool running)
{
    if (!running) {
        runs.reset();
        runsUnknown = false;
        return;
    }
    if (runsUnknown) return;
    if (runs) {
        // The poll says only "running": a start of another tunnel still out may have come up after the
        // known one ended unseen. Once per such start, what runs is taken as unknown: stopped, and the
        // tunnel asked for started again.
        bool doubt = false;
        for (auto &c : out) {
            if (c.start && c.identity != *runs && !c.suspected) {
                c.suspected = true;
                doubt = true;
            }
        }
        if (!doubt) return;
        runs.reset();
        runsUnknown = true;
        stopTriedFor = 0;
        if (wantTunnel) startTriedFor = 0;
        return;
    }
    // Up without a reply saying so: a start still out brought it, when only one server can be meant.
    QSet<QString> candidates;
    for (const auto &c : out) {
        if (c.start) candidates.insert(c.identity);
    }
    if (candidates.size() == 1) {
        runs = *candidates.cbegin();
        upHandled = false;
    } else {
        runsUnknown = true;
    }
    // Newly learnt and not what is asked for: it gets a stop of its own, even when this request sent one.
    if (!wantTunnel || runs != wanted) stopTriedFor = 0;
}

std::optional<QString> TunnelProvider::selectedIdentity() const
{
    const auto selected = selectedConfig();
    return selected ? std::optional(identityOf(*selected)) : std::nullopt;
}

QString TunnelProvider::decisionKey() const
{
    const Record &r = record_;
    QString key = QString::number(r.wantTunnel) + r.wanted.value_or(QStringLiteral("-")) + QLatin1Char('|') +
                  r.runs.value_or(QStringLiteral("-")) + QString::number(r.runsUnknown) +
                  QString::number(r.upHandled) + QString::number(r.startTriedFor == r.serial) +
                  QString::number(r.stopTriedFor == r.serial) + r.failure.value_or(QStringLiteral("-")) +
                  QString::number(r.watch) + QString::number(r.teardown) + QString::number(r.holdStarts) +
                  QString::number(leavingAccount_) + QString::number(r.reconnecting) +
                  QString::number(r.promptFor == r.serial) + QString::number(r.verifiedFor == r.serial) +
                  QString::number(r.behind) + QString::number(r.stopRetries) + QLatin1Char('|');
    for (const auto &c : r.out)
        key += (c.start ? QStringLiteral("start ") + c.identity : QStringLiteral("stop")) +
               (c.awaited ? QStringLiteral(",") : QStringLiteral(" late,"));
    return key;
}

// --- What the request needs next ---

TunnelProvider::Step TunnelProvider::nextStep() const
{
    const Record &r = record_;
    if (r.holdStarts && !r.teardown) return Step::none; // a wake cycle repairs the network first
    const bool triedStop = r.stopTriedFor == r.serial;
    if (r.teardown) return r.runsSomething() && !triedStop ? Step::stop : Step::none;
    if (!r.wantTunnel || !r.wanted) return r.mayRun() && (!triedStop || r.retryStop()) ? Step::stop : Step::none;
    // A stop of ours still in the core may end what runs: nothing is up until it answers.
    if (r.runs == r.wanted && !r.stopOut()) return r.upHandled ? Step::none : Step::up;
    // Another tunnel than the one asked for is stopped first, also after a failure.
    if (r.runsSomething() && r.runs != r.wanted) return triedStop ? Step::none : Step::stop;
    if (r.failure || r.runsSomething()) return Step::none; // the error shows why, the poll watches
    if (r.startTriedFor == r.serial) return Step::none;
    // The prompt is not the driver's: while it is open, a stop a newer request needs still goes.
    if (verificationNeeded() && r.verifiedFor != r.serial) return r.promptFor == r.serial ? Step::none : Step::verify;
    return Step::start;
}

bool TunnelProvider::verificationNeeded() const
{
    return lockProvider_ && lockProvider_->requireBiometricOnConnect();
}

// --- What the screen shows, derived from the record ---

TunnelState TunnelProvider::derivedState() const
{
    const Record &r = record_;
    if (r.wantTunnel) {
        // Connected only while the core is known to run the selected configuration's tunnel, and no stop
        // of ours still in the core may end it.
        if (!r.teardown && r.wanted && r.runs == r.wanted && !r.stopOut())
            return r.reconnecting ? TunnelState::connecting : TunnelState::connected;
        return r.failure ? TunnelState::error : TunnelState::connecting;
    }
    // A signed-out account's calls are seen to behind the next account's window, which shows its own state.
    if (r.behind && !leavingAccount_) return TunnelState::disconnected;
    if (r.failure && r.mayRun()) return TunnelState::error;
    if (r.runsSomething() || r.awaitingCall()) return TunnelState::disconnecting;
    return TunnelState::disconnected;
}

bool TunnelProvider::pollWanted(TunnelState next) const
{
    const Record &r = record_;
    // While a tunnel is up or may come up on its own, after a failure to watch, and while a start of ours
    // is still in the core with no tunnel asked for: it may come up after any stop's reply.
    return next == TunnelState::connected ||
           (next == TunnelState::connecting && r.runs && r.runs == r.wanted) ||
           (next == TunnelState::error && r.watch) || (!r.wantTunnel && r.startOut());
}

bool TunnelProvider::monitorWanted(TunnelState next) const
{
    // Only while the user wants a tunnel: a network coming back never starts one that was switched off.
    return record_.wantTunnel && (next == TunnelState::connected || (next == TunnelState::error && record_.watch));
}
