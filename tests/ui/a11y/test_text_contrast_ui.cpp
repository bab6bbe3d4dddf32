// Every text a user can read on each screen, in both themes, against what the frame shows behind it:
// 4.5:1, or 3:1 for large text (WCAG's measure). The colour a text item declares (with its alpha and
// the opacity of the items above it) is set against the commonest pixel of the rect it is drawn in,
// which is the fill behind it. Each list is scrolled through to its end, and every button is also
// read held down, on its pressed fill.
#include "ui_harness.h"

#include "a11y_walk.h"
#include "core_control.h"
#include "quick_speed_test.h"
#include "screen_walk.h"
#include "task_wait.h"

#include "app/naveth_app.h"
#include "screens/settings/speed_test_screen_model.h"
#include "screens/signin/passphrase_signup_screen_hold.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/naveth_theme.h"
#include "widgets/theme_object.h"

#include <QHash>
#include <QImage>
#include <QQuickItem>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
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

// What the walk found over every view of a screen.
struct Reading {
    QStringList faults;
    QSet<QString> measured; // each item's text once: a list's rows come back with other texts
};

// One frame of the window.
struct Walk {
    QImage frame;
    QRectF window;
    // When set, only the texts inside these are measured (the buttons held down).
    QList<QQuickItem *> within;
    QString state; // said after a fault: "" at rest, " (pressed)"
    // In paint order: the text items to measure with their opacity, and the opaque fills drawn.
    QList<std::pair<QQuickItem *, double>> texts;
    QList<std::pair<int, QRectF>> fills; // the number of texts painted before, the fill's rect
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

void measure(const Walk &walk, Reading &reading, QQuickItem *item, double opacity, const QRect &rect)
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
    reading.measured.insert(describe(item) + QLatin1Char(' ') + text);
    if (ratio + 0.005 < needed)
        reading.faults << QStringLiteral("%1 \"%2\"%3: %4 on %5, %6:1 (needs %7)")
                              .arg(describe(item), text.left(40), walk.state, hex(shown), hex(background))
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
        const bool wanted = walk.within.isEmpty()
                            || std::any_of(walk.within.cbegin(), walk.within.cend(),
                                           [item](const QQuickItem *held) { return held->isAncestorOf(item); });
        if (wanted && !text.isEmpty() && item->property("font").value<QFont>().family() != ThemeObject::iconFontFamily())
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

void measureAll(const Walk &walk, Reading &reading)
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
        measure(walk, reading, item, opacity, rect);
    }
}

// Measures the texts below `root` in the frame the window draws once nothing moves; with `held`, only
// the texts inside those.
bool readFrame(UiHarness &ui, QQuickItem *root, Reading &reading, const QList<QQuickItem *> &held = {},
               const QString &state = QStringLiteral(" (pressed)"))
{
    if (!ui.settle()) return false;
    Walk walk;
    walk.within = held;
    walk.state = held.isEmpty() ? QString() : state;
    walk.frame = ui.window()->grabWindow().convertToFormat(QImage::Format_RGB32);
    if (walk.frame.isNull()) return false;
    walk.window = QRectF(QPointF(0, 0), ui.window()->size());
    if (walk.frame.size() != ui.window()->size()) walk.frame = walk.frame.scaled(ui.window()->size());
    walkItems(walk, root, 1.0);
    measureAll(walk, reading);
    return true;
}

// Every button shown below `item`.
void collectButtons(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (!item->isVisible() || !item->isEnabled() || item->opacity() < 0.02) return;
    if (item->inherits("QQuickAbstractButton") || item->metaObject()->indexOfProperty("_spaceDown") >= 0)
        out.append(item);
    for (QQuickItem *child : item->childItems()) collectButtons(child, out);
}

// Every control below `item` that draws itself otherwise under the pointer.
void collectHoverable(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (!item->isVisible() || !item->isEnabled() || item->opacity() < 0.02) return;
    if (item->metaObject()->indexOfProperty("hovered") >= 0
        && (item->acceptHoverEvents() || item->property("hoverEnabled").toBool()))
        out.append(item);
    for (QQuickItem *child : item->childItems()) collectHoverable(child, out);
}

// Each control under the pointer in turn, its texts read on its hovered fill: a hover alone may tint a
// row that no press does.
bool readHovered(UiHarness &ui, QQuickItem *root, Reading &reading)
{
    QList<QQuickItem *> hoverable;
    collectHoverable(root, hoverable);
    const QRectF window(QPointF(0, 0), ui.window()->size());
    for (QQuickItem *item : std::as_const(hoverable)) {
        const QPointF centre = item->mapToScene(item->boundingRect().center());
        if (!window.contains(centre) || !shownRect(item, window).contains(centre)) continue;
        QTest::mouseMove(ui.window(), centre.toPoint());
        // Under another control at its centre: that one is hovered in its own turn.
        if (!item->property("hovered").toBool()) continue;
        if (!readFrame(ui, root, reading, {item}, QStringLiteral(" (hovered)"))) return false;
    }
    QTest::mouseMove(ui.window(), QPoint(ui.window()->width() - 1, ui.window()->height() - 1));
    return true;
}

// Every field below `item` a user types into.
void collectFields(QQuickItem *item, QList<QQuickItem *> &out)
{
    if (!item->isVisible() || !item->isEnabled() || item->opacity() < 0.02) return;
    if ((item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) && !item->property("readOnly").toBool())
        out.append(item);
    for (QQuickItem *child : item->childItems()) collectFields(child, out);
}

// Each field in turn with the focus, its label and hint read in their focused colours.
bool readFocused(UiHarness &ui, QQuickItem *root, Reading &reading)
{
    QList<QQuickItem *> fields;
    collectFields(root, fields);
    const QRectF window(QPointF(0, 0), ui.window()->size());
    for (QQuickItem *field : std::as_const(fields)) {
        if (!shownRect(field, window).intersects(window)) continue;
        field->forceActiveFocus(Qt::TabFocusReason);
        if (!field->hasActiveFocus()) continue;
        // The field's frame and floating label are drawn by the control around the editor.
        QQuickItem *frame = field->parentItem() ? field->parentItem() : field;
        if (!readFrame(ui, root, reading, {frame}, QStringLiteral(" (focused)"))) return false;
    }
    return true;
}

// The view as it stands, then with every button in it held down at once, as a press shows it: each
// label is measured on its pressed fill; then each control hovered, and each field focused.
bool readView(UiHarness &ui, QQuickItem *root, Reading &reading)
{
    if (!readFrame(ui, root, reading)) return false;
    QList<QQuickItem *> buttons;
    collectButtons(root, buttons);
    if (buttons.isEmpty()) return readHovered(ui, root, reading) && readFocused(ui, root, reading);
    // Down without a press: no handler runs. A hand-drawn tap surface is held as Space holds it.
    const auto surface = [](const QQuickItem *button) { return !button->inherits("QQuickAbstractButton"); };
    for (QQuickItem *button : std::as_const(buttons))
        button->setProperty(surface(button) ? "_spaceDown" : "down", true);
    const bool read = readFrame(ui, root, reading, buttons);
    for (QQuickItem *button : std::as_const(buttons)) {
        const QMetaObject *meta = button->metaObject();
        if (surface(button)) button->setProperty("_spaceDown", false);
        else meta->property(meta->indexOfProperty("down")).reset(button);
    }
    return read && readHovered(ui, root, reading) && readFocused(ui, root, reading);
}

// Every list below `item` that holds more than it shows, outer ones before the lists inside them.
void collectScrolling(QQuickItem *item, QList<QPointer<QQuickItem>> &out)
{
    if (!item->isVisible()) return;
    if (item->inherits("QQuickFlickable") && item->height() > 0
        && item->property("contentHeight").toReal() > item->height() + 1)
        out.append(item);
    for (QQuickItem *child : item->childItems()) collectScrolling(child, out);
}

// Reads the screen as it opens, then each list in it scrolled down a view at a time to its end, so the
// texts below the fold are measured too.
bool readScreen(UiHarness &ui, QQuickItem *root, Reading &reading)
{
    if (!readView(ui, root, reading)) return false;
    QList<QPointer<QQuickItem>> views;
    collectScrolling(root, views);
    for (const QPointer<QQuickItem> &view : std::as_const(views)) {
        if (!view || !view->isVisible()) continue;
        ui.scrollIntoView(view);
        const qreal top = view->property("originY").toReal() - view->property("topMargin").toReal();
        // Read again at each step: a list builds its rows as they come into view, its height with them.
        const auto end = [&view] {
            return view->property("originY").toReal() + view->property("contentHeight").toReal()
                   + view->property("bottomMargin").toReal() - view->height();
        };
        // Overlapping, so a line cut at one view's edge shows whole in the next.
        const qreal step = std::max<qreal>(40, view->height() * 0.8);
        for (qreal y = top + step; view && y < end() + step; y += step) {
            view->setProperty("contentY", std::min(y, end()));
            if (!readView(ui, root, reading)) return false;
        }
        if (view) view->setProperty("contentY", top);
    }
    return true;
}

// Whether an item whose objectName starts so is shown.
bool shownChip(QQuickItem *item, const QString &prefix)
{
    if (!item->isVisible()) return false;
    if (item->objectName().startsWith(prefix)) return true;
    const QList<QQuickItem *> children = item->childItems();
    return std::any_of(children.begin(), children.end(), [&](QQuickItem *child) { return shownChip(child, prefix); });
}

} // namespace

class TestTextContrastUi : public QObject {
    Q_OBJECT
private slots:
    void init() { PassphraseSignupScreenHold::instance().take(); }

    void everyTextReadsOnItsBackground_data()
    {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<a11y::Screen>("screen");
        QTest::addColumn<int>("setup");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QSize>("size");
        using L = QStringList;
        // In Persian (mirrored, its own font) and in the narrow window (the bottom bar, lists full width).
        for (const char *layout : {"fa", "480"}) {
            const bool narrow = layout == QLatin1String("480");
            for (a11y::Screen screen : a11y::screens()) {
                if (narrow) screen.steps.replaceInStrings(QStringLiteral("railItem"), QStringLiteral("barItem"));
                QTest::addRow("light %s: %s", layout, qPrintable(screen.name))
                    << QStringLiteral("light") << screen << int(Setup::none)
                    << (narrow ? QString() : QStringLiteral("fa")) << (narrow ? QSize(480, 800) : QSize());
            }
        }
        for (const char *theme : {"light", "dark"}) {
            const auto row = [theme](const a11y::Screen &screen, Setup setup) {
                QTest::addRow("%s: %s", theme, qPrintable(screen.name))
                    << QString::fromLatin1(theme) << screen << int(setup) << QString() << QSize();
            };
            for (const a11y::Screen &screen : a11y::screens()) row(screen, Setup::none);
            // The screens again in the states that bring texts of their own.
            const auto in = [&](const char *name, L steps, const char *shown, Setup setup) {
                row({QString::fromLatin1(name), true, false, steps, QString::fromLatin1(shown)}, setup);
            };
            // The seeded maintenance notice and the update banner.
            in("connect, maintenance and update", {"railItem0"}, "announcementStrip", Setup::none);
            in("connect, info notice", {"railItem0"}, "announcementStrip", Setup::infoNotice);
            in("connect, unstyled notice", {"railItem0"}, "announcementStrip", Setup::plainNotice);
            in("connect, connected", {"railItem0"}, "trustCard", Setup::connected);
            in("connect, trial", {"railItem0"}, "connectScreen", Setup::trialAccount);
            in("connect, kill switch blocking", {"railItem0"}, "killSwitchBlockingBanner", Setup::killSwitchBlocking);
            in("kill switch: turning it off", {"railItem0", "killSwitchDisableTemporarily"}, "dialogConfirm",
               Setup::killSwitchBlocking);
            in("failed tunnel, status bar", {"railItem3"}, "connectionStatusBar", Setup::failedTunnel);
            in("routes: locations, pinged", {"railItem1", "routesSegments_0", "refreshPings"}, "locationsView",
               Setup::pinged);
            in("subscription, trial", {"railItem2", "accountSubscription"}, "subscriptionScreen", Setup::trialAccount);
            in("speed test, finished run", {"railItem3", "speedTestRow"}, "speedTestScreen", Setup::speedTestRun);
        }
    }

    void everyTextReadsOnItsBackground()
    {
        QFETCH(QString, theme);
        QFETCH(a11y::Screen, screen);
        QFETCH(int, setup);
        QFETCH(QString, locale);
        QFETCH(QSize, size);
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
        QVERIFY(ui.start({.windowSize = size.isValid() ? size : QSize(1100, 760),
                          .locale = locale,
                          .themeMode = theme,
                          .storedSession = screen.signedIn && !trial}));
        if (trial) QVERIFY(ui.signIn("trial@naveth.test", "trial-password"));
        QVERIFY(a11y::waitForFirstScreen(ui, screen.signedIn));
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
        QVERIFY2(a11y::goTo(ui, screen), qPrintable(screen.name));
        if (how == Setup::pinged) QTRY_VERIFY(shownChip(ui.window()->contentItem(), QStringLiteral("countryPing_")));
        if (how == Setup::speedTestRun) {
            // A short run: its figure, the finished steps and the leaderboard's ranked row.
            auto *model = ui.find(screen.shown)->findChild<SpeedTestScreenModel *>("speedTestModel");
            QVERIFY(model);
            model->setTimings(quickSpeedTestTimings());
            QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
            QVERIFY(ui.click("speedTestStart"));
            QTRY_COMPARE(ui.read("speedTestPhase", "text").toString(), QStringLiteral("Done"));
            QVERIFY(ui.find("leaderboardTitle0"));
            QVERIFY(ui.waitForLoaded());
        }

        // Under a modal popup the page is dimmed and out of reach: only the popup is read.
        QQuickItem *root = a11y::activeRoot(ui.window());
        Reading reading;
        QVERIFY(readScreen(ui, root, reading));
        QVERIFY2(!reading.measured.isEmpty(), "no text measured");
        reading.faults.removeDuplicates();
        if (!reading.faults.isEmpty())
            ui.screenshot(QStringLiteral("contrast-") + QString::fromLatin1(QTest::currentDataTag())
                                                            .replace(QRegularExpression("[^A-Za-z0-9]+"), "-"));
        if (tunnelUp || failing) waitTask(ui.app().tunnel()->disconnect());
        QVERIFY2(reading.faults.isEmpty(),
                 qPrintable(QStringLiteral("%1 of %2 texts below the ratio:\n")
                                .arg(reading.faults.size())
                                .arg(reading.measured.size())
                            + reading.faults.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestTextContrastUi)
#include "test_text_contrast_ui.moc"
