/*
 * Holds the table of screens and the code that drives the client to one of them. A caller starts a
 * UiHarness signed in or out as the entry says, waits with waitForFirstScreen, then hands the
 * entry to goTo. Steps are object names to click, apart from the word "lock", which goTo turns
 * into a call on the lock provider. A failed step ends the way there with false and, for a click
 * or a missing screen, a warning that names it.
 */
#include "screen_walk.h"

#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"

namespace a11y {

// Each entry's steps count from the first screen and not from the entry before it, so one can be
// run alone or in another order.
QList<Screen> screens()
{
    using L = QStringList;
    QList<Screen> all;
    const auto out = [&](const char *name, L steps, const char *shown) {
        // Filled by position: the two flags are signedIn and pin. Both are bool, so swapping them
        // would still compile.
        all.append({QString::fromLatin1(name), false, false, steps, QString::fromLatin1(shown)});
    };
    const auto in = [&](const char *name, L steps, const char *shown, bool pin = false) {
        all.append({QString::fromLatin1(name), true, pin, steps, QString::fromLatin1(shown)});
    };
    // No steps: the first screen is itself the one to check.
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
    // goTo looks for `dialogConfirm` but does not click it, so the walk ends with the question
    // still open.
    in("device removal", {"railItem2", "accountDevices", "deviceRemove0"}, "dialogConfirm");
    in("sessions", {"railItem2", "accountSessions"}, "sessionsScreen");
    in("support", {"railItem2", "accountSupport"}, "supportScreen");
    in("tickets", {"railItem2", "accountTickets"}, "supportTicketsScreen");
    in("ticket thread", {"railItem2", "accountTickets", "ticketRow0Surface"}, "ticketThreadScreen");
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
    // The same clicks as "app lock: turn off" below; only the PIN set beforehand makes the switch
    // ask for confirmation instead of opening the set-up.
    in("app lock: PIN setup", {"railItem3", "appLockRow", "appLockSwitch"}, "pinSetupScreen");
    in("app lock: policy", {"railItem3", "appLockRow", "policyTile"}, "policyChoice0", true);
    in("app lock: turn off", {"railItem3", "appLockRow", "appLockSwitch"}, "dialogConfirm", true);
    in("speed test", {"railItem3", "speedTestRow"}, "speedTestScreen");
    in("logs", {"railItem3", "logsRow"}, "logScreen");
    in("licences", {"railItem3", "licensesRow"}, "licensesPage");
    in("PIN lock", {"lock"}, "pinLockScreen", true);
    return all;
}

bool waitForFirstScreen(UiHarness &ui, bool signedIn)
{
    // The result of find serves as the answer: null becomes false.
    if (!signedIn) return ui.find(QStringLiteral("loginScreen"));
    // Signed in: the account's details are in, so no row appears while the screen is checked.
    AccountProvider *account = ui.app().account();
    // The account is only waited for once the main screen is there; me() stays empty until its
    // details arrive.
    return ui.find(QStringLiteral("mainScreen"))
           && QTest::qWaitFor([account] { return account->me().has_value(); }, uiPatienceMs);
}

bool goTo(UiHarness &ui, const Screen &screen)
{
    // Waits for the task to finish, so the PIN is in place before the first step: locking and the
    // app lock entries marked `pin` depend on it. It is still set when goTo returns.
    if (screen.pin && !waitTask(ui.app().lock()->setPin(QStringLiteral("2580")))) return false;
    // Strictly in order, as a step's target may exist only after the click before it.
    for (const QString &step : screen.steps) {
        if (step == QLatin1String("lock")) {
            ui.app().lock()->lockNow();
        } else if (!ui.click(step)) {
            qWarning() << "no" << step << "on the way to" << screen.name;
            return false;
        }
    }
    // Clicks that all succeed do not prove the right screen came up, so its own item is looked for
    // before the waits below. Loading is waited for first, since rows that arrive late can set
    // things moving again, and settle has to see the last of that.
    if (!ui.find(screen.shown)) {
        qWarning() << "no" << screen.shown << "on" << screen.name;
        return false;
    }
    // A screen still loading its data grows its rows and buttons meanwhile.
    return ui.waitForLoaded() && ui.settle();
}

} // namespace a11y
