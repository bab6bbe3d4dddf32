// The sign-in screens through the real window against the in-process back end.
#include "ui_harness.h"

#include "file_faults.h"
#include "task_wait.h"

#include "app/naveth_app.h"
#include "screens/signin/passphrase_signup_screen_hold.h"
#include "screens/signin/passphrase_signup_screen_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Polls the gate and keeps the event loop running, so the app can get to the view while the test
// waits. On timeout it returns false and reports nothing itself, so the call belongs inside
// QVERIFY.
bool waitForView(NavethApp &app, AuthGate::View view)
{
    return QTest::qWaitFor([&] { return app.gate()->view() == view; }, uiPatienceMs);
}

// A value that cannot be turned into a string reads as empty here, so a comparison with a
// non-empty text fails instead of crashing.
QString text(UiHarness &ui, const QString &objectName)
{
    return ui.read(objectName, "text").toString();
}

// Empties the field through its property before typing, so the new value replaces the old one
// instead of joining it. If the item is not found nothing is typed, and only the caller's later
// checks will show it.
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
    // Testing the type first keeps get() from throwing on a number or null. The marker "<missing>"
    // keeps an absent field apart from one sent as an empty string, a difference the passphrase
    // sign-up test relies on.
    const auto body = record.json();
    return body.contains(key) && body[key].is_string() ? QString::fromStdString(body[key].get<std::string>())
                                                       : QStringLiteral("<missing>");
}

// The item's rectangle in the window.
QRectF sceneRect(QQuickItem *item)
{
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Where the field's typed text lies: from the caret before its first character to the one after its
// last. positionToRectangle leaves out the padding that cursorRectangle counts.
QRectF typedTextRect(QQuickItem *field)
{
    // Called by name through the meta-object, since the field is known here only as a QQuickItem.
    // The rectangle is in the coordinates of the text, without padding.
    const auto caretAt = [field](int position) {
        QRectF caret;
        QMetaObject::invokeMethod(field, "positionToRectangle", Q_RETURN_ARG(QRectF, caret), Q_ARG(int, position));
        return caret;
    };
    // Both rectangles describe the same caret, so their difference is the padding alone: a
    // cursorRectangle at x 52 against a caret at x 40 gives 12.
    const QPointF padding = field->property("cursorRectangle").toRectF().topLeft()
                            - caretAt(field->property("cursorPosition").toInt()).topLeft();
    // Uniting the two end carets gives the same span whichever of them lies further left.
    const QRectF text = caretAt(0).united(caretAt(field->property("length").toInt()));
    return field->mapRectToScene(text.translated(padding));
}

// The positions at which the text item starts a new line.
QList<int> lineStarts(QQuickItem *text)
{
    // Walks the caret through every position, the one after the last character included, and notes
    // where it drops lower than before. If a 12-character text wraps after its sixth, carets 0 to
    // 5 share a height and 6 sits lower, so the result is [6]. Text on a single line gives an
    // empty list.
    QList<int> starts;
    const int length = text->property("length").toInt();
    qreal lineY = 0;
    for (int i = 0; i <= length; ++i) {
        QRectF caret;
        QMetaObject::invokeMethod(text, "positionToRectangle", Q_RETURN_ARG(QRectF, caret), Q_ARG(int, i));
        // Position 0 is never reported, even if the first line lies below y 0. Callers look at the
        // character before each start, and position 0 has none.
        if (i > 0 && caret.y() > lineY) starts.append(i);
        lineY = caret.y();
    }
    return starts;
}

} // namespace

// Each test opens its own window with a UiHarness, works the screens by object name, and checks
// what is shown; the sign-in and sign-up tests also check the requests the back end recorded. The
// passphrase hold is the state that outlives a window, so it is emptied after every test. Qt Test
// calls the private slots itself, and runs a test with a _data() partner once for each row.
class TestSigninUi : public QObject {
    Q_OBJECT
private slots:
    // A disclosure left unconfirmed is parked for the process: the next test's window would open on it.
    void cleanup()
    {
        // Runs after every test and data row, failed ones included. Both kinds of parked
        // passphrase are taken and discarded, then the hold is checked to be empty so nothing
        // carries over.
        PassphraseSignupScreenHold &hold = PassphraseSignupScreenHold::instance();
        hold.take();
        hold.takeLoginMethods(nullptr); // drops one parked under an account that is gone
        QVERIFY(!hold.held() && !hold.loginMethodsHeld());
    }

    void emailSignInReachesTheMainScreen()
    {
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760)}));
        QVERIFY(ui.find("loginScreen"));

        // Checks run on submission and nothing is sent.
        QVERIFY(ui.click("login-submit"));
        // Compared without waiting: the form has to set its errors while it handles the click. An
        // empty address counts as "invalid", an empty password as "required".
        QCOMPARE(text(ui, "login-email-error"), QString("invalid"));
        QCOMPARE(text(ui, "login-password-error"), QString("required"));
        QVERIFY(ui.backend()->requestsTo("POST /v1/auth/login").isEmpty());

        // A wrong password shows its message; the fields keep their texts.
        ui.type(ui.find("login-email"), "  demo@naveth.test ");
        ui.type(ui.find("login-password"), " wrong ");
        QVERIFY(ui.click("login-submit"));
        // The reply arrives through the event loop, so this one has to be waited for.
        QTRY_COMPARE(text(ui, "login-error-text"), QString("Wrong email or password."));
        QVERIFY(!ui.isShown("login-email-error"));
        const auto sent = ui.backend()->requestsTo("POST /v1/auth/login");
        QCOMPARE(sent.size(), 1);
        // The address is sent without its outer spaces although the field keeps them, as the check
        // after the tab change shows.
        QCOMPARE(sentText(sent[0], "email"), QString("demo@naveth.test"));
        // The password is sent exactly as typed, because spaces may be part of it.
        QCOMPARE(sentText(sent[0], "password"), QString(" wrong "));
        QCOMPARE(sentText(sent[0], "language"), QString("en"));
        QVERIFY(!ui.screenshot("login-wrong-password").isEmpty());

        // A change of tab clears the error; what was typed survives the visit.
        QVERIFY(ui.click("loginTabs_1"));
        ui.settle();
        QVERIFY(ui.find("signup-submit"));
        QVERIFY(!ui.isShown("signup-error"));
        // Looks at the account's own error text, since an error label on a hidden tab would be out
        // of sight even with its message still set.
        QVERIFY(ui.app().account()->loginErrorText().isEmpty());
        QVERIFY(ui.isShown("signup-method-passphrase"));
        QVERIFY(!ui.isShown("signup-method-google"));
        ui.settle();
        QVERIFY(ui.click("loginTabs_0"));
        QCOMPARE(text(ui, "login-email"), QString("  demo@naveth.test "));

        // Only the password is replaced; the address goes in again with its spaces and must now be
        // accepted.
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
        // findChild also finds hidden items, so null means that the form has not been created yet.
        QVERIFY(!ui.find("loginScreen")->findChild<QObject *>("signup-email"));
        QVERIFY(ui.click("loginTabs_1"));
        ui.settle();
        // The address lacks an @ and the password below has 7 characters, one under the minimum,
        // so both fields must be refused later on.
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
        // Shortens the pause before a code is looked up. It is set before the first character is
        // typed so that it applies to this entry.
        ui.find("signupReferral")->setProperty("previewDelay", 20);
        ui.type(code, "ab.c"); // "." cannot be entered
        QCOMPARE(text(ui, "signup-referral-code"), QString("abc"));
        QVERIFY(ui.click("signup-submit"));
        QCOMPARE(text(ui, "signup-email-error"), QString("invalid"));
        QCOMPARE(text(ui, "signup-password-error"), QString("Password must be at least 8 characters"));
        // With its "." dropped the code is "abc": 3 characters, one short of the least allowed.
        QCOMPARE(text(ui, "signup-referral-note"),
                 QString("An invite code is 4–32 characters: A–Z, 0–9, _ or -"));
        QVERIFY(ui.backend()->requestsTo("POST /v1/auth/register").isEmpty());
        // A code too short to be valid is not looked up either.
        QVERIFY(ui.backend()->requestsTo("GET /v1/referrals/preview/{code}").isEmpty());

        // The inviter's code shows its discount after the pause; the account is made with it.
        retype(ui, "signup-referral-code", "demofriend");
        QTRY_COMPARE(text(ui, "signup-referral-discount-text"), QString("Your friend gives you 10% off"));
        // One request for the whole code: the beginnings that are long enough to be valid, such as
        // "demo", must not be looked up on the way.
        QCOMPARE(ui.backend()->requestsTo("GET /v1/referrals/preview/{code}").size(), 1);
        retype(ui, "signup-email", "new@naveth.test");
        retype(ui, "signup-password", "12345678");
        QVERIFY(!ui.screenshot("signup-with-invite").isEmpty());
        QVERIFY(ui.click("signup-submit"));
        QVERIFY(ui.find("mainScreen"));
        const auto sent = ui.backend()->requestsTo("POST /v1/auth/register");
        QCOMPARE(sent.size(), 1);
        // Typed as "demofriend", the code is sent in capitals.
        QCOMPARE(sentText(sent[0], "referral_code"), QString("DEMOFRIEND"));
        // Eight characters is the shortest password the form accepts, so this covers the limit
        // from the allowed side.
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
        // Without an invite code the field is still sent, as an empty string; had it been left
        // out, sentText would return "<missing>".
        QCOMPARE(sentText(sent[0], "referral_code"), QString(""));
        QCOMPARE(sentText(sent[0], "language"), QString("en"));
        // The number and passphrase read here are the reference for the saved file, for the page
        // after a failed save, and for the page after unlocking.
        const QString number = text(ui, "passphrase-account-number-value");
        const QString passphrase = text(ui, "passphrase-passphrase-value");
        QVERIFY(!number.isEmpty());
        // Five separators make six words.
        QCOMPARE(passphrase.count('-'), 5);
        QVERIFY(!ui.screenshot("passphrase-disclosure").isEmpty());

        // Save as file.
        QTemporaryDir downloads;
        auto *model = ui.find("passphraseSignupScreen")->findChild<PassphraseSignupScreenModel *>();
        QVERIFY(model);
        // Directs saves to the temporary folder. The callback holds downloads by reference, so no
        // save may run after that folder object is gone.
        model->setFolders([&] { return PassphraseSignupScreenModel::Folders{downloads.path(), {}}; });
        QVERIFY(ui.click("passphrase-save-file"));
        const QString path = downloads.filePath("naveth-account-" + number + ".txt");
        // The message also marks the end of the save; the file is read only after it.
        QTRY_COMPARE(text(ui, "snackBarText"), "Saved to " + path);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Compares the third and fourth lines of the file; the rest of its text is free to change.
        QCOMPARE(QString::fromUtf8(file.readAll()).split('\n').mid(2, 2),
                 (QStringList{"Account number: " + number, "Passphrase: " + passphrase}));
        file.close();

        // On a full disk the save says so, the page stays as it was and the saved file keeps its bytes.
        QVERIFY(FileFaults::reachQt());
        {
            QVERIFY(file.open(QIODevice::ReadOnly));
            // Read before the fault is set up, so a save that empties the old file before it fails
            // to write would be caught by the comparison below.
            const QByteArray saved = file.readAll();
            file.close();
            // The fault is tied to this object, and the enclosing block keeps it away from the
            // steps that follow.
            const FileFaults::FullDisk full(downloads.path());
            QVERIFY(ui.click("passphrase-save-file"));
            // The bar may still hold the earlier "Saved to" text, so this waits for it to change,
            // with more time than the macro's default.
            QTRY_COMPARE_WITH_TIMEOUT(text(ui, "snackBarText"),
                                      QString("Could not save file: No space left on device"), 10000);
            QVERIFY(ui.isShown("passphraseDisclosure"));
            QCOMPARE(text(ui, "passphrase-account-number-value"), number);
            QCOMPARE(text(ui, "passphrase-passphrase-value"), passphrase);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), saved);
            file.close();
            // The failed save must leave no partial or temporary file beside the first one.
            QCOMPARE(QDir(downloads.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
            QVERIFY(!ui.screenshot("passphrase-save-full-disk").isEmpty());
        }

        // Back and Escape ask first while "I have saved" is unchecked.
        QVERIFY(ui.click("passphraseSignupBack"));
        QVERIFY(ui.find("dialogCancel"));
        QVERIFY(ui.click("dialogCancel"));
        // The first dialog must be gone before Escape is pressed; otherwise the key could reach
        // it, and the next find could take it for the new one.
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
        // The same credentials must come back, not a newly generated pair.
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
        // Depth 1 shows that the page was taken off the stack and not merely hidden.
        QTRY_COMPARE(ui.read("pageStack", "depth").toInt(), 1);
    }

    // The @ icon at the start of the e-mail field mirrors with the layout and covers neither the label
    // nor the address typed.
    void emailIconLeavesTheTextsClear_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<bool>("signUp");
        // English runs left to right and Persian right to left; with both forms that makes four
        // rows.
        for (const char *locale : {"en", "fa"}) {
            QTest::addRow("sign-in, %s", locale) << QString::fromLatin1(locale) << false;
            QTest::addRow("sign-up, %s", locale) << QString::fromLatin1(locale) << true;
        }
    }

    void emailIconLeavesTheTextsClear()
    {
        QFETCH(QString, locale);
        QFETCH(bool, signUp);
        UiHarness ui;
        QVERIFY(ui.start({.windowSize = QSize(420, 760), .locale = locale}));
        QVERIFY(ui.find("loginScreen"));
        if (signUp) {
            QVERIFY(ui.click("loginTabs_1"));
            QVERIFY(ui.settle());
        }
        const QString name = signUp ? QStringLiteral("signup-email") : QStringLiteral("login-email");
        QQuickItem *field = ui.find(name);
        QVERIFY(field);
        ui.type(field, "demo@naveth.test");
        QVERIFY(ui.settle());
        // The icon and the label are found by names built from the field's own, so the same checks
        // serve both forms.
        QQuickItem *icon = ui.find(name + "-icon");
        QQuickItem *label = ui.find(name + "Label");
        QVERIFY(icon && label);

        const QRectF iconRect = sceneRect(icon);
        const QRectF fieldRect = sceneRect(field);
        const QRectF labelRect = label->mapRectToScene(label->boundingRect()); // the text as drawn
        const QRectF typedRect = typedTextRect(field);
        const auto show = [](const QRectF &r) {
            return QStringLiteral("%1..%2").arg(r.left()).arg(r.right()).toLatin1();
        };
        // Rectangles that only share an edge do not intersect: an icon at 12..32 passes beside a
        // label that starts at 32.
        QVERIFY2(!iconRect.intersects(labelRect), show(iconRect) + " over the label at " + show(labelRect));
        QVERIFY2(!iconRect.intersects(typedRect), show(iconRect) + " over the address at " + show(typedRect));
        QVERIFY2(fieldRect.contains(iconRect), show(iconRect));
        const bool rightToLeft = locale == u"fa";
        // Checks both directions at once: the icon's centre must be right of the field's centre
        // for "fa", and must not be for "en".
        QCOMPARE(iconRect.center().x() > fieldRect.center().x(), rightToLeft);
        QVERIFY(!ui.screenshot(QStringLiteral("email-icon-%1-%2").arg(name, locale)).isEmpty());
    }

    // A passphrase that needs several lines breaks only after its separators, never inside a word, on
    // the sign-up disclosure and on the login methods' one alike.
    void passphraseBreaksOnlyAtItsSeparators_data()
    {
        QTest::addColumn<bool>("loginMethods");
        QTest::addColumn<QString>("valueName");
        QTest::addRow("sign-up") << false << QStringLiteral("passphrase-passphrase-value");
        QTest::addRow("login methods") << true << QStringLiteral("passphraseDisclosureText");
    }

    void passphraseBreaksOnlyAtItsSeparators()
    {
        QFETCH(bool, loginMethods);
        QFETCH(QString, valueName);
        const QString passphrase = QStringLiteral("willow-umber-saffron-kestrel-amber-glacier");
        UiHarness ui;
        // The login methods belong to a signed-in account, so that row starts with a stored
        // session and the sign-up row without one.
        QVERIFY(ui.start({.windowSize = QSize(360, 760), .storedSession = loginMethods}));
        // Parked, as a lock leaves it, it comes back on its page.
        if (loginMethods) {
            QVERIFY(ui.find("mainScreen"));
            // Parked under the account now signed in, since the hold ties a login methods
            // passphrase to its account.
            PassphraseSignupScreenHold::instance().parkLoginMethods(passphrase, ui.app().account());
        } else {
            QVERIFY(ui.find("loginScreen"));
            PassphraseSignupScreenHold::instance().park({QStringLiteral("K7M3-XQYA"), passphrase});
        }
        QQuickItem *value = ui.find(valueName);
        QVERIFY(value);
        QTRY_COMPARE(value->property("text").toString(), passphrase);

        // Lines of other lengths, so that a break by width alone would cut a word in one of them.
        for (const int width : {360, 380, 420}) {
            ui.resize(QSize(width, 760));
            QVERIFY(ui.settle());
            const QList<int> starts = lineStarts(value);
            // Without a line break the loop below would have nothing to check and the test would
            // pass for no reason.
            QVERIFY2(!starts.isEmpty(), qPrintable(QString::number(width)));
            // A start is the first character of the new line, so the one before it must be the
            // separator. After "willow-" the start is 7 and character 6 is "-"; a break inside the
            // word would find a letter there.
            for (const int start : starts)
                QVERIFY2(passphrase.at(start - 1) == u'-',
                         qPrintable(QStringLiteral("%1 px: %2 / %3")
                                        .arg(width)
                                        .arg(passphrase.left(start), passphrase.mid(start))));
            QVERIFY(!ui.screenshot(QStringLiteral("passphrase-lines-%1-%2").arg(valueName).arg(width)).isEmpty());
        }
    }

    void passphraseSignIn()
    {
        UiHarness ui;
        // The account is set up in the back end before the window starts, with a known number and
        // passphrase to sign in with.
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
        // The field corrects the entry as it is typed: letters become capitals, and the 9 and the
        // final 1 are dropped while the 7 and 3 stay.
        QCOMPARE(text(ui, "passphrase-login-number"), QString("K7M3-XQYA"));
        ui.type(ui.find("passphrase-login-passphrase"), "amber-canyon");
        // 2 is TextInput.Password in Qt Quick.
        QCOMPARE(ui.read("passphrase-login-passphrase", "echoMode").toInt(), 2); // hidden
        QVERIFY(ui.click("passphrase-login-submit"));
        // Two of the five words are enough to submit, but they give one message that does not tell
        // which of the two entries was wrong.
        QTRY_COMPARE(text(ui, "passphrase-login-error"), QString("Invalid number or passphrase"));
        QVERIFY(!ui.screenshot("passphrase-login-wrong").isEmpty());

        retype(ui, "passphrase-login-passphrase", "amber-canyon-delta-ember-forest");
        QTest::keyClick(ui.window(), Qt::Key_Return); // Enter submits
        QVERIFY(ui.find("mainScreen"));
        QTRY_VERIFY(!ui.isShown("passphraseLoginScreen"));
        const auto sent = ui.backend()->requestsTo("POST /v1/auth/passphrase/login");
        // Takes the last request, because the failed attempt may have been recorded before it.
        QCOMPARE(sentText(sent.last(), "account_number"), QString("K7M3-XQYA"));
        QCOMPARE(sentText(sent.last(), "passphrase"), QString("amber-canyon-delta-ember-forest"));
    }
};

// Supplies main(), which creates the application and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSigninUi)
#include "test_signin_ui.moc"
