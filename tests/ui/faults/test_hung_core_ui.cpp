// The whole client over a core whose probes or starts hang: the power button, the stop and the sign-out
// still answer within their bounds, and once the core answers every abandoned call nothing runs behind
// the sign-in screen.
#include "core_control.h"
#include "debug_capture.h"
#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "platform/timings.h"
#include "platform/worker_pool.h"
#include "services/account/account_provider.h"
#include "services/core/naveth_bridge.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/client_log.h"
#include "services/tunnel/system_events.h"
#include "services/tunnel/tunnel_provider.h"

#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kHung = 70;

QString clientLogText()
{
    clientLogFlush();
    QFile file(*clientLogPath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Signs out from the Account tab; true when the sign-in screen shows within `limit`.
bool signOutReachesSignIn(UiHarness &ui, std::chrono::milliseconds limit)
{
    if (!ui.click("barItem2") || !ui.find("accountScreen")) return false;
    if (!QTest::qWaitFor([&] { return !ui.read("pageStack", "busy").toBool(); }, uiPatienceMs)) return false;
    if (!ui.click("accountSignOut")) return false;
    QElapsedTimer clock;
    clock.start();
    if (!ui.click("dialogConfirm")) return false;
    if (!ui.find("loginScreen", int(limit.count()))) return false;
    qDebug("sign-out took %lld ms", clock.elapsed());
    return !ui.app().account()->signedIn();
}

// Signs in to the passphrase account, which is not the one the harness signs in to; true once its
// servers are in and the power button shows.
bool signInAsAnotherAccount(UiHarness &ui)
{
    AccountProvider &account = *ui.app().account();
    if (!waitTask(account.passphraseLogin(QStringLiteral("QX4D-7MTA"), QStringLiteral("en"),
                                          QStringLiteral("amber-canyon-delta-ember-forest-glacier"))))
        return false;
    TunnelProvider &tunnel = *ui.app().tunnel();
    return QTest::qWaitFor([&] { return !tunnel.configs().isEmpty(); }, uiPatienceMs) &&
           ui.find("powerButton", 10000);
}

} // namespace

class TestHungCoreUi : public QObject {
    Q_OBJECT
private slots:
    void hungCallsHoldUpNothing_data()
    {
        QTest::addColumn<QString>("hung");
        QTest::newRow("probes") << "NavethTestConnection";
        QTest::newRow("starts") << "starts";
    }
    void hungCallsHoldUpNothing()
    {
        QFETCH(QString, hung);
        const bool starts = hung == QLatin1String("starts");
        Timings t;
        t.startTimeout = 50ms;
        t.stopTimeout = 2s;
        t.signOutStepTimeout = 500ms;
        Timings::set(t);
        const auto restore = qScopeGuard([] { Timings::reset(); });
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        TunnelProvider &tunnel = *ui.app().tunnel();
        QTRY_VERIFY_WITH_TIMEOUT(!tunnel.configs().isEmpty(), uiPatienceMs);
        QVERIFY(ui.find("powerButton"));

        std::vector<QCoro::Task<ConnectionTestResult>> probes;
        if (starts) {
            core.control({{"exports",
                           {{"NavethStartTunnel", {{"hang", true}}}, {"NavethStartDesktopVPN", {{"hang", true}}}}}});
            for (int i = 0; i < kHung; ++i) {
                awaitTask(tunnel.connect());
                QVERIFY(tunnel.lastErrorText().startsWith("TIMEOUT: "));
            }
            // The 71st, from the power button, ends at its bound too.
            QVERIFY(ui.click("powerButton"));
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::error && !tunnel.connectInFlight(), 2000);
            QVERIFY(tunnel.lastErrorText().startsWith("TIMEOUT: "));
            QElapsedTimer clock;
            clock.start();
            awaitTask(tunnel.disconnect());
            QVERIFY(clock.elapsed() < t.stopTimeout.count());
            QCOMPARE(tunnel.state(), TunnelState::disconnected);
        } else {
            core.script("NavethTestConnection", {{"hang", true}});
            for (int i = 0; i < kHung; ++i)
                probes.push_back(NavethBridge::testConnection(QStringLiteral("p%1.test:443").arg(i), "sni", "chrome"));
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::connected, 2000);
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::disconnected, 2000);
        }
        // The stop, the tunnel's reset, the account's removals: each step within its bound.
        QVERIFY(signOutReachesSignIn(ui, 3 * t.signOutStepTimeout + 1s));

        core.release();
        for (auto &probe : probes) {
            try {
                (void)awaitTask(std::move(probe));
            } catch (const NoWorkerFree &) {
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(busyWorkers() == 0, uiPatienceMs);
        QTest::qWait(300);
        QTRY_VERIFY_WITH_TIMEOUT(busyWorkers() == 0, uiPatienceMs);
        QVERIFY(!NavethBridge::isRunning());
        QCOMPARE(tunnel.state(), TunnelState::disconnected);
        QVERIFY(ui.isShown("loginScreen"));
        const QString lane = starts ? QStringLiteral("tunnel") : QStringLiteral("probes");
        QVERIFY(clientLogText().contains(QStringLiteral("[worker_pool] the %1 lane is full (%2 workers)")
                                             .arg(lane)
                                             .arg(workerLane(starts ? Lane::tunnel : Lane::probes).workers())));
    }

    // Through the window: "Connected" shows only while the stand-in runs the server and account that the
    // screen shows, after late starts, hung stops and kill-switch calls that hold the core.
    void theWindowSaysWhatRuns_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("a connect to another server came after") << "server";
        QTest::newRow("a connect on another account came after") << "account";
        QTest::newRow("a late start and a hung stop both answer") << "stop";
        QTest::newRow("kill-switch calls hold the core") << "kill switch";
    }
    void theWindowSaysWhatRuns()
    {
        QFETCH(QString, road);
        Timings t;
        t.startTimeout = 100ms;
        t.stopTimeout = 300ms;
        t.killSwitchTimeout = 300ms;
        t.signOutStepTimeout = 500ms;
        Timings::set(t);
        const auto restore = qScopeGuard([] { Timings::reset(); });
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        TunnelProvider &tunnel = *ui.app().tunnel();
        QTRY_VERIFY_WITH_TIMEOUT(tunnel.configs().size() > 1, uiPatienceMs);
        QVERIFY(ui.find("powerButton"));
        const auto says = [&] { return ui.read("stateLine", "text").toString(); };
        const auto truthful = [&] {
            if (tunnel.state() != TunnelState::connected && says() != QStringLiteral("Connected")) return true;
            const auto selected = tunnel.selectedConfig();
            return selected &&
                   core.running() == std::pair(selected->server.toStdString(), selected->userId.toStdString());
        };
        const auto settleAndCheck = [&](const char *what) {
            QTest::qWait(3 * int(Timings::current().statsPoll.count()));
            QTRY_VERIFY_WITH_TIMEOUT(!tunnel.connectInFlight() && !tunnel.disconnectInFlight(), 10000);
            QVERIFY2(truthful(), qPrintable(QStringLiteral("%1: the window says %2 while the core runs %3")
                                                .arg(QString::fromLatin1(what), says(),
                                                     QString::fromStdString(core.running().first))));
        };

        if (road == "kill switch") {
            // The start and the stop answer here: limits no busy machine passes. Only kill-switch calls hang.
            Timings answering = t;
            answering.startTimeout = answering.stopTimeout = 1h;
            Timings::set(answering);
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::connected, 10000);
            core.script("NavethSetKillSwitch", {{"hang", true}});
            std::vector<QCoro::Task<std::optional<NavethBridge::CommandResult>>> hung;
            for (int i = 0; i < kHung; ++i)
                hung.push_back(NavethBridge::setKillSwitch(true, t.killSwitchTimeout));
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::disconnected, 10000);
            QVERIFY(!NavethBridge::isRunning());
            core.script("NavethSetKillSwitch", nullptr);
            core.release();
            QTRY_VERIFY_WITH_TIMEOUT(busyWorkers() == 0, 10000);
            return;
        }

        // The first start runs in VPN mode and the later one in proxy mode, so each is released alone.
        core.control({{"exports", {{"NavethStartTunnel", {{"hang", true}}}, {"NavethStartDesktopVPN", {{"hang", true}}}}}});
        tunnel.setDesktopVpnEnabled(true);
        QVERIFY(ui.click("powerButton"));
        QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::error && !tunnel.connectInFlight(), 10000);
        tunnel.setDesktopVpnEnabled(false);
        if (road == "stop") {
            core.script("NavethStopTunnel", {{"hang", true}});
            awaitTask(tunnel.disconnect());
            QVERIFY(tunnel.disconnectFailed());
            core.release("NavethStartDesktopVPN");
            QTRY_VERIFY_WITH_TIMEOUT(NavethBridge::isRunning(), 10000);
            settleAndCheck("the late start is up");
            core.script("NavethStopTunnel", nullptr);
            core.release("NavethStopTunnel");
            QTRY_VERIFY_WITH_TIMEOUT(busyWorkers() == 0, 10000);
            settleAndCheck("every call answered");
            QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::disconnected, 10000);
            QVERIFY(!NavethBridge::isRunning());
            return;
        }
        if (road == "server") {
            const int other = (tunnel.selectedIndex() + 1) % int(tunnel.configs().size());
            awaitTask(tunnel.selectConfig(other));
        } else {
            QVERIFY(signOutReachesSignIn(ui, 3 * t.signOutStepTimeout + 2s));
            QVERIFY(signInAsAnotherAccount(ui));
        }
        QVERIFY(ui.click("powerButton"));
        QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::error && !tunnel.connectInFlight(), 10000);

        const auto stops = [&] {
            int n = 0;
            for (const auto &call : core.calls())
                n += call.at("export").get<std::string>() == "NavethStopTunnel";
            return n;
        };
        const int stopsBefore = stops();
        core.release("NavethStartDesktopVPN");
        QTRY_VERIFY_WITH_TIMEOUT(stops() > stopsBefore && !NavethBridge::isRunning(), 10000);
        settleAndCheck("the older start came up late");
        QVERIFY(tunnel.state() != TunnelState::connected);
        core.release("NavethStartTunnel");
        QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::connected, 10000);
        settleAndCheck("the newer start came up late");
        QTRY_VERIFY_WITH_TIMEOUT(ui.read("trustExit", "value").toString() != QString(), uiPatienceMs);
    }
    // The roads once seen through the window, where the screen said something else than the core ran.
    void theFaultRoadsThroughTheWindow_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("sign-out with a hung stop, then another account") << "sign-out";
        QTest::newRow("a stale stop returns after the next connect") << "stale stop";
        QTest::newRow("the nodes are replaced during a start") << "delivery";
        QTest::newRow("a wake after a failed stop") << "wake";
    }
    void theFaultRoadsThroughTheWindow()
    {
        QFETCH(QString, road);
        Timings t;
        t.startTimeout = 3s;
        // The sign-out gives up on a hung stop before the stop's own limit passes.
        t.stopTimeout = road == "sign-out" ? 1500ms : 300ms;
        t.killSwitchTimeout = 3s;
        t.signOutStepTimeout = 500ms;
        Timings::set(t);
        const auto restore = qScopeGuard([] { Timings::reset(); });
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        TunnelProvider &tunnel = *ui.app().tunnel();
        QTRY_VERIFY_WITH_TIMEOUT(tunnel.configs().size() > 1, uiPatienceMs);
        QVERIFY(ui.find("powerButton"));
        const auto says = [&] { return ui.read("stateLine", "text").toString(); };
        const auto runsSelected = [&] {
            const auto selected = tunnel.selectedConfig();
            return selected &&
                   core.running() == std::pair(selected->server.toStdString(), selected->userId.toStdString());
        };
        const auto connectedOverSelected = [&] {
            return tunnel.state() == TunnelState::connected && says() == QStringLiteral("Connected") && runsSelected();
        };
        const auto starts = [&] {
            int n = 0;
            for (const auto &call : core.calls()) {
                const auto name = call.at("export").get<std::string>();
                n += name == "NavethStartTunnel" || name == "NavethStartDesktopVPN";
            }
            return n;
        };

        if (road == "delivery") {
            core.script("NavethStartDesktopVPN", {{"delay_ms", 600}});
            core.script("NavethStartTunnel", {{"delay_ms", 600}});
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::connecting, 2000);
            // The configuration is cut to the other nodes while the start is in the core.
            const QString selected = tunnel.selectedConfig()->server;
            QList<TunnelConfig> rest = tunnel.configs();
            rest.removeIf([&](const TunnelConfig &c) { return c.server == selected; });
            awaitTask(tunnel.syncManagedConfigs(rest));
            QVERIFY(says() != QStringLiteral("Connected"));
            QTRY_VERIFY_WITH_TIMEOUT(connectedOverSelected(), 10000);
            QVERIFY(tunnel.selectedConfig()->server != selected);
            return;
        }

        QVERIFY(ui.click("powerButton"));
        QTRY_VERIFY_WITH_TIMEOUT(connectedOverSelected(), 10000);
        core.script("NavethStopTunnel", {{"hang", true}, {"times", 1}});
        if (road == "sign-out") {
            QVERIFY(signOutReachesSignIn(ui, 3 * t.signOutStepTimeout + 2s));
            // The stop's limit passes while nothing is selected, with the old account's tunnel running.
            QTest::qWait(int(t.stopTimeout.count()) + 5 * int(Timings::current().statsPoll.count()));
            QVERIFY(signInAsAnotherAccount(ui));
            // Never shown as this account's.
            QTest::qWait(5 * int(Timings::current().statsPoll.count()));
            QVERIFY(tunnel.state() != TunnelState::connected && says() != QStringLiteral("Connected"));
            core.release();
            QTRY_VERIFY_WITH_TIMEOUT(!NavethBridge::isRunning() && tunnel.state() == TunnelState::disconnected,
                                     10000);
            QCOMPARE(starts(), 1);
            return;
        }

        QVERIFY(ui.click("powerButton")); // the stop hangs past its limit
        QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::error, 10000);
        QVERIFY(NavethBridge::isRunning());
        QVERIFY(says() != QStringLiteral("Connected"));
        if (road == "stale stop") {
            // Connect again while the kill-switch call is slow; then the first stop returns.
            core.script("NavethSetKillSwitch", {{"delay_ms", 400}});
            QVERIFY(ui.click("powerButton"));
            // The hung stop may still end the tunnel: not shown connected while it is out.
            QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::connecting, 10000);
            QVERIFY(says() != QStringLiteral("Connected"));
            core.release();
            // It ended the tunnel: the connect still asked for starts it again.
            QTRY_VERIFY_WITH_TIMEOUT(starts() == 2 && connectedOverSelected(), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(busyWorkers() == 0, 10000);
            QTest::qWait(3 * int(Timings::current().statsPoll.count()));
            QVERIFY(connectedOverSelected());
            return;
        }
        // The wake finishes the stop and the tunnel stays down: the last request was a disconnect.
        DebugCapture log;
        SystemEventService::instance().onNativeEvent(QStringLiteral("wake"));
        QTRY_VERIFY_WITH_TIMEOUT(log.matching("[tunnel_provider] wake cycle finished (wake)").size() == 1, 10000);
        core.release();
        QTRY_VERIFY_WITH_TIMEOUT(busyWorkers() == 0, 10000);
        QTest::qWait(3 * int(Timings::current().statsPoll.count()));
        QCOMPARE(tunnel.state(), TunnelState::disconnected);
        QCOMPARE(says(), QStringLiteral("Not connected"));
        QVERIFY(!NavethBridge::isRunning());
        QCOMPARE(starts(), 1);
    }

    // The roads where the window said "Not connected" over a running tunnel or a tunnel came back after a
    // disconnect, and errors that outlived their cause.
    void theLastRoadsThroughTheWindow_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("a choice in Locations, then a disconnect before its configuration") << "locations";
        QTest::newRow("a stop's reply, then the hung start comes up") << "late up";
        QTest::newRow("a hung stop's error goes when it returns") << "stop error";
        QTest::newRow("the uptime starts again after an error") << "uptime";
        QTest::newRow("a hung autostart change shows by its switch") << "autostart";
        QTest::newRow("the verification prompt left open, then a sign-out") << "prompt";
        QTest::newRow("the verification prompt left open, then another account signs in") << "prompt, another";
    }
    void theLastRoadsThroughTheWindow()
    {
        QFETCH(QString, road);
        Timings t;
        t.startTimeout = road == "late up" || road.startsWith("prompt") ? 300ms : 3s;
        t.stopTimeout = road == "stop error" ? 300ms : 2s;
        t.killSwitchTimeout = road == "autostart" ? 300ms : 3s; // also the settings calls' limit
        t.signOutStepTimeout = 500ms;
        Timings::set(t);
        const auto restore = qScopeGuard([] { Timings::reset(); });
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .userVerifier = road.startsWith("prompt")}));
        QVERIFY(ui.signIn());
        TunnelProvider &tunnel = *ui.app().tunnel();
        QTRY_VERIFY_WITH_TIMEOUT(tunnel.configs().size() > 1, uiPatienceMs);
        QVERIFY(ui.find("powerButton"));
        const auto says = [&] { return ui.read("stateLine", "text").toString(); };
        const auto runsSelected = [&] {
            const auto selected = tunnel.selectedConfig();
            return selected &&
                   core.running() == std::pair(selected->server.toStdString(), selected->userId.toStdString());
        };
        const auto connectedOverSelected = [&] {
            return tunnel.state() == TunnelState::connected && says() == QStringLiteral("Connected") && runsSelected();
        };
        const auto errorLine = [&] { return ui.isShown("errorLine") ? ui.read("errorLineText", "text").toString() : QString(); };
        const int polls = 3 * int(Timings::current().statsPoll.count());

        if (road.startsWith("prompt")) {
            ScriptedUserVerifier &verifier = ui.verifier();
            QVERIFY(waitTask(ui.app().lock()->setPin(QStringLiteral("2580"))));
            QVERIFY(ui.click("barItem3"));
            QVERIFY(ui.find("appSettingsScreen"));
            QVERIFY(ui.click("appLockRow"));
            QVERIFY(ui.find("appLockSettingsScreen"));
            QVERIFY(ui.click("connectBiometricSwitch"));
            QTRY_VERIFY(ui.app().lock()->requireBiometricOnConnect());
            ui.key(Qt::Key_Escape); // back to the settings tab, where the tab bar shows
            QVERIFY(ui.click("barItem0"));
            // Verified at once; the start hangs past its limit and comes up only when released.
            for (const char *start : {"NavethStartTunnel", "NavethStartDesktopVPN"})
                core.script(start, {{"hang", true}, {"times", 1}});
            QVERIFY(ui.click("powerButton"));
            QTRY_VERIFY(tunnel.state() == TunnelState::error && !tunnel.connectInFlight());
            // Tapped again: this prompt stays open through the sign-out.
            verifier.holdPrompts = true;
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE(verifier.reasons.size(), 2);
            QVERIFY(signOutReachesSignIn(ui, 3 * t.signOutStepTimeout + 2s));
            const auto readsClean = [&] {
                return ui.read("login-error", "message").toString().isEmpty() &&
                       ui.read("login-email-error", "text").toString().isEmpty() &&
                       ui.read("login-password-error", "text").toString().isEmpty();
            };
            QVERIFY(readsClean());
            // The signed-out account's hung start comes up behind the open prompt: it is stopped.
            core.release();
            QTRY_VERIFY(busyWorkers() == 0 && !NavethBridge::isRunning());
            QCOMPARE(core.starts(), 1);
            const bool another = road.endsWith("another");
            if (another) QVERIFY(signInAsAnotherAccount(ui)); // its yes must not connect this account either
            // The user answers the signed-out account's prompt: yes, too late to decide anything.
            verifier.release();
            QTRY_COMPARE(verifier.answered, 2);
            QTRY_VERIFY(!tunnel.connectInFlight() && !tunnel.disconnectInFlight());
            QTest::qWait(polls); // whatever the answer would start has had its chance to
            QTRY_VERIFY(busyWorkers() == 0);
            QCOMPARE(core.starts(), 1);
            QVERIFY(!NavethBridge::isRunning());
            QCOMPARE(tunnel.state(), TunnelState::disconnected);
            QCOMPARE(tunnel.lastErrorText(), QString());
            if (another) {
                QCOMPARE(says(), QStringLiteral("Not connected"));
            } else {
                QVERIFY(ui.isShown("loginScreen"));
                QVERIFY(readsClean());
            }
            return;
        }

        if (road == "late up") {
            // The core brings the tunnel up 1.5 s after the start came in, and its reply waits for a release.
            for (const char *start : {"NavethStartTunnel", "NavethStartDesktopVPN"})
                core.script(start, {{"effect_after_ms", 1500}, {"hang", true}, {"times", 1}});
            QVERIFY(ui.click("powerButton"));
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::error, 10000);
            // Only that start hangs: the next ones get a limit no busy machine passes.
            Timings answering = t;
            answering.startTimeout = 1h;
            Timings::set(answering);
            // The sign-out's stop finds nothing up yet and answers at once.
            QVERIFY(signOutReachesSignIn(ui, 3 * t.signOutStepTimeout + 2s));
            const auto stops = [&] {
                int n = 0;
                for (const auto &call : core.calls())
                    n += call.at("export").get<std::string>() == "NavethStopTunnel";
                return n;
            };
            // Once the tunnel is up, the client stops it again: nothing of the signed-out account runs
            // behind the sign-in screen. Its coming up is waited for: a stop before it proves nothing.
            QTRY_VERIFY_WITH_TIMEOUT(core.effectsDone() == 1, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(stops() >= 2 && !NavethBridge::isRunning(), 10000);
            QVERIFY(signInAsAnotherAccount(ui));
            QCOMPARE(says(), QStringLiteral("Not connected"));
            QVERIFY(ui.click("powerButton"));
            QTRY_VERIFY_WITH_TIMEOUT(connectedOverSelected(), 10000);
            core.release();
            QTRY_VERIFY_WITH_TIMEOUT(busyWorkers() == 0, 10000);
            // The old start's late success may leave the record unsure which runs: it restarts this one.
            QTest::qWait(polls);
            QTRY_VERIFY_WITH_TIMEOUT(connectedOverSelected(), 10000);
            return;
        }

        if (road == "autostart") {
            core.script("NavethInstallAutostart", {{"hang", true}, {"times", 1}});
            QVERIFY(ui.click("barItem3"));
            QVERIFY(ui.find("appSettingsScreen"));
            const QString described = ui.read("autostartSubtitle", "text").toString();
            QVERIFY(ui.click("autostartSwitch"));
            QTRY_VERIFY_WITH_TIMEOUT(ui.read("autostartSubtitle", "text").toString().startsWith(
                                         QStringLiteral("TIMEOUT: installAutostart")),
                                     10000);
            QVERIFY(ui.click("barItem0"));
            QVERIFY(ui.find("powerButton"));
            QCOMPARE(errorLine(), QString()); // not the connect screen's
            QCOMPARE(says(), QStringLiteral("Not connected"));
            core.release("NavethInstallAutostart");
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.autostart(), 10000);
            QVERIFY(ui.click("barItem3"));
            QVERIFY(ui.find("appSettingsScreen"));
            QTRY_COMPARE_WITH_TIMEOUT(ui.read("autostartSubtitle", "text").toString(), described, 10000);
            return;
        }
        QVERIFY(ui.click("powerButton"));
        QTRY_VERIFY_WITH_TIMEOUT(connectedOverSelected(), 10000);
        if (road == "locations") {
            // The configuration the choice asks for answers 1.5 s late; the user disconnects meanwhile.
            const QString before = tunnel.selectedConfig()->server;
            const QString country = before.startsWith(QStringLiteral("nl")) ? QStringLiteral("de") : QStringLiteral("nl");
            DevFault late;
            late.headDelayMs = 1500;
            late.times = -1; // every fetch of it, however many the choice makes
            ui.backend()->setFault(QStringLiteral("GET /v1/me/config"), late);
            QVERIFY(ui.click("barItem1"));
            QVERIFY(ui.find("locationsView"));
            QVERIFY(ui.click("countryHeader_" + country));
            QVERIFY(ui.click("barItem0"));
            QVERIFY(ui.find("powerButton"));
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE_WITH_TIMEOUT(says(), QStringLiteral("Not connected"), 10000);
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.selectedConfig() && tunnel.selectedConfig()->server.startsWith(country),
                                     10000);
            QTest::qWait(1500 + polls);
            ui.backend()->clearFaults();
            QCOMPARE(says(), QStringLiteral("Not connected"));
            QCOMPARE(tunnel.state(), TunnelState::disconnected);
            QVERIFY(!NavethBridge::isRunning());
            return;
        }
        if (road == "stop error") {
            core.script("NavethStopTunnel", {{"hang", true}, {"times", 1}});
            QVERIFY(ui.click("powerButton"));
            QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::error, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(!errorLine().isEmpty(), 5000); // the stop passed its limit
            core.release("NavethStopTunnel");
            QTRY_COMPARE_WITH_TIMEOUT(says(), QStringLiteral("Not connected"), 10000);
            QTest::qWait(polls);
            QCOMPARE(tunnel.lastErrorText(), QString());
            QCOMPARE(errorLine(), QString());
            QVERIFY(!NavethBridge::isRunning());
            return;
        }
        // The tunnel ends in the core; the next connect's uptime starts from zero.
        QTRY_VERIFY_WITH_TIMEOUT(ui.read("uptimeText", "text").toString() >= QStringLiteral("00:00:02"), 10000);
        core.control({{"running", false}});
        QTRY_VERIFY_WITH_TIMEOUT(tunnel.state() == TunnelState::error, 10000);
        QVERIFY(ui.click("powerButton"));
        QTRY_VERIFY_WITH_TIMEOUT(connectedOverSelected(), 10000);
        const QString uptime = ui.read("uptimeText", "text").toString();
        QVERIFY2(uptime < QStringLiteral("00:00:02"), qPrintable(uptime));
    }
};

QTEST_MAIN(TestHungCoreUi)
#include "test_hung_core_ui.moc"
