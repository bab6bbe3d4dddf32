// Faults of the secret store against the account's roads: start-up, the sign-ins, the sign-outs and
// the PIN. Each row is a cell that takes a path of its own; after each, what the issue of a fault
// may leave is checked through a restart over the same stores.
#include "binder_fixture.h"

#include "platform/user_verifier.h"
#include "screens/account/auth_methods_screen_model.h"
#include "screens/signin/passphrase_signup_screen_hold.h"
#include "services/account/account_keys.h"
#include "services/account/device_id_service.h"
#include "services/account/sign_out.h"
#include "services/lock/lock_provider.h"
#include "widgets/overlay_registry.h"

namespace {

const QString kOwner = QStringLiteral("policy_local_owner_v1");
const QString kExcludedDomains = QStringLiteral("split_excluded_domains");
const QString kPin = QStringLiteral("4821");

// The tunnel, the account and the lock over one secret store, as the application has them.
struct FaultFixture : BinderFixture {
    MemorySecureStore &store = AccountFixture::secureStore();
    ScriptedUserVerifier verifier;
    std::unique_ptr<LockProvider> lock;

    FaultFixture()
    {
        Timings t = binderTimings();
        t.secretServiceTimeout = 150ms;
        t.secretServiceFirstAnswer = 150ms;
        Timings::set(t);
        tunnel = std::make_unique<TunnelProvider>(prefs, store, lifecycle, resolver);
        wire();
    }
    ~FaultFixture()
    {
        store.answerAgain();
        waitUntil([this] { return store.pendingRemovals() == 0; });
        lock.reset();
    }

    void wire()
    {
        // What the application's start-up does for a start without a session.
        provider->setSignedOutCleanup([this] { return tunnel->resetAccountState(); });
        lock = std::make_unique<LockProvider>(prefs, store, verifier, lifecycle);
        awaitTask(lock->load());
    }

    // Signed in, with a server of the account's and device-local rules it owns.
    void signedInWithData()
    {
        loadTunnel();
        loadAndSignIn();
        TunnelConfig own;
        own.server = QStringLiteral("own.test:443");
        own.psk = QStringLiteral("psk-of-the-account");
        awaitTask(tunnel->addConfig(own));
        QVERIFY(store.contains(QStringLiteral("saved_configs")));
        prefs.setString(kOwner, provider->me()->accountId);
        prefs.setStringList(kExcludedDomains, {QStringLiteral("bank.example")});
    }

    // The process ends and starts again over the same stores.
    // `beforeAccountLoad` runs once the lock and the tunnel have loaded.
    void restart(const std::function<void()> &beforeAccountLoad = {})
    {
        lock.reset();
        tunnel.reset();
        makeProvider();
        tunnel = std::make_unique<TunnelProvider>(prefs, store, lifecycle, resolver);
        wire();
        awaitTask(tunnel->loadConfig());
        if (beforeAccountLoad) beforeAccountLoad();
        await(provider->load());
    }
    bool startUpWaits() const { return provider->secretStoreUnanswered() && !provider->loaded(); }
    // The user presses Retry on the start-up screen.
    bool retry()
    {
        provider->retryLoad();
        return waitUntil([this] { return provider->loaded() || provider->secretStoreUnanswered(); }) &&
               provider->loaded();
    }

    // Nothing of the account in either store.
    bool nothingOfTheAccountLeft() const
    {
        for (const QString &key : {account_keys::accessToken, account_keys::refreshToken,
                                   account_keys::accessExpiresAt, account_keys::configCache,
                                   QStringLiteral("saved_configs")}) {
            if (store.contains(key)) {
                qWarning() << "still in secure storage:" << key;
                return false;
            }
        }
        for (const QString &key : {account_keys::meCache, account_keys::configCache, account_keys::configEtag,
                                   account_keys::locationSelection, account_keys::signOutPending, kOwner,
                                   kExcludedDomains, QStringLiteral("saved_configs"),
                                   QStringLiteral("managed_config_keys")}) {
            if (prefs.contains(key)) {
                qWarning() << "still in the preferences:" << key;
                return false;
            }
        }
        return tunnel->configs().isEmpty();
    }

    void signOut(LockProvider *withLock = nullptr)
    {
        try {
            awaitTask(performSignOut(*provider, *tunnel, withLock));
        } catch (const std::exception &) {
            // the account's step failed: told in the log; the checks below say what is left
        }
    }
};

} // namespace

class TestStoreFaults : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { AccountFixture::secureStore().answerAgain(); }

    void storeFaultsAgainstAccountRoads_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("road");
        QTest::newRow("locked / start-up") << "locked" << "start-up";
        QTest::newRow("locked / sign-out from the account page") << "locked" << "sign-out";
        QTest::newRow("silent after a first answer / start-up") << "silent-after-first" << "start-up";
        QTest::newRow("never answers, the process ends / sign-out") << "never-then-restart" << "sign-out";
        QTest::newRow("silent for a while / sign-out") << "silent-while" << "sign-out";
        QTest::newRow("removal lands later / Forgot PIN?") << "lands-later" << "forgot-pin";
        QTest::newRow("removal lands later / resetting the PIN") << "lands-later" << "pin-reset";
        QTest::newRow("never answers / sign-in by e-mail") << "never" << "sign-in e-mail";
        QTest::newRow("never answers / passphrase sign-up") << "never" << "sign-up passphrase";
        QTest::newRow("never answers / QR sign-in") << "never" << "sign-in QR";
        QTest::newRow("unwritable preferences / sign-out") << "unwritable-preferences" << "sign-out";
        QTest::newRow("the lock closes the page / creating a passphrase") << "page-closed" << "create passphrase";
    }
    void storeFaultsAgainstAccountRoads()
    {
        QFETCH(QString, fault);
        QFETCH(QString, road);
        FaultFixture f;
        MemorySecureStore &store = f.store;

        if (road == "start-up") {
            f.signedInWithData();
            if (fault == "locked") {
                store.locked = true;
                f.restart();
            } else {
                f.restart([&] {
                    // The access token answers, then the refresh token's read overruns.
                    store.answersBeforeSilence = 1;
                    store.silence = -1ms;
                });
            }
            QVERIFY2(f.startUpWaits(), "the start-up screen with Retry, never signed out");
            QVERIFY(!f.provider->signedIn());
            QVERIFY(store.contains(account_keys::refreshToken)); // nothing of the stored account went
            QVERIFY(f.prefs.contains(account_keys::meCache));
            QVERIFY(!f.retry()); // still not answering: the same screen again
            QVERIFY(f.startUpWaits());
            if (fault == "locked") QVERIFY(store.unlockRequests > 0);
            store.answerAgain();
            QVERIFY(f.retry());
            QVERIFY(f.provider->signedIn());
            QVERIFY(f.waitUntil([&] { return f.provider->me().has_value(); }));
            return;
        }

        if (road == "sign-out") {
            QVERIFY(awaitTask(f.lock->setPin(kPin)));
            f.signedInWithData();
            if (fault == "locked") store.locked = true;
            if (fault == "never-then-restart") {
                store.answersBeforeSilence = 0;
                store.silence = -1ms;
            }
            if (fault == "silent-while") {
                // Silent until the test ends it, however slow the machine: then the removals land.
                store.answersBeforeSilence = 0;
                store.silence = -1ms;
                store.removalsLandOnAnswer = true;
            }
            if (fault == "unwritable-preferences") f.prefs.setFailWrites(true);
            f.signOut();
            QVERIFY(!f.provider->signedIn());
            QVERIFY2(f.provider->signOutUnfinished(), "the sign-in screen says the sign-out is not complete");
            f.prefs.setFailWrites(false);
            if (fault == "locked") {
                f.restart(); // still locked: not signed in, not signed out either
                QVERIFY(f.startUpWaits());
                QVERIFY(f.provider->signOutUnfinished()); // the start-up screen says what it waits for
                store.answerAgain(); // the user unlocks the keyring
                QVERIFY(f.retry());
            } else {
                store.answerAgain();
                if (fault == "silent-while") QCOMPARE(store.pendingRemovals(), 0);
                f.restart();
            }
            QVERIFY2(!f.provider->signedIn(), "a signed-out account is signed in again");
            QVERIFY(f.provider->loaded());
            QVERIFY(f.nothingOfTheAccountLeft());
            QVERIFY(!f.provider->signOutUnfinished());
            // The account page's sign-out keeps the PIN: the PIN screen opens with it, and only with it.
            QVERIFY(!awaitTask(f.lock->tryUnlockWithPin(QStringLiteral("0000"))));
            QVERIFY(awaitTask(f.lock->tryUnlockWithPin(kPin)));
            QVERIFY(f.lock->hasPin());
            return;
        }

        if (road == "forgot-pin" || road == "pin-reset") {
            QVERIFY(awaitTask(f.lock->setPin(kPin)));
            f.lock->lockNow();
            f.signedInWithData();
            store.removalsLandLate = 300ms;
            if (road == "forgot-pin") {
                f.signOut(f.lock.get());
            } else {
                try {
                    awaitTask(f.lock->reset());
                } catch (const SecureStoreError &) {
                    // reported failed; it lands later
                }
            }
            QVERIFY(f.waitUntil([&] { return store.pendingRemovals() == 0; }));
            store.answerAgain();
            // The store holds no PIN now: the PIN screen opens on none, and shows no more.
            QVERIFY2(awaitTask(f.lock->tryUnlockWithPin(QStringLiteral("0000"))), "a PIN screen that no PIN opens");
            QVERIFY(!f.lock->hasPin());
            QVERIFY(!f.lock->locked());
            QVERIFY(!store.contains(QStringLiteral("lock_pin_hash")));
            QVERIFY(!store.contains(QStringLiteral("lock_pin_salt")));
            f.restart();
            QVERIFY(!f.lock->hasPin());
            if (road == "forgot-pin") {
                QVERIFY(!f.provider->signedIn());
                QVERIFY(f.nothingOfTheAccountLeft());
            } else {
                QVERIFY(f.provider->signedIn()); // the account page keeps the session
            }
            return;
        }

        if (road.startsWith("sign-in") || road.startsWith("sign-up")) {
            f.loadTunnel();
            f.await(f.provider->load());
            // A session issued before the store goes silent, as the other device's approval brings it.
            std::optional<Session> approved;
            if (road == "sign-in QR") {
                const DeviceIdentity identity = f.await(DeviceIdService::instance().get());
                approved = f.await(f.provider->service()->login(identity, QString::fromLatin1(AccountFixture::demoEmail),
                                                                QStringLiteral("en"),
                                                                QString::fromLatin1(AccountFixture::demoPassword)));
            }
            // An earlier account's document, which this sign-in must never read.
            store.setValue(account_keys::configCache, QStringLiteral(R"({"nodes":[],"earlier":true})"));
            store.answersBeforeSilence = 0;
            store.silence = -1ms;
            bool whole = false;
            if (road == "sign-in e-mail")
                whole = f.await(f.provider->login(QString::fromLatin1(AccountFixture::demoEmail), QStringLiteral("en"),
                                                  QString::fromLatin1(AccountFixture::demoPassword)));
            if (road == "sign-up passphrase") {
                const auto made = f.await(f.provider->passphraseSignup(QStringLiteral("en"), QString()));
                whole = made.has_value() && !made->passphrase.isEmpty();
            }
            if (road == "sign-in QR") whole = f.await(f.provider->adoptSession(*approved));
            QVERIFY(whole);
            QVERIFY(f.provider->signedIn());
            QVERIFY(!f.provider->busy());
            QVERIFY2(f.provider->me().has_value(), "the account's record was fetched");
            QVERIFY(!f.provider->me()->accountId.isEmpty());
            QVERIFY2(f.provider->configCache().has_value(), "the configuration was fetched");
            QVERIFY(!f.provider->configCache()->contains("earlier"));
            // At the next start too the earlier document is not read.
            store.answerAgain();
            f.restart();
            QVERIFY(!f.provider->configCache() || !f.provider->configCache()->contains("earlier"));
            return;
        }

        if (road == "create passphrase") {
            f.loadTunnel();
            f.loadAndSignIn();
            f.backend.setFault(QStringLiteral("POST /v1/me/auth/passphrase"), headDelay(300));
            PassphraseSignupScreenHold &hold = PassphraseSignupScreenHold::instance();
            OverlayRegistry overlays(nullptr);
            {
                AuthMethodsScreenModel page;
                page.setAccount(f.provider.get());
                page.setAccountData(f.data.get());
                QVERIFY(page.createPassphrase());
            } // the lock closes the page before the reply
            QVERIFY2(f.waitUntil([&] { return hold.loginMethodsHeld(); }), "the new passphrase was shown to no one");
            AuthMethodsScreenModel again;
            again.setAccount(f.provider.get());
            again.setAccountData(f.data.get());
            QSignalSpy shown(&again, &AuthMethodsScreenModel::passphraseCreated);
            QVERIFY(again.resumeDisclosure());
            QCOMPARE(shown.at(0).at(0).toString(), f.demo().passphrase);
            again.disclosureClosed();
            return;
        }
        QFAIL("unknown road");
    }
};

QTEST_GUILESS_MAIN(TestStoreFaults)
#include "test_store_faults.moc"
