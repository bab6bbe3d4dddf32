// A core whose calls hang: probes and starts given up on hold no later call, leave nothing to run once
// the core answers again, and a full lane says so in the client log.
#include "binder_fixture.h"

#include "services/account/session_file_store.h"
#include "services/account/sign_out.h"
#include "services/core/naveth_bridge.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/client_log.h"
#include "platform/user_verifier.h"

#include <QElapsedTimer>

#include <algorithm>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

constexpr int kHung = 70;

// The client log in a folder of the test's own, for as long as it lives.
struct ClientLogFolder {
    QTemporaryDir dir;
    ClientLogFolder() { qputenv("LOCALAPPDATA", dir.path().toUtf8()); }
    ~ClientLogFolder() { qunsetenv("LOCALAPPDATA"); }
    QString text() const
    {
        clientLogFlush();
        QFile file(*clientLogPath());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

// Milliseconds that `task` took to end.
template <typename T> qint64 timed(T &&run)
{
    QElapsedTimer clock;
    clock.start();
    run();
    return clock.elapsed();
}

} // namespace

class TestHungCore : public QObject {
    Q_OBJECT

    static void hangStarts(BinderFixture &f)
    {
        f.core.control({{"exports", {{"NavethStartTunnel", {{"hang", true}}}, {"NavethStartDesktopVPN", {{"hang", true}}}}}});
    }
    static bool timedOut(const BinderFixture &f)
    {
        return f.tunnel->lastErrorText().startsWith(QStringLiteral("TIMEOUT: start")) &&
               f.tunnel->lastErrorText().endsWith(QStringLiteral(" did not return in 20s"));
    }

    static TunnelConfig config(const char *server, const char *userId)
    {
        TunnelConfig c;
        c.server = QString::fromLatin1(server);
        c.userId = QString::fromLatin1(userId);
        return c;
    }
    // Connected only while the stand-in runs the selected server for the selected account.
    static bool showsWhatRuns(BinderFixture &f)
    {
        if (f.tunnel->state() != TunnelState::connected) return true;
        const auto selected = f.tunnel->selectedConfig();
        return selected && f.core.running() == std::pair(selected->server.toStdString(), selected->userId.toStdString());
    }

    static void signIn(BinderFixture &f)
    {
        f.loadTunnel();
        f.loadAndSignIn();
        TunnelConfig own;
        own.server = QStringLiteral("own.test:443");
        awaitTask(f.tunnel->addConfig(own));
    }

    // A sign-out that gets through every step within its bound, and ends signed out.
    static void signOutWithinBounds(BinderFixture &f)
    {
        // An older copy of the session left on disk: its removal is the client's own work.
        QFile old(SessionFileStore().filePath());
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("{}") == 2);
        old.close();
        const auto bound = Timings::current().signOutStepTimeout;
        const qint64 took = timed([&] { awaitTask(performSignOut(*f.provider, *f.tunnel)); });
        QVERIFY2(took < 4 * bound.count() + 1000, qPrintable(QString::number(took)));
        QVERIFY(!f.provider->signedIn());
        QVERIFY(f.storedSessionGone());
        QVERIFY(!QFile::exists(SessionFileStore().filePath()));
    }

private slots:
    void hungProbesHoldUpNoTunnelControlNorSignOut()
    {
        ClientLogFolder log;
        BinderFixture f;
        signIn(f);
        f.core.script("NavethTestConnection", {{"hang", true}});

        std::vector<QCoro::Task<ConnectionTestResult>> probes;
        for (int i = 0; i < kHung; ++i)
            probes.push_back(NavethBridge::testConnection(QStringLiteral("p%1.test:443").arg(i), "sni", "chrome"));
        const int probeWorkers = workerLane(Lane::probes).workers();
        QTRY_COMPARE(f.callsOf("NavethTestConnection"), probeWorkers);

        // The tunnel's own probe finds no worker: no measurement, and the probe waits for a worker.
        auto pinging = f.tunnel->pingAllServers();
        QVERIFY(!f.tunnel->latencies().contains(0));

        const auto startBound = Timings::current().startTimeout.count();
        QVERIFY(timed([&] { awaitTask(f.tunnel->connect()); }) < startBound);
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        QVERIFY(timed([&] { awaitTask(f.tunnel->disconnect()); }) < Timings::current().stopTimeout.count());
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        signOutWithinBounds(f);
        if (QTest::currentTestFailed()) return;

        f.core.release();
        int refused = 0;
        for (auto &probe : probes) {
            try {
                (void)awaitTask(std::move(probe));
            } catch (const NoWorkerFree &) {
                ++refused;
            }
        }
        QCOMPARE(refused, kHung - probeWorkers);
        QCOMPARE(f.callsOf("NavethTestConnection"), probeWorkers);
        // Signed out meanwhile: the waiting probe run ends without probing a server of the old list.
        awaitTask(std::move(pinging));
        QVERIFY(f.tunnel->latencies().isEmpty());
        QCOMPARE(f.callsOf("NavethTestConnection"), probeWorkers);
        const QString text = log.text();
        QVERIFY(!text.contains("[tunnel_provider] ping server 0 failed"));
        QVERIFY(text.contains(QStringLiteral("[worker_pool] the probes lane is full (%1 workers)").arg(probeWorkers)));
    }

    void hungStartsHoldUpNoStopNorSignOutAndNoneActsLate()
    {
        ClientLogFolder log;
        Timings t = binderTimings();
        t.startTimeout = 40ms;
        Timings::set(t);
        BinderFixture f;
        Timings::set(t); // the fixture sets its own
        signIn(f);
        hangStarts(f);

        for (int i = 0; i < kHung; ++i) {
            awaitTask(f.tunnel->connect());
            QVERIFY2(timedOut(f), qPrintable(f.tunnel->lastErrorText()));
        }
        const int tunnelWorkers = workerLane(Lane::tunnel).workers();
        QCOMPARE(f.starts(), tunnelWorkers); // the rest never reached the core

        // One more start, with no worker to be had: it ends at its own bound all the same.
        const qint64 took = timed([&] { awaitTask(f.tunnel->connect()); });
        QVERIFY2(took < 1000, qPrintable(QString::number(took)));
        QVERIFY2(timedOut(f), qPrintable(f.tunnel->lastErrorText()));

        QVERIFY(timed([&] { awaitTask(f.tunnel->disconnect()); }) < Timings::current().stopTimeout.count());
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        signOutWithinBounds(f);
        if (QTest::currentTestFailed()) return;

        // The core answers every call it had: whatever comes up late is stopped again.
        f.core.release();
        QVERIFY(f.waitUntil([] { return busyWorkers() == 0; }));
        f.settle(200);
        QVERIFY(f.waitUntil([] { return busyWorkers() == 0; }));
        QCOMPARE(f.starts(), tunnelWorkers);
        QVERIFY(!NavethBridge::isRunning());
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        QVERIFY(log.text().contains(
            QStringLiteral("[worker_pool] the tunnel lane is full (%1 workers)").arg(tunnelWorkers)));
    }

    // A start that comes up late is adopted only when nothing was asked since; otherwise it is stopped
    // and the newer request decides. The first start runs in VPN mode and a later one in proxy mode, so
    // that each can be released on its own.
    void aLateStartIsKeptOnlyWhenNewest_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<bool>("newerStart");
        QTest::newRow("nothing asked since") << "" << false;
        QTest::newRow("a disconnect came after") << "disconnect" << false;
        QTest::newRow("another server chosen") << "choose" << false;
        QTest::newRow("a connect came after, another server") << "server" << true;
        QTest::newRow("a connect came after, another account") << "account" << true;
        QTest::newRow("a connect refused at the prompt came after") << "refused" << false;
    }
    void aLateStartIsKeptOnlyWhenNewest()
    {
        QFETCH(QString, after);
        QFETCH(bool, newerStart);
        Timings t = binderTimings();
        t.startTimeout = 40ms;
        Timings::set(t);
        BinderFixture f;
        Timings::set(t);
        f.loadTunnel();
        awaitTask(f.tunnel->addConfig(config("own.test:443", "first")));
        awaitTask(f.tunnel->addConfig(config("other.test:443", "first")));
        hangStarts(f);
        ScriptedUserVerifier verifier;
        LockProvider lock(f.prefs, f.tunnelSecrets, verifier, f.lifecycle);
        f.tunnel->setLockProvider(&lock);

        f.tunnel->setDesktopVpnEnabled(true);
        awaitTask(f.tunnel->connect());
        QVERIFY(timedOut(f));
        f.tunnel->setDesktopVpnEnabled(false);
        if (after == "disconnect") {
            awaitTask(f.tunnel->disconnect());
            QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        } else if (after == "choose" || after == "server") {
            awaitTask(f.tunnel->selectConfig(1));
        } else if (after == "account") {
            awaitTask(f.tunnel->resetAccountState());
            awaitTask(f.tunnel->addConfig(config("own.test:443", "second")));
        } else if (after == "refused") {
            awaitTask(lock.setRequireBiometricOnConnect(true));
            verifier.answers = {false};
            awaitTask(f.tunnel->connect());
            QCOMPARE(f.tunnel->lastErrorText(), QStringLiteral("biometric_required_canceled"));
        }
        if (newerStart) {
            awaitTask(f.tunnel->connect());
            QVERIFY(timedOut(f));
        }

        f.core.release("NavethStartDesktopVPN");
        if (after.isEmpty()) {
            QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::connected; }));
            QCOMPARE(f.tunnel->lastError(), std::nullopt);
            QVERIFY(showsWhatRuns(f));
            return;
        }
        QVERIFY(f.waitUntil([&] { return f.callsOf("NavethStopTunnel") >= 1 && !NavethBridge::isRunning(); }));
        f.settle();
        QVERIFY(f.tunnel->state() != TunnelState::connected);
        if (after == "disconnect") QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        if (!newerStart) return;
        // The newer start comes up late in its turn: it is the newest, so it is kept.
        f.core.release("NavethStartTunnel");
        QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::connected; }));
        QVERIFY(showsWhatRuns(f));
    }

    // Late replies of a start and of a stop, in the orders that once left "connected" over a stopped
    // tunnel: after each step the state is connected only while the stand-in's tunnel runs, and once
    // everything has answered the state is what the user asked for.
    void theStateFollowsTheCoreAfterLateReplies_data()
    {
        QTest::addColumn<QString>("road");
        QTest::newRow("both hang, then both answer") << "both";
        QTest::newRow("resume while undoing a late start") << "resume";
        QTest::newRow("connect while undoing a late start") << "connect";
    }
    void theStateFollowsTheCoreAfterLateReplies()
    {
        QFETCH(QString, road);
        Timings t = binderTimings();
        t.startTimeout = 40ms;
        t.stopTimeout = 100ms;
        BinderFixture f;
        // A limit is short only while the calls of its kind hang: one that answers never passes it.
        const auto limits = [&](bool startsHang, bool stopsHang) {
            Timings now = t;
            if (!startsHang) now.startTimeout = 1h;
            if (!stopsHang) now.stopTimeout = 1h;
            Timings::set(now);
        };
        limits(true, false);
        f.loadTunnel();
        f.tunnel->setDesktopVpnEnabled(false);
        awaitTask(f.tunnel->addConfig(config("own.test:443", "first")));
        const auto step = [&](const char *what) {
            f.settle(5 * int(t.statsPoll.count()));
            QVERIFY2(showsWhatRuns(f), qPrintable(QStringLiteral("%1: %2 with %3 running")
                                                      .arg(QString::fromLatin1(what), f.tunnel->stateName(),
                                                           QString::fromStdString(f.core.running().first))));
        };
        const auto hangStops = [&] { f.core.script("NavethStopTunnel", {{"hang", true}}); };

        hangStarts(f);
        awaitTask(f.tunnel->connect());
        QVERIFY(timedOut(f));
        step("start timed out");
        if (road == "both") {
            hangStops();
            limits(true, true);
            awaitTask(f.tunnel->disconnect());
            QVERIFY(f.tunnel->disconnectFailed());
            step("stop timed out");
            f.core.release("NavethStartTunnel");
            QVERIFY(f.waitUntil([] { return NavethBridge::isRunning(); }));
            step("late start up");
            f.core.script("NavethStopTunnel", nullptr);
            limits(true, false); // starts still hang
            f.core.release("NavethStopTunnel");
        } else {
            awaitTask(f.tunnel->disconnect());
            QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
            hangStops();
            limits(true, true);
            f.core.release("NavethStartTunnel");
            QVERIFY(f.waitUntil([&] { return f.callsOf("NavethStopTunnel") == 2; })); // the undo, hung
            step("late start up, its stop hung");
            f.core.script("NavethStartTunnel", nullptr);
            limits(false, true);
            if (road == "resume") {
                awaitTask(f.tunnel->adoptRunningTunnel());
                step("resumed");
            } else {
                awaitTask(f.tunnel->connect());
                step("connected again");
            }
            f.core.script("NavethStopTunnel", nullptr);
            limits(false, false);
            f.core.release("NavethStopTunnel");
        }
        QVERIFY(f.waitUntil([&] { return !f.tunnel->connectInFlight() && !f.tunnel->disconnectInFlight(); }));
        step("every call answered");
        QVERIFY(f.waitUntil([] { return busyWorkers() == 0; }));
        step("settled");
        if (road == "connect") {
            QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::connected; }));
            QVERIFY(showsWhatRuns(f));
        } else {
            QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::disconnected; }));
            QVERIFY(!NavethBridge::isRunning());
        }
    }

    // A stop is never lost: kill-switch calls cannot take the workers that stops need, and a stop that
    // found no worker reaches the core once one is free, unless a connect was asked after it.
    void aStopIsNeverLost_data()
    {
        QTest::addColumn<QString>("then");
        QTest::newRow("kill switches hung in the core") << "";
        QTest::newRow("no worker free, a disconnect") << "disconnect";
        QTest::newRow("no worker free, a sign-out") << "sign-out";
        QTest::newRow("no worker free, a connect after the disconnect") << "connect";
    }
    void aStopIsNeverLost()
    {
        QFETCH(QString, then);
        Timings t = binderTimings();
        t.startTimeout = 100ms;
        t.stopTimeout = 100ms;
        BinderFixture f;
        // Far limits while the core answers; the short ones only once no worker is free for the client.
        Timings answering = t;
        answering.startTimeout = answering.stopTimeout = 1h;
        Timings::set(answering);
        signIn(f);
        awaitTask(f.tunnel->connect());
        QCOMPARE(f.tunnel->state(), TunnelState::connected);

        // Kill-switch calls, then (in the later rows) stops of someone else's, hung in the core.
        const int lane = workerLane(Lane::tunnel).workers();
        f.core.script("NavethSetKillSwitch", {{"hang", true}});
        const int before = f.callsOf("NavethSetKillSwitch");
        std::vector<QCoro::Task<std::optional<NavethBridge::CommandResult>>> hung;
        for (int i = 0; i < kHung; ++i)
            hung.push_back(NavethBridge::setKillSwitch(true, t.stopTimeout));
        QVERIFY(f.waitUntil([&] { return f.callsOf("NavethSetKillSwitch") - before > lane; }));
        int fillers = 0;
        if (!then.isEmpty()) {
            f.core.script("NavethStopTunnel", {{"hang", true}});
            for (int i = 0; i < kHung; ++i)
                hung.push_back(NavethBridge::stopTunnel(t.stopTimeout));
            QVERIFY(f.waitUntil([&] { return f.callsOf("NavethStopTunnel") > 0; }));
            f.settle();
            fillers = f.callsOf("NavethStopTunnel");
            QVERIFY(f.waitUntil([&] {
                return std::all_of(hung.begin(), hung.end(), [](const auto &call) { return call.isReady(); });
            }));
            Timings::set(t);
        }

        if (then.isEmpty()) {
            awaitTask(f.tunnel->disconnect());
            QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
            QVERIFY(!NavethBridge::isRunning());
            return;
        }
        if (then == "sign-out") {
            signOutWithinBounds(f);
            if (QTest::currentTestFailed()) return;
        } else {
            awaitTask(f.tunnel->disconnect());
            QCOMPARE(f.tunnel->state(), TunnelState::error);
            // Not a stop the core left unanswered: it never got it.
            QCOMPARE(f.tunnel->lastErrorText(),
                     QStringLiteral("TIMEOUT: stopTunnel could not reach the busy core in 20s; it is sent when the "
                                    "core is free"));
        }
        if (then == "connect") awaitTask(f.tunnel->connect());

        f.core.script("NavethSetKillSwitch", nullptr);
        f.core.script("NavethStopTunnel", nullptr);
        Timings::set(answering);
        f.core.release();
        QVERIFY(f.waitUntil([] { return busyWorkers() == 0; }));
        f.settle();
        QCOMPARE(f.callsOf("NavethStopTunnel"), then == "connect" ? fillers : fillers + 1);
        if (then == "disconnect") {
            QVERIFY2(f.waitUntil([&] { return f.tunnel->state() == TunnelState::disconnected; }),
                     qPrintable(f.tunnel->stateName() + " " + QString::number(NavethBridge::isRunning()) + " " +
                                QString::number(f.tunnel->statsPollRunning())));
            QVERIFY(!NavethBridge::isRunning());
        }
        // A start that came up once the core was free is adopted at the next poll.
        QVERIFY(f.waitUntil([&] { return showsWhatRuns(f); }));
    }
};

QTEST_GUILESS_MAIN(TestHungCore)
#include "test_hung_core.moc"
