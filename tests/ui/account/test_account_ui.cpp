// The Account destination and the login-methods page through the real window, against the
// in-process back end: the profile, then a passphrase created and disclosed, the e-mail deleted and
// the e-mail form's checks.
#include "ui_harness.h"

#include "core_control.h"
#include "task_wait.h"

#include "app/naveth_app.h"

#include <QTest>

namespace {

QString text(UiHarness &ui, const char *name)
{
    return ui.read(QString::fromLatin1(name), "text").toString();
}

} // namespace

class TestAccountUi : public QObject {
    Q_OBJECT
private slots:
    void accountTabAndLoginMethods()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(ui.click("barItem2"));
        QVERIFY(ui.find("accountScreen"));
        QTRY_COMPARE(text(ui, "accountTitle"), QString("demo@naveth.test"));
        QVERIFY(ui.find("accountIdCard"));
        QVERIFY(!text(ui, "accountNumber").isEmpty());
        QVERIFY(ui.find("accountSignOut"));
        QVERIFY(!ui.screenshot("01-account-tab").isEmpty());

        // The wide layout shows the same tab from the rail.
        ui.resize(QSize(1100, 760));
        QVERIFY(ui.click("railItem2"));
        QTRY_COMPARE(text(ui, "accountTitle"), QString("demo@naveth.test"));
        QVERIFY(!ui.screenshot("01-account-tab-wide").isEmpty());
        ui.resize(QSize(420, 760));
        QVERIFY(ui.find("barItem2"));
        QTRY_COMPARE(text(ui, "accountTitle"), QString("demo@naveth.test"));

        // The lower rows lie below the fold of the small window.
        QQuickItem *scroll = ui.find("accountScroll");
        scroll->setProperty("contentY", scroll->property("contentHeight").toReal() - scroll->height());
        QVERIFY(!ui.screenshot("02-account-tab-end").isEmpty());
        QVERIFY(ui.click("accountLoginMethods"));
        QVERIFY(ui.find("authMethodsScreen"));
        QTRY_VERIFY(!ui.read("pageStack", "busy").toBool()); // taps wait for the page's transition
        QCOMPARE(text(ui, "methodEmail-action"), QString("Delete"));
        QCOMPARE(text(ui, "methodEmail-subtitle"), QString("demo@naveth.test"));
        QCOMPARE(text(ui, "methodPassphrase-action"), QString("Link"));
        QCOMPARE(text(ui, "methodGoogle-subtitle"), QString("Link via the Google sign-in screen"));

        // A passphrase: created by the back end, disclosed once, then the row can delete it.
        QVERIFY(ui.click("methodPassphrase-action"));
        QVERIFY(ui.find("passphraseDisclosureText"));
        QTRY_VERIFY(!text(ui, "passphraseDisclosureText").isEmpty());
        QCOMPARE(text(ui, "passphraseDisclosureText"), ui.backend().account("demo@naveth.test").passphrase);
        QCOMPARE(ui.read("methodEmail-action", "enabled").toBool(), false);
        QVERIFY(!ui.screenshot("03-passphrase-disclosure").isEmpty());
        QVERIFY(ui.click("dialogConfirm"));
        QTRY_COMPARE(text(ui, "methodPassphrase-action"), QString("Delete"));
        QTRY_COMPARE(ui.read("methodEmail-action", "enabled").toBool(), true);

        // Delete the e-mail after confirming.
        QVERIFY(ui.click("methodEmail-action"));
        QVERIFY(ui.find("dialogConfirm"));
        QVERIFY(ui.click("dialogConfirm"));
        QTRY_COMPARE(text(ui, "methodEmail-action"), QString("Link"));
        QVERIFY(!ui.isShown("methodEmail-subtitle"));

        // The form is checked on "Link" and stays open.
        QVERIFY(ui.click("methodEmail-action"));
        ui.type(ui.find("linkEmailField"), "no-at-sign");
        ui.type(ui.find("linkPasswordField"), "short");
        QVERIFY(ui.click("linkEmailSubmit"));
        QTRY_COMPARE(text(ui, "linkEmailError"), QString("Enter a valid email"));
        QCOMPARE(text(ui, "linkPasswordError"), QString("At least 8 characters"));
        QVERIFY(!ui.screenshot("04-link-email-errors").isEmpty());
        QVERIFY(ui.click("linkEmailCancel"));
        QTRY_VERIFY(!ui.isShown("linkEmailField"));
        QCOMPARE(int(ui.backend().dev().requestsTo("POST /v1/me/auth/email").size()), 0);

        QVERIFY(ui.click("authMethodsBack"));
        QTRY_VERIFY(!ui.isShown("authMethodsScreen"));
        QVERIFY(ui.find("accountScreen"));
        QTRY_COMPARE(text(ui, "accountLoginMethods-subtitle"), QString("Linked: passphrase"));

        // Sign-out: cancelling changes nothing; confirming returns to the sign-in screen.
        QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
        QVERIFY(ui.click("accountSignOut"));
        QVERIFY(ui.click("dialogCancel"));
        QTest::qWait(50);
        QVERIFY(ui.app().account()->signedIn());
        QVERIFY(ui.click("accountSignOut"));
        QVERIFY(!ui.screenshot("05-sign-out-dialog").isEmpty());
        QVERIFY(ui.click("dialogConfirm"));
        QTRY_VERIFY(!ui.app().account()->signedIn());
        QVERIFY(ui.find("loginScreen"));
        QCOMPARE(ui.read("pageStack", "depth").toInt(), 1);
    }

    // A lock that closes the disclosure of a new passphrase is not the user's answer: after unlocking,
    // the login-methods page is back with the same passphrase, until "I've saved it".
    void aPassphraseDisclosureSurvivesALock()
    {
        CoreControl core;
        core.reset();
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.signIn());
        QVERIFY(waitTask(ui.app().lock()->setPin("1234")));
        QVERIFY(ui.click("barItem2"));
        QVERIFY(ui.click("accountLoginMethods"));
        QVERIFY(ui.find("authMethodsScreen"));
        QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
        QVERIFY(ui.click("methodPassphrase-action"));
        QVERIFY(ui.find("passphraseDisclosureText"));
        QTRY_VERIFY(!text(ui, "passphraseDisclosureText").isEmpty());
        const QString passphrase = text(ui, "passphraseDisclosureText");
        QCOMPARE(passphrase, ui.backend().account("demo@naveth.test").passphrase);

        ui.app().lock()->lockNow();
        QVERIFY(ui.find("pinLockScreen"));
        QTRY_VERIFY(!ui.isShown("authMethodsScreen"));
        QTRY_VERIFY(!ui.isShown("passphraseDisclosureText"));
        for (const char *key : {"pinKey1", "pinKey2", "pinKey3", "pinKey4"})
            QVERIFY(ui.click(key));
        // The page comes back with it.
        QVERIFY(ui.find("authMethodsScreen"));
        QVERIFY(ui.find("passphraseDisclosureText"));
        QTRY_COMPARE(text(ui, "passphraseDisclosureText"), passphrase);
        QCOMPARE(ui.read("methodEmail-action", "enabled").toBool(), false);
        QVERIFY(ui.click("dialogConfirm"));
        QTRY_COMPARE(ui.read("methodEmail-action", "enabled").toBool(), true);

        // Confirmed: the next visit shows no disclosure.
        QVERIFY(ui.click("authMethodsBack"));
        QTRY_VERIFY(!ui.isShown("authMethodsScreen"));
        QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
        QVERIFY(ui.click("barItem2"));
        QTRY_COMPARE(text(ui, "accountTitle"), QString("demo@naveth.test"));
        QVERIFY(ui.click("accountLoginMethods"));
        QVERIFY(ui.find("authMethodsScreen"));
        QTRY_VERIFY(!ui.read("pageStack", "busy").toBool());
        QVERIFY(!ui.isShown("passphraseDisclosureText"));
    }
};

QTEST_MAIN(TestAccountUi)

#include "test_account_ui.moc"
