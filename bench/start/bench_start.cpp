// Start-up against an empty window: from the process's start until its first screen shows, then 3 s
// more, the CPU time and the peak resident memory of the whole process. Three kinds of run, each in a
// child process of its own, taken in turn (reference, sign-in, main) `runs` times (5 unless given),
// medians printed with their ratios to the reference:
// - reference: a plain Material window of the same size with one text;
// - sign-in: the client until its sign-in screen shows;
// - main: the client with a stored session (one the in-process development back end issued), as a
//   user who signed in on an earlier run starts it, until its main screen shows.
// Run from the binary folder under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" bin/bench_start [runs]
#include "support/bench_support.h"

#include "ui_harness.h"

#include "core_control.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int settleMs = 3000;

// Waits for the next frame of `window` once `shown` holds, then the settling time; prints the line the
// parent reads.
int finish(QQuickWindow *window, const std::function<bool()> &shown)
{
    if (!bench::spinUntil(shown, 20000)) {
        std::fprintf(stderr, "the screen did not show\n");
        return 1;
    }
    bool drawn = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    window->update();
    bench::spinUntil([&] { return drawn; }, 5000);
    bench::spin(settleMs);
    std::printf("start cpu=%.3f peak=%ld\n", bench::cpuSeconds(), bench::statusKiB("VmHWM"));
    return 0;
}

int runReference()
{
    setUpLook();
    QQmlApplicationEngine engine;
    engine.loadData(bench::referenceWindowQml());
    auto *window = engine.rootObjects().isEmpty() ? nullptr
                                                  : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    if (!window) return 1;
    return finish(window, [window] { return window->isExposed(); });
}

int runClient(bool signedIn)
{
    setUpLook();
    CoreControl core;
    core.reset();
    UiHarness ui;
    if (!ui.start({.windowSize = QSize(1100, 760), .storedSession = signedIn})) return 1;
    const QString target = signedIn ? QStringLiteral("mainScreen") : QStringLiteral("loginScreen");
    return finish(ui.window(), [&] { return ui.isShown(target); });
}

struct Figures {
    double cpu = 0;
    long peak = 0;
};

std::optional<Figures> runChild(const QString &mode)
{
    const auto line = bench::runChild({mode}, "start ", 60000);
    Figures f;
    if (!line || std::sscanf(line->constData(), "start cpu=%lf peak=%ld", &f.cpu, &f.peak) != 2)
        return std::nullopt;
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode.startsWith(QLatin1String("--"))) {
        QGuiApplication app(argc, argv);
        if (mode == QLatin1String("--reference")) return runReference();
        return runClient(mode == QLatin1String("--main"));
    }

    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const QStringList modes{QStringLiteral("--reference"), QStringLiteral("--sign-in"), QStringLiteral("--main")};
    std::vector<std::vector<double>> cpu(3);
    std::vector<std::vector<long>> peak(3);
    for (int run = 0; run < runs; ++run) {
        for (int m = 0; m < 3; ++m) {
            const auto f = runChild(modes[m]);
            if (!f) {
                std::fprintf(stderr, "a %s run failed\n", qPrintable(modes[m]));
                return 1;
            }
            cpu[size_t(m)].push_back(f->cpu);
            peak[size_t(m)].push_back(f->peak);
        }
    }
    std::printf("start until the first screen shows, then %d ms; medians of %d runs\n", settleMs, runs);
    const double refCpu = bench::median(cpu[0]);
    const long refPeak = bench::median(peak[0]);
    const char *names[] = {"reference", "sign-in", "main"};
    for (int m = 0; m < 3; ++m) {
        const double c = bench::median(cpu[size_t(m)]);
        const long p = bench::median(peak[size_t(m)]);
        std::printf("  %-10s CPU %6.3f s (%.2fx)   peak RSS %7ld KiB (%.2fx)\n", names[m], c, c / refCpu, p,
                    double(p) / double(refPeak));
    }
    return 0;
}
