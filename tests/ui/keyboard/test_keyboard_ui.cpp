// Journeys through the real window with the keyboard alone: Tab, Shift+Tab, the arrow keys, Space,
// Enter and Return; no click anywhere.
#include "ui_harness.h"
#include "task_wait.h"

#include "core_control.h"

#include "app/naveth_app.h"
#include "services/account/account_provider.h"
#include "screens/signin/passphrase_signup_screen_model.h"
#include "services/lock/lock_provider.h"
#include "widgets/overlay_registry.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

namespace {

int filledDots(UiHarness &ui)
{
    int filled = 0;
    for (int i = 0; i < 6; ++i)
        filled += ui.read(QStringLiteral("pinDot%1").arg(i), "filled").toBool() ? 1 : 0;
    return filled;
}

QString accessibleName(UiHarness &ui, const char *objectName)
{
    QQuickItem *item = ui.find(QString::fromLatin1(objectName));
    QAccessibleInterface *access = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
    return access ? access->text(QAccessible::Name) : QString();
}

// Types into whatever has the keyboard focus.
void typeKeys(UiHarness &ui, const char *text)
{
    for (const char *c = text; *c; ++c)
        QTest::keyClick(ui.window(), *c);
}

// The objectName of the item with the keyboard focus.
QString focusedName(UiHarness &ui)
{
    QQuickItem *item = ui.window()->activeFocusItem();
    return item ? item->objectName() : QString();
}

// Whether the keyboard focus is on a named control of the screen that a user sees (shown, enabled, a Tab
// stop), as on a page that opens.
bool focusOnAControlOf(UiHarness &ui, const QString &screen)
{
    return QTest::qWaitFor(
        [&] {
            QQuickItem *root = ui.findNow(screen);
            QQuickItem *item = ui.window()->activeFocusItem();
            QAccessibleInterface *access = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
            return root && item && root->isAncestorOf(item) && item->isVisible() && item->isEnabled()
                   && item->activeFocusOnTab() && access && !access->text(QAccessible::Name).isEmpty();
        },
        uiPatienceMs);
}

QString focusedDescription(UiHarness &ui)
{
    QQuickItem *item = ui.window()->activeFocusItem();
    if (!item) return QStringLiteral("nothing");
    QString text = QString::fromLatin1(item->metaObject()->className()) + u' ' + item->objectName();
    if (!item->isVisible()) text += QStringLiteral(" (hidden)");
    if (!item->isEnabled()) text += QStringLiteral(" (disabled)");
    if (!item->activeFocusOnTab()) text += QStringLiteral(" (no Tab stop)");
    return text;
}

// A key held down as a keyboard repeats it: one press, then `repeats` repeated releases and presses,
// then the release.
void holdKey(UiHarness &ui, Qt::Key key, int repeats)
{
    const QString text = key == Qt::Key_Space ? QStringLiteral(" ") : QStringLiteral("\r");
    const auto send = [&](QEvent::Type type, bool repeat) {
        QKeyEvent event(type, key, Qt::NoModifier, text, repeat);
        QCoreApplication::sendEvent(ui.window(), &event);
    };
    send(QEvent::KeyPress, false);
    for (int i = 0; i < repeats; ++i) {
        send(QEvent::KeyRelease, true);
        send(QEvent::KeyPress, true);
    }
    send(QEvent::KeyRelease, false);
}

// Signed in on the connect screen, with the account's servers in.
bool startOnTheConnectScreen(UiHarness &ui, QSize window)
{
    return ui.start({.windowSize = window, .storedSession = true}) && ui.find("connectScreen")
           && QTest::qWaitFor([&] { return ui.app().tunnel()->selectedConfig().has_value(); }, uiPatienceMs)
           && ui.settle();
}

// The core refuses the next start, in either mode.
void refuseTheNextStart(CoreControl &core)
{
    core.script("NavethStartTunnel", {{"reply", "core refused: handshake timeout"}, {"times", 1}});
    core.script("NavethStartDesktopVPN", {{"reply", "core refused: handshake timeout"}, {"times", 1}});
}

// Runs the steps of a journey: "tab:NAME" Tabs to a control, "space" and "return" press a key, "click:NAME"
// clicks with the mouse, "find:NAME" waits for an item and for what moves, "gone:NAME" waits until it is
// hidden, "fail:ROUTE" fails the route's next call, "resize:WxH" resizes the window, "focus:SCREEN"
// checks that a control of the screen holds the focus and "focused:NAME" that this one does.
bool runSteps(UiHarness &ui, const QStringList &steps)
{
    for (const QString &step : steps) {
        const QString arg = step.section(u':', 1);
        bool done = true;
        if (step.startsWith(u"tab:")) done = ui.tabTo(arg, 60);
        else if (step == u"space") ui.key(Qt::Key_Space);
        else if (step == u"return") ui.key(Qt::Key_Return);
        else if (step.startsWith(u"click:")) done = ui.click(arg) && ui.waitForTransitions();
        else if (step.startsWith(u"find:")) done = ui.find(arg) && ui.settle();
        else if (step.startsWith(u"gone:")) done = QTest::qWaitFor([&] { return !ui.isShown(arg); }, uiPatienceMs);
        else if (step.startsWith(u"fail:")) {
            DevFault down;
            down.status = 503;
            ui.backend()->setFault(arg, down);
        } else if (step.startsWith(u"resize:")) {
            ui.resize(QSize(arg.section(u'x', 0, 0).toInt(), arg.section(u'x', 1).toInt()));
            done = ui.settle();
        } else if (step.startsWith(u"focus:")) done = focusOnAControlOf(ui, arg);
        else if (step.startsWith(u"focused:")) done = ui.hasFocus(arg);
        if (!done) {
            qWarning().noquote() << "step" << step << "failed; the focus is on" << focusedDescription(ui);
            return false;
        }
    }
    return true;
}

// Tabs to the item and presses the key on it.
bool press(UiHarness &ui, const char *objectName, Qt::Key key = Qt::Key_Space)
{
    if (!ui.tabTo(QString::fromLatin1(objectName))) return false;
    ui.key(key);
    return true;
}

} // namespace

class TestKeyboardUi : public QObject {
    Q_OBJECT
private slots:
    void passphraseSignIn()
    {
        UiHarness ui;
        DevAccount &account = ui.backend().state().createAccount();
        account.accountNumber = QStringLiteral("K7M3-XQYA");
        account.passphrase = QStringLiteral("amber-canyon-delta-ember-forest");
        QVERIFY(ui.start({.windowSize = QSize(520, 760)}));
        QVERIFY(ui.find("login-method-passphrase"));
        QCOMPARE(accessibleName(ui, "login-method-passphrase"), QString("Passphrase"));
        QCOMPARE(accessibleName(ui, "login-method-qr"), QString("QR"));
        QVERIFY(press(ui, "login-method-passphrase"));
        QVERIFY(ui.find("passphraseLoginScreen"));
        QVERIFY(ui.waitForTransitions());

        QVERIFY(ui.tabTo("passphrase-login-number"));
        typeKeys(ui, "k7m3-xqya");
        QVERIFY(ui.tabTo("passphrase-login-passphrase"));
        typeKeys(ui, "amber-canyon-delta-ember-forest");
        ui.key(Qt::Key_Return);
        QVERIFY(ui.find("mainScreen"));
        QTRY_VERIFY(!ui.isShown("passphraseLoginScreen"));
        // The screen that opens takes the focus onto its first control, as a page does.
        QVERIFY2(focusOnAControlOf(ui, "mainScreen"), qPrintable(focusedName(ui)));
    }

    // The PIN "2580" typed by the keyboard, with slips taken back: the pad's digits and Backspace are
    // pointer targets only, so the keyboard never rests on one, whichever way Tab goes round.
    void pinUnlock()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(waitTask(ui.app().lock()->setPin("2580")));
        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        QVERIFY2(focusOnAControlOf(ui, "pinLockScreen"), qPrintable(focusedName(ui)));
        QVERIFY(ui.hasFocus("pinEntry"));
        QCOMPARE(accessibleName(ui, "pinKey5"), QString("5"));
        QCOMPARE(accessibleName(ui, "pinKeyBackspace"), QString("Backspace"));
        QCOMPARE(accessibleName(ui, "pinDots"), QString("Enter PIN"));

        for (const Qt::Key tab : {Qt::Key_Tab, Qt::Key_Backtab}) {
            QStringList visited;
            for (int i = 0; i < 8; ++i) {
                ui.key(tab, tab == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
                visited << focusedName(ui);
                // The arrows do not take it onto the pad either.
                for (const Qt::Key arrow : {Qt::Key_Up, Qt::Key_Left})
                    ui.key(arrow);
                visited << focusedName(ui);
            }
            QVERIFY2(visited.contains("pinForgot") && visited.contains("pinEntry"), qPrintable(visited.join(' ')));
            QVERIFY2(!visited.join(' ').contains("pinKey"), qPrintable(visited.join(' ')));
        }

        // The keyboard's digits type wherever the focus is on the screen, and take it to the masked
        // field; Backspace deletes.
        QVERIFY(ui.tabTo("pinForgot"));
        typeKeys(ui, "25");
        QCOMPARE(filledDots(ui), 2);
        QVERIFY(ui.hasFocus("pinEntry"));
        ui.key(Qt::Key_Backspace);
        QCOMPARE(filledDots(ui), 1);
        typeKeys(ui, "58");
        QCOMPARE(filledDots(ui), 3);
        // The pad's keys still answer the pointer, and leave the focus where it was.
        QVERIFY(ui.click("pinKeyBackspace"));
        QCOMPARE(filledDots(ui), 2);
        QVERIFY(ui.click("pinKey8"));
        QCOMPARE(filledDots(ui), 3);
        QVERIFY(ui.hasFocus("pinEntry"));
        typeKeys(ui, "0");
        QVERIFY(ui.find("mainScreen"));
        QTRY_VERIFY(!ui.isShown("pinLockScreen"));
        QVERIFY2(focusOnAControlOf(ui, "mainScreen"), qPrintable(focusedName(ui)));
    }

    void setupAssistantWithAnswers()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.find("connectScreen"));
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        QVERIFY(press(ui, "setupAssistantButton"));
        QVERIFY(ui.find("setupWizardScreen"));
        QVERIFY(ui.waitForTransitions());

        // Only the page shown takes the keyboard.
        QVERIFY(!ui.tabTo("wizardChoice1_0", 20));
        const char *answers[] = {"wizardChoice0_0", "wizardChoice1_0", "wizardChoice2_1", "wizardChoice3_1",
                                 "wizardChoice4_1"};
        for (const char *answer : answers) {
            QVERIFY2(press(ui, answer, Qt::Key_Space), answer);
            QTRY_VERIFY(ui.read(QString::fromLatin1(answer), "selected").toBool());
            QVERIFY(press(ui, "wizardNext", Qt::Key_Return));
            QVERIFY(ui.waitForTransitions());
        }
        QVERIFY(ui.find("wizardDoneTitle"));
        QVERIFY(press(ui, "wizardDone", Qt::Key_Enter));
        QTRY_VERIFY(!ui.isShown("setupWizardScreen"));

        TunnelProvider *tunnel = ui.app().tunnel();
        QVERIFY(tunnel->systemKillSwitch());
        QVERIFY(tunnel->killSwitch());
        QCOMPARE(tunnel->dnsUpstream(), QString("9.9.9.9:53"));
        QVERIFY(!tunnel->autoConnect());
    }

    void chooseACountryAndAServer()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        // A plan that may choose its server.
        ui.backend().state().accountByEmail("demo@naveth.test")->plan = QStringLiteral("pro");
        QVERIFY(ui.start({.windowSize = QSize(1100, 760)}));
        QVERIFY(ui.signIn());
        QTRY_VERIFY(!ui.app().tunnel()->configs().isEmpty());
        // The location chip opens the Routes destination.
        QVERIFY(press(ui, "locationChip", Qt::Key_Return));
        QVERIFY(ui.find("locationsView"));
        QVERIFY(ui.find("countryHeader_nl"));
        QVERIFY(ui.waitForTransitions());

        // Down walks the rows, past the buttons between them, and back up again.
        QVERIFY(ui.tabTo("autoCard"));
        for (int i = 0; i < 20 && !ui.hasFocus("countryHeader_nl"); ++i)
            ui.key(Qt::Key_Down);
        QVERIFY(ui.hasFocus("countryHeader_nl"));
        ui.key(Qt::Key_Space);
        QTRY_COMPARE(ui.app().account()->locationSelection().country, std::optional<QString>("nl"));

        QVERIFY(press(ui, "expand_de"));
        QVERIFY(ui.find("server_de-fra-2"));
        ui.key(Qt::Key_Tab);
        QVERIFY(ui.hasFocus("server_de-fra-1"));
        ui.key(Qt::Key_Up);
        QVERIFY(ui.hasFocus("countryHeader_de"));
        ui.key(Qt::Key_Down);
        ui.key(Qt::Key_Down);
        QVERIFY(ui.hasFocus("server_de-fra-2"));
        ui.key(Qt::Key_Enter);
        QTRY_COMPARE(ui.app().account()->locationSelection().server, std::optional<QString>("de-fra-2"));
        QCOMPARE(ui.app().account()->locationSelection().country, std::optional<QString>("de"));
        // The rows are updated in place: the keyboard stays on the chosen one.
        QVERIFY(ui.hasFocus("server_de-fra-2"));
        QVERIFY(!ui.screenshot("locations-server-chosen").isEmpty());

        // Up from there reaches the Auto card again, and Space chooses it.
        for (int i = 0; i < 20 && !ui.hasFocus("autoCard"); ++i)
            ui.key(Qt::Key_Up);
        QVERIFY(ui.hasFocus("autoCard"));
        ui.key(Qt::Key_Space);
        QTRY_VERIFY(!ui.app().account()->locationSelection().country.has_value());
    }

    void changeTheLanguage()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(press(ui, "railItem3"));
        QVERIFY(ui.find("languageValue"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(press(ui, "languageRowSurface", Qt::Key_Return));
        QVERIFY(ui.find("languageChoice_ru"));
        QVERIFY(ui.waitForTransitions());
        // The picker starts on the chosen row, "System"; Down walks to Russian.
        QVERIFY(ui.hasFocus("languageChoice_system"));
        for (int i = 0; i < 10 && !ui.hasFocus("languageChoice_ru"); ++i)
            ui.key(Qt::Key_Down);
        QVERIFY(ui.hasFocus("languageChoice_ru"));
        ui.key(Qt::Key_Space);
        QTRY_COMPARE(ui.read("languageValue", "text").toString(), QString("Русский"));
        QTRY_COMPARE(ui.app().overlays()->openCount(), 0);
        QCOMPARE(ui.preferences().getString("locale"), std::optional<QString>("ru"));
    }

    // Return and Enter press every kind of button as Space does. What a press opens takes the focus
    // onto its first control, and what closes hands it back to the control that opened it.
    void returnAndEnterPressEveryKindOfButton_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("focused"); // where the focus is after the press ("" not checked)
        using L = QStringList;
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
            const char *k = key == Qt::Key_Return ? "Return" : "Enter";
            const auto row = [&](const char *kind, bool in, L steps, const char *button, const char *shown,
                                 const char *focused = "") {
                QTest::addRow("%s, %s", kind, k) << in << steps << QString::fromLatin1(button) << int(key)
                                                 << QString::fromLatin1(shown) << QString::fromLatin1(focused);
            };
            row("sign-in button", false, {}, "login-submit", "login-email-error");
            row("navigation item", true, {}, "railItem3", "appSettingsScreen");
            row("header icon button", true, {"railItem0"}, "setupAssistantButton", "setupWizardScreen");
            row("account row", true, {"railItem2"}, "accountDevices", "devicesScreen", "devicesBack");
            row("account action row", true, {"railItem2"}, "accountSignOut", "dialogConfirm", "dialogCancel");
            row("text button", true, {"railItem2", "accountSignOut"}, "dialogCancel", "accountScreen",
                "accountSignOut");
            row("help button", true, {"railItem3"}, "vpnModeRowTitleHelp", "helpSheetClose", "helpSheetClose");
            row("help sheet's close", true, {"railItem3", "vpnModeRowTitleHelp"}, "helpSheetClose",
                "appSettingsScreen", "vpnModeRowTitleHelp");
            row("tap surface row", true, {"railItem3"}, "themeRowSurface", "themeChoice0");
            row("switch", true, {"railItem3", "appLockRow"}, "appLockSwitch", "pinSetupField", "pinSetupField");
            row("filled button", true, {"railItem1", "routesSegments_1"}, "addRuleButton", "domainField");
        }
    }

    void returnAndEnterPressEveryKindOfButton()
    {
        QFETCH(bool, signedIn);
        QFETCH(QStringList, steps);
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(QString, shown);
        QFETCH(QString, focused);

        UiHarness ui;
        QVERIFY(ui.start({.storedSession = signedIn}));
        QVERIFY(ui.find(signedIn ? "mainScreen" : "loginScreen"));
        if (signedIn) QTRY_VERIFY(ui.app().account()->me().has_value());
        for (const QString &step : std::as_const(steps)) {
            QVERIFY2(ui.click(step), qPrintable(step));
            QVERIFY(ui.waitForTransitions());
        }
        QVERIFY2(ui.tabTo(button, 80), qPrintable(button));
        ui.key(Qt::Key(key));
        QVERIFY2(ui.find(shown), qPrintable(shown));
        if (!focused.isEmpty()) QTRY_VERIFY2(ui.hasFocus(focused), qPrintable(focused));
    }

    // In the narrow window an arrow key that a control lets through does not move the pages: the page
    // shown stays the one the bar names.
    void narrowPagesMoveOnlyByTheBar()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(480, 800), .storedSession = true}));
        QVERIFY(ui.find("pageView"));
        QVERIFY(ui.click("barItem1"));
        QVERIFY(ui.find("locationsView"));
        QVERIFY(ui.waitForTransitions());
        const qreal shownAt = ui.read("pageView", "contentX").toReal();
        // The Auto row takes Up and Down only.
        QQuickItem *row = ui.find("autoCard");
        QVERIFY(row);
        row->forceActiveFocus(Qt::TabFocusReason);
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Right}) {
            ui.key(key);
            QVERIFY(ui.waitForTransitions());
            QCOMPARE(ui.read("pageView", "contentX").toReal(), shownAt);
            QCOMPARE(ui.read("mainScreen", "tab").toInt(), 1);
            QVERIFY(ui.read("barItem1", "selected").toBool());
        }
    }

    // No key acts on what is hidden. In the narrow window the bar changes the page under the focus: the
    // focus goes to the page shown, and Space no longer reaches the power button.
    void noKeyActsOnAHiddenPage()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(startOnTheConnectScreen(ui, QSize(480, 800)));
        QVERIFY(runSteps(ui, {"tab:powerButton", "click:barItem3", "find:appSettingsScreen"}));
        QVERIFY2(focusOnAControlOf(ui, "appSettingsScreen"), qPrintable(focusedDescription(ui)));
        ui.key(Qt::Key_Space);
        QVERIFY(ui.settle());
        QCOMPARE(ui.app().tunnel()->state(), TunnelState::disconnected);
        QCOMPARE(core.starts(), 0);
    }

    // The banner whose button had the focus is gone once the kill switch is off: the focus goes to the
    // screen shown, and Return does not open the vanished banner's dialog again.
    void noKeyActsOnAVanishedBanner()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(startOnTheConnectScreen(ui, QSize(1100, 760)));
        waitTask(ui.app().tunnel()->setKillSwitch(true));
        QVERIFY(runSteps(ui, {"find:killSwitchDisableTemporarily", "tab:killSwitchDisableTemporarily", "return",
                              "find:dialogConfirm", "tab:dialogConfirm", "return", "gone:killSwitchBlockingBanner"}));
        QTRY_VERIFY(!ui.app().tunnel()->killSwitch());
        QVERIFY2(focusOnAControlOf(ui, "mainScreen"), qPrintable(focusedDescription(ui)));
        QCOMPARE(ui.app().overlays()->openCount(), 0);
        ui.key(Qt::Key_Return);
        QVERIFY(ui.settle());
        QCOMPARE(ui.app().overlays()->openCount(), 0);
    }

    // Wherever a press takes the focused control away (it disables, hides or goes with its screen), a
    // control of what is shown takes the focus: it never falls to the window.
    void theFocusNeverFallsToTheWindow_data()
    {
        QTest::addColumn<QSize>("window");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QStringList>("steps");
        using L = QStringList;
        const QSize wide(1100, 760), narrow(420, 760);
        QTest::newRow("setup assistant, Next")
            << narrow << true
            << L{"tab:setupAssistantButton", "space", "find:setupWizardScreen", "tab:wizardChoice0_0", "space",
                 "tab:wizardNext", "return", "find:wizardChoice1_0", "focus:setupWizardScreen", "focused:wizardChoice1_0"};
        QTest::newRow("location chip")
            << wide << true << L{"tab:locationChip", "return", "find:locationsView", "focus:routesScreen"};
        QTest::newRow("maintenance banner closed")
            << wide << true
            << L{"find:announcementDismiss", "tab:announcementDismiss", "space", "gone:announcementStrip",
                 "focus:connectScreen"};
        QTest::newRow("resize to narrow")
            << wide << true << L{"tab:railItem2", "resize:480x800", "find:pageView", "focus:mainScreen"};
        QTest::newRow("resize to wide")
            << QSize(480, 800) << true
            << L{"tab:barItem2", "resize:1100x760", "find:navigationRail", "focus:mainScreen"};
        for (const char *list : {"devices", "sessions"}) {
            const QString name = QString::fromLatin1(list);
            const QString one = name.chopped(1);
            QTest::addRow("%s, Retry", list)
                << wide << true
                << L{"click:railItem2", "find:accountScreen", "fail:GET /v1/me/" + name,
                     "tab:account" + name.left(1).toUpper() + name.mid(1), "return", "find:" + one + "Retry",
                     "tab:" + one + "Retry", "return", "find:" + one + "Row0", "focus:" + name + "Screen"};
        }
        QTest::newRow("subscription, Retry")
            << wide << true
            << L{"click:railItem2", "find:accountScreen", "fail:GET /v1/me/billing/payments",
                 "tab:accountSubscription", "return", "find:paymentsRetry", "tab:paymentsRetry", "return",
                 "find:payment_0", "focus:subscriptionScreen"};
        QTest::newRow("passphrase sign-up, Generate")
            << QSize(520, 760) << false
            << L{"click:loginTabs_1", "click:signup-method-passphrase", "find:passphraseSignupScreen",
                 "tab:passphrase-signup-generate", "return", "find:passphraseDisclosure",
                 "focus:passphraseSignupScreen", "tab:passphrase-account-number-value",
                 "tab:passphrase-passphrase-value"};
    }

    void theFocusNeverFallsToTheWindow()
    {
        QFETCH(QSize, window);
        QFETCH(bool, signedIn);
        QFETCH(QStringList, steps);
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = window, .storedSession = signedIn}));
        QVERIFY(ui.find(signedIn ? "mainScreen" : "loginScreen"));
        if (signedIn) QTRY_VERIFY(ui.app().account()->me().has_value());
        QVERIFY(ui.settle());
        // A disclosed sign-up holds the gate: confirmed and dropped, it holds nothing for the next test.
        const auto release = qScopeGuard([&] {
            QQuickItem *signUp = ui.findNow("passphraseSignupScreen");
            if (auto *model = signUp ? signUp->findChild<PassphraseSignupScreenModel *>() : nullptr) {
                model->setSavedConfirmed(true);
                model->release();
            }
        });
        QVERIFY(runSteps(ui, steps));
    }

    // A held Space, Return or Enter is one press: the power button starts the tunnel once, the error
    // line copies once, a navigation item is chosen once.
    void aHeldKeyIsOnePress_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addRow("power button, Space") << "powerButton" << int(Qt::Key_Space);
        QTest::addRow("power button, Return") << "powerButton" << int(Qt::Key_Return);
        QTest::addRow("error line, Return") << "errorLine" << int(Qt::Key_Return);
        QTest::addRow("navigation item, Space") << "railItem1" << int(Qt::Key_Space);
        QTest::addRow("navigation item, Enter") << "railItem1" << int(Qt::Key_Enter);
    }

    void aHeldKeyIsOnePress()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(startOnTheConnectScreen(ui, QSize(1100, 760)));
        TunnelProvider *tunnel = ui.app().tunnel();
        if (control == u"errorLine") {
            refuseTheNextStart(core);
            QVERIFY(press(ui, "powerButton"));
            QTRY_COMPARE(tunnel->state(), TunnelState::error);
            QVERIFY(ui.find("errorLine"));
        }
        QQuickItem *item = ui.find(control);
        QVERIFY(item);
        QObject *model = ui.find("connectScreen")->findChild<QObject *>(QStringLiteral("connectScreenModel"));
        QVERIFY(model);
        QSignalSpy copied(model, SIGNAL(message(QString)));
        QSignalSpy chosen(item, control.startsWith(u"railItem") ? SIGNAL(clicked()) : SIGNAL(destroyed()));
        const int startsBefore = core.starts();
        QVERIFY(ui.tabTo(control));
        holdKey(ui, Qt::Key(key), 24);
        QVERIFY(ui.settle());
        if (control == u"powerButton") {
            QTRY_COMPARE(tunnel->state(), TunnelState::connected);
            QCOMPARE(core.starts() - startsBefore, 1);
            // Down again before the window goes, as a user leaves it.
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE(tunnel->state(), TunnelState::disconnected);
        } else if (control == u"errorLine") {
            QCOMPARE(copied.size(), 1);
        } else {
            QCOMPARE(chosen.size(), 1);
        }
    }

    // The view a focus lies in moves for the keyboard only. Each row moves the focus by a mouse press, by
    // closing a picker with the mouse, or by Tab or Shift+Tab, and says where the view stands afterwards:
    // where it stood ("still"), or with every control Tab met on the way whole in view and clear of the
    // status bar over the page ("in view").
    void theViewFollowsTheKeyboardOnly_data()
    {
        QTest::addColumn<bool>("tunnelError");
        QTest::addColumn<QStringList>("setup");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("expected");
        using L = QStringList;
        QTest::newRow("mouse press in the log's text")
            << false << L{"log", "click:railItem3", "click:logsRow", "find:logLine199"} << "click:logLine195"
            << "logList" << "still";
        QTest::newRow("picker closed with the mouse")
            << false << L{"click:railItem3", "tab:vpnModeSwitch", "click:fingerprintRow", "find:fingerprintChoice_firefox_120"}
            << "click:fingerprintChoice_firefox_120" << "settingsList" << "still";
        QTest::newRow("Tab down the settings")
            << false << L{"click:railItem3", "tab:vpnModeSwitch"} << "tab:licensesRowSurface" << "settingsList"
            << "in view";
        QTest::newRow("Tab down the settings, under the status bar")
            << true << L{"click:railItem3", "tab:vpnModeSwitch"} << "tab:licensesRowSurface" << "settingsList"
            << "in view";
        QTest::newRow("Shift+Tab up the settings, under the status bar")
            << true << L{"click:railItem3", "tab:licensesRowSurface"} << "backtab:vpnModeSwitch" << "settingsList"
            << "in view";
    }

    void theViewFollowsTheKeyboardOnly()
    {
        QFETCH(bool, tunnelError);
        QFETCH(QStringList, setup);
        QFETCH(QString, action);
        QFETCH(QString, view);
        QFETCH(QString, expected);
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(startOnTheConnectScreen(ui, QSize(1100, 760)));
        if (tunnelError) {
            refuseTheNextStart(core);
            QVERIFY(ui.click("powerButton"));
            QTRY_COMPARE(ui.app().tunnel()->state(), TunnelState::error);
        }
        if (setup.first() == u"log") {
            const QString folder = QDir(qEnvironmentVariable("LOCALAPPDATA")).filePath(QStringLiteral("naveth"));
            QVERIFY(QDir().mkpath(folder));
            QFile log(QDir(folder).filePath(QStringLiteral("naveth.log")));
            QVERIFY(log.open(QIODevice::WriteOnly));
            for (int i = 1; i <= 1000; ++i)
                log.write("2026-01-01 10:00:00 [core] an ordinary line of the log, number " + QByteArray::number(i) + "\n");
            log.close();
            setup.removeFirst();
        }
        QVERIFY(runSteps(ui, setup));
        QVERIFY(ui.settle());
        QQuickItem *holder = ui.find(view);
        QVERIFY(holder);
        // The view itself, or the one a scroll view holds.
        QQuickItem *flick = holder->inherits("QQuickFlickable") ? holder : nullptr;
        for (QQuickItem *child : holder->findChildren<QQuickItem *>())
            if (!flick && child->inherits("QQuickFlickable")) flick = child;
        QVERIFY(flick);
        const qreal before = flick->property("contentY").toReal();
        QQuickItem *bar = tunnelError ? ui.find("connectionStatusBar") : nullptr;
        QStringList faults;
        const auto checkStop = [&] {
            QQuickItem *item = ui.window()->activeFocusItem();
            if (!item || !flick->isAncestorOf(item)) return;
            const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            QRectF clear = flick->mapRectToScene(QRectF(0, 0, flick->width(), flick->height()));
            if (bar) clear.setTop(std::max(clear.top(), bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height())).bottom()));
            if (at.top() < clear.top() - 0.5 || at.bottom() > clear.bottom() + 0.5)
                faults << QStringLiteral("%1 at %2..%3, clear %4..%5").arg(item->objectName()).arg(at.top())
                              .arg(at.bottom()).arg(clear.top()).arg(clear.bottom());
        };
        const QString target = action.section(u':', 1);
        if (action.startsWith(u"click:")) {
            QVERIFY(ui.click(target));
            QVERIFY(ui.settle());
            QTRY_COMPARE(ui.app().overlays()->openCount(), 0);
            QVERIFY(ui.settle());
        } else {
            const bool backward = action.startsWith(u"backtab:");
            for (int i = 0; i < 60 && !ui.hasFocus(target); ++i) {
                ui.key(backward ? Qt::Key_Backtab : Qt::Key_Tab, backward ? Qt::ShiftModifier : Qt::NoModifier);
                checkStop();
            }
            QVERIFY2(ui.hasFocus(target), qPrintable(focusedDescription(ui)));
        }
        const qreal after = flick->property("contentY").toReal();
        if (expected == u"still") QCOMPARE(after, before);
        else QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
    }

    // Pulling a failed list again is for the pointer: Return on Retry loads it again for the keyboard.
    void retryLoadsAFailedListAgain_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("retry");
        QTest::addColumn<QString>("row");
        QTest::addRow("devices") << "accountDevices" << "GET /v1/me/devices" << "deviceRetry" << "deviceRow0";
        QTest::addRow("sessions") << "accountSessions" << "GET /v1/me/sessions" << "sessionRetry" << "sessionRow0";
        QTest::addRow("tickets") << "accountTickets" << "GET /v1/support/tickets" << "ticketsRetry" << "ticketRow0";
        QTest::addRow("ticket thread") << "accountTickets,ticketRow0Surface" << "GET /v1/support/tickets/{id}"
                                       << "threadRetry" << "threadMessage0";
    }

    void retryLoadsAFailedListAgain()
    {
        QFETCH(QString, opener);
        QFETCH(QString, route);
        QFETCH(QString, retry);
        QFETCH(QString, row);
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QTRY_VERIFY(ui.app().account()->me().has_value());
        QVERIFY(press(ui, "railItem2"));
        QVERIFY(ui.find("accountScreen"));
        QVERIFY(ui.waitForTransitions());

        // The list fails once, then loads.
        DevFault down;
        down.status = 503;
        ui.backend()->setFault(route, down);
        for (const QString &step : opener.split(u',')) {
            QVERIFY2(ui.find(step) && ui.settle() && press(ui, qPrintable(step), Qt::Key_Return), qPrintable(step));
        }
        QVERIFY(ui.find(retry));
        QVERIFY(ui.waitForTransitions());
        QCOMPARE(ui.read(retry, "text").toString(), QString("Retry"));
        // Beside Retry the message asks for no pull.
        if (route.contains(u"/support/"))
            QCOMPARE(ui.read("stateText", "text").toString(), QString("Couldn't load your tickets."));
        QVERIFY(!ui.isShown(row));
        QCOMPARE(int(ui.backend()->requestsTo(route).size()), 1);

        QVERIFY(ui.tabTo(retry));
        ui.key(Qt::Key_Return);
        QVERIFY(ui.find(row));
        QVERIFY(!ui.isShown(retry));
        QCOMPARE(int(ui.backend()->requestsTo(route).size()), 2);
    }

    // The confirmation dialog's buttons, Cancel then the confirming one, are met by Tab in the order
    // they read: left to right in English, right to left in Persian.
    void dialogButtonsTabInReadingOrder_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addRow("en") << QStringLiteral("en");
        QTest::addRow("fa") << QStringLiteral("fa");
    }

    void dialogButtonsTabInReadingOrder()
    {
        QFETCH(QString, locale);
        UiHarness ui;
        QVERIFY(ui.start({.locale = locale, .storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QTRY_VERIFY(ui.app().account()->me().has_value());
        QVERIFY(press(ui, "railItem2"));
        QVERIFY(ui.find("accountScreen"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(press(ui, "accountSignOut", Qt::Key_Return));
        QQuickItem *cancel = ui.find("dialogCancel");
        QQuickItem *confirm = ui.find("dialogConfirm");
        QVERIFY(cancel && confirm);
        QVERIFY(ui.settle());

        const bool rightToLeft = locale == u"fa";
        const qreal cancelX = cancel->mapToScene(QPointF(cancel->width() / 2, 0)).x();
        const qreal confirmX = confirm->mapToScene(QPointF(confirm->width() / 2, 0)).x();
        const bool cancelReadsFirst = rightToLeft ? cancelX > confirmX : cancelX < confirmX;
        const QStringList readingOrder = cancelReadsFirst ? QStringList{"dialogCancel", "dialogConfirm"}
                                                          : QStringList{"dialogConfirm", "dialogCancel"};
        QCOMPARE(readingOrder, (QStringList{"dialogCancel", "dialogConfirm"}));

        // From the control the dialog opens on, Tab goes on in reading order and Shift+Tab back.
        QTRY_VERIFY(!focusedName(ui).isEmpty());
        QStringList tabOrder{focusedName(ui)};
        ui.key(Qt::Key_Tab);
        tabOrder << focusedName(ui);
        QCOMPARE(tabOrder, readingOrder);
        ui.key(Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focusedName(ui), readingOrder.first());
        QVERIFY(!ui.screenshot(QStringLiteral("sign-out-dialog-") + locale).isEmpty());
    }

    // The PIN set-up field keeps the digits typed as soon as it opens, and after "Next" the
    // confirmation goes into it, wherever "Next" was pressed from.
    void pinSetupTakesTheDigitsTyped()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(press(ui, "railItem3"));
        QVERIFY(ui.find("appLockRow"));
        QVERIFY(ui.waitForTransitions());
        QVERIFY(ui.click("appLockRow"));
        QVERIFY(press(ui, "appLockSwitch"));
        QVERIFY(ui.find("pinSetupField"));
        typeKeys(ui, "2580");
        QVERIFY(ui.waitForTransitions());
        QCOMPARE(ui.read("pinSetupField", "text").toString(), QString("2580"));

        QVERIFY(press(ui, "pinSetupSubmit", Qt::Key_Return));
        QTRY_VERIFY(ui.hasFocus("pinSetupField"));
        QCOMPARE(ui.read("pinSetupField", "text").toString(), QString());
        typeKeys(ui, "2580");
        ui.key(Qt::Key_Return);
        QTRY_VERIFY(ui.app().lock()->hasPin());
    }
};

QTEST_MAIN(TestKeyboardUi)
#include "test_keyboard_ui.moc"
