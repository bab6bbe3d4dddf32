// Faults of the secret store against the account's roads: start-up, the sign-ins, the sign-outs and
// the PIN. Each row is a cell that takes a path of its own; after each, what the issue of a fault
// may leave is checked through a restart over the same stores.
#include "binder_fixture.h"

#include "platform/user_verifier.h"
#include "screens/account/auth_methods_screen_model.h"
#include "screens/common/screen_texts.h"
#include "screens/lock/pin_lock_screen_model.h"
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
        provider->setSignedOutLockReset([this] { return lock->reset(); });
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
    void cleanup()
    {
        AccountFixture::secureStore().answerAgain();
        AccountFixture::secureStore().runOnly = false;
    }

    // What each answer of the store makes of the PIN pad: only a PIN the store read and refused is
    // wrong; a store that cannot be read makes no attempt, clears the pad and offers Retry, which
    // asks it to unlock. After a restart both stores still hold the session and the PIN.
    // What each answer of the store makes of the account's readers, and what both stores hold after
    // a restart: a sign-out's record takes what it names (the lock's PIN included) and nothing else;
    // a sign-in the store did not take says so; a start without a session wipes nothing local.
    void storeAnswersAgainstAccountReaders_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("reader");
        QTest::newRow("locked / Forgot PIN?") << "locked" << "forgot-pin";
        QTest::newRow("silent, the process ends / Forgot PIN?") << "silent" << "forgot-pin";
        QTest::newRow("locked / sign-in") << "locked" << "sign-in";
        QTest::newRow("silent / sign-in") << "silent" << "sign-in";
        QTest::newRow("locked / sign-in after an unfinished sign-out") << "locked" << "sign-in after sign-out";
        QTest::newRow("no service / start-up without a session") << "no service" << "start-up";
        QTest::newRow("restarted, the session never stored / start-up without a session")
            << "restarted" << "start-up";
        QTest::newRow("locked, unwritable preferences / sign-out") << "locked" << "sign-out, unwritable preferences";
        QTest::newRow("locked, unlocked in the prompt / start-up") << "locked" << "start-up, one Retry";
        QTest::newRow("locked, unlocked in the prompt / stored configurations")
            << "locked" << "stored configurations, one Retry";
        QTest::newRow("locked, unlocked in the prompt / the lock without a PIN")
            << "locked" << "lock load, one Retry";
        QTest::newRow("locked, unlocked in the prompt / the lock with a PIN")
            << "locked" << "lock load with a PIN, one Retry";
    }
    void storeAnswersAgainstAccountReaders()
    {
        QFETCH(QString, answer);
        QFETCH(QString, reader);
        FaultFixture f;
        MemorySecureStore &store = f.store;
        const auto fault = [&] {
            if (answer == "locked") store.locked = true;
            if (answer == "silent") {
                store.answersBeforeSilence = 0;
                store.silence = -1ms;
            }
        };
        const auto signIn = [&] {
            return f.await(f.provider->login(QString::fromLatin1(AccountFixture::demoEmail), QStringLiteral("en"),
                                             QString::fromLatin1(AccountFixture::demoPassword)));
        };

        if (reader == "forgot-pin") {
            QVERIFY(awaitTask(f.lock->setPin(kPin)));
            f.lock->lockNow();
            f.signedInWithData();
            fault();
            f.signOut(f.lock.get());
            QVERIFY(!f.provider->signedIn());
            QVERIFY(f.provider->signOutUnfinished());
            if (answer == "locked") {
                f.restart(); // still locked
                QVERIFY(f.startUpWaits());
                QVERIFY(f.provider->secretStoreLocked());
                QVERIFY(f.provider->signOutUnfinished());
                store.answerAgain();
                QVERIFY(f.retry());
            } else {
                store.answerAgain();
                f.restart();
            }
            QVERIFY(!f.provider->signedIn());
            QVERIFY(f.nothingOfTheAccountLeft());
            QVERIFY2(!store.contains(QStringLiteral("lock_pin_hash")), "the forgotten PIN is still stored");
            QVERIFY(!store.contains(QStringLiteral("lock_pin_salt")));
            QVERIFY2(!f.lock->hasPin() && !f.lock->locked(), "the next sign-in would open on the PIN screen");
            f.restart();
            QVERIFY(!f.lock->hasPin());
            QVERIFY(signIn());
            QVERIFY(!f.lock->locked());
            return;
        }

        if (reader == "sign-in") {
            f.loadTunnel();
            f.await(f.provider->load());
            fault();
            QVERIFY(signIn());
            QVERIFY(f.provider->signedIn());
            QVERIFY2(f.provider->sessionUnkept(), "a sign-in the store did not take looks complete");
            store.answerAgain(); // unlocked, or answering again: Retry
            f.provider->keepSession();
            QVERIFY(f.waitUntil([&] { return !f.provider->sessionUnkept(); }));
            QVERIFY(store.contains(account_keys::refreshToken));
            f.restart();
            QVERIFY2(f.provider->signedIn(), "the sign-in kept after Retry is gone at the next start");
            return;
        }

        if (reader == "sign-in after sign-out") {
            f.signedInWithData();
            fault();
            f.signOut();
            QVERIFY(f.provider->signOutUnfinished());
            QVERIFY(signIn());
            QVERIFY(f.provider->sessionUnkept());
            store.answerAgain();
            f.provider->keepSession();
            QVERIFY(f.waitUntil([&] { return !f.provider->sessionUnkept(); }));
            // A device-local rule of the new session.
            f.prefs.setString(kOwner, f.provider->me()->accountId);
            f.prefs.setStringList(kExcludedDomains, {QStringLiteral("new.example")});
            const QString session = *store.value(account_keys::refreshToken);
            f.restart();
            QVERIFY2(f.provider->signedIn(), "the sign-in after the unfinished sign-out is undone");
            QCOMPARE(store.value(account_keys::refreshToken), std::optional<QString>(session));
            QCOMPARE(f.prefs.getStringList(kExcludedDomains).value_or(QStringList()), QStringList{QStringLiteral("new.example")});
            f.restart(); // the earlier sign-out's record is gone with its session
            QVERIFY(f.provider->signedIn());
            return;
        }

        if (reader == "start-up") {
            f.signedInWithData();
            // The session never reached the store (a run-only store, or writes that failed).
            for (const QString &key : {account_keys::accessToken, account_keys::refreshToken, account_keys::accessExpiresAt})
                store.erase(key);
            if (answer == "no service") store.runOnly = true;
            f.restart();
            QVERIFY(f.provider->loaded());
            QVERIFY(!f.provider->signedIn());
            QVERIFY2(f.prefs.contains(kExcludedDomains), "device-local settings wiped without a sign-out");
            QCOMPARE(f.prefs.getString(kOwner).value_or(QString()).isEmpty(), false);
            return;
        }

        if (reader == "start-up, one Retry") {
            f.signedInWithData();
            store.locked = true;
            f.restart();
            QVERIFY(f.startUpWaits());
            QVERIFY2(f.provider->secretStoreLocked(), "the start-up screen does not say the store is locked");
            store.unlockInPrompt = true; // the user types the keyring's password into its prompt
            f.provider->retryLoad();
            QVERIFY2(f.waitUntil([&] { return f.provider->loaded(); }, 5000), "a second Retry was needed");
            QVERIFY(f.provider->signedIn());
            QCOMPARE(store.unlockRequests, 1);
            return;
        }

        if (reader == "stored configurations, one Retry") {
            f.signedInWithData();
            store.locked = true;
            f.restart();
            QVERIFY(f.startUpWaits());
            QVERIFY(f.tunnel->savedConfigsUnread());
            QVERIFY(f.tunnel->lastErrorText().startsWith(QLatin1String("stored configurations could not be read")));
            store.unlockInPrompt = true;
            f.provider->retryLoad();
            QVERIFY(f.waitUntil([&] { return f.provider->loaded(); }, 5000));
            const auto listed = [&] {
                const auto configs = f.tunnel->configs();
                return std::any_of(configs.cbegin(), configs.cend(),
                                   [](const TunnelConfig &c) { return c.server == QLatin1String("own.test:443"); });
            };
            QVERIFY2(f.waitUntil(listed), "the stored configurations were not read again after the unlock");
            QVERIFY(!f.tunnel->savedConfigsUnread());
            QVERIFY2(f.tunnel->lastErrorText().isEmpty(), qPrintable(f.tunnel->lastErrorText()));
            QCOMPARE(store.unlockRequests, 1);
            return;
        }

        if (reader.startsWith("lock load")) {
            const bool pinSet = reader.contains("with a PIN");
            f.signedInWithData();
            if (pinSet) QVERIFY(awaitTask(f.lock->setPin(kPin)));
            store.locked = true;
            f.restart();
            QVERIFY(f.startUpWaits());
            QVERIFY(f.lock->locked()); // the unread store may hide a PIN
            store.unlockInPrompt = true;
            f.provider->retryLoad();
            QVERIFY(f.waitUntil([&] { return f.provider->loaded(); }));
            QVERIFY(f.provider->signedIn());
            if (pinSet) {
                // The re-read finds the hash: the lock keeps asking for it, and the right PIN opens it.
                QCoreApplication::processEvents(); // the queued re-read; this store answers at once
                QVERIFY(f.lock->locked());
                QVERIFY(f.lock->hasPin());
                QCOMPARE(awaitTask(f.lock->checkPin(kPin)), LockProvider::PinCheck::opened);
                QVERIFY(!f.lock->locked());
                return;
            }
            QVERIFY2(f.waitUntil([&] { return !f.lock->locked(); }),
                     "after the unlock the lock still asks for a PIN that was never set");
            QVERIFY(!f.lock->hasPin());
            return;
        }

        if (reader == "sign-out, unwritable preferences") {
            f.signedInWithData();
            fault();
            f.prefs.setFailWrites(true);
            f.signOut();
            QVERIFY(f.provider->signOutUnfinished());
            f.prefs.setFailWrites(false); // the file takes writes again while the run lasts
            QVERIFY2(f.waitUntil([&] { return f.prefs.contains(account_keys::signOutPending); }),
                     "the sign-out's record never reached the preferences");
            f.restart(); // still locked
            QVERIFY(f.startUpWaits());
            store.answerAgain();
            QVERIFY(f.retry());
            QVERIFY2(!f.provider->signedIn(), "the signed-out account came back");
            QVERIFY(f.nothingOfTheAccountLeft());
            return;
        }
        QFAIL("unknown reader");
    }

    void storeAnswersAgainstThePinCheck_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("says");
        QTest::newRow("locked / PIN check") << "locked" << "The secret store is locked";
        QTest::newRow("silent / PIN check") << "silent" << "The secret store does not answer";
        QTest::newRow("restarted / PIN check") << "restarted" << "The secret store does not answer";
        QTest::newRow("no service / PIN check") << "no service" << "";
    }
    void storeAnswersAgainstThePinCheck()
    {
        QFETCH(QString, answer);
        QFETCH(QString, says);
        FaultFixture f;
        MemorySecureStore &store = f.store;
        f.signedInWithData();
        if (answer == "no service") {
            // Secrets in memory for this run: a PIN of an earlier run is not there to ask for.
            store.runOnly = true;
            f.restart();
            QVERIFY(!f.lock->locked());
            QCOMPARE(awaitTask(f.lock->checkPin(kPin)), LockProvider::PinCheck::opened);
            return;
        }
        QVERIFY(awaitTask(f.lock->setPin(kPin)));
        f.lock->lockNow();
        PinLockScreenModel pad;
        pad.setLock(f.lock.get());
        const auto type = [&](const QString &pin) {
            for (const QChar c : pin)
                pad.typeDigit(c.digitValue());
        };

        if (answer == "locked") store.locked = true;
        if (answer == "silent") {
            store.answersBeforeSilence = 0;
            store.silence = -1ms;
        }
        // Gone from the bus while it restarts: every call fails until the new service holds the
        // same collection.
        if (answer == "restarted") store.failReads = true;
        type(kPin);
        QVERIFY2(f.waitUntil([&] { return !pad.busy(); }), "the check ends by itself");
        QCOMPARE(pad.error(), says);
        QVERIFY2(pad.error() != screenCatalogue().lockWrongPin(), "the right PIN read as a wrong one");
        QCOMPARE(pad.digitCount(), 0); // no digits left to be put before the next try
        QVERIFY(pad.storeUnreadable());
        QVERIFY(f.lock->locked());
        // Typing again while the store still cannot be read: the same, never "Wrong PIN".
        type(QStringLiteral("0000"));
        QVERIFY(f.waitUntil([&] { return !pad.busy(); }));
        QCOMPARE(pad.error(), says);
        QCOMPARE(pad.digitCount(), 0);

        const int asked = store.unlockRequests;
        pad.retryStore();
        QCOMPARE(store.unlockRequests, asked + 1);
        QVERIFY(!pad.storeUnreadable());
        store.answerAgain(); // the user unlocks, or the service is back
        store.failReads = false;
        type(QStringLiteral("0000"));
        QVERIFY(f.waitUntil([&] { return !pad.busy(); }));
        QVERIFY(f.lock->locked());
        QVERIFY(!pad.storeUnreadable());
        QCOMPARE(pad.digitCount(), 4); // a wrong PIN of four: more digits may follow
        pad.backspace();
        pad.backspace();
        pad.backspace();
        pad.backspace();
        type(kPin);
        QVERIFY(f.waitUntil([&] { return !f.lock->locked(); }));
        QCOMPARE(pad.error(), QString());

        f.restart();
        QVERIFY(f.provider->signedIn());
        QVERIFY(f.lock->hasPin());
        QVERIFY(f.lock->locked());
        QVERIFY(store.contains(QStringLiteral("lock_pin_hash")));
        QVERIFY(store.contains(account_keys::refreshToken));
        QVERIFY(f.prefs.contains(kExcludedDomains));
    }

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
