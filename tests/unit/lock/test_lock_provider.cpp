#include "await_task.h"
#include "platform/app_lifecycle.h"
#include "platform/clock.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/user_verifier.h"
#include "services/lock/lock_provider.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <qcoro/qcorotask.h>

using namespace std::chrono;

// Lets the type be held in a QVariant, which QTest needs for addColumn and QFETCH on the outcome
// column.
Q_DECLARE_METATYPE(ConnectVerification)

namespace {

// The secure store keys the provider writes. The tests use them to look behind the provider: to
// seed a hash, compare a salt or erase half of the secret.
const QString kHash = QStringLiteral("lock_pin_hash");
const QString kSalt = QStringLiteral("lock_pin_salt");

} // namespace

// One clock serves the whole run and is not set back between tests, so time adds up from one test
// to the next. Tests must rely on differences between two moments, not on an absolute time.
class TestLockProvider : public QObject {
    Q_OBJECT
    ManualClock clock_;

    // Fresh services for one test. The provider is declared last because members are built in
    // order and destroyed in reverse: the four objects it is constructed with exist before it and
    // outlive it.
    struct Fixture {
        Preferences prefs;
        MemorySecureStore secrets;
        ScriptedUserVerifier verifier;
        AppLifecycle lifecycle;
        LockProvider lock{prefs, secrets, verifier, lifecycle};
    };

private slots:
    void initTestCase() { Clock::setInstance(&clock_); }
    // The clock is a member of this object, so it is taken out before the object goes away and
    // leaves a dangling pointer behind.
    void cleanupTestCase() { Clock::setInstance(nullptr); }

    // Valid is four to six ASCII digits. The full-width and Arabic-Indic rows are digits to
    // Unicode, so a check built on QChar::isDigit would let them through. The astral digit takes
    // two UTF-16 units, which makes that text five units long but four characters; both lengths
    // are in range, so it must fail on its content.
    void pinFormat_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<bool>("valid");
        QTest::newRow("four") << "0000" << true;
        QTest::newRow("five") << "01234" << true;
        QTest::newRow("six") << "987654" << true;
        QTest::newRow("three") << "123" << false;
        QTest::newRow("seven") << "1234567" << false;
        QTest::newRow("letter") << "12a4" << false;
        QTest::newRow("blank") << "12 4" << false;
        QTest::newRow("full-width") << QString::fromUtf8("１２３４") << false;
        QTest::newRow("arabic-indic") << QString::fromUtf8("١٢٣٤") << false;
        QTest::newRow("sign") << "-123" << false;
        QTest::newRow("astral") << QString::fromUtf8("12𝟘4") << false;
        QTest::newRow("empty") << "" << false;
    }
    void pinFormat()
    {
        QFETCH(QString, pin);
        QFETCH(bool, valid);
        Fixture f;
        QSignalSpy spy(&f.lock, &LockProvider::changed);
        // A malformed PIN is answered with false rather than an exception, and it leaves no trace:
        // no stored hash, no signal and no PIN in effect.
        QCOMPARE(awaitTask(f.lock.setPin(pin)), valid);
        QCOMPARE(f.secrets.contains(kHash), valid);
        QCOMPARE(spy.count(), valid ? 1 : 0);
        QCOMPARE(f.lock.hasPin(), valid);
    }

    void saltAndHashForm()
    {
        Fixture f;
        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("1234"))));
        const QString salt1 = *f.secrets.value(kSalt);
        const QString hash1 = *f.secrets.value(kHash);
        // 22 base64url characters and two padding signs encode 16 bytes: 22 times 6 is 132 bits,
        // of which 128 carry data. The hash is 32 bytes of SHA-256 as 64 lowercase hex digits.
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}==$")).match(salt1).hasMatch());
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(hash1).hasMatch());
        QCOMPARE(hash1, LockProvider::hashPin(salt1, QStringLiteral("1234")));
        // Setting the same PIN again must draw a new salt, so the stored hash differs although the
        // PIN does not.
        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("1234"))));
        QVERIFY(*f.secrets.value(kSalt) != salt1);
        QVERIFY(*f.secrets.value(kHash) != hash1);
        // The digest of "salt:pin", independently of the implementation.
        QCOMPARE(
            LockProvider::hashPin(QStringLiteral("abc"), QStringLiteral("1234")),
            QString::fromLatin1(QCryptographicHash::hash("abc:1234", QCryptographicHash::Sha256).toHex()));
    }

    // A null storedHash means that no key is written at all, while "" stores an empty value; both
    // count as no PIN. The value "ab" is far too short for a digest and still locks, because
    // loading goes by the presence of a hash and not by its form.
    void loadStartsLockedWithAPin_data()
    {
        QTest::addColumn<QString>("storedHash");
        QTest::addColumn<bool>("readFails");
        QTest::addColumn<bool>("locked");
        QTest::newRow("no hash") << QString() << false << false;
        QTest::newRow("empty hash") << "" << false << false;
        QTest::newRow("hash") << "ab" << false << true;
        QTest::newRow("unreadable storage fails closed") << QString() << true << true;
    }
    void loadStartsLockedWithAPin()
    {
        QFETCH(QString, storedHash);
        QFETCH(bool, readFails);
        QFETCH(bool, locked);
        Fixture f;
        if (!storedHash.isNull()) f.secrets.setValue(kHash, storedHash);
        f.secrets.failReads = readFails;
        QSignalSpy spy(&f.lock, &LockProvider::changed);
        // Has to be registered before load() runs. QTest also fails the test if the announced
        // warning does not arrive, so this line checks that the failure is logged.
        if (readFails) QTest::ignoreMessage(QtWarningMsg, QRegularExpression("secure storage unreadable"));
        awaitTask(f.lock.load());
        QCOMPARE(spy.count(), 1);
        QVERIFY(f.lock.loaded());
        QCOMPARE(f.lock.hasPin(), locked);
        QCOMPARE(f.lock.locked(), locked);
    }

    // Started closed on an unreadable store; every unlock attempt and every resume reads it again.
    void unreadableStorageAtStart_data()
    {
        QTest::addColumn<bool>("pinSet");
        QTest::addColumn<QString>("how");
        QTest::newRow("no PIN: any attempt opens once the store reads") << false << "attempt";
        QTest::newRow("no PIN: a resume opens once the store reads") << false << "resume";
        QTest::newRow("a PIN: only the right one opens") << true << "attempt";
        QTest::newRow("a PIN: a resume keeps it locked") << true << "resume";
    }
    // Goes through three stages: loading while the store cannot be read, trying while it still
    // cannot, and trying again once it can. The PIN is set through the fixture's own provider; the
    // one under test is a second provider over the same stores, which has to learn about the PIN
    // by reading.
    void unreadableStorageAtStart()
    {
        QFETCH(bool, pinSet);
        QFETCH(QString, how);
        Fixture f;
        if (pinSet) {
            awaitTask(f.lock.setPin(QStringLiteral("2468")));
        }
        LockProvider lock(f.prefs, f.secrets, f.verifier, f.lifecycle);
        f.secrets.failReads = true;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("secure storage unreadable"));
        awaitTask(lock.load());
        QVERIFY(lock.hasPin() && lock.locked()); // it may hide a PIN: fail closed

        // Still unreadable: nothing opens.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("still unreadable"));
        if (how == u"attempt") {
            QVERIFY(!awaitTask(lock.tryUnlockWithPin(QStringLiteral("0000"))));
        } else {
            f.lifecycle.notify(AppLifecycleState::resumed);
            // notify() hands back no task to await, so the event loop runs for a moment to let the
            // new read finish.
            QTest::qWait(10);
        }
        QVERIFY(lock.locked());

        f.secrets.failReads = false;
        QSignalSpy spy(&lock, &LockProvider::changed);
        if (how == u"attempt") {
            // "0000" is the wrong PIN when 2468 is set and an arbitrary one when none is. The same
            // attempt must therefore be refused in the first case and open the lock in the second.
            QCOMPARE(awaitTask(lock.tryUnlockWithPin(QStringLiteral("0000"))), !pinSet);
        } else {
            f.lifecycle.notify(AppLifecycleState::resumed);
            QTest::qWait(10);
        }
        QCOMPARE(lock.hasPin(), pinSet);
        QCOMPARE(lock.locked(), pinSet);
        // With a PIN the provider already reported itself as set and locked, so reading the store
        // confirms that and nothing is signalled. Without one both answers flip, under a single
        // signal.
        QCOMPARE(spy.count(), pinSet ? 0 : 1);
        if (pinSet) QVERIFY(awaitTask(lock.tryUnlockWithPin(QStringLiteral("2468"))));
    }

    void wronglyTypedPreferencesCountAsMissing()
    {
        Fixture f;
        // Each key gets a value of the wrong kind: text and a number where a bool belongs, a bool
        // where a policy word belongs. Loading must survive this and fall back to off, off and
        // immediate.
        f.prefs.setString(QStringLiteral("lock_biometric_enabled"), QStringLiteral("yes"));
        f.prefs.setInt(QStringLiteral("lock_require_biometric_on_connect"), 1);
        f.prefs.setBool(QStringLiteral("lock_policy"), true);
        awaitTask(f.lock.load());
        QVERIFY(f.lock.loaded());
        QVERIFY(!f.lock.biometricEnabled());
        QVERIFY(!f.lock.requireBiometricOnConnect());
        QCOMPARE(f.lock.policy(), LockPolicy::immediate);
    }

    void storedSettingsLoad()
    {
        Fixture f;
        f.secrets.setValue(kHash, QStringLiteral("stored")); // biometric unlock needs a PIN
        f.prefs.setBool(QStringLiteral("lock_biometric_enabled"), true);
        f.prefs.setBool(QStringLiteral("lock_require_biometric_on_connect"), true);
        f.prefs.setString(QStringLiteral("lock_policy"), QStringLiteral("15m"));
        awaitTask(f.lock.load());
        QVERIFY(f.lock.biometricEnabled());
        QVERIFY(f.lock.requireBiometricOnConnect());
        QCOMPARE(f.lock.policy(), LockPolicy::after15m);
    }

    // Words are matched exactly. An unknown word, or a known one in other letter case, falls back
    // to immediate, the policy that locks after the shortest absence.
    void policyWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("policy");
        QTest::newRow("immediate") << "immediate" << int(LockPolicy::immediate);
        QTest::newRow("1m") << "1m" << int(LockPolicy::after1m);
        QTest::newRow("5m") << "5m" << int(LockPolicy::after5m);
        QTest::newRow("15m") << "15m" << int(LockPolicy::after15m);
        QTest::newRow("startup") << "startup" << int(LockPolicy::onStartupOnly);
        QTest::newRow("unknown") << "2m" << int(LockPolicy::immediate);
        QTest::newRow("case") << "STARTUP" << int(LockPolicy::immediate);
    }
    void policyWords()
    {
        QFETCH(QString, word);
        QFETCH(int, policy);
        const auto p = LockPolicyExt::fromKey(word);
        QCOMPARE(int(p), policy);
        // The way back from policy to word is checked only where the word was recognised. "2m"
        // turns into immediate, whose key is "immediate", so that row cannot make the round trip.
        if (p != LockPolicy::immediate || word == QLatin1String("immediate"))
            QCOMPARE(LockPolicyExt::key(p), word);
        QCOMPARE(LockPolicyExt::fromKey(std::nullopt), LockPolicy::immediate);
        QCOMPARE(LockPolicyExt::name(LockPolicy::onStartupOnly), QStringLiteral("LockPolicy.onStartupOnly"));
    }

    void unlockWithPin()
    {
        Fixture f;
        QVERIFY(awaitTask(f.lock.tryUnlockWithPin(QStringLiteral("anything")))); // no PIN: open, nothing read
        f.secrets.failReads = true;
        QVERIFY(awaitTask(f.lock.tryUnlockWithPin(QStringLiteral("anything"))));
        f.secrets.failReads = false;

        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("4321"))));
        // Setting a PIN leaves an open lock open, so it is closed by hand. The spy comes after
        // this, which keeps the signal of closing out of the count.
        f.lock.lockNow();
        QSignalSpy spy(&f.lock, &LockProvider::changed);
        QVERIFY(!awaitTask(f.lock.tryUnlockWithPin(QStringLiteral("1234"))));
        // The right PIN with one more digit: a comparison that stopped at the stored length would
        // accept it.
        QVERIFY(!awaitTask(f.lock.tryUnlockWithPin(QStringLiteral("43210"))));
        QVERIFY(f.lock.locked());
        QCOMPARE(spy.count(), 0);
        QVERIFY(awaitTask(f.lock.tryUnlockWithPin(QStringLiteral("4321"))));
        QVERIFY(!f.lock.locked());
        QCOMPARE(spy.count(), 1);

        f.lock.lockNow();
        f.secrets.erase(kSalt); // a half-stored secret never opens the lock
        QVERIFY(!awaitTask(f.lock.tryUnlockWithPin(QStringLiteral("4321"))));
        QVERIFY(f.lock.locked());
    }

    void failedHashWriteKeepsTheOldPinWorking()
    {
        Fixture f;
        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("1111"))));
        const QString salt = *f.secrets.value(kSalt);

        // The hash write fails after the new salt went through: the old salt must come back.
        int writes = 0;
        MemorySecureStore &store = f.secrets;
        // Passes everything on to the real memory store but fails the second write. Write 1 is the
        // new salt, write 2 the new hash, and write 3 puts the old salt back. Testing for exactly
        // 2 matters: if later writes failed as well, the old salt could not return.
        class Flaky : public SecureStore {
        public:
            Flaky(MemorySecureStore &inner, int &writes) : inner_(inner), writes_(writes) {}
            QCoro::Task<std::optional<QString>> read(QString key) override { return inner_.read(key); }
            // Written as a coroutine, so the exception is kept in the task and appears where the
            // task is awaited. The parameters are taken by value because the coroutine frame must
            // own them across the suspension.
            QCoro::Task<> write(QString key, QString value) override
            {
                if (++writes_ == 2) throw SecureStoreError("disk full");
                co_await inner_.write(key, value);
            }
            QCoro::Task<> remove(QString key) override { return inner_.remove(key); }

        private:
            MemorySecureStore &inner_;
            int &writes_;
        } flaky(store, writes);
        // A second provider over the same stored PIN, with its writes going through the flaky
        // store. Its load() finds the hash of 1111 and starts locked, and the failed change of PIN
        // must not open it.
        LockProvider lock(f.prefs, flaky, f.verifier, f.lifecycle);
        awaitTask(lock.load());
        QVERIFY_THROWS_EXCEPTION(SecureStoreError, awaitTask(lock.setPin(QStringLiteral("2222"))));
        QCOMPARE(*f.secrets.value(kSalt), salt);
        QVERIFY(lock.locked());
        // Proves that salt and hash still belong together. The hash of 1111 was made with the old
        // salt, so with the new salt left in place even the right PIN would be refused.
        QVERIFY(awaitTask(lock.tryUnlockWithPin(QStringLiteral("1111"))));
    }

    void biometricUnlockAndConnect()
    {
        Fixture f;
        // Without a PIN or without the switch nothing prompts.
        QVERIFY(!awaitTask(f.lock.tryUnlockWithBiometric(QStringLiteral("Unlock"))));
        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("1234"))));
        QVERIFY(!awaitTask(f.lock.tryUnlockWithBiometric(QStringLiteral("Unlock"))));
        // The verifier notes the reason text of each prompt, so an empty list shows that neither
        // refusal above came from asking the user.
        QVERIFY(f.verifier.reasons.isEmpty());

        awaitTask(f.lock.setBiometricEnabled(true));
        f.lock.lockNow();
        // Answers are used up in order, one per prompt: a no, a prompt that fails, and a yes. Only
        // the third opens the lock.
        f.verifier.answers = {false, std::nullopt, true};
        QVERIFY(!awaitTask(f.lock.tryUnlockWithBiometric(QStringLiteral("Unlock"))));
        QVERIFY(
            !awaitTask(f.lock.tryUnlockWithBiometric(QStringLiteral("Unlock")))); // a failing prompt is a no
        QVERIFY(f.lock.locked());
        QVERIFY(awaitTask(f.lock.tryUnlockWithBiometric(QStringLiteral("Unlock"))));
        QVERIFY(!f.lock.locked());

        // Verifying for a connection shares the verifier with unlocking but not the lock state:
        // whatever the answer, nothing is signalled.
        QSignalSpy spy(&f.lock, &LockProvider::changed);
        f.verifier.answers = {std::nullopt, true};
        QCOMPARE(awaitTask(f.lock.authenticateForConnect(QStringLiteral("Connect"))), ConnectVerification::refused);
        QCOMPARE(awaitTask(f.lock.authenticateForConnect(QStringLiteral("Connect"))), ConnectVerification::verified);
        QCOMPARE(spy.count(), 0);
        QCOMPARE(f.verifier.reasons.last(), QStringLiteral("Connect"));
    }

    // A verification that cannot be had now is no cancel: it says so, and asks nobody.
    void verificationBeforeConnect_data()
    {
        QTest::addColumn<bool>("availableBefore");
        QTest::addColumn<bool>("availableAfter"); // once the prompt has answered
        QTest::addColumn<QList<int>>("answers");    // 1 yes, 0 no, -1 the prompt fails
        QTest::addColumn<int>("prompts");
        QTest::addColumn<ConnectVerification>("outcome");
        // A yes counts as it is. After a no or a failed prompt the outcome depends on whether a
        // verifier is still there: answer 0 means refused while the fingerprint remains enrolled,
        // and unavailable once it is gone.
        QTest::newRow("verified") << true << true << QList<int>{1} << 1 << ConnectVerification::verified;
        QTest::newRow("cancelled") << true << true << QList<int>{0} << 1 << ConnectVerification::refused;
        QTest::newRow("prompt fails") << true << true << QList<int>{-1} << 1 << ConnectVerification::refused;
        QTest::newRow("no verifier") << false << false << QList<int>{1} << 0 << ConnectVerification::unavailable;
        QTest::newRow("reader gone during the prompt")
            << true << false << QList<int>{0} << 1 << ConnectVerification::unavailable;
        QTest::newRow("prompt fails as the reader goes")
            << true << false << QList<int>{-1} << 1 << ConnectVerification::unavailable;
    }
    void verificationBeforeConnect()
    {
        QFETCH(bool, availableBefore);
        QFETCH(bool, availableAfter);
        QFETCH(QList<int>, answers);
        QFETCH(int, prompts);
        QFETCH(ConnectVerification, outcome);
        Fixture f;
        f.verifier.enrolled = availableBefore ? QStringList{"fingerprint"} : QStringList{};
        // Translates the table's numbers: -1 becomes an empty optional, 0 false and 1 true.
        for (int a : answers)
            f.verifier.answers.push_back(a < 0 ? std::nullopt : std::optional<bool>(a == 1));
        // Keeps the prompt open until release(), so that the enrolment can change while the user
        // is being asked.
        f.verifier.holdPrompts = true;
        auto asking = f.lock.authenticateForConnect(QStringLiteral("Connect"));
        // The enrolment may change only once the prompt is up; changed earlier, the check before
        // the prompt could already see the later state. The row without a prompt needs no wait,
        // since its two states are the same.
        if (prompts) QTRY_COMPARE(f.verifier.reasons.size(), 1);
        f.verifier.enrolled = availableAfter ? QStringList{"fingerprint"} : QStringList{};
        // Must come before awaiting the task, which could not finish while its prompt is held.
        f.verifier.release();
        QCOMPARE(awaitTask(std::move(asking)), outcome);
        QCOMPARE(f.verifier.reasons.size(), prompts);
    }

    // Available takes three yeses: the device supports it, it can check now, and something is
    // enrolled. One row breaks each condition in turn, and the last lets the check itself fail,
    // which counts as not available and does not throw.
    void biometricAvailability_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("canCheck");
        QTest::addColumn<QStringList>("enrolled");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("available");
        QTest::newRow("all") << true << true << QStringList{"face"} << false << true;
        QTest::newRow("nothing enrolled") << true << true << QStringList{} << false << false;
        QTest::newRow("cannot check") << true << false << QStringList{"face"} << false << false;
        QTest::newRow("unsupported") << false << true << QStringList{"face"} << false << false;
        QTest::newRow("failure") << true << true << QStringList{"face"} << true << false;
    }
    void biometricAvailability()
    {
        QFETCH(bool, supported);
        QFETCH(bool, canCheck);
        QFETCH(QStringList, enrolled);
        QFETCH(bool, fails);
        QFETCH(bool, available);
        Fixture f;
        f.verifier.supported = supported;
        f.verifier.canCheck = canCheck;
        f.verifier.enrolled = enrolled;
        f.verifier.failChecks = fails;
        QCOMPARE(awaitTask(f.lock.biometricAvailable()), available);
        // Each question only after a yes.
        QCOMPARE(f.verifier.checks, fails || !supported ? 1 : !canCheck ? 2 : 3);
    }

    // Built by hand because the fixture is tied to the scripted verifier. On such a host a request
    // before connecting must answer unavailable, not refused, so that it is not taken for a
    // cancel.
    void hostWithoutVerification()
    {
        Preferences prefs;
        MemorySecureStore secrets;
        UnavailableUserVerifier verifier;
        AppLifecycle lifecycle;
        LockProvider lock(prefs, secrets, verifier, lifecycle);
        QVERIFY(!awaitTask(lock.biometricAvailable()));
        QCOMPARE(awaitTask(lock.authenticateForConnect(QStringLiteral("Connect"))), ConnectVerification::unavailable);
    }

    // The limit itself counts as long enough: with 1m, 59 000 ms keeps the lock open and 60 000 ms
    // closes it. Immediate locks even after 0 ms, but it needs a paused or inactive notice first;
    // a resume on its own, or after hidden, does nothing.
    void relock_data()
    {
        QTest::addColumn<int>("policy");
        QTest::addColumn<QList<int>>("notices"); // lifecycle states before the resume
        QTest::addColumn<qint64>("awayMs");
        QTest::addColumn<bool>("locks");
        const QList<int> paused{int(AppLifecycleState::paused)};
        const QList<int> inactive{int(AppLifecycleState::inactive)};
        QTest::newRow("immediate, a moment inactive")
            << int(LockPolicy::immediate) << inactive << qint64(0) << true;
        QTest::newRow("1m, 59 s") << int(LockPolicy::after1m) << paused << qint64(59'000) << false;
        QTest::newRow("1m, 60 s") << int(LockPolicy::after1m) << paused << qint64(60'000) << true;
        QTest::newRow("5m, 299.999 s") << int(LockPolicy::after5m) << paused << qint64(299'999) << false;
        QTest::newRow("5m, 300 s") << int(LockPolicy::after5m) << paused << qint64(300'000) << true;
        QTest::newRow("15m, 900 s") << int(LockPolicy::after15m) << paused << qint64(900'000) << true;
        QTest::newRow("startup, an hour")
            << int(LockPolicy::onStartupOnly) << paused << qint64(3'600'000) << false;
        QTest::newRow("resume without leaving")
            << int(LockPolicy::immediate) << QList<int>{} << qint64(0) << false;
        QTest::newRow("hidden does not count")
            << int(LockPolicy::immediate) << QList<int>{int(AppLifecycleState::hidden)} << qint64(0) << false;
    }
    void relock()
    {
        QFETCH(int, policy);
        QFETCH(QList<int>, notices);
        QFETCH(qint64, awayMs);
        QFETCH(bool, locks);
        Fixture f;
        awaitTask(f.lock.load());
        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("1234"))));
        awaitTask(f.lock.setPolicy(LockPolicy(policy)));
        // The order is the scenario: the notice marks the start of the absence, the clock then
        // moves, and the resume measures the difference. Moving the clock first would make each
        // absence last 0 ms.
        for (int n : notices)
            f.lifecycle.notify(AppLifecycleState(n));
        clock_.advance(milliseconds{awayMs});
        QSignalSpy spy(&f.lock, &LockProvider::changed);
        f.lifecycle.notify(AppLifecycleState::resumed);
        // Checked right after notify(), without running the event loop: the lock has to be closed
        // by the time the resume notice returns.
        QCOMPARE(f.lock.locked(), locks);
        QCOMPARE(spy.count(), locks ? 1 : 0);
    }

    // Inactive at 0 s, paused at 40 s and resumed at 60 s make 60 s away, which locks under 1m.
    // Counting from the later notice would give 20 s and leave the lock open.
    void graceCountsFromTheFirstNotice()
    {
        Fixture f;
        awaitTask(f.lock.load());
        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("1234"))));
        awaitTask(f.lock.setPolicy(LockPolicy::after1m));
        f.lifecycle.notify(AppLifecycleState::inactive);
        clock_.advance(40s);
        f.lifecycle.notify(AppLifecycleState::paused);
        clock_.advance(20s);
        f.lifecycle.notify(AppLifecycleState::resumed);
        QVERIFY(f.lock.locked());
    }

    // Without a PIN there is nothing to unlock with, so neither lockNow() nor two hours away under
    // the default immediate policy may close the lock, and no change is signalled.
    void noPinNoLock()
    {
        Fixture f;
        awaitTask(f.lock.load());
        QSignalSpy spy(&f.lock, &LockProvider::changed);
        f.lock.lockNow();
        f.lifecycle.notify(AppLifecycleState::paused);
        clock_.advance(2h);
        f.lifecycle.notify(AppLifecycleState::resumed);
        QVERIFY(!f.lock.locked());
        QCOMPARE(spy.count(), 0);
    }

    // Removing the PIN takes the hash, the salt and the biometric switch with it. The policy and
    // the demand for verification before connecting are kept, and the several changes are
    // announced by one signal.
    void resetRemovesThePin()
    {
        Fixture f;
        awaitTask(f.lock.load());
        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("1234"))));
        awaitTask(f.lock.setBiometricEnabled(true));
        awaitTask(f.lock.setRequireBiometricOnConnect(true));
        awaitTask(f.lock.setPolicy(LockPolicy::after5m));
        f.lock.lockNow();
        QSignalSpy spy(&f.lock, &LockProvider::changed);
        awaitTask(f.lock.reset());
        QCOMPARE(spy.count(), 1);
        QVERIFY(!f.lock.hasPin() && !f.lock.locked() && !f.lock.biometricEnabled());
        QVERIFY(!f.secrets.contains(kHash) && !f.secrets.contains(kSalt));
        QCOMPARE(f.prefs.getBool(QStringLiteral("lock_biometric_enabled")), false);
        QCOMPARE(f.lock.policy(), LockPolicy::after5m);
        QVERIFY(f.lock.requireBiometricOnConnect());
        QCOMPARE(f.prefs.getString(QStringLiteral("lock_policy")), QStringLiteral("5m"));
    }

    // Switching the lock off while the preferences refuse writes: the PIN is gone, so the lock reads
    // off, without a failure to show, and biometric unlock reads off too. The refused false is
    // written at the next chance, so a later PIN (in this run or the next) does not find it on.
    void resetWithRefusingPreferences_data()
    {
        QTest::addColumn<QString>("nextChance");
        QTest::newRow("new pin") << "setPin";
        QTest::newRow("resume") << "resume";
        QTest::newRow("next start") << "load";
    }
    void resetWithRefusingPreferences()
    {
        QFETCH(QString, nextChance);
        Fixture f;
        awaitTask(f.lock.load());
        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("1234"))));
        awaitTask(f.lock.setBiometricEnabled(true));
        f.prefs.setFailWrites(true);
        QSignalSpy spy(&f.lock, &LockProvider::changed);
        awaitTask(f.lock.reset()); // no failure: what holds is that the lock is off
        QCOMPARE(spy.count(), 1);
        QVERIFY(!f.lock.hasPin() && !f.lock.locked());
        QVERIFY(!f.lock.biometricEnabled());
        QVERIFY(!f.secrets.contains(kHash));
        // The stored value still says true although the provider reads off. The rest of the test
        // follows this leftover until it is overwritten.
        QCOMPARE(f.prefs.getBool(QStringLiteral("lock_biometric_enabled")), true); // refused

        f.prefs.setFailWrites(false);
        // Each branch is one occasion to write the refused false. For setPin the switch must also
        // read off with a PIN set again, as the old true would otherwise come back into effect.
        if (nextChance == "setPin") {
            QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("5678"))));
            QVERIFY(f.lock.hasPin());
            QVERIFY(!f.lock.biometricEnabled());
        } else if (nextChance == "resume") {
            f.lifecycle.notify(AppLifecycleState::resumed);
        } else {
            // A new provider over the same stores plays the next start of the program. It must not
            // take up the leftover true while loading.
            ScriptedUserVerifier verifier;
            AppLifecycle lifecycle;
            LockProvider next(f.prefs, f.secrets, verifier, lifecycle);
            awaitTask(next.load());
            QVERIFY(!next.hasPin() && !next.biometricEnabled());
        }
        // The write may finish after the call that caused it, above all on a resume, where there
        // is no task to await. Hence the polling.
        QTRY_COMPARE(f.prefs.getBool(QStringLiteral("lock_biometric_enabled")), false);
        if (nextChance == "load") return;
        QVERIFY(awaitTask(f.lock.setPin(QStringLiteral("2468"))));
        QVERIFY(!f.lock.biometricEnabled());
    }

    // A setting is written before it is announced. A refused write surfaces as an exception with
    // no signal, so listeners do not act on a value that was not stored.
    void settersStoreThenNotify()
    {
        Fixture f;
        f.prefs.setFailWrites(true);
        QSignalSpy spy(&f.lock, &LockProvider::changed);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, awaitTask(f.lock.setPolicy(LockPolicy::after1m)));
        QCOMPARE(spy.count(), 0);
        f.prefs.setFailWrites(false);
        awaitTask(f.lock.setPolicy(LockPolicy::after1m));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(f.prefs.getString(QStringLiteral("lock_policy")), QStringLiteral("1m"));
    }
};

QTEST_GUILESS_MAIN(TestLockProvider)
#include "test_lock_provider.moc"
