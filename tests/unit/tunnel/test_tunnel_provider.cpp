/*
 * Runs TunnelProvider against a scripted core and checks what a user or a screen would notice:
 * state, error text, log lines, polling and the number of starts sent. A test builds a fixture,
 * scripts how a core call replies, makes a request, then awaits its task or waits for a condition
 * before comparing. Calls scripted to hang stay in the core until release(), so the test and not
 * the machine decides the order of events. The time limits are shared by the whole process: they
 * are set once for the class, and a test that needs a time-out shortens a single limit for a
 * while.
 */
#include "tunnel_fixture.h"

#include "debug_capture.h"
#include "platform/user_verifier.h"
#include "services/core/naveth_bridge.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/task_timeout.h"

#include <QSignalSpy>
#include <QTest>

using nlohmann::json;

namespace {

// Sets just the flag and the word that the state mapping is tested on; the other statistics keep
// their defaults.
TunnelStats snapshot(bool connected, const QString &word)
{
    TunnelStats s;
    s.connected = connected;
    s.connState = word;
    return s;
}

} // namespace

// Qt Test runs a slot that has a _data twin once per row, and the fixture is built inside the
// slot, so no row inherits a tunnel, a script or a log from the one before.
class TestTunnelProvider : public QObject {
    Q_OBJECT

private slots:
    // The limits are static, so they outlive a fixture; cleanupTestCase puts them back once the
    // last test has run.
    void initTestCase() { Timings::set(farLimits()); }
    void cleanupTestCase() { Timings::reset(); }

    // The connected flag is weighed before the word: a snapshot that is not connected moves no
    // state, and the word counts once the flag is set.
    void stateFromStats_data()
    {
        QTest::addColumn<TunnelState>("current");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("word");
        QTest::addColumn<TunnelState>("expected");
        // The word is "connected" on purpose while the flag is false: if the word were read first,
        // these five rows would turn connected instead of staying where they are.
        for (auto s : {TunnelState::disconnected, TunnelState::connecting, TunnelState::connected,
                       TunnelState::disconnecting, TunnelState::error}) {
            QTest::addRow("down leaves %s", qPrintable(tunnelStateName(s))) << s << false << "connected" << s;
        }
        QTest::newRow("reconnecting")
            << TunnelState::connected << true << "reconnecting" << TunnelState::connecting;
        // The error state is no dead end: a snapshot with the flag set leads out of it, to
        // connecting or connected depending on the word.
        QTest::newRow("error, reconnecting")
            << TunnelState::error << true << "reconnecting" << TunnelState::connecting;
        QTest::newRow("connecting, up")
            << TunnelState::connecting << true << "connected" << TunnelState::connected;
        // A word the mapping does not know counts as up as long as the flag is set; "reconnecting"
        // is the exception.
        QTest::newRow("error, other word")
            << TunnelState::error << true << "whatever" << TunnelState::connected;
    }
    void stateFromStats()
    {
        QFETCH(TunnelState, current);
        QFETCH(bool, connected);
        QFETCH(QString, word);
        QFETCH(TunnelState, expected);
        QCOMPARE(tunnelStateFromStats(current, snapshot(connected, word)), expected);
    }

    // While a call is in flight, a platform word that means down may describe the tunnel before
    // it, so it is stale. "connected" is not, and the same "disconnected" counts again once
    // nothing is in flight.
    void stalePlatformStatus_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("inFlight");
        QTest::addColumn<bool>("stale");
        QTest::newRow("disconnected, in flight") << "disconnected" << true << true;
        QTest::newRow("invalid, in flight") << "invalid" << true << true;
        QTest::newRow("disconnecting, in flight") << "disconnecting" << true << true;
        QTest::newRow("connected, in flight") << "connected" << true << false;
        QTest::newRow("disconnected, idle") << "disconnected" << false << false;
    }
    void stalePlatformStatus()
    {
        QFETCH(QString, word);
        QFETCH(bool, inFlight);
        QFETCH(bool, stale);
        QCOMPARE(isStalePlatformStatus(word, inFlight), stale);
    }

    void noSelectionIsAnErrorInEveryState()
    {
        TunnelFixture f;
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        awaitTask(f.tunnel->connect());
        QCOMPARE(f.tunnel->state(), TunnelState::error);
        QCOMPARE(f.tunnel->lastError(), QStringLiteral("No server selected"));
        // One signal for the whole attempt: the provider goes straight to the error, with no
        // separate notice for a connecting state.
        QCOMPARE(spy.count(), 1);
        // No start was sent, so there is no late result to watch for. A start that fails in the
        // core leaves both timers running instead.
        QVERIFY(!f.tunnel->statsPollRunning() && !f.tunnel->connectivityMonitorRunning());
        QCOMPARE(f.starts(), 0);

        // Connected, then the list is emptied: no server is left to run, so the tunnel stops; a connect
        // then shows the error and starts nothing.
        f.connected();
        awaitTask(f.tunnel->resetAccountState());
        // The stop is followed by waiting on both sides, the provider's state and the core's, and
        // does not rely on the reset's task ending after it.
        QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::disconnected && !f.coreRunning(); }));
        awaitTask(f.tunnel->connect());
        QCOMPARE(f.tunnel->state(), TunnelState::error);
        QCOMPARE(f.tunnel->lastError(), QStringLiteral("No server selected"));
        // The one start is the fixture's own in connected(); neither failed connect adds to it.
        QCOMPARE(f.starts(), 1);
    }

    void connectWhileConnectedIsIgnored()
    {
        TunnelFixture f;
        f.connected();
        // Without this the periodic poll would emit changed on its own and the count of 0 below
        // would say nothing about connect(). The wait after it lets a poll that still carries the
        // former reply finish before the spy is attached.
        f.core.script("NavethGetStats", {{"reply", "{}"}}); // nothing to report: no snapshot notifies
        QTest::qWait(50);
        DebugCapture log;
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        awaitTask(f.tunnel->connect());
        QCOMPARE(spy.count(), 0);
        QCOMPARE(log.matching("[tunnel_provider] connect ignored — state is TunnelState.connected").size(),
                 1);
        QCOMPARE(f.starts(), 1);
    }

    void concurrentConnectsStartTheCoreOnce()
    {
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        // The delay keeps the first start open while the other two requests are made. Without it
        // the later ones could find the tunnel already connected and be ignored, which is a
        // different path.
        f.core.script("NavethStartTunnel", {{"delay_ms", 50}});
        auto first = f.tunnel->connect();
        auto second = f.tunnel->connect();
        auto third = f.tunnel->connect();
        // Already true here because a QCoro task runs at the call up to its first suspension, not
        // when it is awaited.
        QVERIFY(f.tunnel->connectInFlight());
        awaitTask(std::move(third));
        QVERIFY(first.isReady() && second.isReady()); // all three complete together
        QCOMPARE(f.starts(), 1);
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        QVERIFY(f.tunnel->connectedSince().has_value());
        QVERIFY(f.tunnel->statsPollRunning() && f.tunnel->connectivityMonitorRunning());
    }

    void connectAndDisconnectRaces_data()
    {
        QTest::addColumn<QString>("order");
        QTest::addColumn<TunnelState>("final");
        QTest::addColumn<bool>("running");
        // An upper bound, not an exact count, and the fixture's own start is included. For "Cdc"
        // that is one start in connected() and one after the stop, so at most 2.
        QTest::addColumn<int>("starts");
        QTest::newRow("disconnect during a start") << "cd" << TunnelState::disconnected << false << 1;
        QTest::newRow("connect during a stop") << "Cdc" << TunnelState::connected << true << 2;
        QTest::newRow("two connects wait for one stop") << "Cdcc" << TunnelState::connected << true << 2;
        // The last request decides: the start under way is the one asked for again.
        QTest::newRow("the last of connect, disconnect, connect decides")
            << "cdc" << TunnelState::connected << true << 1;
    }
    void connectAndDisconnectRaces()
    {
        QFETCH(QString, order); // C: connected first; c: connect; d: disconnect, all started at once
        QFETCH(TunnelState, final);
        QFETCH(bool, running);
        QFETCH(int, starts);
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        if (order.startsWith(QLatin1Char('C'))) {
            f.connected();
            // The capital C is used up by the fixture's completed connect; the letters left are
            // the requests that race.
            order.remove(0, 1);
        }
        // Every start and stop hangs until all the requests have been made and the first call has
        // reached the core; the order is the test's, not the machine's.
        f.core.script("NavethStartTunnel", {{"hang", true}});
        f.core.script("NavethStopTunnel", {{"hang", true}});
        // connected() has already made core calls, so the wait below compares with this count and
        // not with zero.
        const int before = int(f.core.calls().size());
        std::vector<QCoro::Task<>> tasks;
        for (const QChar op : order)
            tasks.push_back(op == QLatin1Char('c') ? f.tunnel->connect() : f.tunnel->disconnect());
        QVERIFY(f.waitUntil([&] { return int(f.core.calls().size()) > before; }));
        // The scripts go before the release. In the other order a call that follows the released
        // one, such as the start after a stop, could still meet the hang script and never return.
        f.core.script("NavethStartTunnel", nullptr);
        f.core.script("NavethStopTunnel", nullptr);
        f.core.release();
        // Each task has to end, also that of a request overruled by a later one; a caller left
        // waiting would hang the test here.
        for (auto &t : tasks)
            awaitTask(std::move(t));
        // Both flags must be down once the tasks are done, or the next request would take an
        // operation for running that has ended.
        QVERIFY(!f.tunnel->connectInFlight() && !f.tunnel->disconnectInFlight());
        QCOMPARE(f.tunnel->state(), final);
        QCOMPARE(f.coreRunning(), running);
        // A stop that had not reached the core when the connect came is withdrawn: one start fewer.
        QVERIFY2(f.starts() >= 1 && f.starts() <= starts, qPrintable(QString::number(f.starts())));
    }

    void startTimeoutThenTheCoreComesUp_data()
    {
        QTest::addColumn<bool>("desktop");
        QTest::newRow("socks") << false;
        QTest::newRow("tun") << true;
    }
    // A time-out ends the wait, not the call: the core may still finish the start. The provider
    // shows the error but keeps polling, and the first snapshot that reports the tunnel up turns
    // the error into connected and clears its text.
    void startTimeoutThenTheCoreComesUp()
    {
        QFETCH(bool, desktop);
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        f.tunnel->setDesktopVpnEnabled(desktop);
        QStringList hook;
        // The hook gets the error with the server's address and SNI; a missing value would show as
        // "-" in the comparison below.
        f.tunnel->onConnectError = [&](const QString &e, const std::optional<QString> &addr,
                                       const std::optional<QString> &sni) {
            hook << e << addr.value_or("-") << sni.value_or("-");
        };
        // The setting picks the core function that is called, and the error text names the same
        // function, so the two rows differ in both.
        f.core.script(desktop ? "NavethStartDesktopVPN" : "NavethStartTunnel", {{"hang", true}});
        DebugCapture log;
        // The text still says 20s although the limit is shortened here: the figure in the message
        // does not follow the limit in force.
        ShortLimit limit(&Timings::startTimeout);
        awaitTask(f.tunnel->connect());
        const QString text = desktop ? QStringLiteral("TIMEOUT: startDesktopVPN did not return in 20s")
                                     : QStringLiteral("TIMEOUT: startTunnel did not return in 20s");
        QCOMPARE(f.tunnel->state(), TunnelState::error);
        QCOMPARE(f.tunnel->lastError(), text);
        QCOMPARE(log.matching("[tunnel_provider] ERROR: " + text).size(), 1);
        QCOMPARE(hook, (QStringList{text, "a.example:443", "sni.a.example"}));
        // The poll is what finds the late start further down; stopping it on error would leave the
        // error on screen over a running tunnel.
        QVERIFY(f.tunnel->statsPollRunning() && f.tunnel->connectivityMonitorRunning());

        f.core.release(); // the start finishes late, in the core
        QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::connected; }));
        QCOMPARE(f.tunnel->lastError(), std::nullopt);
        QCOMPARE(log.matching("[tunnel_provider] error cleared — core reports connected").size(), 1);
    }

    void coreErrorAndFailedHook()
    {
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        // The hook belongs to the caller, so its exception must neither escape from connect() nor
        // replace the core's own text in lastError.
        f.tunnel->onConnectError = [](const QString &, const std::optional<QString> &,
                                      const std::optional<QString> &) { throw std::runtime_error("hook"); };
        // Limited to one use, so the toggle below meets a core that answers normally.
        f.core.script("NavethStartTunnel", {{"reply", "no route to host"}, {"times", 1}});
        awaitTask(f.tunnel->connect());
        QCOMPARE(f.tunnel->state(), TunnelState::error);
        QCOMPARE(f.tunnel->lastError(), QStringLiteral("no route to host"));
        // From error, toggle tries again.
        awaitTask(f.tunnel->toggle());
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
    }

    // A long core text is cut in the log; lastError and the statistics the screens show stay whole.
    void longCoreTextsAreCutInTheLog()
    {
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        // 2000 characters in two letters: the log keeps the first 1024, all e, and counts the 976
        // x as "more". An x in the line, or a missing e, would show a cut in the wrong place.
        const QString error = QString(1024, u'e') + QString(976, u'x');
        f.core.script("NavethStartTunnel", {{"reply", error.toStdString()}, {"times", 1}});
        DebugCapture log;
        awaitTask(f.tunnel->connect());
        QCOMPARE(f.tunnel->lastError(), error);
        const QStringList failed = log.matching("[tunnel_provider] ERROR: ");
        QCOMPARE(failed, QStringList{"[tunnel_provider] ERROR: " + QString(1024, u'e') + "\u2026 (976 more)"});

        awaitTask(f.tunnel->toggle());
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        // 102400 characters, so the line must say 101376 more. The " up=" expected after it shows
        // that the word alone is shortened and the rest of the line is still written.
        const QString word = QString(100 * 1024, u's');
        f.core.control({{"conn_state", word.toStdString()}});
        QVERIFY(f.waitUntil([&] { return f.tunnel->stats() && f.tunnel->stats()->connState == word; }));
        const QString cut = " state=" + QString(1024, u's') + "\u2026 (" + QString::number(word.size() - 1024) +
                            " more) up=";
        // The log line is waited for separately, because the statistics being visible does not
        // prove that their line has been written.
        QVERIFY(f.waitUntil([&] {
            const QStringList lines = log.matching("[tunnel_provider] stats: ");
            return !lines.isEmpty() && lines.last().contains(cut);
        }));
        // 1024 kept characters leave 176 for the rest of the line, so a second uncut copy of the
        // word would break the bound.
        for (const QString &line : log.matching("[tunnel_provider] stats: "))
            QVERIFY(line.size() < 1200);
        f.core.control({{"conn_state", nullptr}});
    }

    void snapshotsDriveTheState()
    {
        TunnelFixture f;
        f.connected();
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        // A core reporting the tunnel down does not move the state.
        f.core.script("NavethGetStats", {{"reply", R"({"connected":false,"conn_state":"disconnected"})"}});
        // Several notices mean that snapshots with the new reply have had time to arrive, so the
        // unchanged state below is a decision and not a poll still to come.
        QVERIFY(f.waitUntil([&] { return spy.count() >= 3; }));
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        // The snapshot itself is stored and shown as the core sent it; it is the state that does
        // not follow it.
        QCOMPARE(f.tunnel->stats()->connected, false);

        // The fixed reply has to go first: as long as it stands, the word set through control()
        // would not reach the provider.
        f.core.script("NavethGetStats", nullptr);
        f.core.control({{"conn_state", "reconnecting"}});
        // A tunnel that reconnects by itself in the core shows as connecting and returns to
        // connected without a new request.
        QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::connecting; }));
        f.core.control({{"conn_state", nullptr}});
        QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::connected; }));
        QVERIFY(!f.tunnel->killSwitchUnarmed()); // kill switch off
    }

    // A tunnel that ends without a word from the core leaves nothing to poll: the screen stops saying
    // connected, and since a connect was asked for it says why.
    void aTunnelThatEndsUnannouncedIsNotShownConnected()
    {
        TunnelFixture f;
        f.connected();
        // Ends the tunnel inside the core with no stop sent by the provider, so the poll has to
        // find out.
        f.core.control({{"running", false}});
        QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::error; }));
        QCOMPARE(f.tunnel->lastErrorText(), QStringLiteral("ENDED: the tunnel ended in the core"));
        // The error belongs to a connect that was asked for. disconnectFailed is kept for a stop
        // that did not work, so the two can be told apart.
        QVERIFY(!f.tunnel->disconnectFailed());
    }

    void killSwitchUnarmed()
    {
        TunnelFixture f;
        awaitTask(f.tunnel->setKillSwitch(true));
        // The setting alone is no warning. It takes a snapshot in which the core reports that the
        // kill switch is not armed.
        QVERIFY(!f.tunnel->killSwitchUnarmed()); // no statistics yet
        f.connected();
        f.core.script(
            "NavethGetStats",
            {{"reply",
              R"({"connected":true,"conn_state":"connected","kill_switch":true,"kill_switch_armed":false})"}});
        QVERIFY(f.waitUntil([&] { return f.tunnel->killSwitchUnarmed(); }));
    }

    // The kill switch call follows a start that has already succeeded, so its failure or time-out
    // is logged and the tunnel stays connected. The two rows cover a null reply and a call that
    // does not return.
    void killSwitchCallAfterStart_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("line");
        QTest::newRow("fails") << QByteArray(R"({"null":true})")
                               << "[tunnel_provider] setKillSwitch failed: ";
        QTest::newRow("hangs")
            << QByteArray(R"({"hang":true})")
            << "[tunnel_provider] setKillSwitch failed: TIMEOUT: setKillSwitch did not return in 20s";
    }
    void killSwitchCallAfterStart()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, line);
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        const json scripted = json::parse(script.toStdString());
        f.core.script("NavethSetKillSwitch", scripted);
        std::optional<ShortLimit> limit;
        // Only the hanging row needs a short limit; a null reply fails at once.
        if (scripted.value("hang", false)) limit.emplace(&Timings::killSwitchTimeout);
        DebugCapture log;
        awaitTask(f.tunnel->connect()); // does not throw
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        QCOMPARE(log.matching(line).size(), 1);
        QVERIFY(f.tunnel->statsPollRunning());
    }

    void hungOrFailedStopEndsInError_data()
    {
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("hangs") << QByteArray(R"({"hang":true})")
                               << "TIMEOUT: stopTunnel did not return in 20s";
        QTest::newRow("fails") << QByteArray(R"({"null":true})") << "EXCEPTION: ";
    }
    // A stop that hangs or fails leaves it unknown whether the tunnel still runs, so the state is
    // error and not disconnected, the poll stays on, and a second disconnect must be able to
    // finish the job.
    void hungOrFailedStopEndsInError()
    {
        QFETCH(QByteArray, script);
        QFETCH(QString, prefix);
        TunnelFixture f;
        f.connected();
        const json scripted = json::parse(script.toStdString());
        f.core.script("NavethStopTunnel", scripted);
        std::optional<ShortLimit> limit;
        if (scripted.value("hang", false)) limit.emplace(&Timings::stopTimeout);
        awaitTask(f.tunnel->disconnect());
        // The long limit returns before the second stop, which would otherwise be measured against
        // the short one.
        limit.reset();
        QCOMPARE(f.tunnel->state(), TunnelState::error);
        QVERIFY(f.tunnel->lastError()->startsWith(prefix));
        QVERIFY(f.tunnel->statsPollRunning()); // keeps watching the core
        // No tunnel is wanted: a network that comes back with auto-connect on reconnects nothing.
        QVERIFY(!f.tunnel->connectivityMonitorRunning());
        // The core still reports its tunnel up, which nobody asked for: the error stays.
        QTest::qWait(100);
        // This differs from a timed-out start, whose error gives way to connected as soon as the
        // core reports its tunnel up. Here the tunnel is up against the user's wish.
        QCOMPARE(f.tunnel->state(), TunnelState::error);
        QVERIFY(f.tunnel->disconnectFailed());
        QVERIFY(f.tunnel->lastError()->startsWith(prefix));
        // Cleared before the release so that the second stop gets a normal answer instead of the
        // scripted hang or failure.
        f.core.script("NavethStopTunnel", nullptr);
        f.core.release();
        // Not stuck: the user can stop again.
        awaitTask(f.tunnel->disconnect());
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        QVERIFY(!f.tunnel->disconnectFailed());
        QCOMPARE(f.tunnel->lastError(), std::nullopt);
    }

    void resumeDuringASlowStopAdoptsNothing()
    {
        TunnelFixture f;
        awaitTask(f.tunnel->loadConfig());
        f.connected();
        // One use only: the first stop hangs and a further one would answer.
        f.core.script("NavethStopTunnel", {{"hang", true}, {"times", 1}});
        auto stopping = f.tunnel->disconnect();
        // The state changes within the call to disconnect(), before the core has replied, so the
        // resume below falls into the middle of the stop.
        QCOMPARE(f.tunnel->state(), TunnelState::disconnecting);
        // Window activation while the core still runs the old tunnel (the stop hangs until released).
        DebugCapture log;
        f.lifecycle.notify(AppLifecycleState::resumed);
        // Gives a wrong adoption time to happen while the core still runs the old tunnel; the
        // longer wait after the stop does the same for a late one.
        QTest::qWait(40);
        QCOMPARE(f.tunnel->state(), TunnelState::disconnecting);
        f.core.release();
        awaitTask(std::move(stopping));
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        QVERIFY(!f.tunnel->statsPollRunning());
        QVERIFY(!f.tunnel->connectivityMonitorRunning());
        QTest::qWait(100);
        QCOMPARE(log.matching("[tunnel_provider] adopting an already-running tunnel").size(), 0);
        // The log was opened after the stop began, so this also shows that no snapshot was logged
        // while the stop was hanging.
        QCOMPARE(log.matching("[tunnel_provider] stats:").size(), 0);
    }

    void hungStartsLeaveRoomForStopAndProbe()
    {
        // A wedged core: every start hangs and is abandoned at its time-out, still holding its worker.
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        f.core.script("NavethStartTunnel", {{"hang", true}});
        {
            ShortLimit limit(&Timings::startTimeout);
            // Each round leaves one more worker blocked in the core, 20 in the end. If starts,
            // stops and probes shared one bounded set of workers, the calls after the loop could
            // wait for good.
            for (int i = 0; i < 20; ++i) {
                awaitTask(f.tunnel->connect());
                QCOMPARE(f.tunnel->lastError(), QStringLiteral("TIMEOUT: startTunnel did not return in 20s"));
            }
        }
        // None of the attempts was merged with an abandoned one: a start that timed out no longer
        // counts as in flight, so the next connect sends its own.
        QCOMPARE(f.starts(), 20);

        // The stop and a probe still get a worker of their own and finish.
        awaitTask(f.tunnel->disconnect());
        // The stop is sent and answered although the hung starts have not been released.
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        auto probe = awaitWithin(NavethBridge::testConnection(QStringLiteral("a.example:443"),
                                                              QStringLiteral("sni.a.example"), {}, {}, {}),
                                 30s); // ends only a probe that never gets a worker
        const auto result = awaitTask(std::move(probe));
        QVERIFY(result.has_value());
        QCOMPARE(f.callsOf("NavethTestConnection"), 1);
    }

    void disconnectWhenDisconnectedCallsNothing()
    {
        TunnelFixture f;
        QSignalSpy spy(f.tunnel.get(), &TunnelProvider::changed);
        awaitTask(f.tunnel->disconnect());
        // With nothing running or wanted there is nothing to stop, so neither the core nor the
        // screens hear of the request.
        QCOMPARE(f.callsOf("NavethStopTunnel"), 0);
        QCOMPARE(spy.count(), 0);

        f.connected();
        awaitTask(f.tunnel->disconnect());
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        // Statistics and start time belong to the tunnel that ended and go with it, so a screen
        // cannot show old figures while disconnected.
        QVERIFY(!f.tunnel->stats() && !f.tunnel->connectedSince());
        QVERIFY(!f.tunnel->statsPollRunning() && !f.tunnel->connectivityMonitorRunning());
    }

    void toggleWhileConnectingDisconnects()
    {
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        // Holds the start open long enough for the toggle to arrive while the state is connecting.
        f.core.script("NavethStartTunnel", {{"delay_ms", 40}});
        auto connecting = f.tunnel->connect();
        QCOMPARE(f.tunnel->state(), TunnelState::connecting);
        awaitTask(f.tunnel->toggle());
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        // The core is asked as well, since a start that finished after the toggle could leave a
        // tunnel running behind a disconnected screen.
        QVERIFY(!f.coreRunning());
    }

    void verificationBeforeConnect_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("resetDuringPrompt");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("error");
        QTest::newRow("refused") << false << false << true << "biometric_required_canceled";
        // No server left: the tunnel asked for is no longer wanted and nothing starts.
        QTest::newRow("list reset while asking") << true << true << true << "";
        QTest::newRow("accepted") << true << false << true << "";
        // Nothing to verify with (the reader unplugged, a remote session): no prompt, and no cancel.
        QTest::newRow("verifier unavailable") << true << false << false << "biometric_required_unavailable";
    }
    // The check comes before the start is sent, so a refusal or a missing verifier means the core
    // is not called at all. While the prompt is open the state is already connecting, and the
    // answer counts only if the tunnel is still wanted by then.
    void verificationBeforeConnect()
    {
        QFETCH(bool, answer);
        QFETCH(bool, resetDuringPrompt);
        QFETCH(bool, available);
        QFETCH(QString, error);
        TunnelFixture f;
        ScriptedUserVerifier verifier;
        verifier.supported = available;
        LockProvider lock(f.prefs, f.secrets, verifier, f.lifecycle);
        awaitTask(lock.setRequireBiometricOnConnect(true));
        f.tunnel->setLockProvider(&lock);
        f.tunnel->setBiometricConnectReason(QStringLiteral("Verify to connect"));
        f.tunnel->setBiometricConnectReason(QString()); // ignored
        f.addServers({QStringLiteral("a.example:443")});
        // The prompt stays open until release(), which lets the reset land between the question
        // and its answer.
        verifier.holdPrompts = true;
        verifier.answers = {answer};
        auto connecting = f.tunnel->connect();
        // Without a verifier nothing is asked: the connect has already failed.
        QCOMPARE(f.tunnel->state(), available ? TunnelState::connecting : TunnelState::error);
        if (available) QVERIFY(f.waitUntil([&] { return !verifier.reasons.isEmpty(); }));
        // The user then accepts, but for a server that is gone: the answer must not start
        // anything.
        if (resetDuringPrompt) awaitTask(f.tunnel->resetAccountState());
        verifier.release();
        awaitTask(std::move(connecting));
        // Also shows that the empty reason set above did not replace the first one, and that the
        // user is asked once.
        QCOMPARE(verifier.reasons, available ? QStringList{"Verify to connect"} : QStringList{});
        QCOMPARE(f.tunnel->lastErrorText(), error);
        // One start in the accepted row alone: the refused and unavailable rows carry an error,
        // and the reset row has no server left.
        QCOMPARE(f.starts(), error.isEmpty() && !resetDuringPrompt ? 1 : 0);
        // The core was not asked to start, so this error has nothing to poll for.
        if (!error.isEmpty()) QVERIFY(!f.tunnel->statsPollRunning());
    }

    void adoptionAtLoadAndResume()
    {
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        // Puts a tunnel into the core that this provider did not start, as after a restart of the
        // app while the tunnel kept running.
        f.core.control({{"running", true}, {"mode", "tun"}});
        DebugCapture log;
        awaitTask(f.tunnel->loadConfig());
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        QCOMPARE(log.matching("[tunnel_provider] adopting an already-running tunnel").size(), 1);
        QVERIFY(f.tunnel->statsPollRunning());

        // The core stopped behind our back; back in the foreground it runs again and is adopted.
        f.core.control({{"running", false}});
        // Brings the provider down too, so the connected state below can come only from the
        // adoption at resume and not from the earlier one.
        awaitTask(f.tunnel->disconnect());
        f.core.control({{"running", true}, {"mode", "tun"}});
        f.lifecycle.notify(AppLifecycleState::resumed);
        QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::connected; }));

        // Nothing running: nothing adopted.
        awaitTask(f.tunnel->disconnect());
        // Called directly, without a resume, so that its result can be awaited and needs no
        // waiting time.
        awaitTask(f.tunnel->adoptRunningTunnel());
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
    }

    // A reconnect takes a change from offline to online, with auto-connect on. For 0, 1, 1 that is
    // the failed first start plus one more, 2 in all; the second success is no new change. For 1,
    // 1, 1 the network was not seen to go, and -1 does not count as offline, so both stay at 1.
    void networkRecoveryReconnects_data()
    {
        QTest::addColumn<bool>("autoConnect");
        QTest::addColumn<QList<int>>("answers"); // 1 resolves, 0 socket failure, -1 other failure
        QTest::addColumn<int>("starts");
        QTest::newRow("fail, succeed, auto on") << true << QList<int>{0, 1, 1} << 2;
        QTest::newRow("fail, succeed, auto off") << false << QList<int>{0, 1, 1} << 1;
        QTest::newRow("only successes") << true << QList<int>{1, 1, 1} << 1;
        QTest::newRow("other failures are not offline") << true << QList<int>{-1, 1, 1} << 1;
    }
    void networkRecoveryReconnects()
    {
        QFETCH(bool, autoConnect);
        QFETCH(QList<int>, answers);
        QFETCH(int, starts);
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        awaitTask(f.tunnel->setAutoConnect(autoConnect));
        // A failed start leaves the error state watching, with the monitor running.
        f.core.script("NavethStartTunnel", {{"reply", "unreachable"}, {"times", 1}});
        f.resolver.defaultAnswer = false; // stays offline until the scripted answers
        awaitTask(f.tunnel->connect());
        QCOMPARE(f.tunnel->state(), TunnelState::error);
        for (int a : answers)
            f.resolver.answers.push_back(a < 0 ? std::nullopt : std::optional<bool>(a == 1));
        // Lookups after the scripted ones succeed as well; a failure here would set up another
        // recovery and could add a start.
        f.resolver.defaultAnswer = true;
        QVERIFY(f.waitUntil([&] { return f.resolver.answers.empty(); }));
        // The last answer being taken does not mean it has been acted on. The pause lets a
        // reconnect begin, and the wait after it lets that reconnect end before the starts are
        // counted.
        QTest::qWait(100);
        QVERIFY(f.waitUntil([&] { return !f.tunnel->connectInFlight(); }));
        QCOMPARE(f.starts(), starts);
        QVERIFY(!f.resolver.hosts.isEmpty());
        QCOMPARE(f.resolver.hosts.first(), QStringLiteral("127.0.0.1"));
    }

    void monitorStopsWithDisconnect()
    {
        TunnelFixture f;
        f.connected();
        awaitTask(f.tunnel->setAutoConnect(true));
        f.resolver.defaultAnswer = false;
        // Two failed lookups show that the monitor runs and has seen the network down, so a
        // success would now count as a recovery.
        QVERIFY(f.waitUntil([&] { return f.resolver.hosts.size() >= 2; }));
        awaitTask(f.tunnel->disconnect());
        // The network returns after the disconnect: a monitor left running would take this as its
        // cue to reconnect against the user's wish.
        f.resolver.defaultAnswer = true;
        // Read after the disconnect has ended; a single further lookup would show a timer that was
        // not stopped.
        const auto asked = f.resolver.hosts.size();
        QTest::qWait(100);
        QCOMPARE(f.resolver.hosts.size(), asked);
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
    }

    // Words from the platform move the state when no call of our own is under way, in both
    // directions and without a connect or disconnect from the user.
    void platformStatusWords()
    {
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        f.core.script("NavethStartTunnel", {{"delay_ms", 40}});
        auto connecting = f.tunnel->connect();
        // The start is still open because of the delay, so a word that means down is taken as left
        // over from before it.
        f.tunnel->handlePlatformVpnStatus(QStringLiteral("disconnected")); // stale: ignored
        QCOMPARE(f.tunnel->state(), TunnelState::connecting);
        awaitTask(std::move(connecting));
        f.tunnel->handlePlatformVpnStatus(QStringLiteral("disconnecting"));
        QCOMPARE(f.tunnel->state(), TunnelState::disconnecting);
        // "invalid" is treated like disconnected: the state goes down and the poll stops with it.
        f.tunnel->handlePlatformVpnStatus(QStringLiteral("invalid"));
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        QVERIFY(!f.tunnel->statsPollRunning());
        f.tunnel->handlePlatformVpnStatus(QStringLiteral("connecting"));
        QCOMPARE(f.tunnel->state(), TunnelState::connecting);
        f.tunnel->handlePlatformVpnStatus(QStringLiteral("connected"));
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        // A tunnel brought up by the platform is polled like one started here, so its end and its
        // statistics are noticed.
        QVERIFY(f.tunnel->statsPollRunning());
    }

    void hostPaths()
    {
        // Both are static and need no fixture. On the hosts that run this test the desktop way is
        // taken and the mobile one is not.
        QVERIFY(TunnelProvider::useDesktopVpn());
        QVERIFY(!TunnelProvider::useMobileVpn());
    }
};

// Provides a QCoreApplication without a GUI, whose event loop the timers, tasks and waits of these
// tests depend on. The moc file is included below because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_GUILESS_MAIN(TestTunnelProvider)
#include "test_tunnel_provider.moc"
