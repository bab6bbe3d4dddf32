// The client connected and idle on the connect screen against the least a ticking screen costs: a
// plain Material window of the same size that changes one text once a second. Each runs in a child
// process of its own for the same period (60 s unless a number of seconds is given) with the default
// renderer; the two take turns for a number of rounds (1 unless given), so that a slow spell of the
// machine lands on both. Each round prints both figures and their ratio (CPU time, resident memory at
// the start and the end of the period, frames drawn); more than one round also prints the medians.
// Time passes on the event loop, as in the product. Run from the binary folder under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" bin/bench_connected_idle [seconds [rounds]]
// A period over 60 s also prints each child's resident memory after every minute (on stderr); one
// side alone runs as bin/bench_connected_idle --client <seconds>.
#include "support/bench_support.h"

#include "ui_harness.h"

#include "core_control.h"

#include "app/naveth_app.h"
#include "screens/connect/connect_screen_model.h"

#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The measured period, printed as one line the parent reads.
int measure(QQuickWindow *window, int seconds)
{
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    const long rssBefore = bench::statusKiB("VmRSS");
    const double cpuBefore = bench::cpuSeconds();
    // A period longer than a minute prints the resident memory after each minute, to show its trend.
    for (int done = 0; done < seconds; done += 60) {
        const int slice = std::min(60, seconds - done);
        bench::spin(slice * 1000);
        if (seconds > 60)
            std::fprintf(stderr, "  rss after %4d s: %ld KiB\n", done + slice, bench::statusKiB("VmRSS"));
    }
    const double cpu = bench::cpuSeconds() - cpuBefore;
    std::printf("idle cpu=%.3f rss_start=%ld rss_end=%ld frames=%d\n", cpu, rssBefore, bench::statusKiB("VmRSS"),
                frames);
    return 0;
}

int runReference(int seconds)
{
    setUpLook();
    QQmlApplicationEngine engine;
    engine.loadData(bench::referenceWindowQml());
    auto *window = engine.rootObjects().isEmpty() ? nullptr
                                                  : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) return 1;
    bench::spin(4500);
    return measure(window, seconds);
}

int runClient(int seconds)
{
    setUpLook();
    CoreControl core;
    core.reset();
    UiHarness ui;
    if (!ui.start({.windowSize = QSize(1100, 760)}) || !ui.signIn()) {
        std::fprintf(stderr, "the client did not start\n");
        return 1;
    }
    auto *screen = ui.find(QStringLiteral("connectScreen"));
    auto *model =
        screen ? screen->findChild<ConnectScreenModel *>(QStringLiteral("connectScreenModel")) : nullptr;
    if (!model) return 1;
    model->importScanned(QStringLiteral("naveth://bench:key@de-fra-1.nodes.naveth.test:443"));
    bench::spinUntil([&] { return ui.app().tunnel()->selectedIndex() == 0; }, 5000);
    model->powerTapped();
    if (!bench::spinUntil([&] { return ui.app().tunnel()->state() == TunnelState::connected; }, 10000)) {
        std::fprintf(stderr, "the tunnel did not connect\n");
        return 1;
    }
    bench::spin(4500); // the snack bar and the start-up work settle
    return measure(ui.window(), seconds);
}

struct Figures {
    double cpu = 0;
    long rssStart = 0;
    long rssEnd = 0;
    int frames = 0;
};

std::optional<Figures> runChild(const QString &mode, int seconds)
{
    const auto line = bench::runChild({mode, QString::number(seconds)}, "idle ", (seconds + 60) * 1000);
    Figures f;
    if (!line || std::sscanf(line->constData(), "idle cpu=%lf rss_start=%ld rss_end=%ld frames=%d", &f.cpu,
                             &f.rssStart, &f.rssEnd, &f.frames) != 4)
        return std::nullopt;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("--reference") || mode == QLatin1String("--client")) {
        QGuiApplication app(argc, argv);
        const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 60;
        return mode == QLatin1String("--reference") ? runReference(seconds) : runClient(seconds);
    }

    QCoreApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const auto row = [seconds](const char *name, const Figures &f) {
        std::printf("  %-10s CPU %7.3f s (%5.2f %% of a core)   RSS %6ld -> %6ld KiB   %4d frames\n", name, f.cpu,
                    100.0 * f.cpu / seconds, f.rssStart, f.rssEnd, f.frames);
    };
    std::printf("connected and idle for %d s, against a one-text-per-second window, %d round(s)\n", seconds, rounds);
    std::vector<double> referenceCpu, clientCpu, cpuRatio, rssRatio;
    for (int round = 1; round <= rounds; ++round) {
        const auto reference = runChild(QStringLiteral("--reference"), seconds);
        const auto client = runChild(QStringLiteral("--client"), seconds);
        if (!reference || !client) {
            std::fprintf(stderr, "a run failed\n");
            return 1;
        }
        if (rounds > 1) std::printf("round %d\n", round);
        row("reference", *reference);
        row("client", *client);
        const double cpu = client->cpu / reference->cpu;
        const double rss = double(client->rssEnd) / double(reference->rssEnd);
        std::printf("  ratio      CPU %.2fx   RSS %.2fx   frames %.2fx\n", cpu, rss,
                    double(client->frames) / std::max(1, reference->frames));
        std::fflush(stdout);
        referenceCpu.push_back(reference->cpu);
        clientCpu.push_back(client->cpu);
        cpuRatio.push_back(cpu);
        rssRatio.push_back(rss);
    }
    if (rounds > 1) {
        std::printf("medians of %d rounds: reference CPU %.3f s, client CPU %.3f s, ratio CPU %.2fx (rounds %.2fx to "
                    "%.2fx), RSS %.2fx\n",
                    rounds, bench::median(referenceCpu), bench::median(clientCpu), bench::median(cpuRatio),
                    *std::min_element(cpuRatio.begin(), cpuRatio.end()),
                    *std::max_element(cpuRatio.begin(), cpuRatio.end()), bench::median(rssRatio));
    }
    return 0;
}
