// The sign-out sequence: bounded tunnel stop, tunnel configurations, account and app lock, each step
// written to the client log.
#include "binder_fixture.h"

#include "platform/user_verifier.h"
#include "services/account/config_binder.h"
#include "services/account/location_selection.h"
#include "services/account/sign_out.h"
#include "services/lock/lock_provider.h"

// Signs an account in over the fixture's stores, back end and tunnel core, ends the session by
// performSignOut or by a rejected refresh, then compares what is left in memory, in both stores
// and in the log. Each test builds its own fixture and sets up tunnel and account first, because
// the final checks for emptiness mean something only if there was data to remove. Faults and
// baselines are put in place after that set-up, just before the sign-out. The account's secure
// store is reached through a static accessor, so a test that makes it refuse removals sets it back
// before its first check.
class TestSignOut : public QObject {
    Q_OBJECT

    static QStringList signOutLines(const DebugCapture &log)
    {
        return log.matching(QStringLiteral("[sign_out]"));
    }

private slots:
    // The binder is still alive while the sign-out empties the tunnel's list: it must not put the
    // account's servers back, store them or probe them.
    void nothingOfTheAccountOutlivesASignOutWithTheBinderAlive()
    {
        BinderFixture f;
        f.loadTunnel();
        f.loadAndSignIn();
        TunnelConfig own;
        own.server = QStringLiteral("own.test:443");
        awaitTask(f.tunnel->addConfig(own));
        auto binder = std::make_unique<AccountConfigBinder>(*f.provider, *f.tunnel, f.lifecycle);
        // The account's servers reach the tunnel some time after the binder is made. Signing out
        // before they have arrived would leave the binder nothing to put back, and the test would
        // prove nothing.
        QVERIFY(f.waitUntil([&] { return f.managedServers() == f.documentHosts(); }));
        awaitTask(f.tunnel->connect());
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        QVERIFY(f.tunnelSecrets.contains(QStringLiteral("saved_configs")));
        // Lets writes and probes still under way from the set-up finish, so that the two counts
        // taken below change only through the sign-out.
        f.settle();

        const auto probes = [&] {
            return f.callsOf("NavethTestConnection") + f.callsOf("NavethTestConnectionFull");
        };
        const int probesBefore = probes();
        const int writesBefore = f.tunnelSecrets.configWrites;
        awaitTask(performSignOut(*f.provider, *f.tunnel));
        // The binder may react to the emptied list after the sign-out has returned. This wait
        // gives a late write or probe time to show up in the counts.
        f.settle(300);

        QVERIFY(!f.provider->signedIn());
        QVERIFY(f.tunnel->configs().isEmpty());
        QVERIFY(f.managedServers().isEmpty());
        // An unchanged count together with the missing key below means that the list was removed,
        // not overwritten with an empty one.
        QCOMPARE(f.tunnelSecrets.configWrites, writesBefore);
        QVERIFY(!f.tunnelSecrets.contains(QStringLiteral("saved_configs")));
        QVERIFY(!f.prefs.contains(QStringLiteral("managed_config_keys")));
        QVERIFY(f.storedSessionGone()); // tokens and the configuration document
        QCOMPARE(probes(), probesBefore);
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
    }

    // Signed in and connected, the session ends by the user's hand or because the back end ended it
    // (the rule's second rejection): the tunnel stops and the same nothing of the account stays.
    void bothRoadsLeaveTheSameStoredState_data()
    {
        // The expected differences between the two rows are the login error text and the logout
        // request; the stored state is checked alike for both.
        QTest::addColumn<bool>("forced");
        QTest::newRow("the user signs out") << false;
        QTest::newRow("the back end ended the session") << true;
    }
    void bothRoadsLeaveTheSameStoredState()
    {
        QFETCH(bool, forced);
        BinderFixture f;
        // The forced row never calls performSignOut itself, so this hook has to turn the rejection
        // into the whole sign-out, tunnel included.
        signOutWholeOnRejection(*f.provider, *f.tunnel);
        // Puts a favourite in the preferences beforehand, as the check before the sign-out expects
        // all four tunnel keys to be stored.
        f.prefs.setStringList(QStringLiteral("favorite_configs"), {QStringLiteral("own.test:443")});
        f.loadTunnel();
        f.loadAndSignIn();
        TunnelConfig own;
        own.server = QStringLiteral("own.test:443");
        awaitTask(f.tunnel->addConfig(own));
        LocationSelection choice;
        choice.country = QStringLiteral("de");
        f.await(f.provider->setLocationSelection(choice));
        auto binder = std::make_unique<AccountConfigBinder>(*f.provider, *f.tunnel, f.lifecycle);
        QVERIFY(f.waitUntil([&] { return !f.managedServers().isEmpty(); }));
        awaitTask(f.tunnel->connect());
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        f.settle();
        const QStringList tunnelKeys{"saved_configs", "active_config_index", "favorite_configs",
                                     "managed_config_keys"};
        // A key counts as stored if either the secret store or the preferences hold it. The result
        // keeps the order of tunnelKeys, so it can be compared with the whole list before the
        // sign-out and with an empty one after it.
        const auto storedTunnelKeys = [&] {
            QStringList out;
            for (const QString &key : tunnelKeys)
                if (f.tunnelSecrets.contains(key) || f.prefs.contains(key)) out << key;
            return out;
        };
        const auto accountLeftovers = [&] {
            QStringList out = f.prefs.keys().filter(QStringLiteral("naveth.account."));
            out.removeAll(QStringLiteral("naveth.account.server_url")); // not the account's
            return out;
        };
        // These three checks show that there is something to lose; without them the empty results
        // at the end could come from a set-up that stored nothing.
        QCOMPARE(storedTunnelKeys(), tunnelKeys);
        QVERIFY(!accountLeftovers().isEmpty());
        QVERIFY(!f.storedSessionGone());
        const int stopsBefore = f.callsOf("NavethStopTunnel");

        DebugCapture log;
        if (forced) {
            f.backend.state().revokeByRefreshToken(f.provider->session()->refreshToken);
            QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Failed);
            QVERIFY(f.provider->signedIn()); // the first rejection is absorbed
            QCOMPARE(f.tunnel->state(), TunnelState::connected);
            // A second rejection ends the session only once the window has passed since the first,
            // so the test moves the fixture's clock instead of waiting.
            f.clock.advance(Timings::current().rejectionWindow);
            QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Failed);
        } else {
            awaitTask(performSignOut(*f.provider, *f.tunnel));
        }
        // In the forced row nothing awaits the sign-out that the second rejection sets off, so it
        // gets time to finish here.
        f.settle(300);

        QVERIFY(!f.provider->signedIn());
        QCOMPARE(f.tunnel->state(), TunnelState::disconnected);
        QVERIFY(f.callsOf("NavethStopTunnel") > stopsBefore);
        QVERIFY(f.tunnel->configs().isEmpty());
        QCOMPARE(storedTunnelKeys(), QStringList());
        QVERIFY(f.storedSessionGone());
        QCOMPARE(accountLeftovers(), QStringList());
        QCOMPARE(f.provider->loginErrorText(), forced ? QStringLiteral("refresh_rejected") : QString());
        // The logout request may arrive after the sign-out has returned, hence the polling. A
        // session that the back end has already ended sends none.
        QTRY_COMPARE(f.count(QStringLiteral("POST /v1/auth/logout")), forced ? 0 : 1);
        QVERIFY(log.matching(QStringLiteral("[sign_out] done")).size() == 1);
    }

    // The rule decides on a sign-out while the user's is still stopping the tunnel: nothing is added.
    void aForcedSignOutDuringAnotherAddsNothing()
    {
        BinderFixture f;
        signOutWholeOnRejection(*f.provider, *f.tunnel);
        f.loadTunnel();
        f.loadAndSignIn();
        TunnelConfig own;
        own.server = QStringLiteral("own.test:443");
        awaitTask(f.tunnel->addConfig(own));
        awaitTask(f.tunnel->connect());
        // Uses up the absorbed first rejection and lets the window pass, so that the next failed
        // refresh is the one that decides on a sign-out.
        f.backend.state().revokeByRefreshToken(f.provider->session()->refreshToken);
        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Failed);
        f.clock.advance(Timings::current().rejectionWindow);
        // Only one stop hangs, which keeps the user's sign-out in its first step while the refresh
        // below is rejected.
        f.core.script("NavethStopTunnel", {{"hang", true}, {"times", 1}});

        DebugCapture log;
        auto userSignOut = performSignOut(*f.provider, *f.tunnel); // waits on the stop's bound
        // The task has begun running at the call, before anyone awaits it: the sign-out is marked
        // as under way, yet the session is still there for the refresh to use.
        QVERIFY(f.provider->signingOut() && f.provider->signedIn());
        QCOMPARE(f.await(f.provider->refreshConfig()), AccountProvider::ConfigRefresh::Failed);
        awaitTask(std::move(userSignOut));

        QVERIFY(!f.provider->signedIn());
        QCOMPARE(signOutLines(log).filter(QStringLiteral("[sign_out] starting")).size(), 1);
        QVERIFY(signOutLines(log).filter(QStringLiteral("the back end ended")).isEmpty());
        // The user's own sign-out wins, so the sign-in screen has no rejection to report.
        QCOMPARE(f.provider->loginErrorText(), QString());
    }

    // A secure store that refuses removals at sign-out: every step still runs, both providers
    // notify, and only what could not be removed stays stored.
    void signOutWithAFailingStore_data()
    {
        QTest::addColumn<bool>("tunnelFails");
        QTest::addColumn<bool>("accountFails");
        QTest::newRow("tunnel store refuses removals") << true << false;
        QTest::newRow("account store refuses removals") << false << true;
        QTest::newRow("both refuse") << true << true;
    }
    void signOutWithAFailingStore()
    {
        QFETCH(bool, tunnelFails);
        QFETCH(bool, accountFails);
        BinderFixture f;
        f.loadTunnel();
        f.loadAndSignIn();
        auto binder = std::make_unique<AccountConfigBinder>(*f.provider, *f.tunnel, f.lifecycle);
        QVERIFY(f.waitUntil([&] { return f.managedServers() == f.documentHosts(); }));
        f.settle();
        // The refusals start only after the set-up has settled, and the spies below are made later
        // still, so they count only notifications from here on.
        f.tunnelSecrets.failRemoves = tunnelFails;
        AccountFixture::secureStore().failRemoves = accountFails;
        QSignalSpy tunnelChanged(f.tunnel.get(), &TunnelProvider::changed);
        QSignalSpy accountChanged(f.provider.get(), &AccountProvider::changed);

        DebugCapture log;
        bool threw = false;
        // Only the account's failure reaches the caller. A refusal by the tunnel's store is logged
        // and the sequence goes on, so with both refusing there is one resetAccountState line, an
        // exception and no done line.
        try {
            awaitTask(performSignOut(*f.provider, *f.tunnel));
        } catch (const std::exception &) {
            threw = true;
        }
        // Set back before the checks, because a failed QCOMPARE returns from the test at once and
        // would leave the shared account store refusing removals for the next row.
        f.tunnelSecrets.failRemoves = false;
        AccountFixture::secureStore().failRemoves = false;
        f.settle();

        QCOMPARE(threw, accountFails);
        QVERIFY(!tunnelChanged.isEmpty());
        QVERIFY(!accountChanged.isEmpty());
        QVERIFY(!f.provider->signedIn());
        QVERIFY(f.tunnel->configs().isEmpty());
        QVERIFY(!f.prefs.contains(QStringLiteral("managed_config_keys")));
        // The list in memory is empty in all three rows; the stored copy stays exactly where its
        // own store refused the removal.
        QCOMPARE(f.tunnelSecrets.contains(QStringLiteral("saved_configs")), tunnelFails);
        QCOMPARE(f.storedSessionGone(), !accountFails);
        QVERIFY(!f.prefs.contains(QStringLiteral("naveth.account.me_cache")));
        const QStringList lines = signOutLines(log);
        QCOMPARE(lines.filter(QStringLiteral("[sign_out] resetAccountState failed: ")).size(), tunnelFails ? 1 : 0);
        QCOMPARE(lines.contains(QStringLiteral("[sign_out] done")), !accountFails);
    }

    // Here each stop hangs, not just one, so the sign-out can go on only by giving up its wait.
    void aStopThatNeverReturnsDoesNotHoldUpTheSignOut()
    {
        BinderFixture f;
        f.loadTunnel();
        f.loadAndSignIn();
        TunnelConfig own;
        own.server = QStringLiteral("a.test:443");
        awaitTask(f.tunnel->addConfig(own));
        awaitTask(f.tunnel->connect());
        QCOMPARE(f.tunnel->state(), TunnelState::connected);
        f.core.script("NavethStopTunnel", {{"hang", true}});

        DebugCapture log;
        QElapsedTimer elapsed;
        elapsed.start();
        awaitTask(performSignOut(*f.provider, *f.tunnel));
        QVERIFY(elapsed.elapsed() < 2000); // the step bound here is 200 ms; the stop itself hangs on

        QVERIFY(!f.provider->signedIn());
        QVERIFY(f.tunnel->configs().isEmpty());
        QVERIFY(f.storedSessionGone());
        // The whole log is compared, in order: the first line gives the state before the stop, the
        // second the step that was given up, and the last shows that the remaining steps still
        // ran.
        QCOMPARE(signOutLines(log), (QStringList{
                                        "[sign_out] starting — connected=true state=TunnelState.connected",
                                        "[sign_out] disconnect failed, continuing: timed out after 200 ms",
                                        "[sign_out] done",
                                    }));
    }

    // The PIN's fate depends on withLock alone: pinAfter is its opposite in all four rows, whether
    // or not the account's step fails.
    void thePinStaysOrGoesByPath_data()
    {
        QTest::addColumn<bool>("withLock");
        QTest::addColumn<bool>("accountFails");
        QTest::addColumn<bool>("pinAfter");
        QTest::newRow("account page keeps the PIN") << false << false << true;
        QTest::newRow("forgotten PIN removes it") << true << false << false;
        QTest::newRow("forgotten PIN, failed account step: lock still reset") << true << true << false;
        QTest::newRow("account page, failed account step") << false << true << true;
    }
    void thePinStaysOrGoesByPath()
    {
        QFETCH(bool, withLock);
        QFETCH(bool, accountFails);
        QFETCH(bool, pinAfter);
        BinderFixture f;
        // The lock has a store of its own here, so the refusals set on the account's store cannot
        // be what keeps the PIN.
        MemorySecureStore lockSecrets;
        ScriptedUserVerifier verifier;
        LockProvider lock(f.prefs, lockSecrets, verifier, f.lifecycle);
        awaitTask(lock.load());
        QVERIFY(awaitTask(lock.setPin(QStringLiteral("4821"))));
        f.loadTunnel();
        f.loadAndSignIn();
        AccountFixture::secureStore().failRemoves = accountFails;

        DebugCapture log;
        bool threw = false;
        try {
            // Passing the lock is what makes the sign-out reset it; with a null pointer the PIN is
            // left alone.
            awaitTask(performSignOut(*f.provider, *f.tunnel, withLock ? &lock : nullptr));
        } catch (const std::exception &) {
            threw = true;
        }
        AccountFixture::secureStore().failRemoves = false;

        QCOMPARE(threw, accountFails);
        QVERIFY(!f.provider->signedIn()); // the session is gone from memory either way
        // The lock's own answer and both stored entries have to agree, since a hash or salt left
        // behind would be a PIN only half removed.
        QCOMPARE(lock.hasPin(), pinAfter);
        QCOMPARE(lockSecrets.contains(QStringLiteral("lock_pin_hash")), pinAfter);
        QCOMPARE(lockSecrets.contains(QStringLiteral("lock_pin_salt")), pinAfter);

        const QStringList lines = signOutLines(log);
        QCOMPARE(lines.first(),
                 QStringLiteral("[sign_out] starting — connected=false state=TunnelState.disconnected"));
        QCOMPARE(lines.contains(QStringLiteral("[sign_out] done")), !accountFails);
        // The account's failure is both logged and thrown: one line here goes with the exception
        // caught above.
        QCOMPARE(lines.filter(QStringLiteral("[sign_out] account sign-out failed: ")).size(),
                 accountFails ? 1 : 0);
    }
};

// Runs the tests under a QCoreApplication, which gives them an event loop without needing a
// display.
QTEST_GUILESS_MAIN(TestSignOut)
#include "test_sign_out.moc"
