#include "await_task.h"
#include "core_control.h"
#include "platform/preferences.h"
#include "services/core/naveth_bridge.h"
#include "services/tunnel/speed_test_history.h"
#include "services/tunnel/speed_test_service.h"
#include "services/tunnel/tunnel_config.h"

#include <QPointer>

#include <algorithm>
#include <QTest>

using namespace std::chrono;

namespace {

// What a screen sees of one run.
struct Observer : QObject {
    QList<SpeedTestProgress> events;
    QList<SpeedTestResult> results;
    bool finished = false;

    // Connects after the run has been created, so the opening latency event is seen only because
    // the run sends nothing before run() returns. The observer is the context of its connections,
    // which end with it.
    explicit Observer(SpeedTestRun *run)
    {
        connect(run, &SpeedTestRun::progress, this, [this](const SpeedTestProgress &e) { events << e; });
        connect(run, &SpeedTestRun::result, this, [this](const SpeedTestResult &r) { results << r; });
        connect(run, &SpeedTestRun::finished, this, [this] { finished = true; });
    }
    // The phases in the order their opening events (phase, 0, 0) came.
    QList<SpeedTestPhase> opened() const
    {
        // Two zeros mark an opening: (download, 0, 0) counts as one, while (download, 0, 0.5) is a
        // sample.
        QList<SpeedTestPhase> out;
        for (const auto &e : events)
            if (e.mbps == 0 && e.fraction == 0) out << e.phase;
        return out;
    }
    // The exact complement of opened() for one phase: an event with either number other than zero.
    int samples(SpeedTestPhase phase) const
    {
        return int(std::count_if(events.begin(), events.end(), [phase](const SpeedTestProgress &e) {
            return e.phase == phase && (e.mbps != 0 || e.fraction != 0);
        }));
    }
};

} // namespace

class TestSpeedTestRun : public QObject {
    Q_OBJECT
    std::unique_ptr<CoreControl> core_;
    QString listen_;
    Preferences prefs_;
    SpeedTestService service_;

    SpeedTestRunArgs args() const
    {
        SpeedTestRunArgs a{.socksListen = listen_,
                           .serverAddress = QStringLiteral("de1.example.net:443"),
                           .serverLabel = QStringLiteral("de1.example.net")};
        // Short timings keep a full run brief. A length of 300 ms sampled every 50 ms leaves room
        // for about six samples, where the tests ask for at least one.
        a.timings.echoPause = 1ms;
        a.timings.downloadLength = 300ms;
        a.timings.downloadDeadline = 300ms;
        a.timings.downloadCap = 2000ms;
        a.timings.uploadLength = 300ms;
        a.timings.sampleInterval = 50ms;
        return a;
    }
    // Reads through a new history object each time, so the list comes from the preferences and not
    // from anything the run holds in memory.
    QList<SpeedTestResult> history() { return SpeedTestHistory(prefs_).load(); }

private slots:
    void initTestCase()
    {
        Preferences::setInstance(&prefs_);
        core_ = std::make_unique<CoreControl>();
        core_->reset();
        // The stand-in core in SOCKS5 mode, on any free loopback port, as the screen finds it.
        TunnelConfig config;
        config.server = QStringLiteral("de1.example.net:443");
        // Port 0 lets the system pick a port, so the address to dial is known only after the start
        // and has to be asked for.
        config.listen = QStringLiteral("127.0.0.1:0");
        QCOMPARE(awaitTask(NavethBridge::startTunnel(config)), std::nullopt);
        listen_ = awaitTask(SpeedTestService::resolveSocksListen());
        QVERIFY2(listen_.startsWith(QLatin1String("127.0.0.1:")) && !listen_.endsWith(QLatin1String(":0")),
                 qPrintable(listen_));
    }
    void cleanupTestCase()
    {
        awaitTask(NavethBridge::stopTunnel());
        // An empty address is how a stopped tunnel shows that it has no listener.
        QCOMPARE(awaitTask(SpeedTestService::resolveSocksListen()), QString());
        Preferences::setInstance(nullptr);
    }
    void init()
    {
        // failedStoreFollowsDone leaves writes failing, so they are allowed again before the store
        // is emptied.
        prefs_.setFailWrites(false);
        prefs_.clear();
    }

    void fullRunThroughTheListener()
    {
        // The counters belong to the shared core, so the test compares differences and not totals.
        const auto before = NavethBridge::getStats();
        QVERIFY(before);
        // The guarded pointer turns null when the run deletes itself, which is checked further
        // down.
        QPointer<SpeedTestRun> run = service_.run(args());
        Observer seen(run);
        QTRY_VERIFY_WITH_TIMEOUT(seen.finished, 20000);

        using P = SpeedTestPhase;
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(seen.opened(), (QList<P>{P::latency, P::download, P::upload, P::done}));
        QCOMPARE(seen.events.first(), (SpeedTestProgress{P::latency, 0, 0}));
        QCOMPARE(seen.events.last(), (SpeedTestProgress{P::done, 0, 0}));
        // Samples only within their phase, after its opening event.
        QCOMPARE(seen.samples(P::latency), 0);
        QVERIFY(seen.samples(P::download) > 0);
        QVERIFY(seen.samples(P::upload) > 0);
        // Starting at idle makes a sample that comes before any opening fail: (download, 5, 0.1)
        // as the first event would be compared with idle.
        SpeedTestPhase current = P::idle;
        for (const auto &e : seen.events) {
            if (e.mbps == 0 && e.fraction == 0) current = e.phase;
            QCOMPARE(e.phase, current);
            QVERIFY(e.fraction >= 0 && e.fraction <= 1);
        }

        QCOMPARE(seen.results.size(), 1);
        const SpeedTestResult r = seen.results.first();
        QCOMPARE(r.serverAddress, QStringLiteral("de1.example.net:443"));
        QCOMPARE(r.serverLabel, QStringLiteral("de1.example.net"));
        QVERIFY(!r.sample.error);
        QVERIFY(r.sample.latencyMs > 0);
        QVERIFY(r.sample.downloadMbps > 0 && r.sample.downloadPeakMbps > 0);
        QVERIFY(r.sample.uploadMbps > 0 && r.sample.uploadPeakMbps > 0);
        QCOMPARE(history(), QList<SpeedTestResult>{r});

        // Waited for and not checked at once, because the deletion may come in a later turn of the
        // event loop than finished.
        QTRY_VERIFY(!run); // it deleted itself
        // The core's statistics carry what the test moved: at least one upload block and one download
        // second's worth beyond the simulated background.
        const auto after = NavethBridge::getStats();
        QVERIFY(after);
        QVERIFY(after->bytesUp - before->bytesUp > 65536);
        QVERIFY(after->bytesDown - before->bytesDown > 1'000'000);
    }

    // A screen closed mid-run is never called back; the run still ends and stores its result.
    void listenerGoneMidRun()
    {
        QPointer<SpeedTestRun> run = service_.run(args());
        int afterClose = 0;
        auto *screen = new QObject;
        // The screen is the context object of both connections, so Qt drops them when the first
        // download sample with a rate above zero deletes it. The run has no tie to the screen
        // beyond these.
        connect(run, &SpeedTestRun::progress, screen, [&](const SpeedTestProgress &e) {
            if (e.phase == SpeedTestPhase::download && e.mbps > 0)
                delete screen;
            else if (!screen)
                ++afterClose;
        });
        connect(run, &SpeedTestRun::result, screen, [&afterClose] { ++afterClose; });
        // No observer is left to see finished, so the run's own deletion marks its end.
        QTRY_VERIFY_WITH_TIMEOUT(!run, 20000);
        QCOMPARE(afterClose, 0);
        QCOMPARE(history().size(), 1);
        QVERIFY(!history().first().sample.error);
    }

    void failedPhaseEndsTheRun()
    {
        // An entry stored beforehand makes both mistakes visible: a failed run that adds itself to
        // the history, and one that wipes it.
        SpeedTestResult old;
        old.serverLabel = QStringLiteral("old");
        SpeedTestHistory(prefs_).add(old);
        auto a = args();
        a.endpoint.downloadPort = 4; // refused by the listener
        Observer seen(service_.run(a));
        QTRY_VERIFY_WITH_TIMEOUT(seen.finished, 20000);

        using P = SpeedTestPhase;
        // The error follows the download's opening directly; the upload is never opened.
        QCOMPARE(seen.opened(), (QList<P>{P::latency, P::download, P::error}));
        QCOMPARE(seen.events.last(), (SpeedTestProgress{P::error, 0, 0}));
        QCOMPARE(seen.results.size(), 1);
        // The listener's reply code, 2, comes through in the error text that the screen gets.
        QCOMPARE(seen.results.first().sample,
                 SpeedTestSample::failed(QStringLiteral("Exception: SOCKS5 CONNECT failed (rep=2)")));
        QCOMPARE(seen.results.first().serverLabel, QStringLiteral("de1.example.net"));
        QCOMPARE(history().size(), 1);
        QCOMPARE(history().first().serverLabel, QStringLiteral("old"));
    }

    // The measurement succeeds and is reported before the write is tried, so a refused write gives
    // a second, failed result after the good one.
    void failedStoreFollowsDone()
    {
        prefs_.setFailWrites(true);
        Observer seen(service_.run(args()));
        QTRY_VERIFY_WITH_TIMEOUT(seen.finished, 20000);
        QCOMPARE(seen.results.size(), 2);
        QVERIFY(!seen.results[0].sample.error);
        QCOMPARE(seen.results[1].sample, SpeedTestSample::failed(QStringLiteral(
                                             "Exception: the speed-test history could not be stored")));
        // takeLast() removes what it returns, so these two lines read backwards: error is the last
        // event and done the one before it.
        QCOMPARE(seen.events.takeLast(), (SpeedTestProgress{SpeedTestPhase::error, 0, 0}));
        QCOMPARE(seen.events.takeLast(), (SpeedTestProgress{SpeedTestPhase::done, 0, 0}));
    }

    // In the tunnel's own mode there is no listener: the test goes straight to this build's endpoint,
    // which the stand-in serves on loopback while its tunnel runs, and no longer once it stops.
    void directRunWhileTheTunnelRuns()
    {
        awaitTask(NavethBridge::stopTunnel());
        core_->serveSpeedEndpoint();
        TunnelConfig config;
        config.server = QStringLiteral("de1.example.net:443");
        QCOMPARE(awaitTask(NavethBridge::startDesktopVPN(config)), std::nullopt);
        QCOMPARE(awaitTask(SpeedTestService::resolveSocksListen()), QString());
        auto a = args();
        // An empty listener address is what sends the run directly to the endpoint.
        a.socksListen.clear();
        Observer seen(service_.run(a));
        QTRY_VERIFY_WITH_TIMEOUT(seen.finished, 20000);
        QCOMPARE(seen.results.size(), 1);
        const SpeedTestSample sample = seen.results.first().sample;
        QVERIFY2(!sample.error, qPrintable(sample.error.value_or(QString())));
        QVERIFY(sample.latencyMs > 0 && sample.downloadMbps > 0 && sample.uploadMbps > 0);

        awaitTask(NavethBridge::stopTunnel());
        // The same arguments with the tunnel stopped: the run must still finish and give one
        // result, now with an error.
        Observer after(service_.run(a));
        QTRY_VERIFY_WITH_TIMEOUT(after.finished, 20000);
        QCOMPARE(after.results.size(), 1);
        QVERIFY(after.results.first().sample.error);
    }

    // A test process that never asks for the endpoint connects in the tunnel's own mode without taking
    // its fixed ports, which a measuring test beside it may hold.
    void theEndpointServesOnlyWhenAskedFor()
    {
        awaitTask(NavethBridge::stopTunnel());
        // Clears the request for the endpoint that the test before this one made; the zero below
        // depends on it.
        core_->control({{"reset", true}});
        TunnelConfig config;
        config.server = QStringLiteral("de1.example.net:443");
        QCOMPARE(awaitTask(NavethBridge::startDesktopVPN(config)), std::nullopt);
        QCOMPARE(core_->inspect().at("speed_endpoint_ports").get<int>(), 0);
        awaitTask(NavethBridge::stopTunnel());

        core_->serveSpeedEndpoint();
        QCOMPARE(awaitTask(NavethBridge::startDesktopVPN(config)), std::nullopt);
        QCOMPARE(core_->inspect().at("speed_endpoint_ports").get<int>(), 3);
        awaitTask(NavethBridge::stopTunnel());
        // The request is still in force here, yet no port is held: the ports follow the tunnel, 0
        // before the start, 3 while it runs and 0 after the stop.
        QCOMPARE(core_->inspect().at("speed_endpoint_ports").get<int>(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSpeedTestRun)
#include "test_speed_test_run.moc"
