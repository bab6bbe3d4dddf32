// Random sequences of what a user and a hung core can do to the tunnel: connects, changes of server,
// disconnects, resumes, sign-outs and sign-ins to another account, while the stand-in's starts and stops
// hang or answer. After every step, once its calls have settled and a poll has passed, the state is
// connected only while the stand-in runs the server and account selected, and once nothing hangs and
// the last request was for no tunnel, none runs (soon: a late reply's stop is waited for). A limit is
// short only while the calls it bounds hang, so the machine's speed decides nothing. A failure names its seed; NAVETH_SEQUENCE_SEED replays one.
#include "binder_fixture.h"

#include "services/core/naveth_bridge.h"

#include <QRandomGenerator>

namespace {

constexpr int kSequences = 3;
constexpr int kSteps = 30;

TunnelConfig config(const QString &server, const QString &userId)
{
    TunnelConfig c;
    c.server = server;
    c.userId = userId;
    return c;
}

} // namespace

class TestTunnelSequences : public QObject {
    Q_OBJECT

    enum Step { connect, chooseServer, disconnect, resume, signOutAndIn, hangStarts, releaseStarts, hangStops,
                releaseStops, stepCount };
    static const char *name(int step)
    {
        static const char *const names[] = {"connect",    "choose server", "disconnect",
                                            "resume",     "sign out, sign in", "hang starts",
                                            "release starts", "hang stops", "release stops"};
        return names[step];
    }

    struct Run {
        BinderFixture &f;
        QString trail;
        bool startsHang = false;
        bool stopsHang = false;
        bool wantsTunnel = false;
        int account = 0;

        void signIn()
        {
            const QString user = QStringLiteral("account-%1").arg(++account);
            awaitTask(f.tunnel->addConfig(config(QStringLiteral("own.test:443"), user)));
            awaitTask(f.tunnel->addConfig(config(QStringLiteral("other.test:443"), user)));
        }
        // A limit is short only while every call of its kind hangs: then the machine's speed cannot
        // make a call pass it that would have answered, nor answer one before it passes.
        void limits() const
        {
            Timings t = binderTimings();
            t.startTimeout = startsHang ? 40ms : 1h;
            t.stopTimeout = stopsHang ? 100ms : 1h;
            Timings::set(t);
        }
        void hang(const char *exportName, bool on)
        {
            f.core.script(exportName, on ? nlohmann::json{{"hang", true}} : nlohmann::json());
            if (!on) f.core.release(exportName);
            limits();
        }
        void run(int step)
        {
            switch (step) {
            case connect:
                wantsTunnel = true;
                awaitTask(f.tunnel->connect());
                break;
            case chooseServer: {
                if (f.tunnel->configs().isEmpty()) break;
                // As the locations screen does: a running or starting tunnel moves to the new server.
                const TunnelState before = f.tunnel->state();
                awaitTask(f.tunnel->selectConfig((f.tunnel->selectedIndex() + 1) % f.tunnel->configs().size()));
                if (before == TunnelState::connected || before == TunnelState::connecting) {
                    awaitTask(f.tunnel->disconnect());
                    wantsTunnel = true;
                    awaitTask(f.tunnel->connect());
                }
                break;
            }
            case disconnect:
                wantsTunnel = false;
                awaitTask(f.tunnel->disconnect());
                break;
            case resume:
                awaitTask(f.tunnel->adoptRunningTunnel());
                break;
            case signOutAndIn:
                wantsTunnel = false;
                awaitTask(f.tunnel->disconnect());
                awaitTask(f.tunnel->resetAccountState());
                signIn();
                break;
            case hangStarts:
            case releaseStarts:
                startsHang = step == hangStarts;
                hang("NavethStartTunnel", startsHang);
                break;
            case hangStops:
            case releaseStops:
                stopsHang = step == hangStops;
                hang("NavethStopTunnel", stopsHang);
                break;
            }
        }
        // Empty when the invariant holds, else what was wrong.
        QString check(bool calm)
        {
            const auto running = f.core.running();
            if (f.tunnel->state() == TunnelState::connected) {
                const auto selected = f.tunnel->selectedConfig();
                if (!selected ||
                    running != std::pair(selected->server.toStdString(), selected->userId.toStdString()))
                    return QStringLiteral("connected to %1 as %2, while the core runs \"%3\" as \"%4\"")
                        .arg(selected ? selected->server : QString(), selected ? selected->userId : QString(),
                             QString::fromStdString(running.first), QString::fromStdString(running.second));
            }
            // Whatever a late reply brought up is stopped in its own time: waited for, not timed.
            if (calm && !wantsTunnel && !f.waitUntil([&] { return f.core.running().first.empty(); }, 20000))
                return QStringLiteral("no tunnel asked for, but the core runs %1")
                    .arg(QString::fromStdString(f.core.running().first));
            return {};
        }
        // Waits for the client's calls, and for the core's too when nothing hangs, then for a poll.
        bool settle()
        {
            const bool calm = !startsHang && !stopsHang;
            const bool settled = f.waitUntil(
                [&] {
                    return !f.tunnel->connectInFlight() && !f.tunnel->disconnectInFlight() &&
                           !f.tunnel->undoInFlight() && (!calm || busyWorkers() == 0);
                },
                20000);
            f.settle(3 * int(Timings::current().statsPoll.count()));
            // What a late reply started (an undo, a new start) settles too.
            return settled && f.waitUntil(
                                  [&] {
                                      return !f.tunnel->connectInFlight() && !f.tunnel->disconnectInFlight() &&
                                             !f.tunnel->undoInFlight() && (!calm || busyWorkers() == 0);
                                  },
                                  20000);
        }
    };

private slots:
    void theScreenSaysWhatRuns()
    {
        bool replay = false;
        const quint32 fixed = qEnvironmentVariableIntValue("NAVETH_SEQUENCE_SEED", &replay);
        for (int sequence = 0; sequence < (replay ? 1 : kSequences); ++sequence) {
            // The same seeds every run, so the suite's verdict does not depend on luck; NAVETH_SEQUENCE_RANDOM=1
            // draws new ones (for a stress run), and a failure names its seed either way.
            const quint32 seed = replay                                           ? fixed
                                 : qEnvironmentVariableIsSet("NAVETH_SEQUENCE_RANDOM") ? QRandomGenerator::global()->generate()
                                                                                  : quint32(0x5eed0000u + sequence);
            BinderFixture f;
            f.loadTunnel();
            f.tunnel->setDesktopVpnEnabled(false);
            Run run{f};
            run.limits();
            run.signIn();
            QRandomGenerator random(seed);
            for (int i = 0; i < kSteps; ++i) {
                const int step = int(random.bounded(quint32(stepCount)));
                run.trail += QString::fromLatin1(name(step)) + QStringLiteral(", ");
                run.run(step);
                const bool settled = run.settle();
                const QString wrong = settled ? run.check(!run.startsHang && !run.stopsHang)
                                              : QStringLiteral("the calls did not settle");
                QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("seed %1 (NAVETH_SEQUENCE_SEED=%1): %2; after %3")
                                                         .arg(seed)
                                                         .arg(wrong, run.trail)));
            }
            run.run(releaseStarts);
            run.run(releaseStops);
            run.trail += QStringLiteral("release all");
            const bool settled = run.settle();
            const QString wrong = settled ? run.check(true) : QStringLiteral("the calls did not settle");
            QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("seed %1 (NAVETH_SEQUENCE_SEED=%1): %2; after %3")
                                                     .arg(seed)
                                                     .arg(wrong, run.trail)));
        }
    }
};

QTEST_GUILESS_MAIN(TestTunnelSequences)
#include "test_tunnel_sequences.moc"
