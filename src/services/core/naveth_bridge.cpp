/*
 * Turns blocking core calls into coroutines that resume their caller, and the core's text replies
 * into typed results. Commands go from startCall or command through tunnelCall to a tunnel-lane
 * worker, which makes one NavethFFI call; probes go to their own lane and do not queue for a
 * worker. For a command an empty reply means success and other text is the error, while an absent
 * outer optional means the limit passed first. Short queries skip the workers and run on the
 * calling thread. No state is kept here, so the calls share only the worker lanes and the library
 * binding behind NavethFFI.
 */
#include "naveth_bridge.h"

#include "naveth_ffi.h"

#include "platform/worker_pool.h"
#include "util/bounded_json.h"

#include <QDebug>

#include <nlohmann/json.hpp>

#include <exception>
#include <limits>
#include <stdexcept>
#include <string>

// GCC 12 destroys a capturing lambda twice when it is a temporary inside a co_await expression, so each
// worker task is made in a statement of its own and then awaited.

namespace {

// Needs a captured exception, since rethrowing a null exception_ptr is undefined. Rethrowing is
// the standard way to reach the text inside one. what() is read as UTF-8, the encoding
// CoreCallError stores its message in, so text beyond ASCII survives.
QString failureText(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

// An empty reply becomes absent, meaning success; a reply of "no route" becomes a result holding
// "no route". Only replies belong here: a call that failed arrives as an exception instead.
NavethBridge::CommandResult commandResult(const QString &reply)
{
    return reply.isEmpty() ? std::nullopt : std::optional(reply);
}

// Worker entries: one core call each, on a pool thread.
QString ffiStartTunnel(const QString &document)
{
    return NavethFFI::startTunnel(document);
}
QString ffiStartDesktopVPN(const QString &document)
{
    return NavethFFI::startDesktopVPN(document);
}

// Gives the JSON text the core takes for a list: the texts a.com and b.org become
// ["a.com","b.org"].
std::string compactTextArray(const QStringList &texts)
{
    // Made an array explicitly: a default json value would dump as null, so an empty list would
    // not come out as [].
    nlohmann::json array = nlohmann::json::array();
    for (const QString &t : texts)
        array.push_back(t.toStdString());
    return array.dump();
}

using Bound = std::optional<std::chrono::milliseconds>;

// Both layers are optionals, and in_place fills the outer one whatever the inner holds. A success,
// whose inner value is absent, therefore stays distinct from a limit that passed, where the outer
// one is absent.
std::optional<NavethBridge::CommandResult> reached(NavethBridge::CommandResult result)
{
    return std::optional<NavethBridge::CommandResult>(std::in_place, std::move(result));
}

// One tunnel-control call: the reply, absent when `limit` passed first. Failures propagate.
// How a bounded call hands on what comes after its limit.
struct AfterLimit {
    QObject *context = nullptr;
    NavethBridge::LateReply late;
    std::shared_ptr<WorkerTicket> ticket;
    // False drops a call that no worker has taken by the limit; true leaves it in the queue, which
    // only the stop with a ticket asks for.
    bool keepQueued = false;
};

template <typename F>
QCoro::Task<std::optional<QString>> tunnelCall(WorkerClaim claim, F work, Bound limit, AfterLimit after = {})
{
    // Without a limit no reply can come too late, so `after` plays no part on this path and the
    // result always holds a reply unless the call throws.
    if (!limit) {
        auto call = runOnWorker(Lane::tunnel, claim, std::move(work));
        co_return co_await call;
    }
    WorkerCall<QString> how;
    how.lane = Lane::tunnel;
    how.claim = claim;
    how.context = after.context;
    how.ticket = std::move(after.ticket);
    how.keepQueued = after.keepQueued;
    auto late = std::move(after.late);
    // Set only for a real handler, because calling an empty std::function throws. The outcome is
    // tested for an error first; its value is read only when there is none. Either way the handler
    // gets the same kind of result as a caller that was still waiting.
    if (late)
        how.late = [late = std::move(late)](const std::shared_ptr<worker_detail::Outcome<QString>> &outcome) {
            late(outcome->error ? NavethBridge::CommandResult(failureText(outcome->error))
                                : commandResult(*outcome->value));
        };
    auto call = runOnWorker(std::move(how), std::move(work), *limit);
    co_return co_await call;
}

// A command: absent when `limit` passed first, else the command result.
template <typename F>
QCoro::Task<std::optional<NavethBridge::CommandResult>> command(WorkerClaim claim, F work, Bound limit,
                                                                AfterLimit after = {})
{
    auto call = tunnelCall(claim, std::move(work), limit, std::move(after));
    const std::optional<QString> reply = co_await call;
    // Must come before commandResult: a limit that passed is not an empty reply, and treating it
    // as one would report success.
    if (!reply) co_return std::nullopt;
    co_return reached(commandResult(*reply));
}

// Either start; a failure becomes the result's text.
QCoro::Task<std::optional<NavethBridge::CommandResult>> startCall(bool desktop, const TunnelConfig &config, Bound limit,
                                                                  AfterLimit after = {})
{
    std::exception_ptr failure;
    try {
        // `config` is a reference and the bounded starts return this task without awaiting it, so
        // the caller's object may be gone after the first suspension. QCoro tasks start running at
        // once, so everything needed from it is read before the co_await; keep later code off
        // `config`.
        const QString document = config.toJson();
        std::optional<QString> reply;
        if (desktop) {
            // The lambda owns a copy of the document, because a call already in the core may
            // outlast both the limit and this coroutine.
            auto call = tunnelCall(WorkerClaim::wait, [document] { return ffiStartDesktopVPN(document); }, limit,
                                   std::move(after));
            reply = co_await call;
        } else {
            // The document carries credentials and is never written out.
            qDebug().noquote() << QStringLiteral("[naveth-ffi] startTunnel called with: ") + config.server +
                                      QStringLiteral(" transport=") + config.transport;
            auto call = tunnelCall(WorkerClaim::wait, [document] { return ffiStartTunnel(document); }, limit,
                                   std::move(after));
            reply = co_await call;
            // Logs a reply that came in time; one that comes after the limit goes to the late
            // handler instead.
            if (reply)
                qDebug().noquote() << QStringLiteral("[naveth-ffi] startTunnel result: \"") + *reply +
                                          QLatin1Char('"');
        }
        if (!reply) co_return std::nullopt;
        co_return reached(commandResult(*reply));
    } catch (...) {
        // Covers failures from building the document as well as from the worker call, so both
        // reach the caller as text.
        failure = std::current_exception();
    }
    const QString text = failureText(failure);
    if (!desktop) qDebug().noquote() << QStringLiteral("[naveth-ffi] startTunnel EXCEPTION: ") + text;
    // Wrapped directly, not through commandResult, so that even an exception with an empty message
    // counts as a failure and not as success.
    co_return reached(text);
}

} // namespace

QCoro::Task<NavethBridge::CommandResult> NavethBridge::startTunnel(const TunnelConfig &config)
{
    auto call = startCall(false, config, std::nullopt);
    // The dereference relies on the missing limit: startCall leaves the outer optional empty only
    // when a limit passes. Adding a limit here would need a check first.
    co_return *co_await call;
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::startDesktopVPN(const TunnelConfig &config)
{
    auto call = startCall(true, config, std::nullopt);
    co_return *co_await call;
}

QCoro::Task<std::optional<NavethBridge::CommandResult>>
NavethBridge::startTunnel(const TunnelConfig &config, std::chrono::milliseconds limit, QObject *context,
                          LateReply late, std::shared_ptr<WorkerTicket> ticket)
{
    // keepQueued stays false, so a start that is still waiting for a worker at the limit is
    // dropped and cannot bring the tunnel up later.
    return startCall(false, config, limit, {context, std::move(late), std::move(ticket)});
}

QCoro::Task<std::optional<NavethBridge::CommandResult>>
NavethBridge::startDesktopVPN(const TunnelConfig &config, std::chrono::milliseconds limit, QObject *context,
                              LateReply late, std::shared_ptr<WorkerTicket> ticket)
{
    return startCall(true, config, limit, {context, std::move(late), std::move(ticket)});
}

// A stop and the kill switch take the lane's reserve: they never wait behind hung starts. The kill
// switch takes only half of it, so that switches hung in the core never leave a stop without a worker.
QCoro::Task<NavethBridge::CommandResult> NavethBridge::stopTunnel()
{
    auto call = command(WorkerClaim::urgent, [] { return NavethFFI::stopTunnel(); }, std::nullopt);
    co_return *co_await call;
}

QCoro::Task<std::optional<NavethBridge::CommandResult>> NavethBridge::stopTunnel(std::chrono::milliseconds limit)
{
    return command(WorkerClaim::urgent, [] { return NavethFFI::stopTunnel(); }, limit);
}

QCoro::Task<std::optional<NavethBridge::CommandResult>>
NavethBridge::stopTunnel(std::chrono::milliseconds limit, std::shared_ptr<WorkerTicket> ticket, QObject *context,
                         LateReply late)
{
    // The final true is keepQueued. With it the limit ends only the caller's wait, not the queued
    // stop, and the ticket is what can still withdraw it.
    return command(WorkerClaim::urgent, [] { return NavethFFI::stopTunnel(); }, limit,
                   {context, std::move(late), std::move(ticket), true});
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::setKillSwitch(bool enabled)
{
    // Claims `soon` rather than `urgent`, which is what keeps part of the reserve for stops.
    auto call = command(WorkerClaim::soon, [enabled] { return NavethFFI::setKillSwitch(enabled); }, std::nullopt);
    co_return *co_await call;
}

QCoro::Task<std::optional<NavethBridge::CommandResult>> NavethBridge::setKillSwitch(bool enabled,
                                                                                    std::chrono::milliseconds limit)
{
    return command(WorkerClaim::soon, [enabled] { return NavethFFI::setKillSwitch(enabled); }, limit);
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::setDnsUpstream(QString upstream)
{
    auto call = command(WorkerClaim::wait, [upstream] { return NavethFFI::setDnsUpstream(upstream); }, std::nullopt);
    co_return *co_await call;
}

QCoro::Task<std::optional<NavethBridge::CommandResult>> NavethBridge::setDnsUpstream(QString upstream,
                                                                                     std::chrono::milliseconds limit)
{
    return command(WorkerClaim::wait, [upstream] { return NavethFFI::setDnsUpstream(upstream); }, limit);
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::installAutostart()
{
    auto call = command(WorkerClaim::wait, [] { return NavethFFI::installAutostart(); }, std::nullopt);
    co_return *co_await call;
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::uninstallAutostart()
{
    auto call = command(WorkerClaim::wait, [] { return NavethFFI::uninstallAutostart(); }, std::nullopt);
    co_return *co_await call;
}

QCoro::Task<> NavethBridge::recoverNetworking()
{
    // Callers wait for the repair before going on, so the wait is bounded; a late reply is dropped.
    const auto limit = Timings::current().recoverNetworkingTimeout;
    std::exception_ptr failure;
    try {
        WorkerCall<QString> how;
        how.lane = Lane::tunnel;
        auto call = runOnWorker(std::move(how), [] { return NavethFFI::recoverNetworking(); }, limit);
        const auto reply = co_await call;
        // A reply in time ends the repair step. Otherwise the time-out is made into an exception,
        // so it shares the log line below with real failures; a limit of 3000 gives "no reply
        // within 3000 ms".
        if (reply) co_return;
        failure = std::make_exception_ptr(
            std::runtime_error("no reply within " + std::to_string(limit.count()) + " ms"));
    } catch (...) {
        failure = std::current_exception();
    }
    qDebug().noquote() << QStringLiteral("[naveth-bridge] recoverNetworking failed: ") + failureText(failure);
}

QCoro::Task<ConnectionTestResult>
NavethBridge::testConnection(QString server, QString sni, QString fingerprint, QString psk, QString transport)
{
    std::exception_ptr failure;
    try {
        // A probe that finds every worker busy counts as failed rather than wait behind hung ones.
        QString reply;
        // Both conditions are needed for the five-argument export. With "obfs" but no key, or with
        // another transport, the plain probe runs and neither the transport nor the key is passed
        // on. The lambdas copy the strings, so the worker does not depend on this coroutine's
        // frame.
        if (transport == QLatin1String("obfs") && !psk.isEmpty()) {
            auto call = runOnWorker(Lane::probes, WorkerClaim::atOnce, [=] {
                return NavethFFI::testConnectionFull(server, sni, fingerprint, transport, psk);
            });
            reply = co_await call;
        } else {
            auto call = runOnWorker(Lane::probes, WorkerClaim::atOnce,
                                    [=] { return NavethFFI::testConnection(server, sni, fingerprint); });
            reply = co_await call;
        }
        // Parsed inside the try, so an unreadable reply also ends as latency -1 with the parser's
        // message.
        co_return parseProbeReply(reply);
    } catch (const NoWorkerFree &) {
        // Has to stand before the catch-all, which would otherwise turn a full lane into an
        // ordinary failed result and hide from the caller that nothing was probed.
        throw;
    } catch (...) {
        failure = std::current_exception();
    }
    co_return ConnectionTestResult{-1, failureText(failure)};
}

std::optional<TunnelStats> NavethBridge::getStats()
{
    try {
        // The try is for the core call itself; parseStatsJson already turns unreadable text into
        // absent.
        return parseStatsJson(NavethFFI::getStats());
    } catch (...) {
        return std::nullopt;
    }
}

std::unique_ptr<StatsStream> NavethBridge::statsStream(std::chrono::milliseconds interval)
{
    return std::make_unique<StatsStream>(interval);
}

bool NavethBridge::isRunning()
{
    // A library or export that cannot be found surfaces as CoreCallError, so false comes only from
    // an answer of the core.
    return NavethFFI::isRunning();
}

QString NavethBridge::getConnectionState()
{
    return NavethFFI::getConnectionState();
}

QString NavethBridge::getListenAddr()
{
    try {
        return NavethFFI::getListenAddr();
    } catch (...) {
        return {};
    }
}

QString NavethBridge::getPolicyStatus()
{
    return NavethFFI::getPolicyStatus();
}

NavethBridge::CommandResult NavethBridge::setPolicyCategoryEnabled(const QString &code, bool enabled)
{
    return commandResult(NavethFFI::setPolicyCategoryEnabled(code, enabled));
}

NavethBridge::CommandResult NavethBridge::setUserPolicyOverlay(bool disabled, const QString &overlayJson)
{
    // Unlike setPolicyCategoryEnabled, a failed call is returned as error text, so the caller has
    // one place to look for both refusals and failures.
    try {
        return commandResult(NavethFFI::setUserPolicyOverlay(disabled, overlayJson));
    } catch (...) {
        return failureText(std::current_exception());
    }
}

bool NavethBridge::isAutostartInstalled()
{
    return NavethFFI::isAutostartInstalled();
}

void NavethBridge::updateDesktopSplitTunnel(const QStringList &domains, const QStringList &cidrs)
{
    // The try also covers building the two JSON lists, since the arguments are made inside it.
    try {
        // The core takes the addresses first, the reverse of this operation's order.
        const QString reply = NavethFFI::updateSplitTunnel(QString::fromStdString(compactTextArray(cidrs)),
                                                           QString::fromStdString(compactTextArray(domains)));
        if (!reply.isEmpty())
            qDebug().noquote() << QStringLiteral("[naveth-bridge] updateSplitTunnel replied: ") + reply;
    } catch (...) {
        qDebug().noquote() << QStringLiteral("[naveth-bridge] updateSplitTunnel failed: ") +
                                  failureText(std::current_exception());
    }
}

ConnectionTestResult NavethBridge::parseProbeReply(const QString &reply)
{
    // An empty reply is a finished result, not a parse error, so it is answered before the parser
    // sees it.
    if (reply.isEmpty()) return {-1, QStringLiteral("No response")};
    const auto j = boundedjson::parse(reply.toStdString());
    if (!j.is_object())
        throw nlohmann::json::type_error::create(302, "the probe reply must be an object", nullptr);
    ConnectionTestResult result;
    // A missing or null latency leaves the default -1, and the error below is still read.
    if (const auto it = j.find("latency_ms"); it != j.end() && !it->is_null()) {
        // The parser stores non-negative integers as unsigned, so each kind is compared in its own
        // type. 42 passes, 3000000000 exceeds 2147483647 and fails, and 12.5 is no integer.
        // Reading 18446744073709551615 as signed would give -1 and let it through.
        const bool fits =
            it->is_number_integer() &&
            (it->is_number_unsigned() ? it->get<std::uint64_t>() <= std::numeric_limits<int>::max()
                                      : it->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                            it->get<std::int64_t>() <= std::numeric_limits<int>::max());
        if (!fits)
            throw nlohmann::json::type_error::create(302, "\"latency_ms\" must be an integer", nullptr);
        result.latencyMs = it->get<int>();
    }
    // A text is taken bare; another kind is kept as its JSON, so {"code":5} becomes that same text
    // instead of a type error. A latency read above stays in the result beside it.
    if (const auto it = j.find("error"); it != j.end() && !it->is_null())
        result.error = QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
    return result;
}

std::optional<TunnelStats> NavethBridge::parseStatsJson(const QString &text)
{
    // Compares the exact text: "{ }" with a space is not caught here and goes on to
    // TunnelStats::fromJson.
    if (text.isEmpty() || text == QLatin1String("{}")) return std::nullopt;
    try {
        const auto j = boundedjson::parse(text.toStdString());
        if (!j.is_object()) return std::nullopt;
        // May throw on fields it cannot read; the catch below makes that absent too, so a bad
        // reply never reaches the caller as an exception.
        return TunnelStats::fromJson(j);
    } catch (...) {
        return std::nullopt;
    }
}
