// The local check before approving a QR sign-in, the approval itself, and what the connect screen
// does with a scanned text.
#include "account_fixture.h"
#include "await_task.h"

#include "platform/app_lifecycle.h"
#include "platform/user_verifier.h"
#include "screens/lock/local_auth_gate_model.h"
#include "screens/qr/qr_approve_confirm_screen_model.h"
#include "screens/qr/qr_scan.h"
#include "screens/qr/qr_scan_flow.h"
#include "services/lock/lock_provider.h"

#include <QSignalSpy>
#include <QTest>

using Stage = LocalAuthGateModel::Stage;

namespace {

// One gate with its own lock, stores and scripted verifier. The two flags choose whether a PIN is
// set and whether biometric unlock is asked for, before the model sees the lock.
struct Gate {
    explicit Gate(bool pin, bool biometric)
    {
        // The tests type this same PIN when they mean the right one. A failed check here leaves
        // the constructor early, with the model still without its lock.
        if (pin) QVERIFY(awaitTask(lock.setPin(QStringLiteral("2468"))));
        if (biometric) awaitTask(lock.setBiometricEnabled(true));
        model.setLock(&lock);
    }

    Preferences prefs;
    MemorySecureStore secrets;
    ScriptedUserVerifier verifier;
    AppLifecycle lifecycle;
    // The lock is built from the four members above it. Members are constructed in the order they
    // are declared, so it has to stay below them.
    LockProvider lock{prefs, secrets, verifier, lifecycle};
    LocalAuthGateModel model;
    QSignalSpy answers{&model, &LocalAuthGateModel::finished};

    // Holds only if the gate has answered exactly once, with this value, and has gone back to
    // Idle. A second finished signal makes it false for good.
    bool answeredOnce(bool passed) const
    {
        return answers.size() == 1 && answers[0][0].toBool() == passed && model.stage() == Stage::Idle;
    }
};

} // namespace

class TestLocalAuthGate : public QObject {
    Q_OBJECT
private slots:
    // Without an app lock nothing is asked but the warning: only "Continue anyway" passes.
    void withoutPinOnlyWarns_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::newRow("continue anyway") << true;
        QTest::newRow("cancel or tap outside") << false;
    }
    void withoutPinOnlyWarns()
    {
        QFETCH(bool, yes);
        // Biometric unlock is asked for without a PIN: the warning must come all the same, and the
        // verifier must not be called.
        Gate g(false, true);
        g.model.start(QStringLiteral("Approve sign-in?"));
        QCOMPARE(g.model.stage(), Stage::Warning);
        g.model.submitPin(QStringLiteral("2468")); // no PIN dialog here
        QVERIFY(g.answers.isEmpty());
        g.model.answerWarning(yes);
        QVERIFY(g.answeredOnce(yes));
        QVERIFY(g.verifier.reasons.isEmpty());
    }

    // With biometric unlock a successful verification passes at once; any other outcome falls back
    // to the PIN dialog without a message.
    void biometricFirst_data()
    {
        QTest::addColumn<bool>("biometric");
        QTest::addColumn<int>("answer"); // 1 yes, 0 no, -1 the prompt throws
        QTest::addColumn<bool>("pinAsked");
        QTest::newRow("verified") << true << 1 << false;
        QTest::newRow("refused") << true << 0 << true;
        QTest::newRow("prompt fails") << true << -1 << true;
        // A "yes" waits in the script here too. If the gate prompted by mistake it would pass at
        // once, and the check for the PIN stage would fail.
        QTest::newRow("biometric off") << false << 1 << true;
    }
    void biometricFirst()
    {
        QFETCH(bool, biometric);
        QFETCH(int, answer);
        QFETCH(bool, pinAsked);
        Gate g(true, biometric);
        // An empty optional makes the scripted prompt throw, so -1 stands for a prompt that breaks
        // and not for a user who refuses.
        g.verifier.answers.push_back(answer < 0 ? std::nullopt : std::optional<bool>(answer == 1));
        g.model.start(QStringLiteral("Approve sign-in?"));
        QTRY_VERIFY(g.model.stage() != Stage::Verifying);
        // The text given to start() is what the system prompt shows as its reason. With biometric
        // off the list stays empty.
        QCOMPARE(g.verifier.reasons, biometric ? QStringList{"Approve sign-in?"} : QStringList{});
        if (!pinAsked) {
            QVERIFY(g.answeredOnce(true));
            return;
        }
        QCOMPARE(g.model.stage(), Stage::Pin);
        QVERIFY(g.model.pinError().isEmpty());
        QVERIFY(g.answers.isEmpty());
    }

    void pinChecks_data()
    {
        QTest::addColumn<QString>("pin");
        QTest::addColumn<QString>("error");
        // Three and seven digits lie just outside the allowed length of 4 to 6. "1357" has a valid
        // length, so only the comparison with the stored PIN refuses it.
        QTest::newRow("empty") << ""
                               << "PIN must be 4–6 digits.";
        QTest::newRow("three digits") << "123"
                                      << "PIN must be 4–6 digits.";
        QTest::newRow("seven digits") << "1234567"
                                      << "PIN must be 4–6 digits.";
        QTest::newRow("wrong") << "1357"
                               << "Wrong PIN";
    }
    // A refused PIN keeps the dialog open with its message; the right one typed next passes.
    void pinChecks()
    {
        QFETCH(QString, pin);
        QFETCH(QString, error);
        Gate g(true, false);
        QSignalSpy emptied(&g.model, &LocalAuthGateModel::pinRejected);
        g.model.start(QStringLiteral("r"));
        QCOMPARE(g.model.stage(), Stage::Pin);
        g.model.submitPin(pin);
        // The comparison with the stored PIN runs as a task, so the message may come after
        // submitPin() has returned.
        QTRY_COMPARE(g.model.pinError(), error);
        QVERIFY(!g.model.pinBusy());
        QCOMPARE(g.model.stage(), Stage::Pin);
        // pinRejected is sent only for a well-formed PIN that turned out wrong. A PIN of the wrong
        // length gets its message without the signal.
        QCOMPARE(emptied.size(), error == "Wrong PIN" ? 1 : 0);
        QVERIFY(g.answers.isEmpty());

        g.model.submitPin(QStringLiteral("2468"));
        QTRY_VERIFY(g.answeredOnce(true));
        QVERIFY(!g.lock.locked());
    }

    void cancelAnswersNo()
    {
        Gate g(true, false);
        g.model.start(QStringLiteral("r"));
        g.model.cancelPin();
        QVERIFY(g.answeredOnce(false));
        // Each run starts afresh.
        g.model.start(QStringLiteral("r"));
        QCOMPARE(g.model.stage(), Stage::Pin);
    }

    // The approval goes out with the fixed device label; used or expired nonces answer false.
    void approval()
    {
        AccountFixture a;
        a.loadAndSignIn();
        auto &logins = a.fake.state().qrLogins;
        // One nonce has a minute to live and the other ran out a second ago, both by the clock in
        // UTC.
        logins.insert(QStringLiteral("n-live"),
                      {QStringLiteral("n-live"), QDateTime::currentDateTimeUtc().addSecs(60)});
        logins.insert(QStringLiteral("n-old"),
                      {QStringLiteral("n-old"), QDateTime::currentDateTimeUtc().addSecs(-1)});
        // The order matters: n-live passes the first time and is used up by that, so its second
        // turn answers false. n-old is refused because it has expired.
        for (const auto &[nonce, expected] :
             {std::pair{"n-live", true}, std::pair{"n-live", false}, std::pair{"n-old", false}}) {
            QrApproveConfirmScreenModel model;
            model.setAccountData(a.data.get());
            model.setNonce(QString::fromLatin1(nonce));
            QSignalSpy finished(&model, &QrApproveConfirmScreenModel::finished);
            model.approve();
            // The flag is up as soon as approve() returns, before any reply, and that is what lets
            // the second press be ignored.
            QVERIFY(model.approving());
            model.approve(); // a second press sends nothing
            QTRY_COMPARE(finished.size(), 1);
            QCOMPARE(finished[0][0].toBool(), expected);
        }
        const auto sent = a.backend.requestsTo(QStringLiteral("POST /v1/auth/qr/approve"));
        // Three rounds with two presses each make six presses, but only three requests may reach
        // the server.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(QString::fromStdString(sent[0].json()["device_label"].get<std::string>()),
                 QStringLiteral("Windows (via QR)"));
        QVERIFY(!logins[QStringLiteral("n-live")].approvedAccountId.isEmpty());
    }

    // The connect screen's reading of a scanned text.
    void connectScreenFlow()
    {
        AccountFixture a;
        // The account is loaded but nobody is signed in, so the first scan can only end in the
        // message asking for a sign-in.
        AccountFixture::await(a.provider->load());
        QrScanFlow flow;
        flow.setAccount(a.provider.get());
        QSignalSpy approvals(&flow, &QrScanFlow::approvalWanted);
        QSignalSpy configs(&flow, &QrScanFlow::configScanned);
        QSignalSpy messages(&flow, &QrScanFlow::message);

        // The nonce has a space in it on purpose: it has to survive being put into a URI and read
        // back, as the check after signing in shows.
        flow.scanned(qrLoginUri(QStringLiteral("n 1")));
        QCOMPARE(messages.size(), 1);
        QCOMPARE(messages[0][0].toString(),
                 QStringLiteral("Sign in on this device first to approve a QR sign-in"));
        QVERIFY(approvals.isEmpty());

        // Without a nonce a sign-in text is read as a configuration (and refused there).
        flow.scanned(QStringLiteral("naveth-login://?x=1"));
        flow.scanned(QStringLiteral("naveth://h:1"));
        QCOMPARE(configs.size(), 2);

        QVERIFY(AccountFixture::await(a.provider->login(QString::fromLatin1(AccountFixture::demoEmail),
                                                        QStringLiteral("en"),
                                                        QString::fromLatin1(AccountFixture::demoPassword))));
        flow.scanned(qrLoginUri(QStringLiteral("n 1")));
        QCOMPARE(approvals.size(), 1);
        QCOMPARE(approvals[0][0].toString(), QStringLiteral("n 1"));

        // Neither "no" nor an empty answer says anything, so the message count stays at one until
        // a real "yes" comes.
        flow.approvalAnswered(false);
        flow.approvalAnswered(QVariant());
        QCOMPARE(messages.size(), 1);
        flow.approvalAnswered(true);
        QCOMPARE(messages.size(), 2);
        QCOMPARE(messages[1][0].toString(), QStringLiteral("Sign-in approved"));
    }
};

QTEST_GUILESS_MAIN(TestLocalAuthGate)
#include "test_local_auth_gate.moc"
