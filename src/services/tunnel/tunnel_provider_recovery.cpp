// TunnelProvider: recovery after sleep, wake and a connect stuck while the application was away.
#include "tunnel_provider.h"

#include "client_log.h"
#include "task_timeout.h"

#include "platform/clock.h"
#include "platform/timings.h"
#include "services/core/naveth_bridge.h"

#include <stdexcept>

namespace {

const QString kTag = QStringLiteral("[tunnel_provider] ");

QString boolText(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

void TunnelProvider::bindSystemEvents(SystemEventService &service)
{
    QObject::disconnect(systemEvents_);
    systemEvents_ =
        QObject::connect(&service, &SystemEventService::event, this, &TunnelProvider::onSystemEvent);
}

void TunnelProvider::onSystemEvent(SystemEvent event)
{
    switch (event) {
    case SystemEvent::willSleep:
        stopConnectivityMonitor();
        break;
    case SystemEvent::foreground:
        if (foregroundShouldRecover(connectInFlight(), connectStartedAt_, Clock::instance().now(), state_))
            handleWake(QStringLiteral("foreground"));
        break;
    case SystemEvent::wake:
        handleWake(QStringLiteral("wake"));
        break;
    }
}

bool TunnelProvider::foregroundShouldRecover(bool connectInFlight, std::optional<TimePoint> lastConnectStart,
                                             TimePoint now, TunnelState state)
{
    if (connectInFlight || state != TunnelState::connecting || !lastConnectStart) return false;
    return now - *lastConnectStart >= std::chrono::seconds{20};
}

QCoro::Task<> TunnelProvider::handleWake(QString reason)
{
    if (wakeCycleInFlight_) {
        clientLog(kTag + QStringLiteral("system ") + reason +
                  QStringLiteral(" ignored — a wake cycle is still in flight"));
        co_return;
    }
    if (connectInFlight()) {
        clientLog(kTag + QStringLiteral("system ") + reason +
                  QStringLiteral(" ignored — a connect is still in flight"));
        co_return;
    }
    wakeCycleInFlight_ = true;
    QPointer<TunnelProvider> self(this); // the core may answer after the provider went
    try {
        clientLog(kTag + QStringLiteral("system ") + reason + QStringLiteral(" — recovering tunnel (state=") +
                  tunnelStateName(state_) + QStringLiteral(", autoConnect=") + boolText(autoConnect_) +
                  QStringLiteral(", hasConfig=") + boolText(selectedConfig().has_value()) +
                  QStringLiteral(")"));
        // The tunnel comes back only when the user's last request was a connect (also one that failed);
        // after a failed stop the cycle finishes the stop and the tunnel stays down.
        const bool reconnect = record_.wantTunnel && record_.wanted.has_value();
        const bool active = reconnect || record_.runsSomething();
        const quint64 request = record_.serial; // a request made during the cycle decides for itself
        bool tornDown = true;
        // Also with nothing to tear down: a start made during the repair would lose its tunnel to it.
        record_.holdStarts = true;
        if (!active) {
            clientLog(kTag + QStringLiteral("nothing to recover — state=") + tunnelStateName(state_) +
                      QStringLiteral(" is not an active session"));
        } else {
            record_.teardown = true;
            record_.stopTriedFor = 0;
            show();
            // The driver may first finish a call under way, then stop; both are bounded.
            const auto limit = Timings::current().startTimeout + Timings::current().stopTimeout;
            auto teardown = awaitWithin(drive(), limit);
            const bool finished = co_await teardown;
            if (!self) co_return;
            record_.teardown = false;
            if (!finished) throw std::runtime_error("TIMEOUT: disconnect did not return in time");
            // After a failed stop the old session may still run: a start now would only fail against it.
            tornDown = !record_.runsSomething();
            if (tornDown)
                clientLog(kTag + QStringLiteral("wake: previous session torn down"));
            else
                clientLog(kTag + QStringLiteral("wake: previous session not torn down (state=") +
                          tunnelStateName(state_) + QStringLiteral(") — not reconnecting"));
        }
        if (tornDown) {
            auto recovering = core_.recoverNetworking(); // bounded by the bridge
            co_await recovering;
            if (!self) co_return;
            record_.holdStarts = false;
            // A connect refused meanwhile (the prompt) asks for no tunnel any more.
            if (reconnect && record_.serial == request && record_.wanted && selectedConfig()) {
                // The same request, sent again: a failed connect tries once more.
                record_.startTriedFor = 0;
                record_.failure.reset();
                lastError_.reset();
                show();
                co_await drive();
                if (!self) co_return;
                QString settled = kTag + QStringLiteral("wake: reconnect settled as ") + tunnelStateName(state_);
                if (lastError_) settled += QStringLiteral(" (") + clientLogExcerpt(*lastError_) + QStringLiteral(")");
                clientLog(settled);
            }
        }
    } catch (const std::exception &e) {
        if (!self) co_return;
        try {
            clientLog(kTag + QStringLiteral("wake recovery failed: ") + clientLogExcerpt(QString::fromUtf8(e.what())));
        } catch (...) {
        }
    }
    record_.teardown = false;
    record_.holdStarts = false;
    show();
    reconcile();
    wakeCycleInFlight_ = false;
    clientLog(kTag + QStringLiteral("wake cycle finished (") + reason + QStringLiteral(")"));
}
