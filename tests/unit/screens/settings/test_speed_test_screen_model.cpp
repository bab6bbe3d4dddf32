// The speed-test screen's logic over a real tunnel provider and the stand-in core: the rules of the
// bar, the chips and the texts, and whole runs of one server and of all of them, stopped or not.
#include "tunnel_fixture.h"
#include "model_rows.h"

#include "screens/settings/speed_test_screen_model.h"
#include "services/tunnel/speed_test_history.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <set>

using P = SpeedTestPhase;
using Chip = SpeedTestScreenModel::ChipState;

namespace {

// A configuration whose tunnel the stand-in serves in SOCKS5 mode on a free loopback port, so that
// the tests measure through the stand-in's own responder.
TunnelConfig socksServer(const QString &address)
{
    TunnelConfig c = server(address);
    // Port 0 leaves the choice to the system, so several tunnels or test programs do not fight
    // over one fixed port.
    c.listen = QStringLiteral("127.0.0.1:0");
    return c;
}

// Shortens a run to fractions of a second per server while keeping its phases real. With a sample
// every 20 ms, an 80 ms phase has room for about four, enough for progress to be seen moving.
// Waiting for a connection polls every 10 ms for at most 400 ms.
SpeedTestScreenTimings quickTimings()
{
    SpeedTestScreenTimings t;
    t.connectPoll = 10ms;
    t.connectWait = 400ms;
    t.run.echoExchanges = 3;
    t.run.echoPause = 1ms;
    t.run.downloadLength = 80ms;
    t.run.downloadDeadline = 80ms;
    t.run.downloadCap = 2000ms;
    t.run.uploadLength = 80ms;
    t.run.sampleInterval = 20ms;
    return t;
}

// The address is derived from the label, so "x" gives "x:443" and an empty label gives ":443";
// clearHistoryEmptiesTheList relies on the latter.
SpeedTestResult result(const QString &label, double down, std::optional<QString> error = std::nullopt)
{
    SpeedTestResult r;
    r.serverLabel = label;
    r.serverAddress = label + QStringLiteral(":443");
    r.sample.downloadMbps = down;
    r.sample.error = std::move(error);
    return r;
}

// A tunnel with these servers, the first selected, in SOCKS5 mode; connected when asked.
struct Screen {
    // Declared before the model, so the tunnel and the preferences outlive it even without the
    // explicit reset in the destructor.
    TunnelFixture t;
    std::unique_ptr<SpeedTestScreenModel> model;

    explicit Screen(const QStringList &servers, bool connect = true)
    {
        // The model is handed only the tunnel and finds its history through the process-wide
        // preferences, so these must be in place before it is built.
        Preferences::setInstance(&t.prefs);
        // Set before connecting, so that the tunnel already starts in the mode the tests measure
        // in.
        t.tunnel->setDesktopVpnEnabled(false);
        for (const QString &s : servers)
            awaitTask(t.tunnel->addConfig(socksServer(s)));
        if (!servers.isEmpty()) awaitTask(t.tunnel->selectConfig(0));
        if (connect) awaitTask(t.tunnel->connect());
        model = std::make_unique<SpeedTestScreenModel>();
        // The timings are in place before the model gets a tunnel, so no run can begin with the
        // long defaults.
        model->setTimings(quickTimings());
        model->setTunnel(t.tunnel.get());
        // The model begins to load the history when it is built. Waiting for the end keeps that
        // first load out of the signals and entries the tests look at.
        TunnelFixture::waitUntil([&] { return !model->historyLoading(); });
    }
    // The order is needed: the model goes first, then the workers get up to five seconds to
    // finish, because a measurement goes on after its screen is closed and still stores its
    // result. Only then is the process-wide pointer cleared, and the preferences it pointed to are
    // destroyed after this body.
    ~Screen()
    {
        model.reset();
        waitForIdleWorkers(std::chrono::seconds(5));
        Preferences::setInstance(nullptr);
    }
    // A run that has not begun yet also counts as ended, so the tests wait for running() to become
    // true before they call this.
    bool waitForEnd(int ms = 15000)
    {
        return TunnelFixture::waitUntil([&] { return !model->running(); }, ms);
    }
    // Reads the store afresh, past the model's own list, so a test can tell what was stored from
    // what the screen shows.
    QList<SpeedTestResult> stored() { return SpeedTestHistory(t.prefs).load(); }
};

} // namespace

class TestSpeedTestScreenModel : public QObject {
    Q_OBJECT
private slots:
    // The shortened timings are process-wide and hold for all the tests of this class, hence the
    // reset at the end.
    void initTestCase() { Timings::set(shrunkTimings()); }
    void cleanupTestCase() { Timings::reset(); }

    void overallProgress_data()
    {
        // The phase travels as an int and is cast back in the test, so the enum needs no
        // registration with QVariant.
        QTest::addColumn<int>("phase");
        QTest::addColumn<double>("fraction");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("count");
        QTest::addColumn<double>("expected");
        QTest::newRow("latency stands still") << int(P::latency) << 0.0 << 1 << 1 << 0.0;
        QTest::newRow("download opens at a fifth") << int(P::download) << 0.0 << 1 << 1 << 0.2;
        QTest::newRow("download half done") << int(P::download) << 0.5 << 1 << 1 << 0.4;
        QTest::newRow("upload done") << int(P::upload) << 1.0 << 1 << 1 << 1.0;
        QTest::newRow("done") << int(P::done) << 0.0 << 1 << 1 << 1.0;
        // The fraction is ignored here: a failed test shows an empty bar, not the 0.7 it had
        // reached.
        QTest::newRow("error is empty") << int(P::error) << 0.7 << 1 << 1 << 0.0;
        QTest::newRow("idle is empty") << int(P::idle) << 0.0 << 1 << 1 << 0.0;
        // Upload fills the bar of one server from 0.6 to 1, so half of it is 0.8. With one of four
        // servers already finished, the whole is (1 + 0.8) / 4 = 0.45.
        QTest::newRow("second of four, upload half done") << int(P::upload) << 0.5 << 2 << 4 << 0.45;
        QTest::newRow("first of two, before its test") << int(P::idle) << 0.0 << 1 << 2 << 0.0;
        // Index 0 counts as the first server. Taken literally it would put -1 finished servers
        // into the sum and give a negative bar.
        QTest::newRow("index 0 of three") << int(P::download) << 0.0 << 0 << 3 << 0.2 / 3;
    }
    void overallProgress()
    {
        QFETCH(int, phase);
        QFETCH(double, fraction);
        QFETCH(int, index);
        QFETCH(int, count);
        QFETCH(double, expected);
        // QCOMPARE allows doubles a relative error, which leaves no room at all around zero.
        // Adding 1 to both sides makes the rows that expect 0.0 tolerate rounding like the others.
        QCOMPARE(SpeedTestScreenModel::globalProgress(P(phase), fraction, index, count) + 1, expected + 1);
    }

    // The chips stand in the order latency, download, upload. Those before the current phase are
    // done, those after it idle.
    void phaseChips_data()
    {
        QTest::addColumn<int>("phase");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QList<Chip>>("chips");
        const Chip i = Chip::idle, a = Chip::active, d = Chip::done;
        QTest::newRow("latency") << int(P::latency) << true << QList<Chip>{a, i, i};
        QTest::newRow("download") << int(P::download) << true << QList<Chip>{d, a, i};
        QTest::newRow("upload") << int(P::upload) << true << QList<Chip>{d, d, a};
        QTest::newRow("done") << int(P::done) << true << QList<Chip>{d, d, d};
        QTest::newRow("error") << int(P::error) << true << QList<Chip>{i, i, i};
        QTest::newRow("idle") << int(P::idle) << true << QList<Chip>{i, i, i};
        QTest::newRow("not running") << int(P::upload) << false << QList<Chip>{i, i, i};
        // The chips describe a run in progress only, so even the done phase clears them once
        // nothing runs.
        QTest::newRow("done, not running") << int(P::done) << false << QList<Chip>{i, i, i};
    }
    void phaseChips()
    {
        QFETCH(int, phase);
        QFETCH(bool, running);
        QTEST(SpeedTestScreenModel::chipsFor(P(phase), running), "chips");
    }

    void textsOfAResult()
    {
        const AppLocalizations en(l10n::Language::En);
        // The values are picked to show the rounding: 93.44 gives 93.4, a whole 41 still gets its
        // decimal, 37.6 ms becomes 38 and 2.44 ms becomes 2.4.
        SpeedTestResult r = result(QStringLiteral("de1"), 93.44);
        r.sample.uploadMbps = 41;
        r.sample.latencyMs = 37.6;
        r.sample.jitterMs = 2.44;
        QCOMPARE(SpeedTestScreenModel::summaryLine(r, en),
                 QStringLiteral("Download: 93.4 Mbps\nUpload: 41.0 Mbps   Latency: 38ms   Jitter: 2.4ms"));
        // The measured figures stay in the result, so this shows that an error replaces the whole
        // summary and does not merely join it.
        r.sample.error = QStringLiteral("socks connect failed");
        QCOMPARE(SpeedTestScreenModel::summaryLine(r, en), QStringLiteral("socks connect failed"));

        // Built from local time and turned into an absolute moment, so the expected text is right
        // in whatever time zone the test runs. The 59 seconds show that the minute is cut off, not
        // rounded up to 09:06.
        const QDateTime local(QDate(2024, 3, 7), QTime(9, 5, 59), Qt::LocalTime);
        const auto moment =
            std::chrono::system_clock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
        QCOMPARE(SpeedTestScreenModel::formatTimestamp(moment), QStringLiteral("2024-03-07 09:05"));
    }

    // A single test needs a connection. Running all needs more than one configuration, so
    // connecting changes only the first button here.
    void buttonsFollowTheTunnel()
    {
        Screen one({QStringLiteral("a.example:443")}, false);
        QVERIFY(!one.model->canStart());
        QVERIFY(!one.model->canRunAll());
        QCOMPARE(one.model->figureText(), QStringLiteral("— Mbps"));
        QCOMPARE(one.model->phaseLabel(), QStringLiteral("Ready"));
        awaitTask(one.t.tunnel->connect());
        QVERIFY(one.model->canStart());
        QVERIFY(!one.model->canRunAll()); // a single configuration
    }

    void runAllWhileDisconnectedOnlySaysSo()
    {
        Screen s({QStringLiteral("a.example:443"), QStringLiteral("b.example:443")}, false);
        // Unlike a single test, running all is offered without a connection; the press is then
        // answered with a message.
        QVERIFY(s.model->canRunAll());
        QSignalSpy messages(s.model.get(), &SpeedTestScreenModel::message);
        s.model->runAll();
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Connect to a server to run a speed test"));
        QVERIFY(!s.model->running());
        // The run does not connect by itself: the core has been asked for no start at all.
        QCOMPARE(s.t.starts(), 0);
    }

    void singleRunShowsItsPhasesAndStoresTheResult()
    {
        Screen s({QStringLiteral("a.example:443"), QStringLiteral("b.example:443")});
        std::set<int> phases;
        double lastProgress = 0;
        bool progressWentBack = false;
        connect(s.model.get(), &SpeedTestScreenModel::runChanged, s.model.get(), [&] {
            // The bar falls back to 0 when the run ends, as checked below, so notifications
            // outside the run must not count as progress going back.
            if (!s.model->running()) return;
            phases.insert(int(s.model->phase()));
            // The small tolerance keeps floating-point rounding from being taken for a step back.
            progressWentBack |= s.model->progress() + 1e-9 < lastProgress;
            lastProgress = s.model->progress();
        });
        QSignalSpy leaderboardNotes(s.model.get(), &SpeedTestScreenModel::resultsChanged);
        s.model->start();
        // Also makes sure that waitForEnd below waits for this run and does not return before it
        // has begun.
        QTRY_VERIFY(s.model->running());
        QVERIFY(!s.model->canStart());
        QVERIFY(!s.model->canRunAll());
        QCOMPARE(s.model->serverCounter(), QString()); // one server: no counter
        QVERIFY(s.waitForEnd());

        // Idle belongs to the set because the run already notifies as running before its first
        // phase begins.
        QCOMPARE(phases, (std::set<int>{int(P::idle), int(P::latency), int(P::download), int(P::upload),
                                        int(P::done)}));
        QVERIFY(!progressWentBack);
        // The phases' progress leaves the leaderboard alone: it notifies when the run clears it
        // and when the result comes.
        QCOMPARE(leaderboardNotes.size(), 2);
        QCOMPARE(s.model->phaseLabel(), QStringLiteral("Done"));
        // Only the label keeps saying that the run is over; the bar itself is empty again.
        QCOMPARE(s.model->progress(), 0.0);
        QCOMPARE(s.model->serverLabel(), QStringLiteral("a.example"));
        QCOMPARE(s.model->results().size(), 1);
        const SpeedTestResult &r = s.model->results().first();
        QVERIFY2(!r.sample.error, qPrintable(r.sample.error.value_or(QString())));
        QVERIFY(r.sample.downloadMbps > 0);
        QCOMPARE(s.model->figureText(),
                 QString::number(r.sample.downloadMbps, 'f', 1) + QStringLiteral(" Mbps"));
        // The history is loaded again at the end, so it shows the stored result.
        QTRY_COMPARE(s.model->historyEntries().size(), 1);
        QCOMPARE(s.model->historyEntries().first().serverAddress, QStringLiteral("a.example:443"));
        QCOMPARE(s.model->leaderboard().first().toMap().value("title").toString(),
                 QStringLiteral("a.example"));
        // The one start is the fixture's own connect, so the single run used the tunnel as it
        // found it.
        QCOMPARE(s.t.starts(), 1); // no switching
    }

    void allServersSwitchesFromTheSecondOn()
    {
        Screen s({QStringLiteral("a.example:443"), QStringLiteral("b.example:443"),
                  QStringLiteral("c.example:443")});
        QStringList counters;
        connect(s.model.get(), &SpeedTestScreenModel::runChanged, s.model.get(), [&] {
            // Many notifications carry the same counter, so only changes are kept. The list then
            // shows the order of the steps, beginning with "0/3" before the first server is
            // tested.
            const QString c = s.model->serverCounter();
            if (!c.isEmpty() && (counters.isEmpty() || counters.last() != c)) counters << c;
        });
        s.model->runAll();
        QTRY_VERIFY(s.model->running());
        QVERIFY(s.waitForEnd(30000));

        QCOMPARE(counters, (QStringList{"0/3", "1/3", "2/3", "3/3"}));
        // The fixture's connect counts as one of the three starts, the switches to the second and
        // third server as the other two.
        QCOMPARE(s.t.starts(), 3);                    // the first without a switch
        QCOMPARE(s.t.callsOf("NavethStopTunnel"), 2); // each later one: disconnect, select, connect
        QCOMPARE(s.t.tunnel->selectedIndex(), 2);     // the run leaves the last server selected
        QCOMPARE(s.t.tunnel->state(), TunnelState::connected);
        QCOMPARE(s.model->results().size(), 3);
        QStringList tested;
        for (const auto &r : s.model->results())
            tested << r.serverAddress;
        QCOMPARE(tested, (QStringList{"a.example:443", "b.example:443", "c.example:443"}));
        // The figure is the last server's rate; the leaderboard is by rate.
        QCOMPARE(s.model->figureText(),
                 QString::number(s.model->results().last().sample.downloadMbps, 'f', 1) +
                     QStringLiteral(" Mbps"));
        const QVariantList rows = s.model->leaderboard();
        QCOMPARE(rows.size(), 3);
        // Starts at the largest double, so the first row passes whatever its rate is.
        double previous = std::numeric_limits<double>::max();
        for (const QVariant &row : rows) {
            const QString title = row.toMap().value("title").toString();
            // A leaderboard row is traced back to its result by the label, which is unique here,
            // because the check needs the unrounded rate and not the text shown.
            const auto found = std::find_if(s.model->results().begin(), s.model->results().end(),
                                            [&](const SpeedTestResult &r) { return r.serverLabel == title; });
            QVERIFY(found != s.model->results().end());
            // Equal rates are allowed, since two servers measured through the same responder may
            // tie.
            QVERIFY(found->sample.downloadMbps <= previous);
            previous = found->sample.downloadMbps;
        }
        QCOMPARE(rows.first().toMap().value("rank").toInt(), 1);
        QTRY_COMPARE(s.model->historyEntries().size(), 3);
    }

    void aServerThatDoesNotConnectIsSkipped()
    {
        Screen s({QStringLiteral("a.example:443"), QStringLiteral("b.example:443"),
                  QStringLiteral("c.example:443")});
        // The second server's start fails; the third's succeeds again.
        s.t.core.script("NavethStartTunnel", {{"reply", "no route to host"}, {"times", 1}});
        // Scripted after the fixture has connected: the first server is tested without a new
        // start, so the single failing reply falls to the second server and is used up before the
        // third.
        s.model->runAll();
        QTRY_VERIFY(s.model->running());
        QVERIFY(s.waitForEnd(30000));
        QStringList tested;
        for (const auto &r : s.model->results())
            tested << r.serverAddress;
        // The server that did not connect leaves no result at all, not even a failed one, and the
        // run still ends as done.
        QCOMPARE(tested, (QStringList{"a.example:443", "c.example:443"}));
        QCOMPARE(s.model->phaseLabel(), QStringLiteral("Done"));
    }

    void aFailedTestIsRankedLastAndNotStored()
    {
        // Straight to an endpoint that refuses: the test fails at once.
        Screen s({QStringLiteral("a.example:443")});
        SpeedTestScreenTimings timings = quickTimings();
        // Listening and closing again yields a port that was free a moment ago and now has no
        // listener, so a connection to it is refused at once instead of running into a timeout.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        timings.endpoint = {QStringLiteral("127.0.0.1"), port, port, port};
        s.model->setTimings(timings);
        std::set<int> phases;
        // Collected without asking whether the run is still going, because the failure may be
        // announced together with its end.
        connect(s.model.get(), &SpeedTestScreenModel::runChanged, s.model.get(),
                [&] { phases.insert(int(s.model->phase())); });
        s.model->start();
        QTRY_VERIFY(s.model->running());
        QVERIFY(s.waitForEnd());
        QVERIFY(phases.count(int(P::error)));
        // Every result of the run failed: the card says so and shows no rate.
        QCOMPARE(s.model->phase(), P::error);
        QCOMPARE(s.model->phaseLabel(), QStringLiteral("Error"));
        QCOMPARE(s.model->results().size(), 1);
        const SpeedTestResult &r = s.model->results().first();
        QVERIFY(r.sample.error && !r.sample.error->isEmpty());
        QCOMPARE(s.model->figureText(), QStringLiteral("— Mbps"));
        QVERIFY(!s.model->figureIsRate());
        // The leaderboard still lists the failed test, with the error text in place of the
        // figures.
        QCOMPARE(s.model->leaderboard().first().toMap().value("summary").toString(), *r.sample.error);
        // A failed result lives only in the results of this run: neither the store nor the history
        // list gets it.
        QVERIFY(s.stored().isEmpty());
        QVERIFY(s.model->historyEntries().isEmpty());
    }

    void stopEndsTheRunAtOnceButTheMeasurementGoesOn()
    {
        Screen s({QStringLiteral("a.example:443"), QStringLiteral("b.example:443")});
        s.model->runAll();
        // Stopping waits until the measurement is truly under way, so there is something left to
        // go on after the stop.
        QTRY_VERIFY(s.model->phase() == P::download);
        s.model->stop();
        // Read without waiting: stop() changes what the screen shows before it returns, whatever
        // the service is still doing.
        QVERIFY(!s.model->running());
        QCOMPARE(s.model->phaseLabel(), QStringLiteral("Ready"));
        QCOMPARE(s.model->figureText(), QStringLiteral("— Mbps"));
        QCOMPARE(s.model->serverLabel(), QStringLiteral("a.example"));
        QCOMPARE(s.model->serverCounter(), QString());
        QVERIFY(s.model->canStart());

        // The stopped measurement still ends in the service and its result still arrives.
        QTRY_COMPARE_WITH_TIMEOUT(s.model->results().size(), 1, 30000);
        // The service stores the result although the screen has given up the run, so the store has
        // one entry while the model's list below is still empty.
        QTRY_COMPARE(s.stored().size(), 1);
        // The checks below are about things that must not happen, so late progress, a reload or a
        // switch gets some time to show up.
        QTest::qWait(100);
        QCOMPARE(s.model->phase(), P::idle);          // no progress after the stop
        QVERIFY(s.model->historyEntries().isEmpty()); // the run did not reload the history
        QCOMPARE(s.t.starts(), 1);                    // nor switch to the second server
        QCOMPARE(s.t.tunnel->selectedIndex(), 0);
    }

    void stopWhileSwitchingEndsTheRunAsDone()
    {
        Screen s({QStringLiteral("a.example:443"), QStringLiteral("b.example:443")});
        // Scripted after the first connect, so only the switch to the second server is slow. The
        // 200 ms leave time to see the counter at "2/2" and press stop before the tunnel is
        // connected.
        s.t.core.script("NavethStartTunnel", {{"delay_ms", 200}}); // the switch's connect takes a while
        s.model->runAll();
        QTRY_VERIFY_WITH_TIMEOUT(s.model->serverCounter() == QStringLiteral("2/2"), 30000);
        QVERIFY(s.t.tunnel->state() != TunnelState::connected);
        // Here no measurement is running that could outlive the stop, so the run itself winds
        // down: the label goes from Ready to Done once the switch has finished.
        s.model->stop();
        QCOMPARE(s.model->phaseLabel(), QStringLiteral("Ready"));
        // The switch under way completes, no test follows, and the run ends with its closing steps.
        QTRY_COMPARE_WITH_TIMEOUT(s.model->phaseLabel(), QStringLiteral("Done"), 30000);
        QVERIFY(!s.model->running());
        QCOMPARE(s.model->results().size(), 1);
        // The closing steps include loading the history again, unlike a stop in the middle of a
        // test.
        QTRY_COMPARE(s.model->historyEntries().size(), 1);
        // The switch is not taken back: the second server stays selected after the stop.
        QCOMPARE(s.t.tunnel->selectedIndex(), 1);
    }

    void closingTheScreenDuringATest()
    {
        Screen s({QStringLiteral("a.example:443")});
        s.model->start();
        QTRY_VERIFY(s.model->phase() == P::download);
        // From here on no model is left to receive the result, so the store is the only place
        // where it can be seen. The fixture's destructor resets the empty pointer once more, which
        // does nothing.
        s.model.reset();
        // The measurement goes on in the service and stores its result.
        QTRY_COMPARE_WITH_TIMEOUT(s.stored().size(), 1, 30000);
    }

    // Connected and idle, the tunnel notifies with every statistics snapshot; the page shows none of
    // them and stays quiet until the connection itself changes.
    void idlePageIgnoresTheTunnelsStatistics()
    {
        Screen s({QStringLiteral("a.example:443"), QStringLiteral("b.example:443")});
        QVERIFY(s.model->connected() && s.model->canRunAll());
        // Statistics must be flowing before the spies are set up, so their first arrival is not
        // part of what is counted.
        QVERIFY(TunnelFixture::waitUntil([&] { return s.t.tunnel->stats().has_value(); }));
        QSignalSpy tunnelNotes(s.t.tunnel.get(), &TunnelProvider::changed);
        QSignalSpy changed(s.model.get(), &SpeedTestScreenModel::changed);
        QSignalSpy availability(s.model.get(), &SpeedTestScreenModel::availabilityChanged);
        QSignalSpy run(s.model.get(), &SpeedTestScreenModel::runChanged);
        QSignalSpy results(s.model.get(), &SpeedTestScreenModel::resultsChanged);
        // Watched for a few snapshots, however long a busy machine takes to give them.
        QVERIFY2(TunnelFixture::waitUntil([&] { return tunnelNotes.size() >= 5; }, 60000),
                 qPrintable(QString::number(tunnelNotes.size())));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(availability.size(), 0);
        QCOMPARE(run.size(), 0);
        QCOMPARE(results.size(), 0);

        awaitTask(s.t.tunnel->disconnect());
        // A real change of the connection still gets through, so the page was quiet by choice and
        // not cut off from the tunnel.
        QVERIFY(availability.size() >= 1);
        QVERIFY(!s.model->connected() && !s.model->canStart());
    }

    void clearHistoryEmptiesTheList()
    {
        Screen s({QStringLiteral("a.example:443")});
        // Written straight to the store, behind the back of the fixture's model, which loaded its
        // history before. The new model below reads the entries as it is built, and needs no
        // tunnel for that.
        SpeedTestHistory(s.t.prefs).add(result(QStringLiteral("x"), 10));
        SpeedTestHistory(s.t.prefs).add(result(QString(), 20));
        SpeedTestScreenModel fresh;
        QVERIFY(TunnelFixture::waitUntil([&] { return !fresh.historyLoading(); }));
        const QVariantList rows = modelRows(*fresh.history());
        QCOMPARE(rows.size(), 2);
        // The entry added last comes first, so the list runs from the newest to the oldest.
        QCOMPARE(rows.at(0).toMap().value("title").toString(),
                 QStringLiteral(":443")); // no label: the address
        QCOMPARE(rows.at(1).toMap().value("title").toString(), QStringLiteral("x"));
        fresh.clearHistory();
        QTRY_COMPARE(fresh.history()->rowCount(), 0);
        // Read without waiting: the flag must already be down when the list is seen empty, so the
        // button does not stay busy.
        QVERIFY(!fresh.clearingHistory());
        QVERIFY(s.stored().isEmpty());
    }
};

QTEST_MAIN(TestSpeedTestScreenModel)
#include "test_speed_test_screen_model.moc"
