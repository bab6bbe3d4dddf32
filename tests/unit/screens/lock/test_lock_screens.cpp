// The PIN pad, the PIN setup steps and the app-lock page over a real lock object with in-memory
// stores and a scripted system verification.
#include "await_task.h"

#include "platform/app_lifecycle.h"
#include "platform/haptics.h"
#include "platform/preferences.h"
#include "platform/secure_store.h"
#include "platform/user_verifier.h"
#include "screens/lock/app_lock_settings_screen_model.h"
#include "screens/lock/lock_biometric_check.h"
#include "screens/lock/pin_lock_screen_model.h"
#include "screens/lock/pin_setup_model.h"
#include "services/lock/lock_provider.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// Secrets that, when `slow`, take a moment to read and write, so that a PIN check or store is still
// running when the next thing happens.
class SlowSecureStore final : public MemorySecureStore {
public:
    // Looks the value up directly after the optional wait. Callers are suspended for that time,
    // which leaves a test room to act during a PIN check.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        if (slow) {
            auto wait = pause();
            co_await wait;
        }
        co_return value(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        if (slow) {
            auto wait = pause();
            co_await wait;
        }
        // The write itself goes through the base class, so its failWrites switch keeps working
        // with this store.
        auto store = MemorySecureStore::write(key, value);
        co_await store;
    }
    // Off at first, so that a fixture sets its PIN without delay. Tests turn it on once the
    // fixture stands.
    bool slow = false;

private:
    // Suspends for 30 ms while the event loop goes on. The timer lives in the coroutine's own
    // frame, so it lasts as long as the wait.
    static QCoro::Task<> pause()
    {
        QTimer delay;
        delay.setSingleShot(true);
        delay.start(30ms);
        co_await delay;
    }
};

struct LockFixture {
    Preferences prefs;
    SlowSecureStore secrets;
    ScriptedUserVerifier verifier;
    AppLifecycle lifecycle;
    // Takes references or values from the four members above, so it must be declared after them to
    // find them constructed.
    LockProvider lock{prefs, secrets, verifier, lifecycle};

    // A PIN set and the application locked, as after a start with a PIN.
    explicit LockFixture(const QString &pin = QString(), bool biometric = false)
    {
        awaitTask(lock.load());
        // Without a PIN the fixture ends up loaded and unlocked, and the biometric flag has no
        // effect.
        if (pin.isEmpty()) return;
        awaitTask(lock.setPin(pin));
        if (biometric) awaitTask(lock.setBiometricEnabled(true));
        // Setting a PIN does not lock the application, so the locked state has to be asked for.
        lock.lockNow();
    }
};

// Runs the event loop until the pad's check has ended. False means it was still busy after 30
// seconds.
bool settle(PinLockScreenModel &pad)
{
    return QTest::qWaitFor([&] { return !pad.busy(); }, 30000);
}

// Types like a person: each key after the previous one's check has ended.
void typeAll(PinLockScreenModel &pad, const QString &digits)
{
    // The pad drops keys while a check runs, and checks begin at the fourth digit. Without the
    // wait after each key, a longer PIN would lose digits.
    for (QChar c : digits) {
        pad.typeDigit(c.digitValue());
        settle(pad);
    }
}

} // namespace

class TestLockScreens : public QObject {
    Q_OBJECT
    RecordingHaptics haptics_;

private slots:
    // The instance is global and points at a member of this object, so it is taken out again
    // before the object goes.
    void initTestCase() { Haptics::setInstance(&haptics_); }
    void cleanupTestCase() { Haptics::setInstance(nullptr); }
    // Runs before each data row, so the impacts counted in a test are its own.
    void init() { haptics_.heavyImpacts = 0; }

    // Each digit from the 4th on checks what was typed; only six wrong digits say so.
    void pinPad_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("unlocked");
        QTest::addColumn<int>("digitsLeft");
        QTest::addColumn<QString>("error");
        QTest::newRow("4-digit PIN opens at its 4th digit") << "2580"
                                                            << "2580" << true << 0 << "";
        QTest::newRow("6-digit PIN opens at its 6th digit") << "258013"
                                                            << "258013" << true << 0 << "";
        // The check of "2580" fails without a message and the four digits stay, as the user may
        // still be on the way to a fifth.
        QTest::newRow("5-digit PIN, checks at 4 fail quietly") << "25801"
                                                               << "2580" << false << 4 << "";
        QTest::newRow("wrong 4 digits say nothing") << "2580"
                                                    << "1111" << false << 4 << "";
        QTest::newRow("wrong 5 digits say nothing") << "2580"
                                                    << "11111" << false << 5 << "";
        // The pad checks 1111, 11111 and 111111. Only the last failure is final, so only it shows
        // the message, shakes and empties the pad.
        QTest::newRow("wrong 6 digits: Wrong PIN, emptied") << "2580"
                                                            << "111111" << false << 0 << "Wrong PIN";
    }
    void pinPad()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, unlocked);
        QFETCH(int, digitsLeft);
        QFETCH(QString, error);
        LockFixture f(stored);
        PinLockScreenModel pad;
        pad.setLock(&f.lock);
        typeAll(pad, typed);
        QVERIFY(settle(pad));
        QCOMPARE(!f.lock.locked(), unlocked);
        QCOMPARE(pad.digitCount(), digitsLeft);
        QCOMPARE(pad.error(), error);
        // The heavy impact goes with the message: one for six wrong digits, none for the quiet
        // failures at four and five.
        QCOMPARE(haptics_.heavyImpacts, error.isEmpty() ? 0 : 1);
        QCOMPARE(pad.shaking(), !error.isEmpty());
    }

    // The keyboard types on the pad: the digit keys (the keypad's give the same key codes) as its
    // digits, Backspace as its delete; any other key is left to the screen. The count says how many
    // of the six places are typed, never which digits.
    void keysAndCount_data()
    {
        QTest::addColumn<QList<int>>("keys");
        // One entry for each key: whether the pad took it. A key not taken must be reported as
        // such, so that the screen can use it, as with Tab or Escape.
        QTest::addColumn<QList<bool>>("taken");
        QTest::addColumn<int>("digits");
        QTest::addColumn<QString>("count");
        QTest::newRow("none") << QList<int>{} << QList<bool>{} << 0 << "0 of 6";
        QTest::newRow("three digits") << QList<int>{Qt::Key_2, Qt::Key_5, Qt::Key_8} << QList<bool>{true, true, true} << 3
                                      << "3 of 6";
        // Two digits less one leaves one. Backspace is taken even when there is nothing to delete,
        // as the next row shows.
        QTest::newRow("Backspace deletes one") << QList<int>{Qt::Key_2, Qt::Key_5, Qt::Key_Backspace}
                                               << QList<bool>{true, true, true} << 1 << "1 of 6";
        QTest::newRow("Backspace on none") << QList<int>{Qt::Key_Backspace} << QList<bool>{true} << 0 << "0 of 6";
        QTest::newRow("letters, Tab and Escape are not digits")
            << QList<int>{Qt::Key_A, Qt::Key_Tab, Qt::Key_Escape, Qt::Key_9} << QList<bool>{false, false, false, true} << 1
            << "1 of 6";
        QTest::newRow("the right PIN typed opens, emptied") << QList<int>{Qt::Key_2, Qt::Key_5, Qt::Key_8, Qt::Key_0}
                                                            << QList<bool>{true, true, true, true} << 0 << "0 of 6";
    }
    void keysAndCount()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QList<bool>, taken);
        QFETCH(int, digits);
        QFETCH(QString, count);
        LockFixture f("2580");
        PinLockScreenModel pad;
        pad.setLock(&f.lock);
        for (qsizetype i = 0; i < keys.size(); ++i) {
            QCOMPARE(pad.pressKey(keys[i]), taken[i]);
            // The fourth digit starts a check, and a key pressed before it ends would be dropped.
            QVERIFY(settle(pad));
        }
        QCOMPARE(pad.digitCount(), digits);
        QCOMPARE(pad.countText(), count);
        // The row's name decides whether the lock should be open, so renaming "the right PIN typed
        // opens, emptied" would turn this check round.
        QCOMPARE(f.lock.locked(), !QByteArray(QTest::currentDataTag()).startsWith("the right PIN"));
    }

    void wrongPinShakesThenNextDigitClearsTheMessage()
    {
        LockFixture f(QStringLiteral("2580"));
        PinLockScreenModel pad;
        pad.setLock(&f.lock);
        typeAll(pad, QStringLiteral("999999"));
        QVERIFY(settle(pad));
        QVERIFY(pad.shaking());
        QTRY_VERIFY_WITH_TIMEOUT(!pad.shaking(), 30000); // the shake ends by itself
        // Backspace with nothing typed leaves the message; the next digit clears it.
        pad.backspace();
        QCOMPARE(pad.error(), QString("Wrong PIN"));
        // A new digit starts a new attempt, so the old message goes and the count begins at 1.
        pad.typeDigit(2);
        QCOMPARE(pad.error(), QString());
        QCOMPARE(pad.digitCount(), 1);
        pad.backspace();
        QCOMPARE(pad.digitCount(), 0);
        QVERIFY(f.lock.locked());
    }

    void keysDuringACheckAreDropped()
    {
        LockFixture f(QStringLiteral("25801"));
        f.secrets.slow = true;
        PinLockScreenModel pad;
        pad.setLock(&f.lock);
        // Three digits are too few to be checked, so the pad is idle until the next key.
        typeAll(pad, QStringLiteral("258"));
        // Typed without waiting, so the check of "2580" is still held up by the slow store when
        // the next keys arrive.
        pad.typeDigit(0);
        QVERIFY(pad.busy());
        pad.typeDigit(1); // dropped, not kept for later
        pad.backspace();  // ignored too
        QCOMPARE(pad.digitCount(), 4);
        QVERIFY(settle(pad));
        QCOMPARE(pad.digitCount(), 4);
        // Had the dropped 1 been kept for later, the pad would now hold 25801, the stored PIN, and
        // the lock would be open.
        QVERIFY(f.lock.locked());
        // The fifth digit makes 25809, which fails quietly; the sixth then makes 258099, whose
        // check is running when the seventh is pressed.
        typeAll(pad, QStringLiteral("9"));
        pad.typeDigit(9); // six digits are held while the sixth is checked: a seventh is dropped
        QVERIFY(pad.busy());
        pad.typeDigit(9);
        QCOMPARE(pad.digitCount(), 6);
        QVERIFY(settle(pad));
        QCOMPARE(pad.error(), QString("Wrong PIN"));
        QCOMPARE(pad.digitCount(), 0);
        // After the failed sixth digit the pad is empty and usable again: the right PIN opens at
        // its fifth digit.
        typeAll(pad, QStringLiteral("25801"));
        QVERIFY(!f.lock.locked());
    }

    void aCheckThatEndsAfterThePadIsGoneTouchesNothing()
    {
        LockFixture f(QStringLiteral("2580"));
        f.secrets.slow = true;
        auto pad = std::make_unique<PinLockScreenModel>();
        pad->setLock(&f.lock);
        typeAll(*pad, QStringLiteral("258"));
        pad->typeDigit(0);
        QVERIFY(pad->busy());
        // The pad is destroyed while its check still waits for the store. The lock belongs to the
        // fixture, so the check can end there without the pad.
        pad.reset();
        QTRY_VERIFY(!f.lock.locked()); // the lock object still opens
    }

    void systemVerification_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("answer");
        // The scripted answer is "yes", so a prompt opened by mistake would unlock and be noticed.
        QTest::newRow("disabled: no prompt at all") << false << true;
        QTest::newRow("enabled, user verifies") << true << true;
        QTest::newRow("enabled, user cancels") << true << false;
    }
    void systemVerification()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, answer);
        LockFixture f(QStringLiteral("2580"), enabled);
        // Enough answers for three prompts: one from the automatic attempt and two from pressing
        // the key.
        f.verifier.answers = {answer, false, false};
        PinLockScreenModel pad;
        pad.setLock(&f.lock);
        QCOMPARE(pad.biometricEnabled(), enabled);
        pad.attemptBiometricOnce();
        pad.attemptBiometricOnce(); // once per screen
        // The answer is waited for, not timed; then a second prompt has had a moment to (wrongly) open.
        QTRY_COMPARE(f.verifier.answered, enabled ? 1 : 0);
        QTRY_COMPARE(f.lock.locked(), !(enabled && answer));
        QTest::qWait(20);
        QCOMPARE(f.verifier.reasons, enabled ? QStringList{"Unlock Naveth"} : QStringList{});
        QCOMPARE(pad.error(), QString()); // a failed prompt says nothing
        // Only the row where the user cancels goes on: it is the one with a lock still closed and
        // a verifier to ask again.
        if (!enabled || answer) return;
        // The key asks again on every press.
        pad.verifyWithBiometric();
        pad.verifyWithBiometric();
        // One automatic prompt and two presses make three. The automatic attempt is limited to one
        // for each screen, the key is not.
        QTRY_COMPARE(f.verifier.reasons.size(), 3);
        QVERIFY(f.lock.locked());
    }

    void pinSetupSteps_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("done");
        QTest::newRow("three digits") << "123"
                                      << "" << 0 << "PIN must be 4–6 digits." << false;
        QTest::newRow("a letter among four") << "12a4"
                                             << "" << 0 << "PIN must be 4–6 digits." << false;
        QTest::newRow("seven digits") << "1234567"
                                      << "" << 0 << "PIN must be 4–6 digits." << false;
        // These are digits by Unicode but not 0 to 9. A test such as QChar::isDigit() would accept
        // them, so the setup has to compare with the ASCII range.
        QTest::newRow("non-ASCII digits")
            << QString::fromUtf8("١٢٣٤") << "" << 0 << "PIN must be 4–6 digits." << false;
        QTest::newRow("different confirmation") << "13579"
                                                << "13578" << 1 << "PINs don't match. Try again." << false;
        QTest::newRow("same five digits twice") << "13579"
                                                << "13579" << 1 << "" << true;
        QTest::newRow("same six digits twice") << "000000"
                                               << "000000" << 1 << "" << true;
    }
    void pinSetupSteps()
    {
        QFETCH(QString, first);
        QFETCH(QString, confirmation);
        QFETCH(int, step);
        QFETCH(QString, error);
        QFETCH(bool, done);
        PinSetupModel setup;
        // next() accepts the first entry only if it is 4 to 6 digits and then moves to step 1.
        // Otherwise it returns false, stays on step 0 and sets the message.
        const bool moved = setup.next(first);
        QCOMPARE(moved, step == 1);
        if (moved) QCOMPARE(setup.confirm(confirmation), done);
        QCOMPARE(setup.step(), step);
        QCOMPARE(setup.error(), error);
        if (done) QCOMPARE(setup.pin(), first);
        // A wrong confirmation can be followed by the right one.
        if (moved && !done) {
            // The first entry is kept after a mismatch, so the user repeats only the confirmation,
            // and the message goes once it matches.
            QVERIFY(setup.confirm(first));
            QCOMPARE(setup.error(), QString());
        }
    }

    void switchingTheLockOnAndOff()
    {
        LockFixture f;
        // Set to something other than the default before there is a PIN, so that it can be seen to
        // survive switching the lock off.
        awaitTask(f.lock.setPolicy(LockPolicy::after5m));
        AppLockSettingsScreenModel page;
        page.setLock(&f.lock);
        QSignalSpy messages(&page, &AppLockSettingsScreenModel::message);
        QVERIFY(!page.hasPin());

        // The second argument chooses the message: false reports a lock newly enabled, true
        // reports a changed PIN.
        page.storePin(QStringLiteral("13579"), false);
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QString("App lock enabled"));
        QCOMPARE(messages.at(0).at(1).toInt(), 2000);
        QVERIFY(page.hasPin());
        QVERIFY(!f.lock.locked()); // setting a PIN does not lock

        page.setBiometricEnabled(true);
        QTRY_VERIFY(page.biometricEnabled());
        page.storePin(QStringLiteral("2468"), true);
        QTRY_COMPARE(messages.size(), 2);
        QCOMPARE(messages.at(1).at(0).toString(), QString("PIN updated"));
        QVERIFY(page.biometricEnabled()); // a new PIN keeps biometric unlock
        // The new PIN is tried on the lock itself, which shows that the change reached the store
        // and not only the page.
        QVERIFY(awaitTask(f.lock.tryUnlockWithPin(QStringLiteral("2468"))));

        page.disableLock();
        QTRY_VERIFY(!page.hasPin());
        QVERIFY(!page.biometricEnabled());
        QCOMPARE(page.policyLabel(), QString("After 5 minutes")); // the policy stays
        // Switching the lock off also cleared biometric unlock. A PIN set afterwards must not
        // bring it back.
        page.storePin(QStringLiteral("1111"), false);
        QTRY_VERIFY(page.hasPin());
        QVERIFY(!page.biometricEnabled());
    }

    void aPinStoredAfterThePageWentReportsNothing()
    {
        LockFixture f;
        auto page = std::make_unique<AppLockSettingsScreenModel>();
        page->setLock(&f.lock);
        QSignalSpy messages(page.get(), &AppLockSettingsScreenModel::message);
        // Slowed only now, so that the PIN is still being written when the page is destroyed on
        // the next lines.
        f.secrets.slow = true;
        page->storePin(QStringLiteral("1234"), false);
        page.reset();
        // The PIN is stored even though the page has gone; only its message is left out. The spy
        // can still be read after its sender is destroyed.
        QTRY_VERIFY(f.lock.hasPin());
        QCOMPARE(messages.size(), 0);
    }

    // A setting the stores refuse is reported, and the page shows what is kept.
    void aSettingThatCannotBeStored_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("PIN") << "pin";
        QTest::newRow("lock off") << "off";
        QTest::newRow("biometric unlock") << "biometric";
        QTest::newRow("verification before connect") << "connect";
        QTest::newRow("lock policy") << "policy";
    }
    void aSettingThatCannotBeStored()
    {
        QFETCH(QString, change);
        // The "pin" row starts without a PIN, since it tests storing the first one. The others
        // need a lock that is already set up.
        LockFixture f(change == "pin" ? QString() : QStringLiteral("1234"));
        awaitTask(f.lock.tryUnlockWithPin(QStringLiteral("1234")));
        AppLockSettingsScreenModel page;
        page.setLock(&f.lock);
        QSignalSpy messages(&page, &AppLockSettingsScreenModel::message);
        const bool hadPin = page.hasPin();
        // Each branch breaks the store its change depends on: the PIN is written to and removed
        // from the secrets, the other three settings are kept in the preferences.
        if (change == "pin") {
            f.secrets.failWrites = true;
            page.storePin(QStringLiteral("2468"), false);
        } else if (change == "off") {
            f.secrets.failRemoves = true;
            page.disableLock();
        } else {
            f.prefs.setFailWrites(true);
            if (change == "biometric") page.setBiometricEnabled(true);
            if (change == "connect") page.setRequireBiometricOnConnect(true);
            if (change == "policy") page.choosePolicy(int(LockPolicy::after5m));
        }
        QTRY_COMPARE(messages.size(), 1);
        QCOMPARE(messages.at(0).at(0).toString(), QString("Couldn't save the app lock setting. Try again."));
        // The page goes by what the lock holds: no PIN after a failed first one, and still a PIN
        // after a failed switch-off.
        QCOMPARE(page.hasPin(), hadPin);
        QVERIFY(!page.biometricEnabled());
        QVERIFY(!page.requireBiometricOnConnect());
        QCOMPARE(page.policyLabel(), QString("Immediately on background"));
        QCOMPARE(f.prefs.contains("lock_biometric_enabled"), false);
        // The old PIN must still be accepted, above all in the "lock off" row, where a half-done
        // removal could leave a lock that nothing opens.
        if (hadPin) QVERIFY(awaitTask(f.lock.tryUnlockWithPin(QStringLiteral("1234"))));
    }

    void policyChoices()
    {
        LockFixture f(QStringLiteral("1234"));
        AppLockSettingsScreenModel page;
        page.setLock(&f.lock);
        // The position in this list is the number choosePolicy() takes, so its order must follow
        // the LockPolicy values: 2 is "After 5 minutes".
        QCOMPARE(page.policyLabels(),
                 (QStringList{"Immediately on background", "After 1 minute", "After 5 minutes",
                              "After 15 minutes", "Only on app launch"}));
        QCOMPARE(page.policyLabel(), QString("Immediately on background"));
        page.choosePolicy(2);
        QTRY_COMPARE(f.lock.policy(), LockPolicy::after5m);
        QCOMPARE(page.policyLabel(), QString("After 5 minutes"));
        // The policy is stored as a short text and not as its number, so reordering the choices
        // does not change what a saved setting means.
        QCOMPARE(f.prefs.getString("lock_policy"), std::optional<QString>("5m"));
        page.choosePolicy(9); // not a policy
        // A refused choice gives no signal to wait for. The short wait leaves time for a wrong
        // change to show.
        QTest::qWait(10);
        QCOMPARE(f.lock.policy(), LockPolicy::after5m);

        QVERIFY(!page.requireBiometricOnConnect());
        page.setRequireBiometricOnConnect(true);
        QTRY_VERIFY(page.requireBiometricOnConnect());
    }

    void availabilityOfTheSystemVerification_data()
    {
        QTest::addColumn<bool>("supported");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("available");
        QTest::newRow("supported and enrolled") << true << false << true;
        QTest::newRow("not supported") << false << false << false;
        // Here the system supports verification but asking it fails, and that must count as not
        // available.
        QTest::newRow("the check fails") << true << true << false;
    }
    void availabilityOfTheSystemVerification()
    {
        QFETCH(bool, supported);
        QFETCH(bool, fails);
        QFETCH(bool, available);
        LockFixture f;
        f.verifier.supported = supported;
        f.verifier.failChecks = fails;
        LockBiometricCheck check;
        // There are three states, not two: until the answer comes, both available() and
        // unavailable() are false.
        QVERIFY(!check.available());
        QVERIFY(!check.unavailable()); // before the answer the tile reads as available
        // Set up before the lock is given, since that is what starts the question and the answer
        // could otherwise be missed.
        QSignalSpy answered(&check, &LockBiometricCheck::answerChanged);
        check.setLock(&f.lock);
        QTRY_COMPARE(answered.size(), 1);
        QCOMPARE(check.available(), available);
        QCOMPARE(check.unavailable(), !available);
        // A switch that is off moves only with the verifier there; one that is on can always be
        // turned off, or a connect that asks for it could never pass again.
        QCOMPARE(check.operable(), available);
        check.setOn(true);
        QVERIFY(check.operable());
        check.setOn(false);
        QCOMPARE(check.operable(), available);
        // Asked once per tile.
        const int checks = f.verifier.checks;
        // Taking the lock away and giving it back must not ask the system again; the count of
        // checks has to stay the same.
        check.setLock(nullptr);
        check.setLock(&f.lock);
        QTest::qWait(10);
        QCOMPARE(f.verifier.checks, checks);
    }
};

QTEST_GUILESS_MAIN(TestLockScreens)
#include "test_lock_screens.moc"
