// The longest time between two frames of the real window while a configuration reply just under the
// size limit arrives on the event stream's prompt, is read, converted and stored, against the longest
// gap of the same window, connected and idle, over as long a period in the same run. The window is
// asked for a frame every 16 ms throughout. Rounds alternate the two (3 unless a number is given), so
// that a slow spell of the machine lands on both. Run from the binary folder under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" bin/bench_large_reply [rounds]
#include "support/bench_support.h"

#include "core_control.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "platform/timings.h"
#include "services/account/account_provider.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QQuickWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

using Steady = std::chrono::steady_clock;

// The longest gap between frames swapped since restart(), the time since the last one included.
class FrameGaps {
public:
    explicit FrameGaps(QQuickWindow *window) : window_(window)
    {
        // Noted on the render thread, so that a busy UI thread cannot hide a gap.
        QObject::connect(
            window, &QQuickWindow::frameSwapped, window, [this] { note(); }, Qt::DirectConnection);
        QObject::connect(&ticker_, &QTimer::timeout, window, [this] { window_->update(); });
        ticker_.start(16);
    }
    ~FrameGaps() { QObject::disconnect(window_, &QQuickWindow::frameSwapped, window_, nullptr); }

    void restart()
    {
        QMutexLocker lock(&mutex_);
        longest_ = {};
        frames_ = 0;
        last_ = Steady::now();
    }
    double longestMs()
    {
        QMutexLocker lock(&mutex_);
        const auto open = Steady::now() - last_;
        return std::chrono::duration<double, std::milli>(std::max(longest_, open)).count();
    }
    int frames()
    {
        QMutexLocker lock(&mutex_);
        return frames_;
    }

private:
    void note()
    {
        QMutexLocker lock(&mutex_);
        const auto now = Steady::now();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
        ++frames_;
    }

    QQuickWindow *window_;
    QTimer ticker_;
    QMutex mutex_;
    Steady::time_point last_ = Steady::now();
    Steady::duration longest_{};
    int frames_ = 0;
};

struct Figures {
    double gapMs = 0;
    double periodMs = 0;
    int frames = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    setUpLook();
    CoreControl core;
    core.reset();
    UiHarness ui;
    if (!ui.start({.windowSize = QSize(420, 760)}) || !ui.signInAndConnect()) {
        std::fprintf(stderr, "the client did not start and connect\n");
        return 1;
    }
    AccountProvider &account = *ui.app().account();
    if (!bench::spinUntil([&] { return ui.backend()->openStreams() == 1; }, 30000)) {
        std::fprintf(stderr, "no event stream\n");
        return 1;
    }
    DevAccount &demo = ui.backend().account("demo@naveth.test");
    DevFault large;
    large.padTo = ReplyLimits::current().largeReplyBytes - 1024;
    large.padKey = "filler";
    bench::spin(2000); // the start-up work settles

    FrameGaps gaps(ui.window());
    std::printf("longest frame gap while a %.1f MiB configuration reply is read and stored, against the same "
                "window idle for as long, %d round(s)\n",
                double(large.padTo) / (1024 * 1024), rounds);
    std::vector<double> replyGaps, idleGaps, ratios;
    for (int round = 1; round <= rounds; ++round) {
        const quint64 revision = account.configRevision();
        ui.backend()->setFault(QStringLiteral("GET /v1/me/config"), large);
        QElapsedTimer period;
        gaps.restart();
        period.start();
        ui.backend()->touchConfig(demo);
        if (!bench::spinUntil([&] { return account.configRevision() != revision; }, 120000)) {
            std::fprintf(stderr, "the reply was not stored\n");
            return 1;
        }
        const Figures reply{gaps.longestMs(), double(period.elapsed()), gaps.frames()};
        bench::spin(1000);

        gaps.restart();
        bench::spin(int(reply.periodMs));
        const Figures idle{gaps.longestMs(), reply.periodMs, gaps.frames()};

        std::printf("round %d\n", round);
        std::printf("  reply      longest gap %7.1f ms over %7.0f ms (%4d frames)\n", reply.gapMs, reply.periodMs,
                    reply.frames);
        std::printf("  idle       longest gap %7.1f ms over %7.0f ms (%4d frames)\n", idle.gapMs, idle.periodMs,
                    idle.frames);
        std::printf("  ratio      %.2fx\n", reply.gapMs / std::max(1.0, idle.gapMs));
        std::fflush(stdout);
        replyGaps.push_back(reply.gapMs);
        idleGaps.push_back(idle.gapMs);
        ratios.push_back(reply.gapMs / std::max(1.0, idle.gapMs));
        bench::spin(2500); // past the spacing of event-driven fetches
    }
    if (rounds > 1)
        std::printf("medians of %d rounds: reply %.1f ms, idle %.1f ms, ratio %.2fx\n", rounds,
                    bench::median(replyGaps), bench::median(idleGaps), bench::median(ratios));
    return 0;
}
