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

std::string compactTextArray(const QStringList &texts)
{
    nlohmann::json array = nlohmann::json::array();
    for (const QString &t : texts)
        array.push_back(t.toStdString());
    return array.dump();
}

} // namespace

QCoro::Task<NavethBridge::CommandResult> NavethBridge::startTunnel(const TunnelConfig &config)
{
    std::exception_ptr failure;
    try {
        const QString document = config.toJson();
        // The document carries credentials and is never written out.
        qDebug().noquote() << QStringLiteral("[naveth-ffi] startTunnel called with: ") + config.server +
                                  QStringLiteral(" transport=") + config.transport;
        auto call = runOnWorker([document] { return ffiStartTunnel(document); });
        const QString reply = co_await call;
        qDebug().noquote() << QStringLiteral("[naveth-ffi] startTunnel result: \"") + reply +
                                  QLatin1Char('"');
        co_return commandResult(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    const QString text = failureText(failure);
    qDebug().noquote() << QStringLiteral("[naveth-ffi] startTunnel EXCEPTION: ") + text;
    co_return text;
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::startDesktopVPN(const TunnelConfig &config)
{
    std::exception_ptr failure;
    try {
        const QString document = config.toJson();
        auto call = runOnWorker([document] { return ffiStartDesktopVPN(document); });
        const QString reply = co_await call;
        co_return commandResult(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return failureText(failure);
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::stopTunnel()
{
    auto call = runOnWorker([] { return NavethFFI::stopTunnel(); });
    const QString reply = co_await call;
    co_return commandResult(reply);
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::setKillSwitch(bool enabled)
{
    auto call = runOnWorker([enabled] { return NavethFFI::setKillSwitch(enabled); });
    const QString reply = co_await call;
    co_return commandResult(reply);
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::setDnsUpstream(QString upstream)
{
    auto call = runOnWorker([upstream] { return NavethFFI::setDnsUpstream(upstream); });
    const QString reply = co_await call;
    co_return commandResult(reply);
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::installAutostart()
{
    auto call = runOnWorker([] { return NavethFFI::installAutostart(); });
    const QString reply = co_await call;
    co_return commandResult(reply);
}

QCoro::Task<NavethBridge::CommandResult> NavethBridge::uninstallAutostart()
{
    auto call = runOnWorker([] { return NavethFFI::uninstallAutostart(); });
    const QString reply = co_await call;
    co_return commandResult(reply);
}

QCoro::Task<> NavethBridge::recoverNetworking()
{
    // Callers wait for the repair before going on, so the wait is bounded; a late reply is dropped.
    const auto limit = Timings::current().recoverNetworkingTimeout;
    std::exception_ptr failure;
    try {
        auto call = runOnWorker([] { return NavethFFI::recoverNetworking(); }, limit);
        const auto reply = co_await call;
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
        QString reply;
        if (transport == QLatin1String("obfs") && !psk.isEmpty()) {
            auto call = runOnWorker(
                [=] { return NavethFFI::testConnectionFull(server, sni, fingerprint, transport, psk); });
            reply = co_await call;
        } else {
            auto call = runOnWorker([=] { return NavethFFI::testConnection(server, sni, fingerprint); });
            reply = co_await call;
        }
        co_return parseProbeReply(reply);
    } catch (...) {
        failure = std::current_exception();
    }
    co_return ConnectionTestResult{-1, failureText(failure)};
}

std::optional<TunnelStats> NavethBridge::getStats()
{
    try {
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
    if (reply.isEmpty()) return {-1, QStringLiteral("No response")};
    const auto j = boundedjson::parse(reply.toStdString());
    if (!j.is_object())
        throw nlohmann::json::type_error::create(302, "the probe reply must be an object", nullptr);
    ConnectionTestResult result;
    if (const auto it = j.find("latency_ms"); it != j.end() && !it->is_null()) {
        const bool fits =
            it->is_number_integer() &&
            (it->is_number_unsigned() ? it->get<std::uint64_t>() <= std::numeric_limits<int>::max()
                                      : it->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                            it->get<std::int64_t>() <= std::numeric_limits<int>::max());
        if (!fits)
            throw nlohmann::json::type_error::create(302, "\"latency_ms\" must be an integer", nullptr);
        result.latencyMs = it->get<int>();
    }
    if (const auto it = j.find("error"); it != j.end() && !it->is_null())
        result.error = QString::fromStdString(it->is_string() ? it->get<std::string>() : it->dump());
    return result;
}

std::optional<TunnelStats> NavethBridge::parseStatsJson(const QString &text)
{
    if (text.isEmpty() || text == QLatin1String("{}")) return std::nullopt;
    try {
        const auto j = boundedjson::parse(text.toStdString());
        if (!j.is_object()) return std::nullopt;
        return TunnelStats::fromJson(j);
    } catch (...) {
        return std::nullopt;
    }
}
