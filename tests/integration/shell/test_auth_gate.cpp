/*
 * Checks which view the gate chooses and when it replaces the tunnel's connect-error hook. The
 * choice itself is a static function of five flags, so a table covers it without any objects. The
 * second test joins a real account, lock and tunnel to a gate, over in-memory stores and an
 * in-process back end, and walks them through load, sign-in and sign-out. It reads the gate's
 * view, plus a counter that the reporter factory raises on each call.
 */
#include "fake_backend.h"
#include "task_wait.h"

#include "app/auth_gate.h"
#include "platform/app_lifecycle.h"
#include "platform/host_resolver.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/user_verifier.h"
#include "services/account/account_provider.h"
#include "services/lock/lock_provider.h"
#include "services/tunnel/tunnel_provider.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using View = AuthGate::View;

class TestAuthGate : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the order of precedence: an unloaded account wins over everything, then a
    // missing session, then an unloaded lock, and only then the PIN.
    void decision_data()
    {
        QTest::addColumn<bool>("accountLoaded");
        QTest::addColumn<bool>("session");
        QTest::addColumn<bool>("lockLoaded");
        QTest::addColumn<bool>("hasPin");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<View>("view");

        QTest::newRow("account loading") << false << false << false << false << false << View::Loading;
        // Every later flag is true here, so a decision that asked the lock before the account
        // would give PinLock instead of Loading.
        QTest::newRow("account loading, lock ready")
            << false << true << true << true << true << View::Loading;
        QTest::newRow("no session, lock still loading: the lock is not consulted")
            << true << false << false << false << false << View::Login;
        QTest::newRow("no session, locked PIN: sign-in first")
            << true << false << true << true << true << View::Login;
        QTest::newRow("signed in, lock loading") << true << true << false << false << false << View::Loading;
        QTest::newRow("signed in, locked PIN") << true << true << true << true << true << View::PinLock;
        QTest::newRow("signed in, PIN unlocked") << true << true << true << true << false << View::Main;
        QTest::newRow("signed in, no PIN") << true << true << true << false << false << View::Main;
        QTest::newRow("locked without a PIN cannot lock")
            << true << true << true << false << true << View::Main;
    }
    void decision()
    {
        QFETCH(bool, accountLoaded);
        QFETCH(bool, session);
        QFETCH(bool, lockLoaded);
        QFETCH(bool, hasPin);
        QFETCH(bool, locked);
        QFETCH(View, view);
        QCOMPARE(AuthGate::decide(accountLoaded, session, lockLoaded, hasPin, locked), view);
    }

    // Every account notification with a session installs a new reporter; sign-out keeps the last one.
    void connectErrorHookFollowsTheAccount()
    {
        QTemporaryDir data;
        qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
        Preferences prefs;
        MemorySecureStore secrets;
        Preferences::setInstance(&prefs);
        SecureStore::setInstance(&secrets);
        FakeBackend backend;
        AppLifecycle lifecycle;
        ScriptedHostResolver resolver;
        UnavailableUserVerifier verifier;

        // Locals go in reverse order, so the gate is destroyed before the account, lock and tunnel
        // it was given, and those before the stores and the back end.
        AccountProvider account(prefs, {}, nullptr, backend.baseUrl());
        LockProvider lock(prefs, secrets, verifier, lifecycle);
        TunnelProvider tunnel(prefs, secrets, lifecycle, resolver);
        int reporters = 0;
        QStringList reported; // "<reporter>:<error>"
        AuthGate gate(account, lock, tunnel, [&](AccountProvider &) {
            // The number is captured by value, so each hook keeps its own while the counter moves
            // on.
            const int id = ++reporters;
            return TunnelProvider::ConnectErrorHook([&reported, id](const QString &error,
                                                                    const std::optional<QString> &,
                                                                    const std::optional<QString> &) {
                reported << QString::number(id) + u':' + error;
            });
        });
        QSignalSpy leftMain(&gate, &AuthGate::leftMain);
        QCOMPARE(gate.view(), View::Loading);

        waitTask(account.load());
        waitTask(lock.load());
        QCOMPARE(gate.view(), View::Login);
        QCOMPARE(reporters, 0);

        QVERIFY(waitTask(account.login("demo@naveth.test", "en", "demo-password")));
        QCOMPARE(gate.view(), View::Main);
        // How many notifications one sign-in sends is left open; the count reached serves as the
        // base for the exact step below.
        QVERIFY(reporters > 0);
        const int afterSignIn = reporters;
        emit account.changed();
        QCOMPARE(reporters, afterSignIn + 1);
        tunnel.onConnectError("start failed", QString("1.2.3.4:443"), std::nullopt);
        // Exactly one entry, from the newest reporter: a new hook replaces the earlier one and is
        // not chained to it.
        QCOMPARE(reported, QStringList{QString::number(reporters) + ":start failed"});

        waitTask(account.logout());
        QCOMPARE(gate.view(), View::Login);
        QCOMPARE(leftMain.count(), 1);
        const int afterSignOut = reporters;
        emit account.changed();
        QCOMPARE(reporters, afterSignOut); // no new reporter without a session
        QVERIFY(bool(tunnel.onConnectError));

        // Cleared while both stores still exist, since they end with this method and the instance
        // pointers would outlive them.
        Preferences::setInstance(nullptr);
        SecureStore::setInstance(nullptr);
    }
};

QTEST_GUILESS_MAIN(TestAuthGate)
#include "test_auth_gate.moc"
