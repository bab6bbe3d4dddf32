// The sign-in views' rules: form checks, the three error tables, the request language, the
// account-number formatter, the invite-code filter and the discount's percentage.
#include "screens/signin/login_screen_model.h"
#include "screens/signin/passphrase_login_screen_model.h"
#include "screens/signin/passphrase_signup_screen_model.h"
#include "screens/signin/referral_code_field_model.h"

#include <QTest>

namespace {
// The English texts handed to the password check and the three error tables, so the expected
// strings below are in English. It is built before main runs and is never changed, so the rows can
// share it.
const AppLocalizations en{l10n::Language::En};
}

// Qt Test pairs each test slot with the slot of the same name plus _data and runs it once per row
// of that table. The functions tested here take their input and return a string, so no slot
// depends on another having run first.
class TestSigninRules : public QObject {
    Q_OBJECT
private slots:
    // An empty message means that the entry is accepted. The answers "invalid" and "required" are
    // fixed words, while a weak password and a badly formed invite code get a ready sentence in
    // the interface language.
    void formChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Both sentences are read from the texts and not spelled out, so these rows check which
        // message is chosen and stay valid when its wording changes.
        const QString weak = en.passwordTooWeak();
        const QString badCode = en.referralCodeInvalidFormat();
        QTest::newRow("email with @") << "email"
                                      << "a@b"
                                      << "";
        QTest::newRow("email with blanks around") << "email"
                                                  << "  demo@naveth.test "
                                                  << "";
        QTest::newRow("email without @") << "email"
                                         << "demo.naveth.test"
                                         << "invalid";
        QTest::newRow("email empty") << "email"
                                     << ""
                                     << "invalid";
        QTest::newRow("sign-in password empty") << "signIn"
                                                << ""
                                                << "required";
        // Blanks count as a password: the text is not trimmed before the test for empty. Trimming
        // it would lock out someone whose password begins or ends with a blank.
        QTest::newRow("sign-in password of blanks") << "signIn"
                                                    << "   "
                                                    << "";
        // Signing in asks for no minimum length; the eight-character rule applies to sign-up
        // alone.
        QTest::newRow("sign-in password of 3") << "signIn"
                                               << "abc"
                                               << "";
        QTest::newRow("sign-up password empty") << "signUp"
                                                << ""
                                                << "required";
        // Together with the next row this fixes the limit: 7 characters are refused, 8 are enough.
        // The empty password above gets "required" and not this message, so the test for empty has
        // to come first.
        QTest::newRow("sign-up password of 7") << "signUp"
                                               << "1234567" << weak;
        QTest::newRow("sign-up password of 8") << "signUp"
                                               << "12345678"
                                               << "";
        QTest::newRow("sign-up password of 8 blanks") << "signUp"
                                                      << "        "
                                                      << "";
        // Each of these characters takes two UTF-16 units, so the QString has a size of 14. It
        // must still be refused as 7 characters, which means that the check counts code points;
        // comparing size() with 8 would let it through.
        QTest::newRow("sign-up password of 7 non-BMP characters")
            << "signUp" << QString("😀").repeated(7) << weak;
        QTest::newRow("invite code empty") << "code"
                                           << ""
                                           << "";
        // Three blanks pass although three letters do not: a code of nothing but blanks counts as
        // left out, and leaving it out is allowed.
        QTest::newRow("invite code of blanks") << "code"
                                               << "   "
                                               << "";
        // The accepted length runs from 4 to 32, both included. The rows sit on either side of
        // each end: 3 and 4 here, 32 and 33 below.
        QTest::newRow("invite code of 3") << "code"
                                          << "ABC" << badCode;
        QTest::newRow("invite code of 4") << "code"
                                          << "ABCD"
                                          << "";
        QTest::newRow("invite code of 32") << "code" << QString(32, 'A') << "";
        QTest::newRow("invite code of 33") << "code" << QString(33, 'A') << badCode;
    }
    // The field name picks the check to run. A new row must use one of these four names, because
    // got stays empty for any other, and empty is also the answer for an accepted entry.
    void formChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        QString got;
        if (field == "email") got = LoginScreenModel::checkEmail(text);
        if (field == "signIn") got = LoginScreenModel::checkSignInPassword(text);
        if (field == "signUp") got = LoginScreenModel::checkSignUpPassword(en, text);
        // A model that has just been constructed, with no language set, is expected to answer in
        // English, since the row's message comes from the English texts.
        if (field == "code") got = ReferralCodeFieldModel().check(text);
        QCOMPARE(got, message);
    }

    // The same code can read differently in each view, so the view is part of the row. Codes that
    // a view has no sentence for end in its general failure text, which carries the code itself.
    void errorTables_data()
    {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        // A const char pointer streamed into a QString column is decoded as UTF-8, which the
        // dashes in some of the sentences below rely on.
        const char *email = "email";
        QTest::newRow("email: invalid_credentials") << email << "invalid_credentials"
                                                    << "Wrong email or password.";
        QTest::newRow("email: device_limit_reached")
            << email << "device_limit_reached"
            << "This device already has an account. Sign in to it instead.";
        QTest::newRow("email: refresh_rejected") << email << "refresh_rejected"
                                                 << "Session expired. Sign in again.";
        QTest::newRow("email: email_taken") << email << "email_taken"
                                            << "This email is already registered";
        QTest::newRow("email: weak_password") << email << "weak_password"
                                              << "Password must be at least 8 characters";
        QTest::newRow("email: server_url_missing") << email << "server_url_missing"
                                                   << "Server not reachable — check your connection.";
        QTest::newRow("email: network_error") << email << "network_error"
                                              << "Can't reach the server. Check your connection.";
        QTest::newRow("email: server_error") << email << "server_error"
                                             << "Server error. Please try again in a moment.";
        QTest::newRow("email: unexpected_error") << email << "unexpected_error"
                                                 << "Something went wrong. Please try again.";
        // This code and the next have no sentence of their own in the email view, so the raw code
        // is put after "Login failed: ".
        QTest::newRow("email: invalid_input") << email << "invalid_input"
                                              << "Login failed: invalid_input";
        QTest::newRow("email: google_signin_unavailable") << email << "google_signin_unavailable"
                                                          << "Login failed: google_signin_unavailable";

        const char *pli = "passphrase sign-in";
        QTest::newRow("pli: invalid_credentials") << pli << "invalid_credentials"
                                                  << "Invalid number or passphrase";
        QTest::newRow("pli: server_url_missing") << pli << "server_url_missing"
                                                 << "Server is not configured";
        QTest::newRow("pli: network_error") << pli << "network_error"
                                            << "No connection to the server";
        QTest::newRow("pli: server_error") << pli << "server_error"
                                           << "Server error, please try again later";
        // The device limit has its own sentence in the email and sign-up views but not here, so
        // the general text with the code in brackets is expected.
        QTest::newRow("pli: device_limit_reached") << pli << "device_limit_reached"
                                                   << "Sign-in failed (device_limit_reached)";

        const char *psu = "passphrase sign-up";
        QTest::newRow("psu: server_url_missing") << psu << "server_url_missing"
                                                 << "Server is not configured";
        QTest::newRow("psu: network_error") << psu << "network_error"
                                            << "No connection to the server";
        QTest::newRow("psu: server_error") << psu << "server_error"
                                           << "Server error, please try again later";
        QTest::newRow("psu: device_limit_reached") << psu << "device_limit_reached"
                                                   << "This device already has an account — sign in to it.";
        // The reverse of the sign-in table: wrong credentials have no sentence of their own when
        // an account is being created.
        QTest::newRow("psu: invalid_credentials") << psu << "invalid_credentials"
                                                  << "Failed to create account (invalid_credentials)";
    }
    // One of the three comparisons runs per row. The view must match one of these names exactly,
    // or the row compares nothing.
    void errorTables()
    {
        QFETCH(QString, view);
        QFETCH(QString, code);
        QFETCH(QString, text);
        if (view == "email") QCOMPARE(LoginScreenModel::errorText(en, code), text);
        if (view == "passphrase sign-in") QCOMPARE(PassphraseLoginScreenModel::errorText(en, code), text);
        if (view == "passphrase sign-up") QCOMPARE(PassphraseSignupScreenModel::errorText(en, code), text);
    }

    // The enum travels as an int, a type that the test table can store without further
    // registration, and is cast back in the test.
    void requestLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("code");
        QTest::newRow("English") << int(l10n::Language::En) << "en";
        QTest::newRow("Persian") << int(l10n::Language::Fa) << "fa";
        QTest::newRow("Russian") << int(l10n::Language::Ru) << "ru";
        QTest::newRow("Chinese") << int(l10n::Language::Zh) << "zh";
        // An interface language that the back end lacks gives an empty code, not the code of some
        // other language.
        QTest::newRow("Kazakh is not known to the back end") << int(l10n::Language::Kk) << "";
    }
    void requestLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, code);
        QCOMPARE(LoginScreenModel::requestLanguage(l10n::Language(language)), code);
    }

    // The formatter is given the whole text of the field and returns the whole text to show. It
    // drops what cannot be part of a number, capitalises the rest, stops at eight characters and
    // puts a dash after the fourth.
    void accountNumberFormatter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("small letters, capitals shown") << "k7m3xqya"
                                                       << "K7M3-XQYA";
        QTest::newRow("a ninth character changes nothing") << "K7M3-XQYAB"
                                                           << "K7M3-XQYA";
        QTest::newRow("a further dash changes nothing") << "K7M3-XQYA-"
                                                        << "K7M3-XQYA";
        QTest::newRow("pasted with a blank") << "k7m 3x2"
                                             << "K7M3-X2";
        // The 9 is dropped before the grouping, so k7m3x9ya becomes the seven characters K7M3XYA
        // and the dash still falls after the fourth one that was kept.
        QTest::newRow("0, 1, 8 and 9 cannot be entered") << "k7m3x9ya"
                                                         << "K7M3-XYA";
        QTest::newRow("only excluded digits") << "0189"
                                              << "";
        // The dash waits for a fifth character, so the text never ends in one; the next row adds
        // that character.
        QTest::newRow("four characters, no dash") << "K7M3"
                                                  << "K7M3";
        QTest::newRow("the fifth inserts the dash") << "K7M3X"
                                                    << "K7M3-X";
        // The dash is worked out anew from the characters and not remembered, so taking it out of
        // a full number has no effect.
        QTest::newRow("deleting only the dash brings it back") << "K7M3XQYA"
                                                               << "K7M3-XQYA";
        // Only k, 7, m and 3 are left of this text. The ä is a letter to Unicode, so a general
        // test for letters would wrongly keep it.
        QTest::newRow("signs and non-ASCII letters dropped") << "ä!@k_7.m3"
                                                             << "K7M3";
        QTest::newRow("empty") << ""
                               << "";
    }
    void accountNumberFormatter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QCOMPARE(PassphraseLoginScreenModel::formatAccountNumber(typed), shown);
    }

    // The two steps are checked apart: the filter leaves the case as typed, and capitals come in
    // only when the code is made from the kept text.
    void inviteCodeFilter_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("kept");
        QTest::addColumn<QString>("code");
        QTest::newRow("letters, digits, _ and - kept as typed") << "ab_C-9"
                                                                << "ab_C-9"
                                                                << "AB_C-9";
        QTest::newRow("blanks and signs dropped") << " a.b@c d "
                                                  << "abcd"
                                                  << "ABCD";
        // The é is dropped and not turned into a plain e, so héllo leaves hllo.
        QTest::newRow("non-ASCII letters dropped") << "héllo"
                                                   << "hllo"
                                                   << "HLLO";
    }
    void inviteCodeFilter()
    {
        QFETCH(QString, typed);
        QFETCH(QString, kept);
        QFETCH(QString, code);
        QCOMPARE(ReferralCodeFieldModel::filtered(typed), kept);
        // The second step starts from the expected kept text and not from the filter's result, so
        // it is checked against a fixed input.
        QCOMPARE(ReferralCodeFieldModel::codeOf(kept), code);
    }

    // At most one decimal is shown, and none for a whole number: 15.0 gives 15, not 15.0.
    void discountPercentage_data()
    {
        QTest::addColumn<double>("percent");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 15.0 << "15";
        QTest::newRow("zero") << 0.0 << "0";
        QTest::newRow("one decimal") << 12.5 << "12.5";
        // 12.75 is stored exactly in binary and lies halfway between 12.7 and 12.8. Rounding half
        // up and rounding half to even both give 12.8, so the row does not depend on which one is
        // used.
        QTest::newRow("two decimals get one") << 12.75 << "12.8";
    }
    void discountPercentage()
    {
        QFETCH(double, percent);
        QFETCH(QString, text);
        QCOMPARE(ReferralCodeFieldModel::formatPct(percent), text);
    }
};

// Supplies main with an application object. The moc output is included after it because a class
// with Q_OBJECT that is declared in a .cpp file needs its generated code in the same file.
QTEST_MAIN(TestSigninRules)
#include "test_signin_rules.moc"
