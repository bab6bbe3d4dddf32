// The client connected and idle on the connect screen: CPU time, resident memory and frames drawn
// over a period (60 s unless a number of seconds is given). Run from the binary folder under a
// display (xvfb-run -a bin/bench_connected_idle [seconds]). Expect about one frame a second: the
// uptime and the traffic change once a second, nothing else on screen moves.
#include "ui_harness.h"

#include "core_control.h"

#include "app/naveth_app.h"
#include "screens/connect_screen_model.h"

#include <QFile>
#include <QGuiApplication>
#include <QTest>

#include <sys/resource.h>

#include <cstdio>

namespace {

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long rssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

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
    QTest::qWaitFor([&] { return ui.app().tunnel()->selectedIndex() == 0; }, 5000);
    model->powerTapped();
    if (!QTest::qWaitFor([&] { return ui.app().tunnel()->state() == TunnelState::connected; }, 10000)) {
        std::fprintf(stderr, "the tunnel did not connect\n");
        return 1;
    }
    QTest::qWait(4500); // the snack bar and the start-up work settle

    int frames = 0;
    QObject::connect(ui.window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    const double cpuBefore = cpuSeconds();
    QTest::qWait(seconds * 1000);
    const double cpu = cpuSeconds() - cpuBefore;

    std::printf("connected and idle for %d s\n", seconds);
    std::printf("  CPU time:    %.3f s (%.2f %% of one core)\n", cpu, 100.0 * cpu / seconds);
    std::printf("  RSS:         %ld KiB\n", rssKiB());
    std::printf("  frames:      %d (%.2f a second)\n", frames, double(frames) / seconds);
    std::printf("  uptime text: %s\n", qPrintable(model->uptimeText()));
    return 0;
}
