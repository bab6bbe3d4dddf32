// The longest stall of the UI thread while the real window shows outside texts at their largest: an
// announcement body of 900,000 characters, the core's log of 200 lines of 64 KiB and a core error of
// 2,000,000 characters, none with a break opportunity. Each is measured as the client shows it
// ("cut") and, as the reference in the same run, with the whole text put into the same item ("whole",
// what the item laid out before the cut). A stall is the longest gap between the ticks of a 5 ms
// timer on the UI thread, from the step until the window has drawn its result.
// Run from the binary folder under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" bin/bench_long_texts [--cut-only]
// The whole texts take minutes on a loaded machine; --cut-only leaves them out.
#include "support/bench_support.h"

#include "core_control.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "screens/connect/connect_screen_model.h"
#include "screens/settings/log_screen_model.h"
#include "widgets/overlay_registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

// The longest time the UI thread did not get round to a 5 ms timer.
class StallMeter {
public:
    StallMeter()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { note(); });
    }
    // Runs `step`, then the event loop until `done` and the frame after it; the longest stall, in ms,
    // or -1 when `done` did not come within `limitMs`.
    double measure(QQuickWindow *window, const std::function<void()> &step, const std::function<bool()> &done,
                   int limitMs)
    {
        longest_ = 0;
        clock_.start();
        last_ = 0;
        timer_.start();
        step();
        note();
        const bool reached = bench::spinUntil(done, limitMs);
        bool drawn = false;
        const auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
        window->update();
        bench::spinUntil([&] { return drawn; }, limitMs);
        bench::spin(200);
        QObject::disconnect(swapped);
        timer_.stop();
        note();
        return reached ? double(longest_) / 1e6 : -1;
    }

private:
    void note()
    {
        const qint64 now = clock_.nsecsElapsed();
        longest_ = std::max(longest_, now - last_);
        last_ = now;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
};

QString textOf(UiHarness &ui, const char *name)
{
    return ui.read(QString::fromLatin1(name), "text").toString();
}

void report(const char *what, double cut, double whole)
{
    if (whole < 0 && whole != -2)
        std::printf("%-44s cut %9.1f ms   whole %s\n", what, cut, "did not finish");
    else if (whole == -2)
        std::printf("%-44s cut %9.1f ms\n", what, cut);
    else
        std::printf("%-44s cut %9.1f ms   whole %9.1f ms   (%.0fx)\n", what, cut, whole, whole / std::max(cut, 0.1));
    std::fflush(stdout);
}

constexpr int kLimitMs = 15 * 60 * 1000;

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    const bool wholeToo = !app.arguments().contains(QStringLiteral("--cut-only"));
    CoreControl core;
    core.reset();
    UiHarness ui;
    DevAnnouncement notice;
    notice.id = "ann_long";
    notice.style = "info";
    const QString body(900000, 'A');
    notice.texts.insert("en", {QStringLiteral("Notice"), body});
    ui.backend().state().announcements = {notice};
    if (!ui.start({.windowSize = QSize(1100, 760)})) return 1;
    StallMeter meter;
    QQuickWindow *window = ui.window();

    // 1. The announcement body, at sign-in (the banner appears) and at a refresh.
    const double signIn = meter.measure(
        window, [&] { ui.signIn(); }, [&] { return textOf(ui, "announcementBody").size() > 1; }, kLimitMs);
    const auto fetches = [&] { return ui.backend()->requestsTo("GET /v1/me/announcements").size(); };
    const auto before = fetches();
    const double refresh = meter.measure(
        window,
        [&] {
            ui.lifecycle().notify(AppLifecycleState::paused);
            ui.lifecycle().notify(AppLifecycleState::resumed);
        },
        [&] { return fetches() > before; }, kLimitMs);
    double bodyWhole = -2;
    if (wholeToo) {
        QQuickItem *item = ui.find(QStringLiteral("announcementBody"));
        bodyWhole = meter.measure(
            window, [&] { item->setProperty("text", body); },
            [&] { return item->property("text").toString().size() == body.size(); }, kLimitMs);
    }
    report("announcement body 900,000 chars, sign-in", signIn, bodyWhole);
    report("announcement body 900,000 chars, refresh", refresh, -2);

    // 2. The core's error: the connect fails with it; then a return to the connect screen.
    auto *model = ui.find(QStringLiteral("connectScreen"))->findChild<ConnectScreenModel *>("connectScreenModel");
    model->importScanned(QStringLiteral("naveth://demo:secret@de-fra-1.nodes.naveth.test:443"));
    bench::spinUntil([&] { return ui.isShown(QStringLiteral("trustCard")); }, 30000);
    const std::string error(2000000, 'E');
    core.script("NavethStartTunnel", {{"reply", error}, {"times", 1}});
    core.script("NavethStartDesktopVPN", {{"reply", error}, {"times", 1}});
    const double failed = meter.measure(
        window, [&] { ui.click(QStringLiteral("powerButton")); },
        [&] { return textOf(ui, "errorLineText").size() > 1; }, kLimitMs);
    ui.click(QStringLiteral("barItem3"));
    bench::spinUntil([&] { return !ui.isShown(QStringLiteral("errorLineText")); }, 30000);
    const double back = meter.measure(
        window, [&] { ui.click(QStringLiteral("barItem0")); },
        [&] { return ui.isShown(QStringLiteral("errorLineText")); }, kLimitMs);
    double errorWhole = -2;
    if (wholeToo) {
        QQuickItem *item = ui.find(QStringLiteral("errorLineText"));
        const QString full = QString::fromStdString(error);
        errorWhole = meter.measure(
            window, [&] { item->setProperty("text", full); },
            [&] { return item->property("text").toString().size() == full.size(); }, kLimitMs);
    }
    report("core error 2,000,000 chars, failed connect", failed, errorWhole);
    report("core error 2,000,000 chars, back to connect", back, -2);

    // 3. The log screen with the core's log at its bounds.
    const QString folder = QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath(QStringLiteral("naveth"));
    QDir().mkpath(folder);
    QFile log(QDir(folder).filePath(QStringLiteral("naveth.log")));
    if (!log.open(QIODevice::WriteOnly)) return 1;
    for (int i = 0; i < 200; ++i) log.write(QByteArray(64 * 1024, 'L') + '\n');
    log.close();
    const double opened = meter.measure(
        window, [&] { ui.app().overlays()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/LogScreen.qml"))); },
        [&] { return textOf(ui, "logText").size() > 1; }, kLimitMs);
    double logWhole = -2;
    if (wholeToo) {
        QQuickItem *item = ui.find(QStringLiteral("logText"));
        const QString full = ui.find(QStringLiteral("logScreen"))->findChild<LogScreenModel *>()->logText();
        logWhole = meter.measure(
            window, [&] { item->setProperty("text", full); },
            [&] { return item->property("text").toString().size() == full.size(); }, kLimitMs);
    }
    report("log 200 lines x 64 KiB, opening the screen", opened, logWhole);
    return 0;
}
