#pragma once

#include "platform/app_lifecycle.h"
#include "platform/host_resolver.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/timings.h"
#include "platform/worker_pool.h"
#include "services/tunnel/tunnel_provider.h"

#include "await_task.h"
#include "core_control.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>

#include <memory>

using namespace std::chrono_literals;

// Intervals small enough for tests, still far apart enough to keep their order.
inline Timings shrunkTimings()
{
    Timings t;
    t.statsPoll = 20ms;
    t.connectivityCheck = 30ms;
    t.startTimeout = 300ms;
    t.stopTimeout = 300ms;
    t.killSwitchTimeout = 300ms;
    t.recoverNetworkingTimeout = 300ms;
    t.latencyProbeDelay = 1h; // probes run only where a test asks for them
    t.probeTimeout = 300ms;
    return t;
}

// The shrunk intervals with limits no call can pass, however busy the machine: a call that finishes
// is never taken for one that hangs.
inline Timings farLimits()
{
    Timings t = shrunkTimings();
    t.startTimeout = t.stopTimeout = t.killSwitchTimeout = t.recoverNetworkingTimeout = t.probeTimeout = 1h;
    return t;
}

// One limit made short while a call of its kind hangs: the hung call passes it however fast the
// machine is, and every other call keeps a far limit.
class ShortLimit {
public:
    explicit ShortLimit(Timings::ms Timings::*limit)
    {
        Timings t = farLimits();
        t.*limit = 300ms;
        Timings::set(t);
    }
    ~ShortLimit() { Timings::set(farLimits()); }
    ShortLimit(const ShortLimit &) = delete;
    ShortLimit &operator=(const ShortLimit &) = delete;
};

inline TunnelConfig server(const QString &address, const QString &dns = QStringLiteral("1.1.1.1:53"))
{
    TunnelConfig c;
    c.server = address;
    c.sni = QStringLiteral("sni.") + address.section(QLatin1Char(':'), 0, 0);
    c.userId = QStringLiteral("user-1");
    c.psk = QStringLiteral("psk-1");
    c.dnsUpstream = dns;
    return c;
}

// One tunnel provider over in-memory stores, a scripted resolver and the stand-in core.
struct TunnelFixture {
    Preferences prefs;
    MemorySecureStore secrets;
    AppLifecycle lifecycle;
    ScriptedHostResolver resolver;
    CoreControl core;
    std::unique_ptr<TunnelProvider> tunnel;

    TunnelFixture()
    {
        core.reset();
        tunnel = std::make_unique<TunnelProvider>(prefs, secrets, lifecycle, resolver);
    }
    ~TunnelFixture()
    {
        // Let every operation settle before the provider goes, and no late start outlive the test.
        core.release();
        waitUntil([this] {
            return !tunnel->connectInFlight() && !tunnel->disconnectInFlight() &&
                   !tunnel->wakeCycleInFlight();
        });
        tunnel.reset();
        waitForIdleWorkers(std::chrono::seconds(5));
        core.reset();
    }

    template <typename F> static bool waitUntil(F condition, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QTest::qWait(1);
        }
        return true;
    }

    void addServers(const QStringList &servers)
    {
        for (const auto &s : servers)
            awaitTask(tunnel->addConfig(server(s)));
    }

    int callsOf(const char *exportName)
    {
        int n = 0;
        for (const auto &call : core.calls())
            n += call.at("export").get<std::string>() == exportName;
        return n;
    }
    int starts() { return callsOf("NavethStartTunnel") + callsOf("NavethStartDesktopVPN"); }
    bool coreRunning() { return !core.inspect().at("mode").get<std::string>().empty(); }

    void connected()
    {
        if (tunnel->configs().isEmpty()) addServers({QStringLiteral("a.example:443")});
        awaitTask(tunnel->connect());
        QCOMPARE(tunnel->state(), TunnelState::connected);
    }
};
