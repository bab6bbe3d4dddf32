/*
 * Checks how the tunnel comes back after a system wake or a return to the foreground, with a
 * scripted core in place of a real one. Apart from the pure predicate, a case builds a
 * TunnelFixture, scripts what the core's calls reply, and starts a wake cycle through handleWake
 * or through events of a bound SystemEventService. It then judges the cycle by the debug lines,
 * the counted core calls and the final state. The limits are shared static state, set far for the
 * whole run, so a case that needs one to pass shortens that one alone.
 */
#include "tunnel_fixture.h"

#include "debug_capture.h"
#include "platform/clock.h"
#include "services/tunnel/system_events.h"

#include <QRegularExpression>
#include <QTest>
#include <QTimer>

using namespace std::chrono;

class TestTunnelRecovery : public QObject {
    Q_OBJECT

    static bool has(const DebugCapture &log, const QString &line) { return !log.matching(line).isEmpty(); }
    // Reads the expectation from the row's name: "connected, stop hangs" and "connected, stop
    // fails" contain "stop " with its space, the other setups do not. A new setup with that text
    // in its name flips the checks at the end of wakeMatrix.
    static bool tornDownExpected(const QString &setup) { return !setup.contains(QLatin1String("stop ")); }

private slots:
    void initTestCase() { Timings::set(farLimits()); }
    void cleanupTestCase() { Timings::reset(); }

    // The first two rows stand 1 ms apart on both sides of the 20 s threshold, which itself counts
    // as reached. The connected and error rows use 60 s, so that the state alone is what holds the
    // recovery back.
    void foregroundPredicate_data()
    {
        QTest::addColumn<bool>("inFlight");
        QTest::addColumn<qint64>("sinceStartMicros"); // -1 = no start recorded
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<bool>("recovers");
        QTest::newRow("19.999 s") << false << qint64(19'999'000) << TunnelState::connecting << false;
        QTest::newRow("20 s") << false << qint64(20'000'000) << TunnelState::connecting << true;
        QTest::newRow("20 s, connect in flight")
            << true << qint64(20'000'000) << TunnelState::connecting << false;
        QTest::newRow("no start") << false << qint64(-1) << TunnelState::connecting << false;
        QTest::newRow("connected") << false << qint64(60'000'000) << TunnelState::connected << false;
        QTest::newRow("error") << false << qint64(60'000'000) << TunnelState::error << false;
    }
    void foregroundPredicate()
    {
        QFETCH(bool, inFlight);
        QFETCH(qint64, sinceStartMicros);
        QFETCH(TunnelState, state);
        QFETCH(bool, recovers);
        const system_clock::time_point now{seconds{1'800'000'000}};
        // The predicate takes the time as an argument, so no clock is replaced here. For
        // 20'000'000 the start lies at 1'799'999'980 s; a negative value becomes an empty
        // optional.
        const auto start =
            sinceStartMicros < 0 ? std::nullopt : std::optional(now - microseconds{sinceStartMicros});
        QCOMPARE(TunnelProvider::foregroundShouldRecover(inFlight, start, now, state), recovers);
    }

    // The setup text is read in pieces by wakeMatrix: the beginning decides whether the fixture
    // connects first, the end picks what is scripted. A new row has to keep to those words, or it
    // runs as a plain case.
    void wakeMatrix_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<int>("starts"); // starts during the cycle
        QTest::addColumn<TunnelState>("final");
        QTest::addColumn<QStringList>("lines"); // besides the opening, recovery and closing
        QTest::newRow("disconnected")
            << "disconnected" << 0 << TunnelState::disconnected
            << QStringList{"nothing to recover — state=disconnected is not an active session"};
        QTest::newRow("connected") << "connected" << 1 << TunnelState::connected
                                   << QStringList{"wake: previous session torn down",
                                                  "wake: reconnect settled as connected"};
        // A session in error still counts as one to recover: it is torn down and started again,
        // and that start succeeds because the refusal was used up in the setup.
        QTest::newRow("error") << "error" << 1 << TunnelState::connected
                               << QStringList{"wake: previous session torn down",
                                              "wake: reconnect settled as connected"};
        QTest::newRow("connected, list emptied") << "connected, no config" << 0 << TunnelState::disconnected
                                                 << QStringList{"wake: previous session torn down"};
        // The refused start counts as a start, since the call did reach the core.
        QTest::newRow("reconnect fails") << "connected, start refused" << 1 << TunnelState::error
                                         << QStringList{"wake: reconnect settled as error (refused)"};
        // The old session may still run: no repair, no start against it, no error report. It is the tunnel
        // the user asked for, but the hung stop may still end it: not shown connected while it is out.
        // The state the line names is the one of that moment.
        QTest::newRow("stop hangs") << "connected, stop hangs" << 0 << TunnelState::error
                                    << QStringList{"wake: previous session not torn down (state="};
        QTest::newRow("stop fails") << "connected, stop fails" << 0 << TunnelState::connected
                                    << QStringList{"wake: previous session not torn down (state="};
    }
    void wakeMatrix()
    {
        QFETCH(QString, setup);
        QFETCH(int, starts);
        QFETCH(TunnelState, final);
        QFETCH(QStringList, lines);
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        if (setup.startsWith(QLatin1String("connected"))) f.connected();
        if (setup == QLatin1String("error")) {
            // Limited to one reply, so this connect uses the refusal up and the start made by the
            // wake succeeds.
            f.core.script("NavethStartTunnel", {{"reply", "refused"}, {"times", 1}});
            awaitTask(f.tunnel->connect());
            QCOMPARE(f.tunnel->state(), TunnelState::error);
        }
        // The emptied list stops the tunnel by itself; that stop is held until the wake has found it out,
        // so the wake meets it whatever the machine's speed.
        const bool emptied = setup.endsWith(QLatin1String("no config"));
        if (emptied) {
            f.core.script("NavethStopTunnel", {{"hang", true}, {"times", 1}});
            awaitTask(f.tunnel->resetAccountState());
        }
        // Scripted after the fixture has connected, so the refusal meets the start made by the
        // wake and not the first one.
        if (setup.endsWith(QLatin1String("start refused")))
            f.core.script("NavethStartTunnel", {{"reply", "refused"}, {"times", 1}});
        // A hung stop passes its limit however fast the machine is; the cycle's own bound stays far.
        std::optional<ShortLimit> limit;
        if (setup.endsWith(QLatin1String("stop hangs"))) {
            f.core.script("NavethStopTunnel", {{"hang", true}});
            limit.emplace(&Timings::stopTimeout);
        }
        if (setup.endsWith(QLatin1String("stop fails"))) f.core.script("NavethStopTunnel", {{"null", true}});
        int reports = 0;
        f.tunnel->onConnectError = [&](const QString &, const std::optional<QString> &,
                                       const std::optional<QString> &) { ++reports; };
        // Starts, state and configuration are read after the setup and before the wake: the
        // setup's own start must not count, and the opening line names what the cycle found, not
        // what it left.
        const int startsBefore = f.starts();
        const QString before = tunnelStateName(f.tunnel->state());
        const bool hasConfig = f.tunnel->selectedConfig().has_value();

        DebugCapture log;
        // Released once it has reached the core (a release before that would leave it hanging).
        QTimer releaser;
        // Polls every 5 ms while the wake is awaited, and stops itself after the one release.
        QObject::connect(&releaser, &QTimer::timeout, [&] {
            if (f.callsOf("NavethStopTunnel") == 0) return;
            f.core.release();
            releaser.stop();
        });
        if (emptied) releaser.start(5);
        awaitTask(f.tunnel->handleWake(QStringLiteral("wake")));
        QVERIFY(!f.tunnel->wakeCycleInFlight());
        QVERIFY(has(
            log,
            QStringLiteral("[tunnel_provider] system wake — recovering tunnel (state=%1, autoConnect=false, "
                           "hasConfig=%2)")
                .arg(before, hasConfig ? "true" : "false")));
        // A failed match prints the captured lines without the frequent "stats: " ones, which the
        // negative lookahead filters out.
        for (const auto &line : lines)
            QVERIFY2(has(log, "[tunnel_provider] " + line),
                     qPrintable(line + QStringLiteral(" not among: ") +
                                log.messages().filter(QRegularExpression(QStringLiteral("^(?!.*stats: )"))).join(
                                    QStringLiteral(" | "))));
        QVERIFY(has(log, QStringLiteral("[tunnel_provider] wake cycle finished (wake)")));
        // The state in the middle of this line depends on the moment, so its beginning and its end
        // are checked separately.
        if (!tornDownExpected(setup)) {
            const QStringList kept = log.matching(QStringLiteral("[tunnel_provider] wake: previous session not torn down"));
            QCOMPARE(kept.size(), 1);
            QVERIFY2(kept.first().endsWith(QStringLiteral(") — not reconnecting")), qPrintable(kept.first()));
        }
        const bool tornDown = tornDownExpected(setup);
        // The disconnected row expects the repair too: networking is repaired even when there was
        // no session to bring back. It is left out just where the old session may still be
        // running.
        QCOMPARE(f.callsOf("NavethRecoverNetworking"), tornDown ? 1 : 0);
        QCOMPARE(f.starts() - startsBefore, starts);
        QCOMPARE(f.tunnel->state(), final);
        // The refusal in the "error" setup is not counted, because it came before the callback was
        // set.
        QCOMPARE(reports, setup.endsWith(QLatin1String("start refused")) ? 1 : 0);
    }

    void wakesThatFindWorkInFlight()
    {
        TunnelFixture f;
        f.addServers({QStringLiteral("a.example:443")});
        f.core.script("NavethStartTunnel", {{"delay_ms", 60}});
        // A QCoro task runs at once up to its first suspension, so the connect is already under
        // way here and the 60 ms delay keeps it there while the wake arrives.
        auto connecting = f.tunnel->connect();
        {
            DebugCapture log;
            awaitTask(f.tunnel->handleWake(QStringLiteral("wake")));
            // The whole capture is compared, not one line: an ignored wake must log nothing else.
            // The inner scope ends the capture before the connect goes on and logs its own lines.
            QCOMPARE(log.messages(),
                     QStringList{"[tunnel_provider] system wake ignored — a connect is still in flight"});
        }
        awaitTask(std::move(connecting));

        // The delay now sits on the stop, so the first cycle is still tearing down when the second
        // wake comes.
        f.core.script("NavethStopTunnel", {{"delay_ms", 60}});
        auto cycle = f.tunnel->handleWake(QStringLiteral("wake"));
        QVERIFY(f.tunnel->wakeCycleInFlight());
        {
            DebugCapture log;
            awaitTask(f.tunnel->handleWake(QStringLiteral("wake")));
            QCOMPARE(log.messages(),
                     QStringList{"[tunnel_provider] system wake ignored — a wake cycle is still in flight"});
        }
        awaitTask(std::move(cycle));
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
    }

    void foregroundRecoversAStuckConnect()
    {
        // The clock must outlive whatever reads it. The fixture therefore lives in the inner block
        // and is gone before the instance is set back and the clock itself ends.
        ManualClock clock;
        Clock::setInstance(&clock);
        {
            TunnelFixture f;
            SystemEventService events;
            f.tunnel->bindSystemEvents(events);
            f.connected();
            // The core's own reconnecting is an entry into connecting: the 20 s count from there.
            clock.advance(minutes{5});
            f.core.control({{"conn_state", "reconnecting"}});
            QVERIFY(f.waitUntil([&] { return f.tunnel->state() == TunnelState::connecting; }));

            DebugCapture log;
            // More than five minutes have passed since the first connect, so staying quiet here
            // shows that the count began anew when the core reported reconnecting.
            clock.advance(microseconds{19'999'000});
            events.onNativeEvent(QStringLiteral("didBecomeActive"));
            // Proving that nothing happens needs some time for the event to be handled first.
            QTest::qWait(30);
            QVERIFY(!has(log, QStringLiteral("[tunnel_provider] system foreground")));

            // 19'999'000 µs and 1 ms make exactly 20 s. The event before must not have moved the
            // start, or this one would come too early.
            clock.advance(milliseconds{1});
            events.onNativeEvent(QStringLiteral("didBecomeActive"));
            QVERIFY(f.waitUntil([&] {
                return has(log, QStringLiteral("[tunnel_provider] wake cycle finished (foreground)"));
            }));
            QCOMPARE(f.tunnel->state(), TunnelState::connected);

            // Connected or in error, coming to the foreground does nothing.
            const int starts = f.starts();
            // A minute is well past the threshold, so the connected state is the one thing that
            // keeps this event from restarting the tunnel.
            clock.advance(minutes{1});
            events.onNativeEvent(QStringLiteral("didBecomeActive"));
            QTest::qWait(30);
            QCOMPARE(f.starts(), starts);
        }
        Clock::setInstance(nullptr);
    }

    void eventsFromTheHost()
    {
        TunnelFixture f;
        SystemEventService events;
        f.tunnel->bindSystemEvents(events);
        f.tunnel->bindSystemEvents(events); // a second bind replaces the first: one cycle per wake
        f.connected();
        events.onNativeEvent(QStringLiteral("willSleep"));
        QTest::qWait(10);
        // Going to sleep stops the connectivity monitor but not the session, and the wake has to
        // bring the monitor back.
        QVERIFY(!f.tunnel->connectivityMonitorRunning());
        QVERIFY(f.tunnel->statsPollRunning()); // the tunnel is left alone
        QCOMPARE(f.tunnel->state(), TunnelState::connected);

        DebugCapture log;
        events.onNativeEvent(QStringLiteral("wake"));
        QVERIFY(f.waitUntil(
            [&] { return has(log, QStringLiteral("[tunnel_provider] wake cycle finished (wake)")); }));
        QCOMPARE(log.matching(QStringLiteral("[tunnel_provider] system wake — recovering")).size(), 1);
        QVERIFY(f.tunnel->connectivityMonitorRunning()); // back with the reconnect
        // One start from connected() and one from the wake cycle.
        QCOMPARE(f.starts(), 2);
    }
};

QTEST_GUILESS_MAIN(TestTunnelRecovery)
#include "test_tunnel_recovery.moc"
