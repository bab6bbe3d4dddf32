// The tunnel's decisions in every order of events, through the production TunnelProvider over a simulated
// core (tunnel_sim.h), and the fault roads once seen through the window, each as a trail of its own.
#include "tunnel_sim.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

#include <cstdio>

using namespace tunnelsim;

namespace {

// Covers the longest trail that broke a rule (7 events).
constexpr int kDepth = 7;
// Each level is shared among processes: the run fits the CI's time, also under the sanitizers.
constexpr int kProcesses = 4;

void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

QString running(const World &w)
{
    return w.core.running ? QString(*w.core.running).replace(QLatin1Char('\n'), QLatin1Char('/')) : QStringLiteral("-");
}

} // namespace

class TestTunnelExplorer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qInstallMessageHandler(quiet); }
    void cleanupTestCase() { qInstallMessageHandler(nullptr); }

    void everyOrderOfEventsKeepsTheRules()
    {
        QElapsedTimer clock;
        clock.start();
        const Explored explored = explore(kDepth, 12, kProcesses);
        QString report;
        for (const auto &[violation, trail] : explored.violations)
            report += QString::fromStdString(violation) + QStringLiteral("\n  ") + trailText(trail) + QLatin1Char('\n');
        QVERIFY2(explored.violations.empty(), qPrintable(report));
        QCOMPARE(explored.depth, kDepth);
        QVERIFY(explored.states > 1000);
        std::printf("depth %d: %lld distinct states, %.1f s\n", explored.depth,
                    static_cast<long long>(explored.states), clock.elapsed() / 1000.0);
    }

    // Each road: the events in order, then the state shown and what the core runs ("-": nothing).
    void roads_data()
    {
        QTest::addColumn<QStringList>("trail");
        QTest::addColumn<TunnelState>("state");
        QTest::addColumn<QString>("runs");
        QTest::addColumn<int>("starts");
        // The stop is sent again once its limit passes; the next account's window shows its own state.
        QTest::newRow("1 sign-out with a hung stop, then another account")
            << QStringList{"connect", "start#0 answers", "killswitch#0 answers", "sign out", "stop#0 times out",
                           "sign-out resets the account", "sign in as another account", "resume"}
            << TunnelState::disconnected << "a/u1/p0" << 1;
        QTest::newRow("1 ... and the second stop answers")
            << QStringList{"connect", "start#0 answers", "killswitch#0 answers", "sign out", "stop#0 times out",
                           "sign-out resets the account", "sign in as another account", "stop#1 answers"}
            << TunnelState::disconnected << "-" << 1;
        QTest::newRow("1 ... and the hung stop returns")
            << QStringList{"connect", "start#0 answers", "killswitch#0 answers", "sign out", "stop#0 times out",
                           "sign-out resets the account", "sign in as another account", "resume",
                           "stop#0 answers late"}
            << TunnelState::disconnected << "-" << 1;
        QTest::newRow("2 a timed-out start, a second tap, then the tunnel ends")
            << QStringList{"connect", "start#0 times out", "connect", "start#1 answers", "killswitch#1 answers",
                           "core tunnel ends", "poll"}
            << TunnelState::error << "-" << 2;
        QTest::newRow("3 a stale stop returns after the next connect")
            << QStringList{"connect", "start#0 answers", "killswitch#0 answers", "disconnect", "stop#0 times out",
                           "connect", "stop#0 answers late", "start#0 answers", "killswitch#0 answers", "poll"}
            << TunnelState::connected << "a/u1/p0" << 2;
        QTest::newRow("4 the node is replaced during a start")
            << QStringList{"connect", "delivery replaces the node", "start#0 answers", "stop#0 answers",
                           "start#0 answers", "killswitch#0 answers", "poll"}
            << TunnelState::connected << "b/u1/p0" << 2;
        QTest::newRow("4 the node is re-keyed while connected")
            << QStringList{"connect", "start#0 answers", "killswitch#0 answers", "delivery re-keys the nodes",
                           "stop#0 answers", "start#0 answers", "killswitch#0 answers", "poll"}
            << TunnelState::connected << "a/u1/p1" << 2;
        QTest::newRow("4 no node is left while connected")
            << QStringList{"connect", "start#0 answers", "killswitch#0 answers", "delivery removes every node",
                           "stop#0 answers"}
            << TunnelState::disconnected << "-" << 1;
        QTest::newRow("5 a wake after a failed stop")
            << QStringList{"connect", "start#0 answers", "killswitch#0 answers", "disconnect", "stop#0 times out",
                           "wake", "stop#1 answers", "recover#1 answers", "stop#0 answers late"}
            << TunnelState::disconnected << "-" << 1;
        QTest::newRow("5 a wake after a failed connect reconnects")
            << QStringList{"connect", "start#0 fails", "wake", "recover#0 answers", "start#0 answers",
                           "killswitch#0 answers", "poll"}
            << TunnelState::connected << "a/u1/p0" << 2;
        // A stop the core answers at once, with nothing up yet; then the hung start comes up without a reply.
        QTest::newRow("7 a stop's reply, then the hung start comes up")
            << QStringList{"connect", "start#0 times out", "disconnect", "stop#1 answers", "start#0 comes up", "poll",
                           "stop#1 answers"}
            << TunnelState::disconnected << "-" << 1;
        // A sign-out while the prompt of a newer choice is open: the old start's stop is not held behind it.
        QTest::newRow("8 sign-out while the verification prompt is open")
            << QStringList{"verification on connect turned on", "connect", "prompt accepted", "choose other",
                           "start#0 times out", "sign out", "start#0 answers late", "stop#0 answers"}
            << TunnelState::disconnected << "-" << 1;
        // The stop's error goes when the stop returns: nothing runs any more.
        QTest::newRow("9 a timed-out stop returns")
            << QStringList{"connect", "start#0 answers", "killswitch#0 answers", "disconnect", "stop#0 times out",
                           "stop#0 answers late"}
            << TunnelState::disconnected << "-" << 1;
        // Two starts out, the newer one up; the older comes up after the newer tunnel ended unseen: not
        // shown connected, what runs is stopped.
        QTest::newRow("10 the poll cannot tell which start runs")
            << QStringList{"connect", "choose other", "start#0 times out", "start#1 answers", "core tunnel ends",
                           "start#0 comes up", "poll"}
            << TunnelState::connecting << "a/u1/p0" << 2;
        // Found at depth 8 and 9: a start's late success after a stop's reply, or over another tunnel known
        // since, is checked with the core.
        QTest::newRow("11 a late success after the stop that ended it")
            << QStringList{"connect", "disconnect", "start#0 comes up", "start#0 times out", "stop#1 answers",
                           "connect", "start#1 fails", "start#0 answers late"}
            << TunnelState::error << "-" << 2;
        QTest::newRow("11 a late success over another tunnel known since")
            << QStringList{"connect", "choose other", "start#0 times out", "start#1 comes up", "core tunnel ends",
                           "start#0 answers late", "start#0 answers", "stop#0 answers", "start#0 answers",
                           "killswitch#0 answers"}
            << TunnelState::connected << "b/u1/p0" << 3;
        // A tunnel our own late stop ended is no failure: the stop's reply starts the connect again.
        QTest::newRow("12 a stale stop ends the tunnel before the next connect's poll")
            << QStringList{"connect", "start#0 answers", "killswitch#0 answers", "disconnect", "stop#0 times out",
                           "connect", "stop#0 ends the tunnel", "poll", "stop#0 answers late", "start#0 answers",
                           "killswitch#0 answers"}
            << TunnelState::connected << "a/u1/p0" << 2;
        // Every stop of a signed-out account passed its limit: a connect, even one with nothing to connect
        // to, stops what still runs.
        QTest::newRow("12 a connect with no server after the signed-out account's last stop")
            << QStringList{"connect", "start#0 answers", "killswitch#0 answers", "sign out", "stop#0 times out",
                           "sign-out resets the account", "stop#1 times out", "stop#2 times out", "stop#3 times out",
                           "connect", "stop#4 answers"}
            << TunnelState::error << "-" << 1;
        QTest::newRow("6 the next account and the old account's start")
            << QStringList{"connect", "sign out", "sign-out resets the account", "sign in as another account",
                           "start#0 times out", "start#0 answers late", "stop#0 answers"}
            << TunnelState::disconnected << "-" << 1;
    }
    void roads()
    {
        QFETCH(QStringList, trail);
        QFETCH(TunnelState, state);
        QFETCH(QString, runs);
        QFETCH(int, starts);
        World w;
        for (const QString &event : trail) {
            if (!w.apply(event.toStdString())) {
                QStringList enabled;
                for (const auto &e : w.events())
                    enabled << QString::fromStdString(e.name);
                QFAIL(qPrintable(event + QStringLiteral(" is not possible now; possible: ") + enabled.join(", ")));
            }
            if (!w.violations.empty()) QFAIL(w.violations.front().c_str());
            if (event == QLatin1String("sign in as another account") || event == QLatin1String("resume"))
                QVERIFY2(w.tunnel->state() != TunnelState::connecting && w.tunnel->state() != TunnelState::connected,
                         "the next account is shown a tunnel it never asked for");
        }
        QCOMPARE(w.tunnel->state(), state);
        QCOMPARE(running(w), runs);
        QCOMPARE(w.core.startsSent, starts);
        if (state == TunnelState::error) QVERIFY(!w.tunnel->lastErrorText().isEmpty());
        else QCOMPARE(w.tunnel->lastErrorText(), QString()); // an error goes with its cause
    }
};

QTEST_GUILESS_MAIN(TestTunnelExplorer)
#include "test_tunnel_explorer.moc"
