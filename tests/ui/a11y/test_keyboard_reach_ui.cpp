#include "a11y_walk.h"
#include "ui_harness.h"

#include "task_wait.h"

#include "app/naveth_app.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"

#include <QAccessible>
#include <QQuickWindow>
#include <QTest>

// Every control whose press runs an action, on every screen a user can reach, is reached by Tab and
// named for assistive technology.
class TestKeyboardReachUi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The bridge turns on once it finds the accessibility bus (tests/ui/a11y/with_accessibility.sh).
        QTRY_VERIFY2(QAccessible::isActive(), "accessibility is off: run under with_accessibility.sh");
    }

    void everyActionIsReachedAndNamed_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("withPin");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("shown");
        using L = QStringList;
        const auto out = [](const char *name, L steps, const char *shown) {
            QTest::newRow(name) << false << false << steps << QString::fromLatin1(shown);
        };
        const auto in = [](const char *name, L steps, const char *shown, bool pin = false) {
            QTest::newRow(name) << true << pin << steps << QString::fromLatin1(shown);
        };
        out("sign-in", {}, "loginScreen");
        out("sign-up", {"loginTabs_1"}, "signUpForm");
        out("passphrase sign-in", {"login-method-passphrase"}, "passphraseLoginScreen");
        out("QR sign-in", {"login-method-qr"}, "qrLoginDisplayScreen");
        out("passphrase sign-up", {"loginTabs_1", "signup-method-passphrase"}, "passphraseSignupScreen");

        in("connect", {"railItem0"}, "connectScreen");
        in("setup assistant", {"railItem0", "setupAssistantButton"}, "setupWizardScreen");
        in("QR scanner", {"railItem0", "scanQrButton"}, "qrScannerScreen");
        in("routes: locations", {"railItem1", "routesSegments_0"}, "locationsView");
        in("routes: policies", {"railItem1", "routesSegments_1"}, "policiesView");
        in("routes: network", {"railItem1", "routesSegments_2"}, "networkView");
        in("routes: DNS picker", {"railItem1", "routesSegments_2", "dnsRow"}, "dnsCustomField");
        in("routes: rule dialog", {"railItem1", "routesSegments_1", "addRuleButton"}, "domainField");
        in("account", {"railItem2"}, "accountScreen");
        in("subscription", {"railItem2", "accountSubscription"}, "subscriptionScreen");
        in("referral", {"railItem2", "accountReferral"}, "referralScreen");
        in("referral stats", {"railItem2", "accountReferralStats"}, "referralStatsScreen");
        in("usage", {"railItem2", "accountStats"}, "statsScreen");
        in("devices", {"railItem2", "accountDevices"}, "devicesScreen");
        in("device removal", {"railItem2", "accountDevices", "deviceRemove0"}, "dialogConfirm");
        in("sessions", {"railItem2", "accountSessions"}, "sessionsScreen");
        in("support", {"railItem2", "accountSupport"}, "supportScreen");
        in("tickets", {"railItem2", "accountTickets"}, "supportTicketsScreen");
        in("sign-in methods", {"railItem2", "accountLoginMethods"}, "authMethodsScreen");
        in("e-mail removal", {"railItem2", "accountLoginMethods", "methodEmail-action"}, "dialogConfirm");
        in("sign out", {"railItem2", "accountSignOut"}, "dialogConfirm");
        in("settings", {"railItem3"}, "appSettingsScreen");
        in("settings: help", {"railItem3", "vpnModeRowTitleHelp"}, "helpSheetClose");
        in("settings: theme", {"railItem3", "themeRow"}, "themeChoice0");
        in("settings: language", {"railItem3", "languageRow"}, "languageChoice_system");
        in("settings: fingerprint", {"railItem3", "fingerprintRow"}, "fingerprintChoice_auto");
        in("settings: DNS", {"railItem3", "dnsRow"}, "dnsCustomField");
        in("app lock", {"railItem3", "appLockRow"}, "appLockSettingsScreen");
        in("app lock: PIN setup", {"railItem3", "appLockRow", "appLockSwitch"}, "pinSetupScreen");
        in("app lock: policy", {"railItem3", "appLockRow", "policyTile"}, "policyChoice0", true);
        in("app lock: turn off", {"railItem3", "appLockRow", "appLockSwitch"}, "dialogConfirm", true);
        in("speed test", {"railItem3", "speedTestRow"}, "speedTestScreen");
        in("logs", {"railItem3", "logsRow"}, "logScreen");
        in("licences", {"railItem3", "licensesRow"}, "licensesPage");
        in("PIN lock", {"lock"}, "pinLockScreen", true);
        // Last: a disclosed passphrase holds the account page, and the disclosed sign-up the gate,
        // for the rest of the run.
        in("passphrase disclosure", {"railItem2", "accountLoginMethods", "methodPassphrase-action"},
           "passphraseDisclosureText");
        out("passphrase sign-up: disclosure",
            {"loginTabs_1", "signup-method-passphrase", "passphrase-signup-generate"}, "passphrase-continue");
    }

    void everyActionIsReachedAndNamed()
    {
        QFETCH(bool, signedIn);
        QFETCH(bool, withPin);
        QFETCH(QStringList, steps);
        QFETCH(QString, shown);

        UiHarness ui;
        QVERIFY(ui.start({.storedSession = signedIn}));
        // Signed in: the account's details are in, so no row appears while Tab goes round.
        if (signedIn) QVERIFY(ui.find("mainScreen"));
        if (signedIn) QTRY_VERIFY(ui.app().account()->me().has_value());
        else QVERIFY(ui.find("loginScreen"));
        if (withPin) QVERIFY(waitTask(ui.app().lock()->setPin("2580")));
        for (const QString &step : std::as_const(steps)) {
            if (step == QLatin1String("lock")) ui.app().lock()->lockNow();
            else QVERIFY2(ui.click(step), qPrintable(step));
        }
        // The very first press on a header button of the connect screen is sometimes lost by the window
        // (a synthesized press before any hover): press again until the page opens.
        const QStringList headerButtons{QStringLiteral("setupAssistantButton"), QStringLiteral("scanQrButton")};
        if (!steps.isEmpty() && headerButtons.contains(steps.last())) {
            for (int attempt = 0; attempt < 3 && !QTest::qWaitFor([&] { return ui.isShown(shown); }, 2000);
                 ++attempt)
                QVERIFY(ui.click(steps.last()));
        }
        QVERIFY2(ui.find(shown), qPrintable(shown));
        // A screen still loading its data grows its rows and buttons while Tab goes round.
        QVERIFY(ui.waitForLoaded());
        QVERIFY(ui.waitForTransitions());
        QVERIFY(ui.waitForLayout());

        QQuickItem *root = a11y::activeRoot(ui.window());
        const QSet<QQuickItem *> reached = a11y::tabCycle(ui.window(), root);
        QStringList faults;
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
        return names.contains(control->objectName());
    }
};

QTEST_MAIN(TestKeyboardReachUi)
#include "test_keyboard_reach_ui.moc"
