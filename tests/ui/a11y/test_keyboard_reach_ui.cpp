#include "a11y_walk.h"
#include "screen_walk.h"
#include "ui_harness.h"

#include "task_wait.h"
#include "core_control.h"

#include "app/naveth_app.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"
#include "theme/naveth_theme.h"
#include "widgets/overlay_registry.h"

#include <QAccessible>
#include <QImage>
#include <QPointingDevice>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <functional>
#include <utility>

namespace {

QRectF sceneRect(const QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// The window as it shows now: a frame rendered after the last change, then its grab.
QImage grabShown(QQuickWindow *window)
{
    QSignalSpy swapped(window, &QQuickWindow::frameSwapped);
    window->update();
    swapped.wait(2000);
    return window->grabWindow();
}

// Empty when the focused item shows whole inside the window and inside every view that clips it (a
// list, a sheet, the narrow window's pager, whose clip is the page shown); else where it lies.
QString offScreen(QQuickWindow *window, QQuickItem *item)
{
    const QRectF at = sceneRect(item);
    QRectF view(QPointF(0, 0), QSizeF(window->size()));
    for (QQuickItem *parent = item->parentItem(); parent; parent = parent->parentItem())
        if (parent->clip()) view &= sceneRect(parent);
    // An item larger than its view shows as much of itself as the view holds.
    const QRectF shown = at & view;
    if (shown.width() >= std::min(at.width(), view.width()) - 1
        && shown.height() >= std::min(at.height(), view.height()) - 1)
        return {};
    return QStringLiteral("off screen: %1 at (%2, %3) %4x%5, its view (%6, %7) %8x%9")
        .arg(a11y::describe(item)).arg(at.x()).arg(at.y()).arg(at.width()).arg(at.height())
        .arg(view.x()).arg(view.y()).arg(view.width()).arg(view.height());
}

// Compares the window as it shows now, with the focus where it is, with the window with the focus parked
// away from the item: how many pixels round the item changed, how many of them contrast 3:1 between the
// two (the control's own fill or the page), and how many make a 1-px line half round it. The focus is
// left parked.
struct FocusChange {
    int changed = 0;
    int contrasting = 0;
    int wanted = 0;
    bool grabbed = false;
};

FocusChange focusChange(QQuickWindow *window, QQuickItem *item)
{
    const QImage focused = grabShown(window);
    // An empty item at the window's root takes the focus meanwhile: it lies in no view, so nothing
    // scrolls. (The root itself always holds the focus of its scope: focusing it moves nothing.)
    auto *parking = window->contentItem()->findChild<QQuickItem *>(QStringLiteral("focusParking"));
    if (!parking) {
        parking = new QQuickItem(window->contentItem());
        parking->setObjectName(QStringLiteral("focusParking"));
    }
    parking->forceActiveFocus();
    const QImage plain = grabShown(window);
    FocusChange result;
    result.grabbed = !focused.isNull() && !plain.isNull();
    const qreal ratio = focused.devicePixelRatio();
    const QRectF around = sceneRect(item).adjusted(-6, -6, 6, 6);
    const QRect area = QRectF(around.topLeft() * ratio, around.size() * ratio).toAlignedRect() & focused.rect()
                       & plain.rect();
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor with = focused.pixelColor(x, y), without = plain.pixelColor(x, y);
            if (with == without) continue;
            ++result.changed;
            if (contrastRatio(with, without) >= 3.0) ++result.contrasting;
        }
    }
    result.wanted = int((item->width() + item->height()) * ratio);
    return result;
}

// Empty when the item draws a focus indicator while it has the keyboard focus: a grab of the window
// around it with the focus differs from one without, and enough of the pixels that differ contrast
// 3:1 with what they show without the focus to make a 1-px line half round it.
QString noIndicator(QQuickWindow *window, QQuickItem *item)
{
    const FocusChange change = focusChange(window, item);
    if (item->hasActiveFocus()) return QStringLiteral("the focus cannot leave ") + a11y::describe(item);
    item->forceActiveFocus(Qt::TabFocusReason);
    if (!change.grabbed) return QStringLiteral("the window could not be grabbed");
    if (change.contrasting >= change.wanted) return {};
    return QStringLiteral("no visible focus: %1 (%2 px change, %3 of them by 3:1; %4 wanted)")
        .arg(a11y::describe(item)).arg(change.changed).arg(change.contrasting).arg(change.wanted);
}

// Tab round the root from where the focus is; at each stop the focused item must be on screen and show
// its focus. Returns the items reached.
QSet<QQuickItem *> checkedTabCycle(QQuickWindow *window, QQuickItem *root, QStringList &faults)
{
    return a11y::tabCycle(window, root, [&](QQuickItem *item) {
        // A page that kept the focus after its control went is no Tab stop of its own.
        if (!item->activeFocusOnTab()) return;
        if (const QString fault = offScreen(window, item); !fault.isEmpty()) faults << fault;
        else if (const QString fault = noIndicator(window, item); !fault.isEmpty()) faults << fault;
    });
}

} // namespace

// Every control whose press runs an action, on every screen a user can reach, is reached by Tab and
// named for assistive technology; at every Tab stop the focused control shows on screen with a visible
// focus indicator, in the wide window and in the narrow one.
class TestKeyboardReachUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The bridge turns on once it finds the accessibility bus (tests/ui/a11y/with_accessibility.sh).
        // The bridge reaches the accessibility bus asynchronously, late on a busy machine.
        QTRY_VERIFY2_WITH_TIMEOUT(QAccessible::isActive(), "accessibility is off: run under with_accessibility.sh",
                                  uiPatienceMs);
    }

    // Before the rows below that hold the gate. A focus shows its ring when the keyboard moved it, also one given back after the control was busy
    // or a picker closed, and none when the mouse was the last input, whatever the reason it came with.
    void theRingFollowsTheKeyboard_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("control");
        QTest::addColumn<bool>("ring");
        using L = QStringList;
        QTest::newRow("error line's copy stop, Tab") << true << L{"error", "tab:errorLine"} << "errorLine" << true;
        QTest::newRow("Sign in after a failed sign-in, Return")
            << false << L{"type:login-email:demo@naveth.test", "type:login-password:wrong-password",
                          "tab:login-submit", "return", "find:login-error"}
            << "login-submit" << true;
        QTest::newRow("Send after a reply, Return")
            << true << L{"click:railItem2", "click:accountTickets", "click:ticketRow0Surface",
                         "find:ticketThreadScreen", "type:ticketReply:Thanks, it works now.", "tab:ticketSend",
                         "return", "empty:ticketReply"}
            << "ticketSend" << true;
        QTest::newRow("tap surface, picker closed by Escape")
            << true << L{"click:railItem3", "tab:themeRowSurface", "return", "find:themeChoice1", "escape"}
            << "themeRowSurface" << true;
        QTest::newRow("tap surface, picker closed with the mouse")
            << true << L{"click:railItem3", "tab:themeRowSurface", "click:themeRowSurface", "click:themeChoice1"}
            << "themeRowSurface" << false;
        QTest::newRow("navigation item, page closed by Escape")
            << true << L{"tab:railItem3", "space", "click:logsRow", "find:logScreen", "escape"} << "railItem3" << true;
        QTest::newRow("navigation item, page closed with the mouse")
            << true << L{"tab:railItem3", "space", "click:logsRow", "click:logBack"} << "railItem3" << false;
        QTest::newRow("segments, picker closed with the mouse")
            << true << L{"click:railItem1", "click:routesSegments_2", "tab:routesSegments", "click:dnsRowSurface",
                         "click:dnsPreset_quad9"}
            << "routesSegments" << false;
    }

    void theRingFollowsTheKeyboard()
    {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, steps);
        QFETCH(QString, control);
        QFETCH(bool, ring);
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = signedIn}));
        QVERIFY(ui.find(signedIn ? "mainScreen" : "loginScreen"));
        if (signedIn) QTRY_VERIFY(ui.app().account()->me().has_value());
        QVERIFY(ui.settle());
        for (const QString &step : std::as_const(steps)) {
            const QString arg = step.section(u':', 1, 1);
            if (step == u"error") {
                QTRY_VERIFY(ui.app().tunnel()->selectedConfig().has_value());
                core.script("NavethStartTunnel", {{"reply", "core refused: handshake timeout"}, {"times", 1}});
                core.script("NavethStartDesktopVPN", {{"reply", "core refused: handshake timeout"}, {"times", 1}});
                QVERIFY(ui.click("powerButton"));
                QVERIFY(ui.find("errorLine"));
            } else if (step.startsWith(u"tab:")) {
                QVERIFY2(ui.tabTo(arg, 80), qPrintable(step));
            } else if (step.startsWith(u"type:")) {
                QQuickItem *field = ui.find(arg);
                QVERIFY2(field, qPrintable(step));
                ui.type(field, step.section(u':', 2));
            } else if (step.startsWith(u"click:")) {
                QVERIFY2(ui.click(arg), qPrintable(step));
            } else if (step.startsWith(u"find:")) {
                QVERIFY2(ui.find(arg), qPrintable(step));
            } else if (step.startsWith(u"empty:")) {
                QTRY_VERIFY2(ui.read(arg, "text").toString().isEmpty(), qPrintable(step));
            } else {
                ui.key(step == u"return" ? Qt::Key_Return : step == u"space" ? Qt::Key_Space : Qt::Key_Escape);
            }
            QVERIFY(ui.settle());
        }
        QTRY_COMPARE(ui.app().overlays()->openCount(), 0);
        QTRY_VERIFY2(ui.hasFocus(control), qPrintable(control + QStringLiteral(" has not the focus: ")
                                                      + (ui.window()->activeFocusItem() ? a11y::describe(ui.window()->activeFocusItem()) : QString())));
        QTRY_VERIFY(ui.findNow(control)->isEnabled());
        QVERIFY(ui.settle());
        const auto [changed, contrasting, wanted, grabbed] = focusChange(ui.window(), ui.findNow(control));
        QVERIFY(grabbed);
        if (ring) QVERIFY2(contrasting >= wanted, qPrintable(QStringLiteral("no ring: %1 of %2").arg(contrasting).arg(wanted)));
        else QVERIFY2(contrasting < wanted / 4, qPrintable(QStringLiteral("a ring for the mouse: %1 of %2").arg(contrasting).arg(wanted)));
    }

    // The narrow window keeps every page it has built: after a visit to every destination, Tab on each
    // one stays on the page shown, in both themes.
    void narrowWindowStaysOnTheShownPage_data()
    {
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("theme");
        for (const char *theme : {"light", "dark"}) {
            int destination = 0;
            for (const char *name : {"connect", "routes", "account", "settings"})
                QTest::addRow("%s, %s", name, theme) << destination++ << QString::fromLatin1(theme);
        }
    }

    void narrowWindowStaysOnTheShownPage()
    {
        QFETCH(int, destination);
        QFETCH(QString, theme);

        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(480, 800), .themeMode = theme, .storedSession = true}));
        QVERIFY(ui.find("pageView"));
        QTRY_VERIFY(ui.app().account()->me().has_value());
        for (int index : {1, 2, 3, 0, destination}) {
            QVERIFY(ui.click(QStringLiteral("barItem%1").arg(index)));
            QVERIFY(ui.waitForTransitions());
        }
        QTRY_COMPARE(ui.read("mainScreen", "tab").toInt(), destination);

        QStringList faults;
        const QSet<QQuickItem *> reached = checkedTabCycle(ui.window(), ui.window()->contentItem(), faults);
        QVERIFY(!reached.isEmpty());
        QCOMPARE(ui.read("mainScreen", "tab").toInt(), destination);
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

    // Before the rows below that hold the gate. A control that cannot act now and whose reason matters
    // stays a Tab stop that says why: the speed test's Start while no tunnel runs, reached from the main
    // screen by keys alone, and refusing every way of pressing it.
    void aStartThatCannotRunSaysWhyByKeys()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QTRY_VERIFY(ui.app().account()->me().has_value());
        QVERIFY(ui.settle());
        QVERIFY(ui.tabTo("railItem3"));
        ui.key(Qt::Key_Return);
        QVERIFY(ui.find("appSettingsScreen"));
        QVERIFY(ui.settle());
        QVERIFY(ui.tabTo("speedTestRowSurface", 80));
        ui.key(Qt::Key_Return);
        QVERIFY(ui.find("speedTestScreen"));
        QVERIFY(ui.settle());
        QVERIFY2(ui.tabTo("speedTestStart"), qPrintable(a11y::describe(ui.window()->activeFocusItem())));
        QAccessibleInterface *start = QAccessible::queryAccessibleInterface(ui.findNow("speedTestStart"));
        QVERIFY(start);
        QCOMPARE(start->text(QAccessible::Name), QString("Start"));
        QCOMPARE(start->text(QAccessible::Description), QString("Connect to a server to run a speed test"));
        QCOMPARE(ui.read("speedTestNotConnected", "text").toString(), start->text(QAccessible::Description));
        QObject *model = ui.findNow("speedTestScreen")->findChild<QObject *>("speedTestModel");
        QVERIFY(model);
        QQuickItem *startItem = ui.findNow("speedTestStart");
        const QPoint middle = startItem->mapToScene(QPointF(startItem->width() / 2, startItem->height() / 2)).toPoint();
        static QPointingDevice *finger = QTest::createTouchDevice();
        // Every way of pressing it, a screen reader's press (AT-SPI DoAction) and a finger among them.
        const std::pair<const char *, std::function<void()>> roads[] = {
            {"Space", [&] { ui.key(Qt::Key_Space); }},
            {"Return", [&] { ui.key(Qt::Key_Return); }},
            {"keypad Enter", [&] { ui.key(Qt::Key_Enter, Qt::KeypadModifier); }},
            {"click", [&] { QVERIFY(ui.click("speedTestStart")); }},
            {"press action", [&] { start->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); }},
            {"touch", [&] {
                 QTest::touchEvent(ui.window(), finger).press(0, middle);
                 QTest::touchEvent(ui.window(), finger).release(0, middle);
             }},
        };
        for (const auto &[road, press] : roads) {
            QVERIFY(start->actionInterface());
            press();
            QCoreApplication::processEvents();
            QVERIFY(ui.settle());
            QVERIFY2(!model->property("running").toBool(), road);
            // Not even the refusal a press on a working Start would bring.
            QVERIFY2(!ui.isShown("snackBar"), road);
        }
        QVERIFY(ui.hasFocus("speedTestStart"));
        OverlayRegistry::current()->closeAll();
    }

    void everyActionIsReachedAndNamed_data()
    {
        QTest::addColumn<a11y::Screen>("screen");
        for (const a11y::Screen &screen : a11y::screens()) QTest::newRow(qPrintable(screen.name)) << screen;
        // Last: a disclosed passphrase holds the account page, and the disclosed sign-up the gate,
        // for the rest of the run.
        QTest::newRow("passphrase disclosure")
            << a11y::Screen{"passphrase disclosure", true, false,
                            {"railItem2", "accountLoginMethods", "methodPassphrase-action"}, "passphraseDisclosureText"};
        QTest::newRow("passphrase sign-up: disclosure")
            << a11y::Screen{"passphrase sign-up: disclosure", false, false,
                            {"loginTabs_1", "signup-method-passphrase", "passphrase-signup-generate"},
                            "passphrase-continue"};
    }

    void everyActionIsReachedAndNamed()
    {
        QFETCH(a11y::Screen, screen);

        UiHarness ui;
        QVERIFY(ui.start({.storedSession = screen.signedIn}));
        QVERIFY(a11y::waitForFirstScreen(ui, screen.signedIn));
        QVERIFY(a11y::goTo(ui, screen));

        QQuickItem *root = a11y::activeRoot(ui.window());
        QStringList faults;
        const QSet<QQuickItem *> reached = checkedTabCycle(ui.window(), root, faults);
        for (QQuickItem *control : a11y::actionControls(root)) {
            if (exempt(control)) continue;
            QQuickItem *target = a11y::focusTarget(control, root);
            if (!reached.contains(target) && switchTile(control, reached)) continue;
            if (!reached.contains(target))
                faults << QStringLiteral("not reached by Tab: ") + a11y::describe(control);
            else if (a11y::accessibleName(target).isEmpty())
                faults << QStringLiteral("no name: ") + a11y::describe(target);
        }
        faults.removeDuplicates();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }

private:
    // A tile's tap that moves the tile's own switch: Tab reaches the switch.
    static bool switchTile(QQuickItem *control, const QSet<QQuickItem *> &reached)
    {
        if (!control->inherits("QQuickMouseArea") || !control->parentItem()) return false;
        QList<QQuickItem *> inTile = control->parentItem()->childItems();
        while (!inTile.isEmpty()) {
            QQuickItem *item = inTile.takeLast();
            if (item->inherits("QQuickSwitch") && reached.contains(item)) return true;
            inTile += item->childItems();
        }
        return false;
    }

    // Pointer-only extras with a keyboard way of their own.
    static bool exempt(QQuickItem *control)
    {
        static const QStringList names{
            "sheetDragArea", // dragging a sheet's handle down: Escape closes the sheet
            "snackBarDismiss", // a tap on a message hides it early; it hides by itself
        };
        if (names.contains(control->objectName())) return true;
        // The PIN pad's digits and Backspace: the keyboard's own keys type them, in the masked field.
        for (QQuickItem *item = control; item; item = item->parentItem()) {
            if (item->objectName().startsWith(u"pinKey")) return item->objectName() != u"pinKeyBiometric";
        }
        return false;
    }
};

QTEST_MAIN(TestKeyboardReachUi)
#include "test_keyboard_reach_ui.moc"
