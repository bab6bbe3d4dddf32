// Journeys through the real window with the keyboard alone: Tab, Shift+Tab, the arrow keys, Space,
// Enter and Return; no click anywhere.
#include "ui_harness.h"
#include "task_wait.h"

#include "core_control.h"

#include "app/naveth_app.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "widgets/overlay_registry.h"

#include <QAccessible>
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

// Whether the keyboard focus is on a named control of the screen, as on a page that opens.
bool focusOnAControlOf(UiHarness &ui, const char *screen)
{
    return QTest::qWaitFor(
        [&] {
            QQuickItem *root = ui.findNow(QString::fromLatin1(screen));
            QQuickItem *item = ui.window()->activeFocusItem();
            QAccessibleInterface *access = item ? QAccessible::queryAccessibleInterface(item) : nullptr;
            return root && item && root->isAncestorOf(item) && access &&
                   !access->text(QAccessible::Name).isEmpty();
        },
        uiPatienceMs);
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

    // The PIN "2580" typed on the pad's keys, with slips taken back, past the empty fingerprint slot.
    void pinUnlock()
    {
        UiHarness ui;
        QVERIFY(ui.start({.storedSession = true}));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(waitTask(ui.app().lock()->setPin("2580")));
        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        QVERIFY2(focusOnAControlOf(ui, "pinLockScreen"), qPrintable(focusedName(ui)));
        // First the hidden field that takes the keyboard's digits, then the pad.
        QVERIFY(ui.hasFocus("pinEntry"));
        ui.key(Qt::Key_Tab);
        QVERIFY(ui.hasFocus("pinKey1"));
        QCOMPARE(accessibleName(ui, "pinKey5"), QString("5"));
        QCOMPARE(accessibleName(ui, "pinKeyBackspace"), QString("Backspace"));
        QCOMPARE(accessibleName(ui, "pinDots"), QString("Enter PIN"));

        QVERIFY(press(ui, "pinKey2", Qt::Key_Space));
        QCOMPARE(filledDots(ui), 1);
        // The keyboard's digits type as the pad's keys, wherever the focus is on the screen; Backspace
        // deletes.
        typeKeys(ui, "5");
        QCOMPARE(filledDots(ui), 2);
        ui.key(Qt::Key_Backspace);
        QCOMPARE(filledDots(ui), 1);
        ui.key(Qt::Key_Down);
        QVERIFY(ui.hasFocus("pinKey5"));
        ui.key(Qt::Key_Enter);
        ui.key(Qt::Key_Right);
        QVERIFY(ui.hasFocus("pinKey6"));
        ui.key(Qt::Key_Right); // the pad's edge
        QVERIFY(ui.hasFocus("pinKey6"));
        ui.key(Qt::Key_Return);
        QCOMPARE(filledDots(ui), 3);

        // Tab passes the empty slot both ways.
        ui.key(Qt::Key_Down);
        QVERIFY(ui.hasFocus("pinKey9"));
        ui.key(Qt::Key_Tab);
        QVERIFY(ui.hasFocus("pinKey0"));
        ui.key(Qt::Key_Backtab, Qt::ShiftModifier);
        QVERIFY(ui.hasFocus("pinKey9"));
        ui.key(Qt::Key_Tab);
        ui.key(Qt::Key_Right);
        QVERIFY(ui.hasFocus("pinKeyBackspace"));
        ui.key(Qt::Key_Space);
        QCOMPARE(filledDots(ui), 2);
        ui.key(Qt::Key_Left);
        ui.key(Qt::Key_Left); // the arrows pass over the empty slot too, to the pad's edge
        QVERIFY(ui.hasFocus("pinKey0"));
        ui.key(Qt::Key_Up);
        QVERIFY(ui.hasFocus("pinKey8"));
        ui.key(Qt::Key_Space);
        QCOMPARE(filledDots(ui), 3);
        ui.key(Qt::Key_Down);
        QVERIFY(ui.hasFocus("pinKey0"));
        ui.key(Qt::Key_Return);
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
        QVERIFY(press(ui, qPrintable(opener), Qt::Key_Return));
        QVERIFY(ui.find(retry));
        QVERIFY(ui.waitForTransitions());
        QCOMPARE(ui.read(retry, "text").toString(), QString("Retry"));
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
