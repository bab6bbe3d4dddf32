// A session the back end ends while the window is locked: the lock screen hides the window, but the
// account is still checked behind it, so the rejection rule signs out, stops the tunnel and drops the
// account's servers before anyone unlocks. Runs again with the platform's own stores (KEYRING).
#include "core_control.h"
#include "debug_capture.h"
#include "task_wait.h"
#include "ui_harness.h"

#include "app/naveth_app.h"
#include "platform/clock.h"
#include "platform/timings.h"
#include "services/account/account_keys.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QScopeGuard>
#include <QTest>

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// The keys of the secure store and of the preferences that hold something of a signed-in account.
QStringList accountLeftovers(UiHarness &ui)
{
    QStringList found;
    SecureStore &secure = SecureStore::instance();
    for (const QString &key : {account_keys::accessToken, account_keys::refreshToken, account_keys::accessExpiresAt,
                               account_keys::configCache, QStringLiteral("saved_configs")}) {
        if (waitTask(secure.read(key))) found << QStringLiteral("secure ") + key;
    }
    for (const QString &key :
         {account_keys::accessToken, account_keys::refreshToken, account_keys::meCache, account_keys::configCache,
          account_keys::configEtag, account_keys::locationSelection, QStringLiteral("saved_configs"),
          QStringLiteral("managed_config_keys"), QStringLiteral("active_config_index"),
          QStringLiteral("favorite_configs")}) {
        if (ui.preferences().contains(key)) found << QStringLiteral("preferences ") + key;
    }
    return found;
}

} // namespace

class TestLockedSessionUi : public QObject {
    Q_OBJECT
private slots:
    void aSessionEndedWhileLockedSignsOutBehindTheLock()
    {
        Timings t;
        t.configRefresh = 500ms; // the binder's periodic refresh keeps asking while locked
        t.secretServiceTimeout = 60s; // a keyring on a busy machine is slow, and this is not about that
        Timings::set(t);
        ManualClock clock(system_clock::now());
        Clock::setInstance(&clock);
        const auto restore = qScopeGuard([] {
            Clock::setInstance(nullptr);
            Timings::reset();
        });
        const bool keyring = qEnvironmentVariableIsSet("NAVETH_EXPECT_SECRET_SERVICE");
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .platformStores = keyring, .storedSession = true}));
        AccountProvider &account = *ui.app().account();
        TunnelProvider &tunnel = *ui.app().tunnel();
        LockProvider &lock = *ui.app().lock();
        QVERIFY(ui.find("connectScreen"));
        QTRY_VERIFY_WITH_TIMEOUT(!tunnel.configs().isEmpty(), uiPatienceMs);
        QVERIFY(ui.click("powerButton"));
        QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::connected, uiPatienceMs);

        QVERIFY(waitTask(lock.setPin(QStringLiteral("2580"))));
        lock.lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        QVERIFY(!ui.isShown("connectScreen"));
        const qsizetype lockedAt = ui.gateViews().size();

        DebugCapture log;
        ui.backend().state().revokeByRefreshToken(account.session()->refreshToken);
        const QString absorbed = QStringLiteral("[account] auth rejection absorbed");
        QTRY_VERIFY_WITH_TIMEOUT(!log.matching(absorbed).isEmpty(), 30000);
        QVERIFY(account.signedIn()); // one rejection is absorbed
        QCOMPARE(tunnel.state(), TunnelState::connected);

        clock.advance(91s); // past the rejection rule's window: the next rejection signs out
        QTRY_VERIFY_WITH_TIMEOUT(!account.signedIn(), 30000);
        QVERIFY(ui.find("loginScreen"));
        QTRY_COMPARE_WITH_TIMEOUT(tunnel.state(), TunnelState::disconnected, uiPatienceMs);
        QCOMPARE(core.inspect().at("mode").get<std::string>(), "");
        QVERIFY(tunnel.configs().isEmpty());
        // Straight from the lock screen to the sign-in screen: the main screen never came back.
        QCOMPARE(ui.gateViews().mid(lockedAt - 1), (QList<AuthGate::View>{AuthGate::View::PinLock,
                                                                          AuthGate::View::Login}));
        // The lock stays for the next account.
        QVERIFY(lock.hasPin());
        QVERIFY(lock.locked());
        QTRY_COMPARE_WITH_TIMEOUT(accountLeftovers(ui), QStringList(), uiPatienceMs);
        waitTask(lock.reset());
    }
};

QTEST_MAIN(TestLockedSessionUi)
#include "test_locked_session_ui.moc"
