/*
 * Drives the application's window and checks the frame around the pages: the gate between sign-in,
 * main screen and PIN pad, the wide and the narrow navigation, the theme, the mirrored layout and
 * the shared controls. Each test makes its own UiHarness, so no session, PIN or window size
 * carries over to the next. What the application has to find at its start, such as a ticket at the
 * back end or faster timings, is set before start(); the main screen then comes with signIn().
 * Items are found, clicked and read by object name, and results that come with an animation, a
 * reply or a new frame are polled instead of compared at once.
 */
#include "ui_harness.h"

#include "task_wait.h"

#include "app/naveth_app.h"
#include "platform/timings.h"
#include "screens/connect/connection_status_bar_model.h"
#include "screens/navigation/main_screen_model.h"
#include "widgets/overlay_registry.h"

#include <QImage>

#include <algorithm>
#include <functional>
#include <QQuickItem>
#include <QTransform>
#include <QSignalSpy>
#include <QTest>

namespace {

// Runs the event loop while it waits, so the gate can change its view meanwhile. Gives false when
// the view has not come within uiPatienceMs.
bool waitForView(NavethApp &app, AuthGate::View view)
{
    return QTest::qWaitFor([&] { return app.gate()->view() == view; }, uiPatienceMs);
}

// Looks the model up anew on each call. After a lock and unlock the main screen starts afresh, so
// a pointer kept from before must not be used. Null when the screen or its model is not found.
MainScreenModel *navigation(UiHarness &ui)
{
    QQuickItem *screen = ui.find(QStringLiteral("mainScreen"));
    return screen ? screen->findChild<MainScreenModel *>(QStringLiteral("mainScreenModel")) : nullptr;
}

// True when the item lies in the right half of the window (mirrored layout).
bool onRightHalf(UiHarness &ui, QQuickItem *item)
{
    // The middle of the item decides, not its edge. An item as wide as the window has its middle
    // exactly on the dividing line and does not count as right.
    return item->mapToScene(QPointF(item->width() / 2, 0)).x() > ui.window()->width() / 2;
}

} // namespace

// Qt Test calls a slot ending in _data first and then runs the test of the same name once for each
// row, so a test with two rows starts and signs in twice.
class TestShellUi : public QObject {
    Q_OBJECT
private slots:
    void signInThroughTheGate()
    {
        UiHarness ui;
        QVERIFY(ui.start());
        QCOMPARE(ui.window()->title(), QString("Naveth"));
        QVERIFY(ui.find("loginScreen"));
        QVERIFY(!ui.isShown("mainScreen"));

        ui.type(ui.find("login-email"), "demo@naveth.test");
        ui.type(ui.find("login-password"), "wrong-password");
        QVERIFY(ui.click("login-submit"));
        QTRY_COMPARE(ui.read("login-error-text", "text").toString(), QString("Wrong email or password."));

        QQuickItem *password = ui.find("login-password");
        // The field may still hold the refused password, and typing would add to it.
        password->setProperty("text", QString());
        ui.type(password, "demo-password");
        QVERIFY(ui.click("login-submit"));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(!ui.isShown("loginScreen"));
    }

    // A run that signed in before starts straight on the main screen with the stored session, which the
    // back end takes: no sign-in screen is ever made, no sign-in call made.
    void storedSessionStartsOnTheMainScreen()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(ui.find("connectScreen"));
        QVERIFY(ui.app().account()->signedIn());
        // The stored session alone makes the account signed in, while the profile may still be on
        // its way from the back end. The optional must have a value before the next line reads
        // through it.
        QTRY_VERIFY(ui.app().account()->me().has_value());
        QCOMPARE(ui.app().account()->me()->email, QString("demo@naveth.test"));
        // The list of views the gate went through also catches a sign-in screen that was up for a
        // moment; a look at the window at the end would miss it.
        QVERIFY2(!ui.gateViews().contains(AuthGate::View::Login), "the sign-in screen was made");
        QCOMPARE(ui.gateViews().last(), AuthGate::View::Main);
        QCOMPARE(ui.backend()->requestsTo("POST /v1/auth/login").size(), 0);
        QVERIFY(!ui.isShown("loginScreen"));
    }

    // The support object comes with the main screen; its unread count badges the account destination.
    void unreadBadgeOnTheAccountDestination_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("item");
        QTest::newRow("wide") << QSize(1100, 760) << "railItem2";
        QTest::newRow("narrow") << QSize(420, 760) << "barItem2";
    }
    void unreadBadgeOnTheAccountDestination()
    {
        QFETCH(QSize, window);
        QFETCH(QString, item);
        UiHarness ui;
        DevTicket ticket;
        ticket.id = "tkt_1";
        for (int i = 0; i < 3; ++i)
            ticket.messages.append(
                {"msg_" + QString::number(i), "operator", "Hello", DevState::now(), false});
        // Put in place before the start, so the first load of the tickets after sign-in already
        // has the three messages that the badge counts.
        ui.backend().account("demo@naveth.test").tickets = {ticket};
        QVERIFY(ui.start({.windowSize = window}));
        QVERIFY(!ui.app().findChild<SupportProvider *>());
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(ui.app().findChild<SupportProvider *>());
        QTRY_COMPARE(ui.read(item, "badge").toInt(), 3);
        // The neighbouring destination stays at 0, so the count goes to the account item and not
        // to the whole row.
        QCOMPARE(ui.read(item == "railItem2" ? "railItem1" : "barItem1", "badge").toInt(), 0);

        waitTask(ui.app().account()->logout());
        // The count goes with the session; the next account to sign in must not begin with the
        // badge of the last one.
        QCOMPARE(ui.app().support()->unreadCount(), 0);
    }

    // Goes through both layouts in both themes within one run, so a resize and a theme change must
    // each take effect on a window that is already up.
    void wideAndNarrowInBothThemes()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(1100, 760), .themeMode = "light"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("navigationRail"));
        QVERIFY(!ui.isShown("navigationBar"));
        QVERIFY(!ui.isShown("connectionStatusBar")); // none on the connect destination
        QVERIFY(!ui.screenshot("main-wide-light").isEmpty());

        // The background follows the theme.
        QCOMPARE(ui.window()->grabWindow().pixelColor(ui.window()->width() - 5, ui.window()->height() - 5),
                 QColor(0xF5, 0xF5, 0xF7));
        // The host is asked for a dark window within setMode(), so that is compared at once. The
        // pixel changes with the next frame and is polled. It lies five pixels in from the lower
        // right corner, away from the rail.
        ui.app().theme()->setMode(ThemeProvider::Mode::Dark);
        QCOMPARE(ui.windowHost().requests.last(), true);
        QTRY_COMPARE(
            ui.window()->grabWindow().pixelColor(ui.window()->width() - 5, ui.window()->height() - 5),
            QColor(0x12, 0x12, 0x1F));
        QVERIFY(!ui.screenshot("main-wide-dark").isEmpty());

        ui.resize(QSize(1000, 550)); // wider than 720 but lower than 600: narrow
        QVERIFY(ui.find("navigationBar"));
        QVERIFY(!ui.isShown("navigationRail"));
        ui.resize(QSize(420, 760));
        QVERIFY(!ui.screenshot("main-narrow-dark").isEmpty());
        ui.app().theme()->setMode(ThemeProvider::Mode::Light);
        QVERIFY(!ui.screenshot("main-narrow-light").isEmpty());
        // Both limits are inclusive: a window of exactly 720 by 600 gets the rail back.
        ui.resize(QSize(720, 600));
        QVERIFY(ui.find("navigationRail"));
    }

    void systemModeFollowsWindows()
    {
        // Set before the harness starts, so the application checks the Windows setting at this
        // short interval from the beginning and the test need not wait for the usual one.
        Timings fast;
        fast.themeCheck = std::chrono::milliseconds(20);
        Timings::set(fast);
        UiHarness ui;
        // No theme mode is given, so the Windows setting decides: 0 asks for dark apps, 1 for
        // light ones.
        QVERIFY(ui.start({.appsUseLightTheme = 0}));
        QVERIFY(ui.app().dark());
        QTRY_COMPARE(ui.window()->grabWindow().pixelColor(5, ui.window()->height() - 5),
                     QColor(0x12, 0x12, 0x1F));
        QCOMPARE(ui.windowHost().requests.last(), true);

        // Nothing announces the change; the application has to find the new value at its next
        // check.
        ui.brightness().value = 1; // the user switched Windows to light apps
        QTRY_VERIFY(!ui.app().dark());
        QTRY_COMPARE(ui.window()->grabWindow().pixelColor(5, ui.window()->height() - 5),
                     QColor(0xF5, 0xF5, 0xF7));
        QCOMPARE(ui.windowHost().requests.last(), false);
        // The timings are static and outlive the harness, so the usual ones are put back for the
        // tests that follow.
        Timings::reset();
    }

    void persianMirrorsTheWindow()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(1100, 760), .locale = "fa", .themeMode = "light"}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.app().rightToLeft());
        QQuickItem *rail = ui.find("navigationRail");
        QVERIFY(rail);
        QVERIFY(onRightHalf(ui, rail));
        QVERIFY(!ui.screenshot("main-wide-persian").isEmpty());

        ui.resize(QSize(420, 760));
        QQuickItem *first = ui.find("barItem0");
        QVERIFY(first);
        // After the resize the bar is a new layout, so mirroring is checked on it as well as on
        // the rail.
        QTRY_VERIFY(onRightHalf(ui, first)); // the bar's row is laid out at the next polish
        QVERIFY(!ui.screenshot("main-narrow-persian").isEmpty());

        // Back to English without a restart: the layout follows.
        ui.app().locale()->setLocaleCode("en");
        // The item is looked up again at each poll, so this holds even if the change of language
        // rebuilds the bar.
        QTRY_VERIFY(!onRightHalf(ui, ui.find("barItem0")));
    }

    void selectingReportsThePagesPassed_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QList<int>>("tabs");     // values of the current destination on the way
        QTest::addColumn<QList<int>>("arrivals"); // destinations arrived at
        // Going from 0 to 3, the current destination becomes 3 with the tap, then follows the
        // pages sliding past, 1 and 2, and ends on 3 again. The arrivals have no such early 3:
        // they name the pages in the order in which they came by.
        QTest::newRow("narrow: animates across routes and account")
            << QSize(420, 760) << QList<int>{3, 1, 2, 3} << QList<int>{1, 2, 3};
        QTest::newRow("wide: arrives at once") << QSize(1100, 760) << QList<int>{3} << QList<int>{3};
    }
    void selectingReportsThePagesPassed()
    {
        QFETCH(QSize, window);
        QFETCH(QList<int>, tabs);
        QFETCH(QList<int>, arrivals);

        UiHarness ui;
        QVERIFY(ui.start({.windowSize = window}));
        QVERIFY(ui.signIn());
        MainScreenModel *model = navigation(ui);
        QVERIFY(model);
        QList<int> seenTabs;
        QList<int> seenArrivals;
        // Connected after the main screen is up, so changes made while it was being set up are not
        // counted.
        connect(model, &MainScreenModel::tabChanged, this, [&] { seenTabs << model->tab(); });
        connect(model, &MainScreenModel::arrived, this, [&](int index) { seenArrivals << index; });

        // The width is enough to tell the layouts apart here, because both rows are 760 high and
        // so above the height limit of 600.
        const bool wide = window.width() >= 720;
        QVERIFY(ui.click(wide ? "railItem3" : "barItem3"));
        // While the list is empty the index is -1, and value() then gives the default -1 instead
        // of failing, so polling can begin before the first arrival.
        QTRY_COMPARE(seenArrivals.value(seenArrivals.size() - 1, -1), 3);
        QTest::qWait(300); // nothing more arrives after the animation
        // The whole lists are compared, so a page reported twice, left out or out of order fails
        // too.
        QCOMPARE(seenTabs, tabs);
        QCOMPARE(seenArrivals, arrivals);
        QVERIFY(ui.find("appSettingsScreen"));
        // The status bar shows only while the tunnel is between states or failed (connect UI test).
        QVERIFY(!ui.isShown("connectionStatusBar"));
    }

    // The connection status bar is made the first time another destination shows, then kept.
    void statusBarIsMadeWhenFirstNeeded_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<QString>("otherTab");
        QTest::addColumn<QString>("firstTab");
        QTest::newRow("narrow") << QSize(420, 760) << QStringLiteral("barItem3") << QStringLiteral("barItem0");
        QTest::newRow("wide") << QSize(1100, 760) << QStringLiteral("railItem3") << QStringLiteral("railItem0");
    }
    void statusBarIsMadeWhenFirstNeeded()
    {
        QFETCH(QSize, window);
        QFETCH(QString, otherTab);
        QFETCH(QString, firstTab);

        UiHarness ui;
        QVERIFY(ui.start({.windowSize = window}));
        QVERIFY(ui.signIn());
        QQuickItem *screen = ui.find("mainScreen");
        QVERIFY(screen);
        QVERIFY(ui.find("connectScreen"));
        // Counts the models beneath the main screen instead of asking whether a bar is shown,
        // because a bar that exists but is hidden would look the same as one never made.
        const auto bars = [screen] { return screen->findChildren<ConnectionStatusBarModel *>().size(); };
        QCOMPARE(bars(), 0);

        QVERIFY(ui.click(otherTab));
        QVERIFY(ui.find("appSettingsScreen"));
        QCOMPARE(bars(), 1);

        QVERIFY(ui.click(firstTab));
        QVERIFY(ui.find("connectScreen"));
        // A bar dropped at the end of the slide would still be there before it, so the count is
        // taken once everything rests.
        QVERIFY(ui.waitForTransitions());
        // Still 1: 0 would mean the bar was thrown away, 2 that it was made a second time.
        QCOMPARE(bars(), 1);
    }

    // The pages of the narrow layout are built the first time they come into view, not at start.
    void pagesAreBuiltWhenFirstShown()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        QVERIFY(ui.waitForTransitions());
        // Checked at rest, so a page built early for the slide or beside the current one would
        // have had its chance to show.
        for (const char *name : {"routesScreen", "accountScreen", "appSettingsScreen"})
            QVERIFY2(!ui.isShown(name), name);
        QVERIFY(ui.click("barItem1"));
        QVERIFY(ui.find("routesScreen"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(!ui.isShown("accountScreen"));
        QVERIFY(!ui.isShown("appSettingsScreen"));
        QVERIFY(ui.click("barItem0"));
        QVERIFY(ui.waitForTransitions());
        // Kept once built, but out of view it is hidden, out of the Tab order.
        const std::function<bool(QQuickItem *)> built = [&](QQuickItem *item) {
            // Walks the tree of visual children, where a hidden page is still found. The lambda
            // calls itself by name, hence the std::function; an item without children ends the
            // walk with false.
            if (item->objectName() == QLatin1String("routesScreen")) return true;
            const QList<QQuickItem *> children = item->childItems();
            return std::any_of(children.begin(), children.end(), built);
        };
        // The two checks belong together: the first says the page still exists, the second that it
        // is not on show.
        QVERIFY(built(ui.window()->contentItem()));
        QVERIFY(!ui.isShown("routesScreen"));
    }

    // On the narrow layout "change ›" and the power button with no server chosen open the locations
    // list, whatever segment Routes was left on; a tap on the bar's Routes item keeps the segment.
    void narrowRoutesOpensOnLocationsFromTheConnectScreen_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::newRow("change") << "locationChip";
        // The power button's model asks for the list when no server is chosen; the demo account
        // always has one, so the request is made here.
        QTest::newRow("power button, no server chosen") << "";
    }
    void narrowRoutesOpensOnLocationsFromTheConnectScreen()
    {
        QFETCH(QString, opener);
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        auto *power = ui.find("connectScreen")->findChild<QObject *>("connectScreenModel");
        QVERIFY(power);
        // Segment 0 is the locations list itself. Starting from it would pass even if the opener
        // left the segment alone, so the other two are tried.
        for (int left : {1, 2}) {
            QVERIFY(ui.click("barItem1"));
            QVERIFY(ui.click(QStringLiteral("routesSegments_%1").arg(left)));
            QTRY_COMPARE(ui.read("routesScreen", "segment").toInt(), left);
            // The bar keeps the segment.
            QVERIFY(ui.click("barItem0"));
            QVERIFY(ui.waitForTransitions());
            QVERIFY(ui.click("barItem1"));
            QVERIFY(ui.waitForTransitions());
            QCOMPARE(ui.read("routesScreen", "segment").toInt(), left);
            // Back on Connect first, so the change to destination 1 below can come from nothing
            // but the opener.
            QVERIFY(ui.click("barItem0"));
            QVERIFY(ui.waitForTransitions());

            // The request is called by name, and invokeMethod() gives false if the model has no
            // such method, so a renamed one fails here and not at the wait below.
            if (opener.isEmpty())
                QVERIFY(QMetaObject::invokeMethod(power, "openRoutes"));
            else
                QVERIFY(ui.click(opener));
            QTRY_COMPARE(ui.read("mainScreen", "tab").toInt(), 1);
            // Compared without waiting: the segment must already be 0 when the destination
            // changes, or the user would see the old segment for a moment.
            QCOMPARE(ui.read("routesScreen", "segment").toInt(), 0);
            QVERIFY(ui.find("locationsView"));
            QVERIFY(ui.click("barItem0"));
            QVERIFY(ui.waitForTransitions());
        }
    }

    // The window has no stencil buffer, so a clip under a turned or skewed transform would not clip
    // at all: every clipping item on every destination stays an upright rectangle on screen.
    void everyClipIsUpright()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(1100, 760)}));
        QVERIFY(ui.signIn());
        for (int tab = 0; tab < 4; ++tab) {
            QVERIFY(ui.click(QStringLiteral("railItem%1").arg(tab)));
            // Measured at rest, since an item might be scaled or turned during a transition.
            QVERIFY(ui.waitForTransitions());
            QList<QQuickItem *> items{ui.window()->contentItem()};
            // The list grows while it is walked: each item adds its children at the end, until
            // none are left. An index stays valid when the list reallocates; an iterator would
            // not.
            for (qsizetype i = 0; i < items.size(); ++i) {
                QQuickItem *item = items[i];
                items += item->childItems();
                // The children were added above, before this line skips the item, so a clipping
                // item inside one that does not clip is still reached.
                if (!item->clip() || !item->isVisible()) continue;
                const QTransform toScene = item->itemTransform(nullptr, nullptr);
                // Transform types rise from none (0) over translation (1) and scaling (2) to
                // rotation (4), shear (8) and projection (16). Moved or scaled items pass, and a
                // turn in any parent shows up here too, because the transform goes all the way to
                // the scene.
                QVERIFY2(toScene.type() <= QTransform::TxScale,
                         qPrintable(QStringLiteral("%1 on destination %2").arg(item->objectName()).arg(tab)));
            }
        }
    }

    void lockingClosesEverythingAboveTheGate()
    {
        UiHarness ui;
        QVERIFY(ui.start());
        QVERIFY(ui.signIn());
        QVERIFY(waitForView(ui.app(), AuthGate::View::Main));
        QVERIFY(waitTask(ui.app().lock()->setPin("1234")));
        QVERIFY(waitForView(ui.app(), AuthGate::View::Main)); // setting a PIN does not lock

        // A pushed page and a sheet on top of it.
        QVERIFY(ui.click("railItem3"));
        // The licences row is the last of the settings list.
        QQuickItem *settings = ui.find("settingsList");
        QVERIFY(settings);
        // The end of the list is at the content height less the visible height: 1500 of content in
        // a view of 700 scrolls to 800.
        settings->setProperty("contentY", settings->property("contentHeight").toReal() - settings->height());
        QVERIFY(ui.click("licensesRow"));
        QVERIFY(ui.find("licensesPage"));
        QVERIFY(!ui.screenshot("licenses").isEmpty());
        QObject *sheet = ui.createQml("import Naveth.Widgets\nBottomSheet { objectName: 'testSheet' }");
        QVERIFY(sheet);
        QMetaObject::invokeMethod(sheet, "open");
        // The count is of the open sheet; the licences page beneath it counts in the depth of the
        // page stack instead. The lock has to clear both.
        QTRY_COMPARE(ui.app().overlays()->openCount(), 1);

        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        // The sheet may still be closing when the PIN pad is up, so its going is waited for.
        QTRY_VERIFY(!sheet->property("visible").toBool());
        QCOMPARE(ui.app().overlays()->openCount(), 0);
        // Back to the root page, so unlocking cannot bring the licences page up again.
        QTRY_COMPARE(ui.read("pageStack", "depth").toInt(), 1);
        QVERIFY(!ui.isShown("licensesPage"));
        QVERIFY(!ui.isShown("mainScreen"));

        // There is no key to confirm with: the fourth digit completes the stored PIN, and that
        // opens the gate.
        for (const char *key : {"pinKey1", "pinKey2", "pinKey3", "pinKey4"})
            QVERIFY(ui.click(key));
        QVERIFY(ui.find("mainScreen"));
        QCOMPARE(navigation(ui)->tab(), 0); // starts again on the first destination
    }

    void sharedControls()
    {
        UiHarness ui;
        // No sign-in here: the controls are made straight from QML and need no main screen.
        QVERIFY(ui.start());

        QObject *badge = ui.createQml("import Naveth.Widgets\nBadge { count: 0 }");
        QVERIFY(!badge->property("visible").toBool());
        badge->setProperty("count", 3);
        QVERIFY(badge->property("visible").toBool());

        QObject *known = ui.createQml("import Naveth.Widgets\nCountryFlag { code: 'DE' }");
        // The picture may load after the item is made, so it is waited for.
        QTRY_VERIFY(known->property("hasImage").toBool());
        QObject *unknown = ui.createQml("import Naveth.Widgets\nCountryFlag { code: 'xk' }");
        // Something that must not happen cannot be polled for, so a picture gets a fixed time to
        // turn up before its absence is checked.
        QTest::qWait(50);
        QVERIFY(!unknown->property("hasImage").toBool());

        // Messages queue, each for its own time.
        QObject *messages = ui.createQml("import Naveth.Widgets\nSnackBar {}");
        // Parameters of a QML function without declared types are QVariants, so the arguments must
        // be passed as such or the call finds no match.
        QMetaObject::invokeMethod(messages, "show", Q_ARG(QVariant, "first"), Q_ARG(QVariant, 150));
        QMetaObject::invokeMethod(messages, "show", Q_ARG(QVariant, "second"), Q_ARG(QVariant, 100));
        QCOMPARE(messages->property("currentText").toString(), QString("first"));
        // At 60 ms of its 150 the first message must still be up, though the second is waiting.
        // The second follows at about 150 ms and the text is empty again at about 250 ms.
        QTest::qWait(60);
        QCOMPARE(messages->property("currentText").toString(), QString("first"));
        QTRY_COMPARE(messages->property("currentText").toString(), QString("second"));
        QTRY_COMPARE(messages->property("currentText").toString(), QString());

        // A dialog that must be answered ignores a tap outside; Cancel answers no.
        QObject *dialog = ui.createQml("import Naveth.Widgets\nAppDialog { mustAnswer: true; title: 'Sure?';"
                                       " confirmText: 'Yes'; property var answers: []\n"
                                       " onAnswered: yes => answers = answers.concat([yes]) }");
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        // A point in the corner of the window, outside the dialog. The tap waits until the dialog
        // is open, or it would not meet it.
        QTest::mouseClick(ui.window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTest::qWait(50);
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(ui.click("dialogCancel"));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The list holds one entry for each answer given, so a single "no" also proves that the
        // tap outside sent none.
        QCOMPARE(dialog->property("answers").toList(), QVariantList{false});

        // An ordinary one counts a tap outside as no.
        dialog->setProperty("mustAnswer", false);
        QMetaObject::invokeMethod(dialog, "open");
        QTRY_VERIFY(dialog->property("opened").toBool());
        QTest::mouseClick(ui.window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        QTRY_VERIFY(!dialog->property("visible").toBool());
        // The same dialog is used again, so its list grows from one "no" to two. The extra
        // brackets keep the macro from splitting the list at its comma.
        QCOMPARE(dialog->property("answers").toList(), (QVariantList{false, false}));
    }

    void helpSheetExplainsASetting()
    {
        UiHarness ui;
        QVERIFY(ui.start());
        // The high z lifts the title above the sign-in screen, which is still on show, so the
        // button can be clicked.
        QObject *row = ui.createQml(
            "import QtQuick\nimport Naveth.Widgets\n"
            "HelpfulTitle { objectName: 'killSwitchTitle'; maximumWidth: 200; x: 20; y: 20; z: 100\n"
            "  title: Strings.killSwitch; body: Strings.helpKillSwitchBody\n"
            "  whenToEnable: Strings.helpKillSwitchWhen }");
        QVERIFY(row);
        QQuickItem *button = ui.find("killSwitchTitleHelp");
        QVERIFY(button);
        QCOMPARE(button->width(), 26.0);
        QCOMPARE(button->height(), 26.0);
        // The button sits right after the title, and a long title wraps beside it.
        QQuickItem *titleRow = ui.find("killSwitchTitle");
        // A short title takes less than the maximum of 200, so the button follows the text and is
        // not pushed to the far edge.
        QVERIFY(titleRow->width() < 200);
        titleRow->setProperty("title", QString("A very long setting title that cannot fit in one line"));
        QCOMPARE(titleRow->width(), 200.0);
        // The button is 26 wide, so x 26 is its right edge. The title starts at 20 and may take
        // 200, so the edge must not pass 220.
        QVERIFY(button->mapToScene(QPointF(26, 0)).x() <= 20 + 200);
        // Higher than the button, so the long title has wrapped and was not cut to one line.
        QVERIFY(titleRow->height() > 26);
        // Put back before the sheet opens, because the sheet takes its heading from this title.
        titleRow->setProperty("title", QString("Kill Switch"));
        ui.click(button);
        QQuickItem *title = ui.find("helpSheetTitle");
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QString("Kill Switch"));
        QVERIFY(!ui.screenshot("help-sheet").isEmpty());
        QVERIFY(ui.click("helpSheetClose"));
        QTRY_VERIFY(!ui.isShown("helpSheetTitle"));
    }
};

QTEST_MAIN(TestShellUi)
#include "test_shell_ui.moc"
