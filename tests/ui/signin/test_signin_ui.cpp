// The sign-in screens through the real window against the in-process back end.
#include "ui_harness.h"

#include "file_faults.h"
#include "task_wait.h"

#include "app/naveth_app.h"
#include "screens/signin/passphrase_signup_screen_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

bool waitForView(NavethApp &app, AuthGate::View view)
{
    return QTest::qWaitFor([&] { return app.gate()->view() == view; }, uiPatienceMs);
}

QString text(UiHarness &ui, const QString &objectName)
{
    return ui.read(objectName, "text").toString();
}

void retype(UiHarness &ui, const QString &objectName, const QString &value)
{
    QQuickItem *field = ui.find(objectName);
    if (!field) return;
    field->setProperty("text", QString());
    ui.type(field, value);
}

// A text field of a request's JSON body.
QString sentText(const DevRecord &record, const char *key)
{
    const auto body = record.json();
    return body.contains(key) && body[key].is_string() ? QString::fromStdString(body[key].get<std::string>())
                                                       : QStringLiteral("<missing>");
}

} // namespace

class TestSigninUi : public QObject {
    Q_OBJECT
private slots:
    void emailSignInReachesTheMainScreen()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.find("loginScreen"));

        // Checks run on submission and nothing is sent.
        QVERIFY(ui.click("login-submit"));
        QCOMPARE(text(ui, "login-email-error"), QString("invalid"));
        QCOMPARE(text(ui, "login-password-error"), QString("required"));
        QVERIFY(ui.backend()->requestsTo("POST /v1/auth/login").isEmpty());

        // A wrong password shows its message; the fields keep their texts.
        ui.type(ui.find("login-email"), "  demo@naveth.test ");
        ui.type(ui.find("login-password"), " wrong ");
        QVERIFY(ui.click("login-submit"));
        QTRY_COMPARE(text(ui, "login-error-text"), QString("Wrong email or password."));
        QVERIFY(!ui.isShown("login-email-error"));
        const auto sent = ui.backend()->requestsTo("POST /v1/auth/login");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sentText(sent[0], "email"), QString("demo@naveth.test"));
        QCOMPARE(sentText(sent[0], "password"), QString(" wrong "));
        QCOMPARE(sentText(sent[0], "language"), QString("en"));
        QVERIFY(!ui.screenshot("login-wrong-password").isEmpty());

        // A change of tab clears the error; what was typed survives the visit.
        QVERIFY(ui.click("loginTabs_1"));
        ui.settle();
        QVERIFY(ui.find("signup-submit"));
        QVERIFY(!ui.isShown("signup-error"));
        QVERIFY(ui.app().account()->loginErrorText().isEmpty());
        QVERIFY(ui.isShown("signup-method-passphrase"));
        QVERIFY(!ui.isShown("signup-method-google"));
        ui.settle();
        QVERIFY(ui.click("loginTabs_0"));
        QCOMPARE(text(ui, "login-email"), QString("  demo@naveth.test "));

        retype(ui, "login-password", "demo-password");
        QVERIFY(ui.click("login-submit"));
        QVERIFY(ui.find("mainScreen"));
        QVERIFY(!ui.isShown("loginScreen"));
    }

    void signUpChecksTheFormAndSendsTheInviteCode()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 800)}));
        // The form is made when its tab first shows, then kept with what was typed.
        QVERIFY(ui.find("loginScreen"));
        QVERIFY(!ui.find("loginScreen")->findChild<QObject *>("signup-email"));
        QVERIFY(ui.click("loginTabs_1"));
        ui.settle();
        ui.type(ui.find("signup-email"), "new.naveth.test");
        ui.type(ui.find("signup-password"), "1234567");
        QVERIFY(ui.click("loginTabs_0"));
        ui.settle();
        QVERIFY(ui.click("loginTabs_1"));
        ui.settle();
        QCOMPARE(text(ui, "signup-email"), QString("new.naveth.test"));
        QVERIFY(ui.click("signup-referral-open"));
        ui.settle();
        QQuickItem *code = ui.find("signup-referral-code");
        QVERIFY(code);
        ui.find("signupReferral")->setProperty("previewDelay", 20);
        ui.type(code, "ab.c"); // "." cannot be entered
        QCOMPARE(text(ui, "signup-referral-code"), QString("abc"));
        QVERIFY(ui.click("signup-submit"));
        QCOMPARE(text(ui, "signup-email-error"), QString("invalid"));
        QCOMPARE(text(ui, "signup-password-error"), QString("Password must be at least 8 characters"));
        QCOMPARE(text(ui, "signup-referral-note"),
                 QString("An invite code is 4–32 characters: A–Z, 0–9, _ or -"));
        QVERIFY(ui.backend()->requestsTo("POST /v1/auth/register").isEmpty());
        QVERIFY(ui.backend()->requestsTo("GET /v1/referrals/preview/{code}").isEmpty());

        // The inviter's code shows its discount after the pause; the account is made with it.
        retype(ui, "signup-referral-code", "demofriend");
        QTRY_COMPARE(text(ui, "signup-referral-discount-text"), QString("Your friend gives you 10% off"));
        QCOMPARE(ui.backend()->requestsTo("GET /v1/referrals/preview/{code}").size(), 1);
        retype(ui, "signup-email", "new@naveth.test");
        retype(ui, "signup-password", "12345678");
        QVERIFY(!ui.screenshot("signup-with-invite").isEmpty());
        QVERIFY(ui.click("signup-submit"));
        QVERIFY(ui.find("mainScreen"));
        const auto sent = ui.backend()->requestsTo("POST /v1/auth/register");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sentText(sent[0], "referral_code"), QString("DEMOFRIEND"));
        QCOMPARE(sentText(sent[0], "password"), QString("12345678"));
    }

    void passphraseSignUpShowsTheCredentialsOnceAndSavesThem()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(520, 800)}));
        QVERIFY(ui.click("loginTabs_1"));
        ui.settle();
        QVERIFY(ui.click("signup-method-passphrase"));
        QVERIFY(ui.find("passphraseSignupScreen"));
        ui.settle();
        QVERIFY(ui.click("passphrase-signup-generate"));
        QVERIFY(ui.find("passphraseDisclosure"));
        ui.settle();
        QVERIFY(waitForView(ui.app(), AuthGate::View::Main)); // beneath the page

        const auto sent = ui.backend()->requestsTo("POST /v1/auth/passphrase/signup");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sentText(sent[0], "referral_code"), QString(""));
        QCOMPARE(sentText(sent[0], "language"), QString("en"));
        const QString number = text(ui, "passphrase-account-number-value");
        const QString passphrase = text(ui, "passphrase-passphrase-value");
        QVERIFY(!number.isEmpty());
        QCOMPARE(passphrase.count('-'), 5);
        QVERIFY(!ui.screenshot("passphrase-disclosure").isEmpty());

        // Save as file.
        QTemporaryDir downloads;
        auto *model = ui.find("passphraseSignupScreen")->findChild<PassphraseSignupScreenModel *>();
        QVERIFY(model);
        model->setFolders([&] { return PassphraseSignupScreenModel::Folders{downloads.path(), {}}; });
        QVERIFY(ui.click("passphrase-save-file"));
        const QString path = downloads.filePath("naveth-account-" + number + ".txt");
        QTRY_COMPARE(text(ui, "snackBarText"), "Saved to " + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()).split('\n').mid(2, 2),
                 (QStringList{"Account number: " + number, "Passphrase: " + passphrase}));
        file.close();

        // On a full disk the save says so, the page stays as it was and the saved file keeps its bytes.
        QVERIFY(FileFaults::reachQt());
        {
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray saved = file.readAll();
            file.close();
            const FileFaults::FullDisk full(downloads.path());
            QVERIFY(ui.click("passphrase-save-file"));
            QTRY_COMPARE_WITH_TIMEOUT(text(ui, "snackBarText"),
                                      QString("Could not save file: No space left on device"), 10000);
            QVERIFY(ui.isShown("passphraseDisclosure"));
            QCOMPARE(text(ui, "passphrase-account-number-value"), number);
            QCOMPARE(text(ui, "passphrase-passphrase-value"), passphrase);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), saved);
            file.close();
            QCOMPARE(QDir(downloads.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
            QVERIFY(!ui.screenshot("passphrase-save-full-disk").isEmpty());
        }

        // Back and Escape ask first while "I have saved" is unchecked.
        QVERIFY(ui.click("passphraseSignupBack"));
        QVERIFY(ui.find("dialogCancel"));
        QVERIFY(ui.click("dialogCancel"));
        QTRY_VERIFY(!ui.isShown("dialogCancel"));
        QTest::keyClick(ui.window(), Qt::Key_Escape);
        QVERIFY(ui.find("dialogCancel"));
        QVERIFY(ui.click("dialogCancel"));
        QVERIFY(ui.find("passphraseDisclosure"));

        // A lock closes the page; after unlocking it is shown again.
        QVERIFY(waitTask(ui.app().lock()->setPin("1234")));
        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        QTRY_VERIFY(!ui.isShown("passphraseSignupScreen"));
        for (const char *key : {"pinKey1", "pinKey2", "pinKey3", "pinKey4"})
            QVERIFY(ui.click(key));
        QVERIFY(ui.find("passphraseDisclosure"));
        QCOMPARE(text(ui, "passphrase-account-number-value"), number);
        QCOMPARE(text(ui, "passphrase-passphrase-value"), passphrase);
        ui.settle();

        // Continue only once the box is checked.
        QVERIFY(!ui.read("passphrase-continue", "enabled").toBool());
        QVERIFY(ui.click("passphrase-saved"));
        QTRY_VERIFY(ui.read("passphrase-continue", "enabled").toBool());
        QVERIFY(ui.click("passphrase-continue"));
        QTRY_VERIFY(!ui.isShown("passphraseSignupScreen"));
        QVERIFY(ui.find("mainScreen"));
        QTRY_COMPARE(ui.read("pageStack", "depth").toInt(), 1);
    }

    void passphraseSignIn()
    {
        UiHarness ui;
        DevAccount &account = ui.backend().state().createAccount();
        account.accountNumber = QStringLiteral("K7M3-XQYA");
        account.passphrase = QStringLiteral("amber-canyon-delta-ember-forest");
        QVERIFY(ui.start({.windowSize = QSize(520, 760)}));
        QVERIFY(ui.click("login-method-passphrase"));
        QVERIFY(ui.find("passphraseLoginScreen"));
        ui.settle();

        QVERIFY(ui.click("passphrase-login-submit"));
        QCOMPARE(text(ui, "passphrase-login-number-error"), QString("required"));
        QCOMPARE(text(ui, "passphrase-login-passphrase-error"), QString("required"));

        ui.type(ui.find("passphrase-login-number"), "k7m3-x9qya1");
        QCOMPARE(text(ui, "passphrase-login-number"), QString("K7M3-XQYA"));
        ui.type(ui.find("passphrase-login-passphrase"), "amber-canyon");
        QCOMPARE(ui.read("passphrase-login-passphrase", "echoMode").toInt(), 2); // hidden
        QVERIFY(ui.click("passphrase-login-submit"));
        QTRY_COMPARE(text(ui, "passphrase-login-error"), QString("Invalid number or passphrase"));
        QVERIFY(!ui.screenshot("passphrase-login-wrong").isEmpty());

        retype(ui, "passphrase-login-passphrase", "amber-canyon-delta-ember-forest");
        QTest::keyClick(ui.window(), Qt::Key_Return); // Enter submits
        QVERIFY(ui.find("mainScreen"));
        QTRY_VERIFY(!ui.isShown("passphraseLoginScreen"));
        const auto sent = ui.backend()->requestsTo("POST /v1/auth/passphrase/login");
        QCOMPARE(sentText(sent.last(), "account_number"), QString("K7M3-XQYA"));
        QCOMPARE(sentText(sent.last(), "passphrase"), QString("amber-canyon-delta-ember-forest"));
    }
};

QTEST_MAIN(TestSigninUi)
#include "test_signin_ui.moc"
