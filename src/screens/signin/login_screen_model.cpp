/*
 * Checks the sign-in and sign-up forms and starts the account calls behind them. A submit stores
 * its field messages first, then goes on only if they are empty, an account is set and no call
 * runs; it claims the attempt and starts a coroutine. The coroutines for email sign-in and sign-up
 * hand nothing back: the account's changed signal makes the view read busy and errorText again.
 * Two variables shared with the passphrase screen record whose attempt the account's one sign-in
 * error belongs to, so attemptStarted has to come before the call and screenClosed when a screen
 * goes.
 */
#include "screens/signin/login_screen_model.h"

#include "screens/common/screen_texts.h"
#include "screens/signin/referral_code_field_model.h"
#include "services/account/account_provider.h"
#include "services/account/google_sign_in_helper.h"
#include "services/tunnel/tunnel_provider.h"
#include "widgets/strings_object.h"

namespace {

// The screen whose attempt runs or left the error; attributed stays set when that screen has gone.
QPointer<const QObject> attemptOwner;
bool attemptAttributed = false;

} // namespace

void LoginScreenModel::attemptStarted(const QObject *screen)
{
    attemptOwner = screen;
    attemptAttributed = true;
}

void LoginScreenModel::screenOpened(AccountProvider *account)
{
    attemptOwner = nullptr;
    attemptAttributed = false;
    if (account) account->clearLoginError();
}

void LoginScreenModel::screenClosed(const QObject *screen, AccountProvider *account)
{
    // Only the owner clears the error. A screen that closes after another one has started an
    // attempt leaves that attempt's error alone.
    if (!attemptAttributed || attemptOwner != screen) return;
    screenOpened(account);
}

bool LoginScreenModel::showsError(const QObject *screen, bool firstScreen)
{
    // Once the owner is destroyed the pointer is null and equals no live screen, so its error
    // shows nowhere. Without the flag, that null would look like an error no attempt left, and the
    // first screen would show it.
    return attemptAttributed ? attemptOwner == screen : firstScreen;
}

LoginScreenModel::LoginScreenModel(QObject *parent) : QObject(parent)
{
    // errorText is built from the catalogue at each read, so a change of language has to announce
    // it again.
    if (StringsObject *strings = StringsObject::current())
        connect(strings, &StringsObject::changed, this, &LoginScreenModel::statusChanged);
}

LoginScreenModel::~LoginScreenModel()
{
    // The QObject part still exists here, so attemptOwner still points to this screen and the
    // comparison in screenClosed can match.
    screenClosed(this, account_);
}

void LoginScreenModel::setAccount(AccountProvider *account)
{
    if (account == account_) return;
    // Without this, the previous account's changes would go on refreshing a screen that no longer
    // shows it.
    if (account_) disconnect(account_, nullptr, this, nullptr);
    account_ = account;
    if (account_) connect(account_, &AccountProvider::changed, this, &LoginScreenModel::statusChanged);
    emit accountChanged();
    emit statusChanged();
}

bool LoginScreenModel::busy() const
{
    return account_ && account_->busy();
}

QString LoginScreenModel::errorText() const
{
    if (!account_ || !account_->loginError() || !showsError(this, true)) return {};
    return errorText(screenCatalogue(), *account_->loginError());
}

void LoginScreenModel::selectTab(int index)
{
    if (index < 0 || index > 1 || index == tab_) return;
    tab_ = index;
    if (account_) account_->clearLoginError();
    emit tabChanged();
}

bool LoginScreenModel::submitSignIn(const QString &email, const QString &password)
{
    signInEmailError_ = checkEmail(email);
    signInPasswordError_ = checkSignInPassword(password);
    // Sent before the refusal below, so that the messages appear, or old ones vanish, even when no
    // call starts.
    emit fieldErrorsChanged();
    if (!signInEmailError_.isEmpty() || !signInPasswordError_.isEmpty() || !account_ || busy()) return false;
    attemptStarted(this);
    // Only the email is trimmed; spaces in a password count as part of it.
    runSignIn(email.trimmed(), password);
    return true;
}

bool LoginScreenModel::submitSignUp(const QString &email, const QString &password, const QString &referral)
{
    const AppLocalizations texts = screenCatalogue();
    signUpEmailError_ = checkEmail(email);
    signUpPasswordError_ = checkSignUpPassword(texts, password);
    signUpReferralError_ = ReferralCodeFieldModel().check(referral);
    emit fieldErrorsChanged();
    if (!signUpEmailError_.isEmpty() || !signUpPasswordError_.isEmpty() || !signUpReferralError_.isEmpty() ||
        !account_ || busy())
        return false;
    attemptStarted(this);
    runSignUp(email.trimmed(), password, ReferralCodeFieldModel::codeOf(referral));
    return true;
}

bool LoginScreenModel::googleOffered()
{
    return TunnelProvider::useMobileVpn();
}

void LoginScreenModel::signInWithGoogle(const QString &referral)
{
    if (!account_ || busy()) return;
    // Claimed first, because a QCoro task runs at once up to its first suspension and the
    // account's state may change before runGoogle returns.
    attemptStarted(this);
    runGoogle(ReferralCodeFieldModel::codeOf(referral));
}

QCoro::Task<> LoginScreenModel::runGoogle(QString referral)
{
    // The screen can be destroyed while the sign-in is awaited, so members are touched only after
    // this pointer has been tested.
    QPointer<LoginScreenModel> self(this);
    std::optional<QString> token;
    try {
        token = co_await GoogleSignInHelper::signIn();
    } catch (...) {
        if (self) emit message(screenCatalogue().lgGoogleSignInFailed());
        co_return;
    }
    // No token ends the attempt without a message; only an exception above produces one.
    if (!self || !token || !account_) co_return;
    QPointer<AccountProvider> account = account_;
    try {
        const QString language = requestLanguage();
        const QString idToken = *token;
        co_await account->oauthGoogleLogin(idToken, language, referral);
    } catch (...) {
    }
}

void LoginScreenModel::shown()
{
    if (!account_ || account_->hasServerUrl()) return;
    // The account is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while captures would die with the temporary lambda at the end of this statement.
    [](QPointer<AccountProvider> account) -> QCoro::Task<> {
        try {
            if (account) co_await account->setServerUrl();
        } catch (...) {
            // Nobody waits for it; a failure leaves the screen showing "server_url_missing" on use.
        }
    }(account_);
}

// The strings are taken by value so that the frame owns them across the await; references to the
// caller's strings could dangle. Nothing after the await uses this screen, so it may go before the
// call ends.
QCoro::Task<> LoginScreenModel::runSignIn(QString email, QString password)
{
    // The account state records any failure as its sign-in error; the result shows through the gate.
    QPointer<AccountProvider> account = account_;
    try {
        const QString language = requestLanguage();
        co_await account->login(email, language, password);
    } catch (...) {
    }
}

QCoro::Task<> LoginScreenModel::runSignUp(QString email, QString password, QString referral)
{
    QPointer<AccountProvider> account = account_;
    try {
        const QString language = requestLanguage();
        co_await account->registerAccount(email, language, password, referral);
    } catch (...) {
    }
}

QString LoginScreenModel::requestLanguage()
{
    return requestLanguage(screenCatalogue().catalogueLanguage());
}

QString LoginScreenModel::requestLanguage(l10n::Language language)
{
    const QString code = l10n::languageCode(language).toLower();
    static const QStringList known{QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("zh"),
                                   QStringLiteral("fa")};
    // A language outside the list, such as one with the code "de", gives an empty string.
    return known.contains(code) ? code : QString();
}

QString LoginScreenModel::errorText(const AppLocalizations &texts, const QString &code)
{
    if (code == u"invalid_credentials") return texts.errInvalidCredentials();
    if (code == u"device_limit_reached") return texts.errDeviceLimit();
    if (code == u"refresh_rejected") return texts.errSessionExpired();
    if (code == u"email_taken") return texts.emailAlreadyRegistered();
    if (code == u"weak_password") return texts.passwordTooWeak();
    if (code == u"server_url_missing") return texts.errServerUnreachable();
    // Comes after the codes with wording of their own and before the generic text, which shows the
    // raw code.
    if (const QString failure = failureText(code, texts); !failure.isEmpty()) return failure;
    return texts.errLoginFailedGeneric(code);
}

QString LoginScreenModel::checkEmail(const QString &text)
{
    // Just the presence of an "@" counts: "a@" passes, "name" does not. Trimming the address later
    // cannot change the outcome.
    return text.contains(u'@') ? QString() : QStringLiteral("invalid");
}

QString LoginScreenModel::checkSignInPassword(const QString &text)
{
    return text.isEmpty() ? QStringLiteral("required") : QString();
}

QString LoginScreenModel::checkSignUpPassword(const AppLocalizations &texts, const QString &text)
{
    if (text.isEmpty()) return QStringLiteral("required");
    // Counts code points, not UTF-16 units: seven emoji of one code point each take 14 units but
    // count as 7, which is too weak.
    return passwordLength(text) < 8 ? texts.passwordTooWeak() : QString();
}

