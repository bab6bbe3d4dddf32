// One session of tunnel control, wired as the application wires it, against the stand-in core.
#include "platform/app_lifecycle.h"
#include "platform/host_resolver.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/timings.h"
#include "platform/user_verifier.h"
#include "platform/worker_pool.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/split_tunnel_provider.h"
#include "services/tunnel/system_events.h"
#include "services/tunnel/tunnel_provider.h"

#include "await_task.h"
#include "core_control.h"
#include "debug_capture.h"

#include <QDeadlineTimer>
#include <QTest>

using json = nlohmann::json;
using namespace std::chrono_literals;

// The single test slot runs the session as one sequence, and each stage starts from what the
// earlier ones left behind. A failed QVERIFY or QCOMPARE returns from the slot at once, so later
// stages do not run on a broken state.
class TestTunnelSession : public QObject {
    Q_OBJECT

    template <typename F> static bool waitUntil(F condition)
    {
        // qWait() runs the event loop between checks, so timers and coroutines of this thread go
        // on while the test waits. The last look after the loop lets a condition count that came
        // true during the final wait.
        QDeadlineTimer deadline(5000);
        while (!condition() && !deadline.hasExpired())
            QTest::qWait(5);
        return condition();
    }

private slots:
    void initTestCase()
    {
        // The settings are global to the process, which is why cleanupTestCase() puts them back.
        // The short periods let polls and probes answer well inside the 5 seconds of waitUntil().
        Timings t;
        t.statsPoll = 20ms;
        t.connectivityCheck = 30ms;
        // No call here hangs: limits no busy machine can pass, so an answer is never taken for a hang.
        t.startTimeout = 1h;
        t.stopTimeout = 1h;
        t.latencyProbeDelay = 10ms;
        Timings::set(t);
    }
    void cleanupTestCase() { Timings::reset(); }

    void signInConnectSleepWakeSignOut()
    {
        // Locals are destroyed in reverse order, so the tunnel goes before the split and lock
        // providers it is given by pointer, and before the services passed to its constructor.
        CoreControl core;
        core.reset();
        Preferences prefs;
        MemorySecureStore secrets;
        AppLifecycle lifecycle;
        ScriptedHostResolver resolver;
        SystemEventService events;
        // Set before the providers are built from these preferences, so it is in place however
        // early they read it.
        prefs.setBool(QStringLiteral("auto_connect"), true);

        SplitTunnelProvider split(prefs);
        LockProvider lock(prefs, secrets, UserVerifier::instance(), lifecycle);
        TunnelProvider tunnel(prefs, secrets, lifecycle, resolver);
        tunnel.setSplitTunnelProvider(&split);
        tunnel.setLockProvider(&lock);
        tunnel.bindSystemEvents(events);
        awaitTask(split.loadRules());
        awaitTask(lock.load());
        awaitTask(tunnel.loadConfig());
        QVERIFY(lock.loaded() && !lock.locked());
        QVERIFY(!awaitTask(lock.biometricAvailable())); // this host has no user verification
        QVERIFY(tunnel.desktopVpnEnabled());

        // The account delivers two servers and the user's bypass domains.
        TunnelConfig a, b;
        a.server = QStringLiteral("a.example:443");
        b.server = QStringLiteral("b.example:443");
        awaitTask(tunnel.syncManagedConfigs({a, b}));
        awaitTask(split.syncExcludedDomains({QStringLiteral("bank.example")}));
        // One latency for each of the two servers.
        QVERIFY(waitUntil([&] { return tunnel.latencies().size() == 2; }));

        awaitTask(tunnel.tryAutoConnect());
        QCOMPARE(tunnel.state(), TunnelState::connected);
        json state = core.inspect();
        QCOMPARE(state.at("mode").get<std::string>(), "tun");
        // The start document is itself JSON text inside the state, so it takes a second parse.
        const json doc = json::parse(state.at("start_document").get<std::string>());
        QCOMPARE(doc.at("server").get<std::string>(), "a.example:443");
        QCOMPARE(doc.at("split_tunnel_domains").dump(), R"(["bank.example"])");
        // Statistics come from a timed poll, not with the connect, so they have to be waited for.
        QVERIFY(waitUntil([&] { return tunnel.stats().has_value(); }));

        // A new bypass domain reaches the running core at once; the kill switch goes live.
        awaitTask(split.syncExcludedDomains({QStringLiteral("bank.example"), QStringLiteral("tax.example")}));
        awaitTask(tunnel.setKillSwitch(true));
        // inspect() returns a snapshot; it must be taken again after each change.
        state = core.inspect();
        QCOMPARE(QString::fromStdString(state.at("split_domains").get<std::string>()),
                 R"(["bank.example","tax.example"])");
        QCOMPARE(state.at("kill_switch").get<bool>(), true);

        // Sleep and wake: the session is torn down, the network repaired, and the tunnel comes back.
        DebugCapture log;
        events.onNativeEvent(QStringLiteral("willSleep"));
        QVERIFY(waitUntil([&] { return !tunnel.connectivityMonitorRunning(); }));
        // Drops the calls recorded up to here, the first start among them, so that the list
        // checked below holds just what followed the sleep.
        core.control({{"clear_calls", true}});
        events.onNativeEvent(QStringLiteral("wake"));
        // The state was connected before the sleep too, so it cannot show by itself that a wake
        // cycle has run; the log line does. The capture is therefore in place before either event
        // is sent.
        QVERIFY(waitUntil(
            [&] { return !log.matching("[tunnel_provider] wake cycle finished (wake)").isEmpty(); }));
        QCOMPARE(tunnel.state(), TunnelState::connected);
        // Other exports may be called in between, so just these three are kept. Comparing the
        // whole list checks their order and also fails on a repeated stop or start.
        QStringList order;
        for (const auto &call : core.calls()) {
            const auto name = QString::fromStdString(call.at("export").get<std::string>());
            if (name == "NavethStopTunnel" || name == "NavethRecoverNetworking" ||
                name == "NavethStartDesktopVPN")
                order << name;
        }
        QCOMPARE(order,
                 (QStringList{"NavethStopTunnel", "NavethRecoverNetworking", "NavethStartDesktopVPN"}));

        // Sign-out: stop, forget the account's servers and rules.
        awaitTask(tunnel.disconnect());
        awaitTask(tunnel.resetAccountState());
        awaitTask(split.resetForAccountChange());
        awaitTask(lock.reset());
        state = core.inspect();
        QCOMPARE(state.at("mode").get<std::string>(), "");
        QCOMPARE(state.at("split_domains").get<std::string>(), "[]");
        QVERIFY(tunnel.configs().isEmpty());
        QVERIFY(!secrets.contains(QStringLiteral("saved_configs")));
        // With the servers gone, connect() has to end normally and leave its reason in
        // lastErrorText(); an exception would come out of awaitTask() and fail the test.
        awaitTask(tunnel.connect());
        QCOMPARE(tunnel.lastErrorText(), QStringLiteral("No server selected"));

        // The order matters: dispose first, then give running jobs up to 5 seconds to finish, so
        // that the reset does not pull the core's state from under them.
        tunnel.dispose();
        waitForIdleWorkers(std::chrono::seconds(5));
        core.reset();
    }
};

// Creates a QCoreApplication, which supplies the event loop for the waits and the directory where
// CoreControl looks for the library, and needs no display.
QTEST_GUILESS_MAIN(TestTunnelSession)
#include "test_tunnel_session.moc"
