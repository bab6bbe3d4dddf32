// Every text a user can read on each screen, in both themes, against what the frame shows behind it:
// 4.5:1, or 3:1 for large text (WCAG's measure). The colour a text item declares (with its alpha and
// the opacity of the items above it) is set against the commonest pixel of the rect it is drawn in,
// which is the fill behind it.
#include "ui_harness.h"

#include "a11y_walk.h"
#include "core_control.h"
#include "task_wait.h"

#include "app/naveth_app.h"
#include "screens/settings/speed_test_screen_model.h"
#include "screens/signin/passphrase_signup_screen_hold.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/naveth_theme.h"
#include "widgets/theme_object.h"

#include <QHash>
#include <QImage>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>

namespace {

// What a row needs before the window starts or after it signs in.
enum class Setup { none, infoNotice, plainNotice, trialAccount, connected, failedTunnel, pinged, speedTestRun, killSwitchBlocking };

QString hex(const QColor &color)
{
    return color.name(QColor::HexRgb).toUpper();
}

bool isTextItem(const QQuickItem *item)
{
    return item->inherits("QQuickText") || item->inherits("QQuickTextEdit") || item->inherits("QQuickTextInput");
}

// 18 pt, or 14 pt bold, at the 96 dpi the pixel sizes are given for.
bool isLarge(const QFont &font)
{
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    return px >= 24.0 - 0.01 || (font.weight() >= QFont::Bold && px >= 18.66);
}

QString describe(const QQuickItem *item)
{
    QStringList names;
    for (const QQuickItem *at = item; at && names.size() < 2; at = at->parentItem())
        if (!at->objectName().isEmpty()) names.prepend(at->objectName());
    if (item->objectName().isEmpty()) names << QString::fromLatin1(item->metaObject()->className());
    return names.join(QLatin1Char('/'));
}

struct Walk {
    QImage frame;
    QRectF window;
    // In paint order: the text items to measure with their opacity, and the opaque fills drawn.
    QList<std::pair<QQuickItem *, double>> texts;
    QList<std::pair<int, QRectF>> fills; // the number of texts painted before, the fill's rect
    QStringList faults;
    int measured = 0;
};

// The item's text as drawn: inside every clipping ancestor and the window, in scene coordinates.
QRectF shownRect(const QQuickItem *item, const QRectF &window)
{
    QRectF rect = item->mapRectToScene(item->boundingRect());
    if (item->clip()) rect &= item->mapRectToScene(item->clipRect());
    for (const QQuickItem *at = item->parentItem(); at; at = at->parentItem())
        if (at->clip()) rect &= at->mapRectToScene(at->clipRect());
    return rect & window;
}

void measure(Walk &walk, QQuickItem *item, double opacity, const QRect &rect)
{
    const QString text = item->property("text").toString().trimmed();
    const auto font = item->property("font").value<QFont>();
    QHash<QRgb, int> counts;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) ++counts[walk.frame.pixel(x, y) | 0xFF000000u];
    QRgb commonest = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) most = it.value(), commonest = it.key();
    // No fill covers most of it: drawn over a picture (a flag, a QR code), where one colour says little.
    if (most * 3 < rect.width() * rect.height()) return;

    const QColor background = QColor::fromRgb(commonest);
    QColor declared = item->property("color").value<QColor>();
    declared.setAlphaF(float(declared.alphaF() * opacity));
    const QColor shown = composedOver(declared, background);
    const double ratio = contrastRatio(shown, background);
    const double needed = isLarge(font) ? 3.0 : 4.5;
    ++walk.measured;
    if (ratio + 0.005 < needed)
        walk.faults << QStringLiteral("%1 \"%2\": %3 on %4, %5:1 (needs %6)")
                           .arg(describe(item), text.left(40), hex(shown), hex(background))
                           .arg(ratio, 0, 'f', 2)
                           .arg(needed);
}

// Collects in the order the scene graph paints: children after their parent, by z, then by order.
void walkItems(Walk &walk, QQuickItem *item, double opacity)
{
    // Hidden, faded out, or disabled (inactive controls are exempt from the measure), a button that
    // only stays a Tab stop to say why it cannot act among them.
    if (!item->isVisible() || !item->isEnabled()) return;
    if (item->inherits("QQuickAbstractButton") && item->property("available").isValid()
        && !item->property("available").toBool())
        return;
    opacity *= item->opacity();
    if (opacity < 0.02) return;
    if (isTextItem(item)) {
        const QString text = item->property("text").toString().trimmed();
        if (!text.isEmpty() && item->property("font").value<QFont>().family() != ThemeObject::iconFontFamily())
            walk.texts.append({item, opacity});
    } else if (item->inherits("QQuickRectangle") && opacity > 0.99
               && item->property("color").value<QColor>().alpha() == 255) {
        walk.fills.append({int(walk.texts.size()), shownRect(item, walk.window)});
    }
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    for (QQuickItem *child : children) walkItems(walk, child, opacity);
}

void measureAll(Walk &walk)
{
    for (int i = 0; i < walk.texts.size(); ++i) {
        const auto &[item, opacity] = walk.texts.at(i);
        const QRectF shown = shownRect(item, walk.window);
        // Under an opaque fill painted later (a bar over a page's title): not shown at all.
        const bool covered = std::any_of(walk.fills.cbegin(), walk.fills.cend(), [&](const auto &fill) {
            return fill.first > i && fill.second.contains(shown.center());
        });
        const QRect rect = shown.toAlignedRect() & walk.frame.rect();
        if (covered || rect.width() < 2 || rect.height() < 4) continue;
        measure(walk, item, opacity, rect);
    }
}

// Whether an item whose objectName starts so is shown.
bool shownChip(QQuickItem *item, const QString &prefix)
{
    if (!item->isVisible()) return false;
    if (item->objectName().startsWith(prefix)) return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *child) { return shownChip(child, prefix); });
}

// Positioners and lists place new content while the next frames are prepared.
void renderFrames(QQuickWindow *window, int frames = 2)
{
    for (int i = 0; i < frames; ++i) {
        QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
        window->update();
        swapped.wait(1000);
    }
}

} // namespace

class TestTextContrastUi : public QObject {
    Q_OBJECT
private slots:
    void init() { PassphraseSignupScreenHold::instance().take(); }

    void everyTextReadsOnItsBackground_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<int>("setup");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");
        using L = QStringList;
        for (const char *theme : {"light", "dark"}) {
            const auto row = [theme](const char *name, bool signedIn, Setup setup, L steps, const char *shown) {
                QTest::addRow("%s: %s", theme, name)
                    << QString::fromLatin1(theme) << signedIn << int(setup) << steps << QString::fromLatin1(shown);
            };
            const auto out = [&](const char *name, L steps, const char *shown) {
                row(name, false, Setup::none, steps, shown);
            };
            const auto in = [&](const char *name, L steps, const char *shown, Setup setup = Setup::none) {
                row(name, true, setup, steps, shown);
            };
            out("sign-in", {}, "loginScreen");
            out("sign-up", {"loginTabs_1"}, "signUpForm");
            out("passphrase sign-in", {"login-method-passphrase"}, "passphraseLoginScreen");
            out("QR sign-in", {"login-method-qr"}, "qrLoginDisplayScreen");
            out("passphrase sign-up", {"loginTabs_1", "signup-method-passphrase"}, "passphraseSignupScreen");
            // The seeded maintenance notice and the update banner.
            in("connect, maintenance and update", {"railItem0"}, "announcementStrip");
            in("connect, info notice", {"railItem0"}, "announcementStrip", Setup::infoNotice);
            in("connect, unstyled notice", {"railItem0"}, "announcementStrip", Setup::plainNotice);
            in("connect, connected", {"railItem0"}, "trustCard", Setup::connected);
            in("connect, trial", {"railItem0"}, "connectScreen", Setup::trialAccount);
            in("connect, kill switch blocking", {"railItem0"}, "killSwitchBlockingBanner", Setup::killSwitchBlocking);
            in("failed tunnel, status bar", {"railItem3"}, "connectionStatusBar", Setup::failedTunnel);
            in("setup assistant", {"railItem0", "setupAssistantButton"}, "setupWizardScreen");
            in("QR scanner", {"railItem0", "scanQrButton"}, "qrScannerScreen");
            in("routes: locations", {"railItem1", "routesSegments_0"}, "locationsView");
            in("routes: locations, pinged", {"railItem1", "routesSegments_0", "refreshPings"}, "locationsView",
               Setup::pinged);
            in("routes: policies", {"railItem1", "routesSegments_1"}, "policiesView");
            in("routes: network", {"railItem1", "routesSegments_2"}, "networkView");
            in("routes: rule dialog", {"railItem1", "routesSegments_1", "addRuleButton"}, "domainField");
            in("account", {"railItem2"}, "accountScreen");
            in("subscription", {"railItem2", "accountSubscription"}, "subscriptionScreen");
            in("subscription, trial", {"railItem2", "accountSubscription"}, "subscriptionScreen",
               Setup::trialAccount);
            in("referral", {"railItem2", "accountReferral"}, "referralScreen");
            in("referral stats", {"railItem2", "accountReferralStats"}, "referralStatsScreen");
            in("usage", {"railItem2", "accountStats"}, "statsScreen");
            in("devices", {"railItem2", "accountDevices"}, "devicesScreen");
            in("device removal", {"railItem2", "accountDevices", "deviceRemove0"}, "dialogConfirm");
            in("sessions", {"railItem2", "accountSessions"}, "sessionsScreen");
            in("support", {"railItem2", "accountSupport"}, "supportScreen");
            in("tickets", {"railItem2", "accountTickets"}, "supportTicketsScreen");
            in("ticket thread", {"railItem2", "accountTickets", "ticketRow0Surface"}, "ticketThreadScreen");
            in("sign-in methods", {"railItem2", "accountLoginMethods"}, "authMethodsScreen");
            in("sign out", {"railItem2", "accountSignOut"}, "dialogConfirm");
            in("settings", {"railItem3"}, "appSettingsScreen");
            in("settings: help", {"railItem3", "vpnModeRowTitleHelp"}, "helpSheetClose");
            in("settings: theme", {"railItem3", "themeRow"}, "themeChoice0");
            in("settings: language", {"railItem3", "languageRow"}, "languageChoice_system");
            in("settings: DNS", {"railItem3", "dnsRow"}, "dnsCustomField");
            in("app lock", {"railItem3", "appLockRow"}, "appLockSettingsScreen");
            in("app lock: PIN setup", {"railItem3", "appLockRow", "appLockSwitch"}, "pinSetupScreen");
            in("speed test", {"railItem3", "speedTestRow"}, "speedTestScreen");
            in("speed test, finished run", {"railItem3", "speedTestRow"}, "speedTestScreen", Setup::speedTestRun);
            in("logs", {"railItem3", "logsRow"}, "logScreen");
            in("licences", {"railItem3", "licensesRow"}, "licensesPage");
            in("PIN lock", {"lock"}, "pinLockScreen");
        }
    }

    void everyTextReadsOnItsBackground()
    {
        QFETCH(QString, theme);
        QFETCH(bool, signedIn);
        QFETCH(int, setup);
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);
        const auto how = Setup(setup);

        CoreControl core;
        core.reset();
        UiHarness ui;
        if (how == Setup::infoNotice || how == Setup::plainNotice) {
            DevAnnouncement notice;
            notice.id = "ann_news";
            notice.style = how == Setup::infoNotice ? "info" : "";
            notice.texts.insert("en", {"New locations", "Servers in Oslo and Lisbon are open to every plan."});
            notice.ctaUrl = "https://naveth.test/news";
            notice.ctaLabel = "Read more";
            ui.backend().state().announcements = {notice};
        }
        const bool trial = how == Setup::trialAccount;
        QVERIFY(ui.start({.themeMode = theme, .storedSession = signedIn && !trial}));
        if (trial) QVERIFY(ui.signIn("trial@naveth.test", "trial-password"));
        QVERIFY(ui.find(signedIn ? "mainScreen" : "loginScreen"));
        if (signedIn) QTRY_VERIFY(ui.app().account()->me().has_value());
        QTRY_COMPARE(ThemeObject::current()->dark(), theme == QLatin1String("dark"));

        const bool tunnelUp = how == Setup::connected || how == Setup::speedTestRun;
        if (how == Setup::speedTestRun) core.serveSpeedEndpoint();
        const bool failing = how == Setup::failedTunnel || how == Setup::killSwitchBlocking;
        if (tunnelUp || failing) {
            QTRY_VERIFY(ui.app().tunnel()->selectedConfig().has_value());
            if (how == Setup::killSwitchBlocking) waitTask(ui.app().tunnel()->setKillSwitch(true));
            if (failing) {
                core.script("NavethStartTunnel", {{"reply", "no_network_permission"}, {"times", 1}});
                core.script("NavethStartDesktopVPN", {{"reply", "no_network_permission"}, {"times", 1}});
            }
            QVERIFY(ui.click("powerButton"));
            if (tunnelUp) {
                QTRY_COMPARE(ui.app().tunnel()->state(), TunnelState::connected);
                waitTask(ui.app().account()->ensureLocations(true));
                QTRY_VERIFY(ui.isShown("trustCity"));
            } else {
                QTRY_COMPARE(ui.read("stateLine", "text").toString(), QString("Error"));
            }
        }
        if (steps.contains(QLatin1String("lock"))) QVERIFY(waitTask(ui.app().lock()->setPin("2580")));
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("lock")) ui.app().lock()->lockNow();
            else QVERIFY2(ui.click(step), qPrintable(step));
        }
        QVERIFY2(ui.find(shown), qPrintable(shown));
        if (how == Setup::pinged) QTRY_VERIFY(shownChip(ui.window()->contentItem(), QStringLiteral("countryPing_")));
        if (how == Setup::speedTestRun) {
            // A short run: its figure, the finished steps and the leaderboard's ranked row.
            auto *model = ui.find(shown)->findChild<SpeedTestScreenModel *>("speedTestModel");
            QVERIFY(model);
            SpeedTestScreenTimings quick;
            quick.connectPoll = std::chrono::milliseconds(10);
            quick.run.echoExchanges = 3;
            quick.run.echoPause = std::chrono::milliseconds(1);
            quick.run.downloadLength = quick.run.downloadDeadline = std::chrono::milliseconds(600);
            quick.run.uploadLength = std::chrono::milliseconds(150);
            quick.run.sampleInterval = std::chrono::milliseconds(50);
            model->setTimings(quick);
            QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
            QVERIFY(ui.click("speedTestStart"));
            QTRY_COMPARE(ui.read("speedTestPhase", "text").toString(), QStringLiteral("Done"));
            QVERIFY(ui.find("leaderboardTitle0"));
        }
        QVERIFY(ui.waitForLoaded());
        QVERIFY(ui.settle());
        renderFrames(ui.window());

        Walk walk;
        walk.frame = ui.window()->grabWindow().convertToFormat(QImage::Format_RGB32);
        QVERIFY(!walk.frame.isNull());
        // Under a modal popup the page is dimmed and out of reach: only the popup is read.
        QQuickItem *root = a11y::activeRoot(ui.window());
        const qreal scale = walk.frame.width() / ui.window()->width();
        walk.window = QRectF(QPointF(0, 0), ui.window()->size());
        if (!qFuzzyCompare(scale, 1.0)) walk.frame = walk.frame.scaled(ui.window()->size());
        walkItems(walk, root, 1.0);
        measureAll(walk);
        QVERIFY2(walk.measured > 0, "no text measured");
        walk.faults.removeDuplicates();
        if (!walk.faults.isEmpty())
            ui.screenshot(QStringLiteral("contrast-") + QString::fromLatin1(QTest::currentDataTag())
                                                            .replace(QRegularExpression("[^A-Za-z0-9]+"), "-"));
        if (tunnelUp || failing) waitTask(ui.app().tunnel()->disconnect());
        QVERIFY2(walk.faults.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 texts below the ratio:\n").arg(walk.faults.size()).arg(walk.measured)
                            + walk.faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestTextContrastUi)
#include "test_text_contrast_ui.moc"
