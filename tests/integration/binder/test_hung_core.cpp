// A core whose calls hang: probes and starts given up on hold no later call, leave nothing to run once
// the core answers again, and a full lane says so in the client log.
#include "binder_fixture.h"

#include "services/account/session_file_store.h"
#include "services/account/sign_out.h"
#include "services/core/naveth_bridge.h"
#include "services/tunnel/client_log.h"

#include <QElapsedTimer>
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

    // A start that comes up late is adopted when nothing was asked since, and stopped when a
    // disconnect came after it.
    void aLateStartIsAdoptedOrUndone_data()
    {
        QTest::addColumn<bool>("disconnectAfter");
        QTest::newRow("nothing asked since") << false;
        QTest::newRow("a disconnect came after") << true;
    }
    void aLateStartIsAdoptedOrUndone()
    {
        QFETCH(bool, disconnectAfter);
        Timings t = binderTimings();
        t.startTimeout = 40ms;
        Timings::set(t);
        BinderFixture f;
        Timings::set(t);
        f.loadTunnel();
        TunnelConfig own;
        own.server = QStringLiteral("own.test:443");
        awaitTask(f.tunnel->addConfig(own));
        hangStarts(f);
        awaitTask(f.tunnel->connect());
        QCOMPARE(f.tunnel->state(), TunnelState::error);
        if (disconnectAfter) {
            awaitTask(f.tunnel->disconnect());
            QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        }
        f.core.release();
        if (disconnectAfter) {
            QVERIFY(f.waitUntil([&] { return f.callsOf("NavethStopTunnel") == 2 && !NavethBridge::isRunning(); }));
            f.settle();
            QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        } else {
            QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::connected; }));
            QCOMPARE(f.tunnel->lastError(), std::nullopt);
            QVERIFY(NavethBridge::isRunning());
        }
    }
};

QTEST_GUILESS_MAIN(TestHungCore)
#include "test_hung_core.moc"
