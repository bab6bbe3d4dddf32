// The login-methods page's logic against the in-process back end: the form checks, the four
// requests with their outcome messages, the shared busy flag and the error texts.
#include "account_fixture.h"
#include "debug_capture.h"

#include "screens/account/auth_methods_screen_model.h"
#include "screens/signin/passphrase_signup_screen_hold.h"
#include "services/http/backend_error.h"
#include "widgets/overlay_registry.h"

#include <QSignalSpy>
#include <QTest>

#include <exception>

namespace {

// An account that starts without an e-mail, which lets the tests link one to it.
constexpr auto passphraseAccount = "QX4D-7MTA";
constexpr auto passphrase = "amber-canyon-delta-ember-forest-glacier";

// What a proxy answers in place of the back end: a page of markup, as long as a reply may be (1 MiB).
QString proxyPage()
{
    // The text is plain ASCII, so its length in characters is also its length in UTF-8 bytes.
    QString page = QStringLiteral("<!DOCTYPE html>\n<html><head><title>502 Bad Gateway</title></head><body>\n");
    const QString line = QStringLiteral("<p>The upstream server did not answer in time.</p>\n");
    const QString end = QStringLiteral("</body></html>\n");
    // A line is added only while the page with its closing tags still fits in 1048576 characters.
    // One line is 51 characters, so the result ends at most 50 short of the limit and never above
    // it.
    while (page.size() + line.size() + end.size() <= (1 << 20))
        page += line;
    return page + end;
}

// For a bare status; a test that also needs a body or headers fills them in on the returned value.
DevFault statusFault(int status)
{
    DevFault f;
    f.status = status;
    return f;
}

} // namespace

// Each test that talks to the back end makes its own fixture and then a Page on it. The text and
// form checks call static functions of the model and need neither.
class TestAuthMethodsScreen : public QObject {
    Q_OBJECT

    // The page's messages, caught where the window would show them.
    struct Page {
        // The spy is attached to the registry before the model exists, so no message of the model
        // can be missed.
        explicit Page(AccountFixture &a) : messages(&overlays, &OverlayRegistry::messageRequested)
        {
            model = std::make_unique<AuthMethodsScreenModel>();
            model->setAccount(a.provider.get());
            model->setAccountData(a.data.get());
        }
        bool waitForMessage(int count = 1)
        {
            // The count is the total since the page was made, not the number of new messages. A
            // test with several requests in a row therefore asks for 1, 2, 3 and so on; asking for
            // 1 again would return at once with the old message.
            return QTest::qWaitFor([&] { return messages.size() >= count; });
        }
        QString lastMessage() const
        {
            // The text is the first argument of the signal. With no message yet the result is
            // empty, so a comparison fails plainly instead of reading past the end.
            return messages.isEmpty() ? QString() : messages.last().at(0).toString();
        }

        // The order of these members matters. The registry must be built before the spy that
        // watches it, and the model, declared last, is destroyed first, while both are still there
        // to take a message from it. A test can also reset the model alone and go on listening.
        OverlayRegistry overlays{nullptr};
        QSignalSpy messages;
        std::unique_ptr<AuthMethodsScreenModel> model;
    };

    // Waits for the account record as well as the login, because the rows of the page are read
    // from that record.
    static void signInByPassphrase(AccountFixture &a)
    {
        AccountFixture::await(a.provider->load());
        QVERIFY(AccountFixture::await(a.provider->passphraseLogin(
            QString::fromLatin1(passphraseAccount), QStringLiteral("en"), QString::fromLatin1(passphrase))));
        QTRY_VERIFY(a.provider->me().has_value());
    }

private slots:
    void errorTexts_data()
    {
        // The kind selects the exception class built in the test: 0 for ApiException, 1 for
        // AuthException, 2 for StateError, anything else for TransportError.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("expected");
        QTest::newRow("last method") << 0 << "last_auth_method"
                                     << "This is your only login method — link another one first";
        QTest::newRow("e-mail taken") << 0 << "email_taken"
                                      << "This email is already linked to another account";
        // A refusal without a text of its own falls back to the general wording, with the
        // exception's own description in brackets.
        QTest::newRow("other refusal") << 0 << "invalid_input"
                                       << "Action failed (ApiException(400): invalid_input)";
        QTest::newRow("not signed in") << 1 << "not_logged_in"
                                       << "Authorization error: not_logged_in";
        // The text of a StateError is shown bare, without the "Action failed" frame around it.
        QTest::newRow("no server") << 2 << "server_url_missing"
                                   << "server_url_missing";
        QTest::newRow("network") << 3 << "connection refused"
                                 << "Action failed (connection refused)";
        // Only a short line of plain text is shown as it is; anything else by its kind.
        QTest::newRow("200 characters") << 3 << QString(200, u'x') << "Action failed (" + QString(200, u'x') + ")";
        // The limit is 200 characters. One more and the detail is not cut short but replaced as a
        // whole by the general text for a connection failure.
        QTest::newRow("201 characters")
            << 3 << QString(201, u'x') << "Action failed (Can't reach the server. Check your connection.)";
        // Line breaks and the spaces next to them shrink to one space and the trailing break goes,
        // so this detail becomes a single line and may be shown.
        QTest::newRow("several lines") << 3 << "connection\r\n  refused\n"
                                       << "Action failed (connection refused)";
        // At 21 characters on one line this would pass on length; the tags alone are enough to
        // have it replaced.
        QTest::newRow("markup") << 0 << "HTTP 502: <b>busy</b>"
                                << "Action failed (Server error. Please try again in a moment.)";
        // This one is too long, has many lines and is markup, all at once.
        QTest::newRow("proxy page") << 0 << "HTTP 502: " + proxyPage()
                                    << "Action failed (Server error. Please try again in a moment.)";
    }
    void errorTexts()
    {
        QFETCH(int, kind);
        QFETCH(QString, detail);
        // Built with make_exception_ptr, so nothing is thrown here; the function under test gets
        // the error in the form a catch block would store it.
        std::exception_ptr error;
        switch (kind) {
        case 0:
            error = std::make_exception_ptr(ApiException(detail, 400));
            break;
        case 1:
            error = std::make_exception_ptr(AuthException(detail, 401));
            break;
        case 2:
            error = std::make_exception_ptr(StateError(detail));
            break;
        default:
            error = std::make_exception_ptr(TransportError(detail, QUrl(), false));
            break;
        }
        QTEST(AuthMethodsScreenModel::errorText(AppLocalizations(l10n::Language::En), error), "expected");
    }

    // A failure that is not an exception of ours is still told in the interface language.
    void unknownFailureInTheInterfaceLanguage()
    {
        // An int carries no message, so the text for an unknown error is used. The two escapes are
        // Unicode isolates: they keep the inserted detail from disturbing the direction of the
        // right-to-left sentence around it.
        QCOMPARE(AuthMethodsScreenModel::errorText(AppLocalizations(l10n::Language::Fa), std::make_exception_ptr(42)),
                 QStringLiteral("عملیات ناموفق بود (\u2068خطای ناشناخته\u2069)"));
    }

    void formChecks_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("emailError");
        QTest::addColumn<QString>("passwordError");
        // The shortest form of each field that passes: something with an @ in it and exactly eight
        // characters. An empty error text means the field is valid.
        QTest::newRow("valid") << "a@b"
                               << "12345678"
                               << ""
                               << "";
        // The spaces are ignored by the check, which matches the trimming done when the form is
        // sent.
        QTest::newRow("spaces around") << "  a@b  "
                                       << "12345678"
                                       << ""
                                       << "";
        QTest::newRow("no @") << "ab.example"
                              << "12345678"
                              << "Enter a valid email"
                              << "";
        // One below the minimum of eight.
        QTest::newRow("seven characters") << "a@b"
                                          << "1234567"
                                          << ""
                                          << "At least 8 characters";
        // Counted in characters, as on sign-up: seven emoji are fourteen UTF-16 units.
        QTest::newRow("seven non-BMP characters") << "a@b" << QString("😀").repeated(7) << ""
                                                  << "At least 8 characters";
        // Eight characters in sixteen UTF-16 units: accepted, so the minimum is reached at the
        // same count as with plain letters.
        QTest::newRow("eight non-BMP characters") << "a@b" << QString("😀").repeated(8) << "" << "";
        // The two fields are judged separately, so both errors can show at the same time.
        QTest::newRow("both empty") << ""
                                    << ""
                                    << "Enter a valid email"
                                    << "At least 8 characters";
    }
    void formChecks()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QTEST(AuthMethodsScreenModel::emailError(email), "emailError");
        QTEST(AuthMethodsScreenModel::passwordError(password), "passwordError");
    }

    // A valid form is sent with the e-mail trimmed; the record fetched afterwards flips the row.
    void linkEmailSendsTrimmed()
    {
        AccountFixture a;
        // The passphrase account has no e-mail yet, so the row starts unlinked and its change can
        // be seen.
        signInByPassphrase(a);
        Page page(a);
        QVERIFY(!page.model->emailLinked());
        QCOMPARE(page.model->emailSubtitle(), QString());

        // The form check comes before anything else: the call returns false, the page does not
        // become busy and no request leaves.
        QVERIFY(!page.model->linkEmail(QStringLiteral("no-at-sign"), QStringLiteral("long-enough")));
        QVERIFY(!page.model->busy());
        QCOMPARE(a.count(QStringLiteral("POST /v1/me/auth/email")), 0);

        // Only the e-mail is trimmed. The spaces around the password belong to it and must arrive
        // unchanged, or the user could not sign in with what was typed.
        QVERIFY(page.model->linkEmail(QStringLiteral("  new@naveth.test "), QStringLiteral(" pass word ")));
        // The flag is up as soon as the call returns, before any reply, and it is what turns down
        // the deletion on the next line.
        QVERIFY(page.model->busy());
        QVERIFY(!page.model->deleteEmail()); // one request at a time
        QVERIFY(page.waitForMessage());
        QCOMPARE(page.lastMessage(), QString("Email linked. Check your inbox to confirm."));
        QVERIFY(!page.model->busy());
        const auto sent = a.backend.requestsTo(QStringLiteral("POST /v1/me/auth/email"));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).json().at("email").get<std::string>(), std::string("new@naveth.test"));
        QCOMPARE(sent.at(0).json().at("password").get<std::string>(), std::string(" pass word "));
        // Read without polling, so the new record must already be in place when the success
        // message is shown.
        QVERIFY(page.model->emailLinked());
        QCOMPARE(page.model->emailSubtitle(), QString("new@naveth.test"));
        // Confirms that the deletion turned down above was dropped and not queued for later.
        QCOMPARE(a.count(QStringLiteral("DELETE /v1/me/auth/email")), 0);
    }

    void refusalsAreMapped()
    {
        AccountFixture a;
        a.loadAndSignIn(); // the demo account: e-mail only
        Page page(a);
        QVERIFY(page.model->emailLinked());
        QVERIFY(!page.model->passphraseLinked());

        // The only method cannot go; the row stays linked.
        QVERIFY(page.model->deleteEmail());
        // The call returned true because the request was started; the refusal itself comes from
        // the back end and is told as a message.
        QVERIFY(page.waitForMessage(1));
        QCOMPARE(page.lastMessage(), QString("This is your only login method — link another one first"));
        QVERIFY(page.model->emailLinked());
        QVERIFY(!page.model->busy());

        // An e-mail that another account holds.
        QVERIFY(page.model->linkEmail(QStringLiteral("trial@naveth.test"), QStringLiteral("whatever-pass")));
        QVERIFY(page.waitForMessage(2));
        QCOMPARE(page.lastMessage(), QString("This email is already linked to another account"));
        // The failed link leaves the row with the address it had before.
        QCOMPARE(page.model->emailSubtitle(), QString("demo@naveth.test"));

        // A failure of another kind.
        a.backend.setFault(QStringLiteral("POST /v1/me/auth/passphrase"), statusFault(500));
        // There is no special text for this failure, so only the beginning is compared, up to the
        // status.
        QVERIFY(page.model->createPassphrase());
        QVERIFY(page.waitForMessage(3));
        QVERIFY2(page.lastMessage().startsWith("Action failed (ApiException(500)"),
                 qPrintable(page.lastMessage()));
        QVERIFY(!page.model->busy());

        // A proxy's page in place of the answer: the message names the kind, the debug output gets
        // the page whole.
        DevFault proxy = statusFault(502);
        // Being ASCII, the page keeps its length as bytes and so stays within the size a reply may
        // have.
        proxy.body = proxyPage().toUtf8();
        proxy.headers = {{"Content-Type", "text/html"}};
        a.backend.setFault(QStringLiteral("POST /v1/me/auth/passphrase"), proxy);
        // Capturing starts only now, so output from the three failures above is not counted and
        // exactly one line must match.
        DebugCapture debug;
        QVERIFY(page.model->createPassphrase());
        QVERIFY(page.waitForMessage(4));
        QCOMPARE(page.lastMessage(), QString("Action failed (Server error. Please try again in a moment.)"));
        QVERIFY(!page.model->busy());
        const QStringList told = debug.matching(QStringLiteral("[login-methods] "));
        QCOMPARE(told.size(), 1);
        // Nothing is cut from the debug output, even for a page of nearly 1 MiB.
        QVERIFY(told.at(0).contains(proxyPage()));
    }

    // The created passphrase is handed to the page once; the page stays busy until it is closed.
    void passphraseCreateAndDelete()
    {
        AccountFixture a;
        a.loadAndSignIn();
        Page page(a);
        QSignalSpy created(page.model.get(), &AuthMethodsScreenModel::passphraseCreated);
        QVERIFY(page.model->createPassphrase());
        // A successful creation is announced by this signal and not by a message, which is why the
        // message count further down is still zero.
        QVERIFY(created.wait());
        const QString shown = created.at(0).at(0).toString();
        // Compared with what the back end has stored for the account, so the user is shown the
        // passphrase that will really work.
        QCOMPARE(shown, a.fake.account(QString::fromLatin1(AccountFixture::demoEmail)).passphrase);
        QVERIFY(!shown.isEmpty());
        QVERIFY(page.model->busy());
        // Turned down because the page is busy, although the passphrase already counts as linked
        // at this point.
        QVERIFY(!page.model->deletePassphrase());
        QVERIFY(page.model->passphraseLinked());
        QCOMPARE(page.messages.size(), 0);
        // Closing the disclosure is what frees the page; the arrival of the reply is not enough.
        page.model->disclosureClosed();
        QVERIFY(!page.model->busy());

        QVERIFY(page.model->deletePassphrase());
        QVERIFY(page.waitForMessage());
        QCOMPARE(page.lastMessage(), QString("Passphrase deleted"));
        QVERIFY(!page.model->passphraseLinked());
        // The e-mail is still there as a second method, which is why this deletion is accepted.
        QVERIFY(page.model->emailLinked());
    }

    // A lock closes the page while the new passphrase is disclosed: the next page shows it again,
    // once, and only while the session it was made in lasts.
    void aDisclosureClosedByALockIsShownAgain_data()
    {
        QTest::addColumn<bool>("signOutFirst");
        QTest::newRow("unlocked again") << false;
        QTest::newRow("signed out meanwhile") << true;
    }
    void aDisclosureClosedByALockIsShownAgain()
    {
        QFETCH(bool, signOutFirst);
        AccountFixture a;
        a.loadAndSignIn();
        // One instance serves the whole process, so whatever a test leaves in it would be seen by
        // the next one. Both rows end with the login-methods slot empty.
        PassphraseSignupScreenHold &hold = PassphraseSignupScreenHold::instance();
        {
            // The inner block exists to destroy the page at its end, with the disclosure still
            // open. That is the moment the passphrase is parked.
            Page page(a);
            QSignalSpy created(page.model.get(), &AuthMethodsScreenModel::passphraseCreated);
            QVERIFY(page.model->createPassphrase());
            QVERIFY(created.wait());
        } // the lock closes the page
        QVERIFY(hold.loginMethodsHeld());
        QVERIFY(!hold.held()); // the sign-up's own slot is not touched
        if (signOutFirst) {
            // The end of the session empties the slot, so the passphrase cannot appear to whoever
            // signs in next.
            AccountFixture::await(a.provider->logout());
            QVERIFY(!hold.loginMethodsHeld());
        }

        Page again(a);
        QSignalSpy shown(again.model.get(), &AuthMethodsScreenModel::passphraseCreated);
        // The result tells whether anything was parked. When it was, the same signal as for a
        // fresh passphrase is emitted before the call returns, so the spy needs no waiting.
        QCOMPARE(again.model->resumeDisclosure(), !signOutFirst);
        QCOMPARE(shown.size(), signOutFirst ? 0 : 1);
        if (signOutFirst) return;
        QCOMPARE(shown.at(0).at(0).toString(),
                 a.fake.account(QString::fromLatin1(AccountFixture::demoEmail)).passphrase);
        // A resumed disclosure behaves like a new one: the page is busy until it is closed. Taking
        // the passphrase empties the slot, so a third page would find nothing.
        QVERIFY(again.model->busy());
        QVERIFY(!hold.loginMethodsHeld());
        again.model->disclosureClosed();
        // The model is destroyed here as in the first block, but after the disclosure was closed,
        // and that makes the difference between parking and not.
        again.model.reset(); // confirmed: nothing is parked
        QVERIFY(!hold.loginMethodsHeld());
    }

    // Leaving the page mid-request: the outcome is still told; a created passphrase is not shown.
    void outcomeOutlivesThePage()
    {
        AccountFixture a;
        signInByPassphrase(a);
        Page page(a);
        QVERIFY(page.model->linkEmail(QStringLiteral("left@naveth.test"), QStringLiteral("password-1")));
        // Only the model goes; the registry and the spy in the page stay, so the message can still
        // be caught.
        page.model.reset();
        QVERIFY(page.waitForMessage());
        QCOMPARE(page.lastMessage(), QString("Email linked. Check your inbox to confirm."));

        // A new model on the same page, so the spy keeps the one message it has already counted.
        page.model = std::make_unique<AuthMethodsScreenModel>();
        page.model->setAccount(a.provider.get());
        page.model->setAccountData(a.data.get());
        QVERIFY(page.model->createPassphrase());
        page.model.reset();
        const QString before = a.fake.account(QStringLiteral("left@naveth.test")).passphrase;
        // With the model gone there is no signal to wait for. The change of the stored passphrase
        // shows that the back end has carried out the request.
        QVERIFY(QTest::qWaitFor(
            [&] { return a.fake.account(QStringLiteral("left@naveth.test")).passphrase != before; }));
        // Leaves time for the reply to be handled. The count then stays at one, the message about
        // the e-mail, so the creation said nothing.
        QTest::qWait(50);
        QCOMPARE(page.messages.size(), 1);
    }

    void withoutSession()
    {
        AccountFixture a;
        // The provider is loaded but nobody signs in, so there is no record and each row reads as
        // unlinked.
        AccountFixture::await(a.provider->load());
        Page page(a);
        QVERIFY(!page.model->emailLinked());
        QVERIFY(!page.model->passphraseLinked());
        QVERIFY(!page.model->googleLinked());
        // The lack of a session does not stop the call at the start: it returns true, and the
        // failure comes later as a message like other errors.
        QVERIFY(page.model->deletePassphrase());
        QVERIFY(page.waitForMessage());
        QCOMPARE(page.lastMessage(), QString("Authorization error: not_logged_in"));
    }
};

// The requests, timers and waits above depend on the event loop of the application object created
// here.
QTEST_MAIN(TestAuthMethodsScreen)

#include "test_auth_methods_screen.moc"
