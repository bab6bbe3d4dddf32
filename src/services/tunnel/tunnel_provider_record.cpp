// TunnelProvider: the one record its tunnel decisions are taken from, what the record asks the core for
// next (nextStep) and what the screen shows (derivedState). tunnel_provider.cpp sends the calls and feeds
// their replies and the polls into the record.
#include "tunnel_provider.h"

#include "platform/worker_pool.h"

#include <QSet>

#include <algorithm>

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

void TunnelProvider::Record::answered(int id, const std::optional<QString> &reply)
{
    const auto it = std::find_if(out.begin(), out.end(), [id](const OutCall &c) { return c.id == id; });
    if (it == out.end()) return;
    const OutCall call = *it;
    out.erase(it);
    if (call.start && !reply) {
        runs = call.identity;
        runsUnknown = false;
        upHandled = false;
        reconnecting = false;
    } else if (!call.start && !reply) {
        runs.reset();
        runsUnknown = false;
        reconnecting = false;
    }
}

bool TunnelProvider::Record::mayRun() const
{
    return runsSomething() || std::any_of(out.cbegin(), out.cend(), [](const OutCall &c) { return c.start; });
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
    if (runs || runsUnknown) return;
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
                  QString::number(leavingAccount_) + QString::number(r.reconnecting) + QLatin1Char('|');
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
    if (!r.wantTunnel || !r.wanted) return r.mayRun() && !triedStop ? Step::stop : Step::none;
    if (r.runs == r.wanted) return r.upHandled ? Step::none : Step::up;
    // Another tunnel than the one asked for is stopped first, also after a failure.
    if (r.runsSomething()) return triedStop ? Step::none : Step::stop;
    if (r.failure) return Step::none; // given up on this request: the error shows why, the poll watches
    return r.startTriedFor == r.serial ? Step::none : Step::start;
}

// --- What the screen shows, derived from the record ---

TunnelState TunnelProvider::derivedState() const
{
    const Record &r = record_;
    if (r.wantTunnel) {
        // Connected only while the core is known to run the selected configuration's tunnel.
        if (!r.teardown && r.wanted && r.runs == r.wanted)
            return r.reconnecting ? TunnelState::connecting : TunnelState::connected;
        return r.failure ? TunnelState::error : TunnelState::connecting;
    }
    if (r.failure && r.mayRun()) return TunnelState::error;
    if (r.runsSomething() || r.awaitingCall()) return TunnelState::disconnecting;
    return TunnelState::disconnected;
}
