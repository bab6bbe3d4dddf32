/*
 * Joins a test account back end with a tunnel provider over a scripted core, so that tests can
 * drive both ends and count what reaches the core and the secure store. BinderFixture's
 * constructor resets the core before it creates the provider, and the destructor lets pending
 * calls finish before it resets the core again. Tests load the tunnel and sign in, wait on a
 * condition while the event loop runs, then compare the managed servers with the hosts in the
 * fetched document.
 */
#pragma once

#include "../account_state/account_fixture.h"

#include "await_task.h"
#include "core_control.h"
#include "debug_capture.h"

#include "platform/app_lifecycle.h"
#include "platform/host_resolver.h"
#include "platform/worker_pool.h"
#include "services/tunnel/tunnel_provider.h"

#include <QDeadlineTimer>

using namespace std::chrono_literals;

// Counts every attempt to store the tunnel configurations, failed ones included.
class CountingSecureStore : public MemorySecureStore {
public:
    QCoro::Task<> write(QString key, QString value) override
    {
        // Counted at the call, not when the returned task is awaited, and for this key alone.
        if (key == QLatin1String("saved_configs")) ++configWrites;
        return MemorySecureStore::write(std::move(key), std::move(value));
    }
    int configWrites = 0;
};

// Short intervals, still far enough apart to keep their order.
inline Timings binderTimings()
{
    Timings t;
    t.statsPoll = 20ms;
    t.connectivityCheck = 1h;
    t.startTimeout = 2s;
    t.stopTimeout = 2s;
    t.latencyProbeDelay = 1h;
    t.binderMinFetchInterval = 300ms;
    t.signOutStepTimeout = 200ms;
    t.errorReportTimeout = 200ms;
    return t;
}

inline DevFault statusFault(int status, int times = 1)
{
    DevFault fault;
    fault.status = status;
    fault.times = times;
    return fault;
}
inline DevFault headDelay(int ms)
{
    DevFault fault;
    fault.headDelayMs = ms;
    return fault;
}

// The account against the development back end, beside a tunnel provider over the stand-in core.
struct BinderFixture : AccountFixture {
    CountingSecureStore tunnelSecrets;
    AppLifecycle lifecycle;
    ScriptedHostResolver resolver;
    CoreControl core;
    std::unique_ptr<TunnelProvider> tunnel;

    BinderFixture()
    {
        // Replaces timings set earlier, so a test that wants its own must set them again after
        // constructing the fixture.
        Timings::set(binderTimings());
        core.reset();
        tunnel = std::make_unique<TunnelProvider>(prefs, tunnelSecrets, lifecycle, resolver);
    }
    ~BinderFixture()
    {
        // Hung calls are let go first; otherwise the wait below could run to its 30 s limit.
        core.release();
        waitUntil([this] { return !tunnel->connectInFlight() && !tunnel->disconnectInFlight(); });
        tunnel.reset();
        waitForIdleWorkers(std::chrono::seconds(5));
        core.reset();
    }

    void loadTunnel(bool autoConnect = false)
    {
        prefs.setBool(QStringLiteral("auto_connect"), autoConnect);
        awaitTask(tunnel->loadConfig());
    }

    template <typename F> static bool waitUntil(F condition, int ms = 30000)
    {
        QDeadlineTimer deadline(ms);
        // The condition is tested before the deadline, so a success during the last wait still
        // counts.
        while (!condition()) {
            if (deadline.hasExpired()) return false;
            QTest::qWait(5);
        }
        return true;
    }
    // Lets queued work run for a while, for tests that check that nothing more happens.
    static void settle(int ms = 100) { QTest::qWait(ms); }

    int callsOf(const char *exportName)
    {
        int n = 0;
        for (const auto &call : core.calls())
            n += call.at("export").get<std::string>() == exportName;
        return n;
    }
    int starts() { return callsOf("NavethStartTunnel") + callsOf("NavethStartDesktopVPN"); }

    QStringList managedServers() const
    {
        QStringList out;
        for (const auto &c : tunnel->configs())
            if (tunnel->isManaged(c.server)) out << c.server;
        return out;
    }
    // Needs a fetched document, since the cache is dereferenced unchecked. Document order is kept,
    // so comparing with managedServers() checks the order too.
    QStringList documentHosts() const
    {
        QStringList out;
        for (const auto &node : provider->configCache()->at("nodes"))
            out << QString::fromStdString(node.at("host").get<std::string>());
        return out;
    }
    // A new document for the demo account, issued a minute after the last one, fetched.
    void issueNewDocument()
    {
        DevAccount &a = demo();
        ++a.configVersion;
        a.configIssuedAt = a.configIssuedAt.addSecs(60);
        // A failed QCOMPARE returns from this helper only; the calling test goes on.
        QCOMPARE(AccountFixture::await(provider->refreshConfig()), AccountProvider::ConfigRefresh::Updated);
    }
    DevAccount &demo() { return fake.account(QString::fromLatin1(demoEmail)); }
};
