// The longest stall of the UI thread while the real window shows outside texts at their largest, each
// beside the same step with a short text in the same run (the reference): an announcement body, title
// and button label of 900,000 characters, a core error of 2,000,000, a support message body and a
// ticket subject of 900,000, a city name of 15,000,000, an update version of 900,000, a referral code
// of 900,000, and the core's log of 200 lines of 64 KiB, of plain letters and of a letter under
// combining marks; a message of one character under thousands of extenders that are not marks, and of
// 10,000 family emoji. A stall is the longest gap between the ticks of a 5 ms timer on the UI thread,
// from the step until the window has drawn its result. The goal: within 100 ms of the short text.
// Run from the binary folder under a display:
//   xvfb-run -a -s "-screen 0 1280x800x24" bin/bench_long_texts
#include "support/bench_support.h"

#include "core_control.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "screens/connect/connect_screen_model.h"
#include "screens/settings/log_screen_model.h"
#include "services/account/account_provider.h"
#include "task_wait.h"
#include "util/shown_text.h"
#include "widgets/overlay_registry.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <array>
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

void report(const char *what, double shortText, double longText)
{
    const auto figure = [](double ms) { return ms < 0 ? QByteArray("did not finish") : QByteArray::number(ms, 'f', 1) + " ms"; };
    std::printf("%-52s short %12s   long %12s   (+%.1f ms)\n", what, figure(shortText).constData(),
                figure(longText).constData(), longText - shortText);
    std::fflush(stdout);
}

constexpr int kLimitMs = 15 * 60 * 1000;
constexpr int kPage = 900000;

void writeLog(const QByteArray &line)
{
    const QString folder = QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath(QStringLiteral("naveth"));
    QDir().mkpath(folder);
    QFile log(QDir(folder).filePath(QStringLiteral("naveth.log")));
    if (!log.open(QIODevice::WriteOnly)) return;
    for (int i = 0; i < 200; ++i)
        log.write(line + '\n');
}

void push(const char *file, const QVariantMap &properties = {})
{
    OverlayRegistry::current()->push(QUrl(QStringLiteral("qrc:/Naveth/Screens/") + QLatin1String(file)), properties);
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    CoreControl core;
    core.reset();
    UiHarness ui;
    DevState &state = ui.backend().state();
    const QString demo = QStringLiteral("demo@naveth.test");
    DevAnnouncement notice;
    notice.id = "ann_long";
    notice.style = "info";
    notice.ctaUrl = "https://naveth.test/news";
    notice.ctaLabel = "Read more";
    notice.texts.insert("en", {QStringLiteral("Notice"), QStringLiteral("Maintenance tonight")});
    state.announcements = {notice};
    if (!ui.start({.windowSize = QSize(1100, 760)})) return 1;
    StallMeter meter;
    QQuickWindow *window = ui.window();
    ui.signIn();
    bench::spinUntil([&] { return ui.isShown(QStringLiteral("announcementBody")); }, kLimitMs);
    ui.settle();

    // The announcement at a return to the application (the banner rebuilds with the new texts).
    const auto resume = [&](const QString &title, const QString &body, const QString &label) {
        notice.texts["en"] = {title, body};
        notice.ctaLabel = label;
        notice.id = QStringLiteral("ann_") + QString::number(title.size() + body.size() + label.size());
        state.announcements = {notice};
        const QString id = notice.id;
        return meter.measure(
            window,
            [&] {
                ui.lifecycle().notify(AppLifecycleState::paused);
                ui.lifecycle().notify(AppLifecycleState::resumed);
            },
            [&] { return ui.app().announcements()->top() && ui.app().announcements()->top()->id == id; }, kLimitMs);
    };
    {
        const double shortText = resume("Notice", "Maintenance tonight", "Read more");
        report("announcement body 900,000 chars, return", shortText, resume("Notice", QString(kPage, 'A'), "Read more"));
        report("announcement title 900,000 chars, return", resume("Notice", "Body", "Read more"),
               resume(QString(kPage, 'T'), "Body", "Read more"));
        report("announcement button 900,000 chars, return", resume("Notice", "Body", "Read more"),
               resume("Notice", "Body", QString(kPage, 'L')));
    }
    state.announcements.clear();

    // The connect screen, visited from Settings: the trust card and the location chip.
    waitTask(ui.app().account()->ensureLocations(true));
    auto *model = ui.find(QStringLiteral("connectScreen"))->findChild<ConnectScreenModel *>("connectScreenModel");
    model->importScanned(QStringLiteral("naveth://demo:secret@de-fra-1.nodes.naveth.test:443"));
    bench::spinUntil([&] { return ui.isShown(QStringLiteral("trustCard")); }, 30000);
    DevNode *frankfurt = nullptr;
    for (DevNode &node : state.nodes)
        if (node.host.startsWith(QStringLiteral("de-fra-1."))) frankfurt = &node;
    const auto visit = [&](const QString &city) {
        frankfurt->city = city;
        waitTask(ui.app().account()->ensureLocations(true));
        ui.click(QStringLiteral("barItem3"));
        bench::spinUntil([&] { return !ui.isShown(QStringLiteral("trustCard")); }, 30000);
        return meter.measure(
            window, [&] { ui.click(QStringLiteral("barItem0")); },
            [&] { return ui.isShown(QStringLiteral("trustCityValue")); }, kLimitMs);
    };
    {
        const double shortText = visit(QStringLiteral("Frankfurt"));
        report("city name 15,000,000 chars, a visit", shortText, visit(QString(15000000, 'C')));
        frankfurt->city = QStringLiteral("Frankfurt");
        waitTask(ui.app().account()->ensureLocations(true));
    }

    // The core's error: a connect fails with it.
    const auto failWith = [&](const std::string &error) {
        core.script("NavethStartTunnel", {{"reply", error}, {"times", 1}});
        core.script("NavethStartDesktopVPN", {{"reply", error}, {"times", 1}});
        const QString before = textOf(ui, "stateLine");
        return meter.measure(
            window, [&] { ui.click(QStringLiteral("powerButton")); },
            [&] {
                return ui.isShown(QStringLiteral("errorLineText")) &&
                       textOf(ui, "errorLineText").size() == qsizetype(error.size());
            }, kLimitMs);
    };
    {
        const double shortText = failWith("refused");
        report("core error 2,000,000 chars, failed connect", shortText, failWith(std::string(2000000, 'E')));
    }

    // Settings with an update notice: the "Check for updates" row.
    const auto settingsWith = [&](const std::string &version) {
        state.updates["windows"] = {{"version", version}, {"url", ""}};
        ui.click(QStringLiteral("barItem0"));
        ui.app().updates()->checkNow();
        bench::spinUntil([&] { return textOf(ui, "updateTitle").size() > 1 && ui.app().updates()->latest() &&
                                      ui.app().updates()->latest()->version.size() == qsizetype(version.size()); }, kLimitMs);
        return meter.measure(
            window, [&] { ui.click(QStringLiteral("barItem3")); },
            [&] { return ui.isShown(QStringLiteral("updateSubtitle")); }, kLimitMs);
    };
    {
        const double shortText = settingsWith("9.9.9");
        report("update version 900,000 chars, Settings", shortText, settingsWith("9.9.9+" + std::string(kPage, 'b')));
        state.updates.clear();
        ui.click(QStringLiteral("barItem0"));
    }

    // A support ticket's thread: its title and a message.
    const auto thread = [&](const QString &subject, const QString &body) {
        DevTicket ticket;
        ticket.id = QStringLiteral("t_") + QString::number(subject.size() + body.size());
        ticket.number = 1001;
        ticket.subject = subject;
        ticket.createdAt = ticket.updatedAt = QDateTime::currentDateTimeUtc();
        ticket.messages = {{"m1", "operator", body, ticket.createdAt, true}};
        ui.backend().account(demo).tickets = {ticket};
        const double stall = meter.measure(
            window, [&] { push("TicketThreadScreen.qml", {{"ticketId", ticket.id}}); },
            [&] { return ui.isShown(QStringLiteral("bubbleBody")); }, kLimitMs);
        ui.app().overlays()->pop();
        bench::spinUntil([&] { return !ui.isShown(QStringLiteral("ticketThreadScreen")); }, 30000);
        return stall;
    };
    report("support message body 900,000 chars, thread", thread("Subject", "A reply."),
           thread("Subject", QString(kPage, 'M')));
    // What a body at the bound of a wrapping text costs, without a break opportunity: the bound's figure.
    report("support message body 5,000 chars, thread", thread("Subject", "A reply."), thread("Subject", QString(5000, 'M')));
    report("support message body 10,000 chars (the bound), thread", thread("Subject", "A reply."),
           thread("Subject", QString(kShownBodyLength, 'M')));
    // One character under thousands of extenders that are not marks, and a run of joined emoji.
    {
        const QString tone = QStringLiteral("\U0001F3FD");
        QString tags;
        for (int i = 0; i < 5000; ++i)
            tags += QString::fromUcs4(std::array{char32_t(0xE0020 + i % 95)}.data(), 1);
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        report("message: one emoji and 5,000 skin-tone modifiers", thread("Subject", "A reply."),
               thread("Subject", QStringLiteral("\U0001F44D") + tone.repeated(5000)));
        report("message: a flag and 5,000 tag characters", thread("Subject", "A reply."),
               thread("Subject", QStringLiteral("\U0001F3F4") + tags));
        report("message: 3,333 emoji joined by ZWJ", thread("Subject", "A reply."),
               thread("Subject", (QStringLiteral("\U0001F600") + QChar(0x200D)).repeated(3333)));
        report("message: 10,000 family ZWJ sequences", thread("Subject", "A reply."),
               thread("Subject", family.repeated(10000)));
        report("message: 10,000 families joined by ZWJ", thread("Subject", "A reply."),
               thread("Subject", (family + QChar(0x200D)).repeated(10000)));
    }
    report("ticket subject 900,000 chars, thread", thread("Subject", "A reply."), thread(QString(kPage, 'J'), "A reply."));

    // The referral page with the account's code: a link of 900,000 characters fits no QR code.
    const auto referral = [&](const QString &code, const char *shown) {
        ui.backend().account(demo).referralCode = code;
        const double stall = meter.measure(
            window, [&] { push("ReferralScreen.qml"); },
            [&] { return ui.isShown(QLatin1String(shown)) && ui.isShown(QStringLiteral("referralLink")); }, kLimitMs);
        ui.app().overlays()->pop();
        bench::spinUntil([&] { return !ui.isShown(QStringLiteral("referralScreen")); }, 30000);
        return stall;
    };
    report("referral code 900,000 chars, referral page", referral(QStringLiteral("DEMOFRIEND"), "referralQr"),
           referral(QString(kPage, 'R'), "referralQrTooLong"));
    ui.backend().account(demo).referralCode = QStringLiteral("DEMOFRIEND");

    // The log screen over the core's log at its bounds.
    const auto logScreen = [&](const QByteArray &line) {
        writeLog(line);
        const double stall = meter.measure(
            window, [&] { push("LogScreen.qml"); },
            [&] { return ui.isShown(QStringLiteral("logLine199")); }, kLimitMs);
        ui.app().overlays()->pop();
        bench::spinUntil([&] { return !ui.isShown(QStringLiteral("logScreen")); }, 30000);
        return stall;
    };
    const QByteArray marks = "a" + QString(32 * 1024 - 1, QChar(0x0301)).toUtf8().left(64 * 1024 - 1);
    report("log 200 lines x 64 KiB, plain letters", logScreen("2026-01-01 10:00:00 [core] a line"),
           logScreen(QByteArray(64 * 1024, 'L')));
    report("log 200 lines x 64 KiB, combining marks", logScreen("2026-01-01 10:00:00 [core] a line"), logScreen(marks));
    return 0;
}
