/*
 * Runs the passphrase sign-in page: it formats the account number, refuses blank fields and awaits
 * the account's passphrase login. Errors come back through the account's changed signal, while
 * success is also announced by signedIn. Who owns an error is decided by the state
 * LoginScreenModel keeps for the sign-in screens, so this page reports its opening, attempts and
 * closing there.
 */
#include "screens/signin/passphrase_login_screen_model.h"

#include "screens/common/screen_texts.h"
#include "screens/signin/login_screen_model.h"
#include "services/account/account_provider.h"
#include "widgets/strings_object.h"

PassphraseLoginScreenModel::PassphraseLoginScreenModel(QObject *parent) : QObject(parent)
{
    if (StringsObject *strings = StringsObject::current())
        connect(strings, &StringsObject::changed, this, &PassphraseLoginScreenModel::statusChanged);
}

PassphraseLoginScreenModel::~PassphraseLoginScreenModel()
{
    LoginScreenModel::screenClosed(this, account_);
}

void PassphraseLoginScreenModel::setAccount(AccountProvider *account)
{
    if (account == account_) return;
    if (account_) disconnect(account_, nullptr, this, nullptr);
    account_ = account;
    // This screen opening: an error another one left is not this screen's.
    LoginScreenModel::screenOpened(account_);
    // Connected after the clearing above, so a change it causes does not reach this screen; the
    // emit below covers it.
    if (account_) connect(account_, &AccountProvider::changed, this, &PassphraseLoginScreenModel::statusChanged);
    emit accountChanged();
    emit statusChanged();
}

bool PassphraseLoginScreenModel::busy() const
{
    return account_ && account_->busy();
}

QString PassphraseLoginScreenModel::errorText() const
{
    // False means this is not the first screen: an error that no attempt left is not shown here.
    if (!account_ || !account_->loginError() || !LoginScreenModel::showsError(this, false)) return {};
    return errorText(screenCatalogue(), *account_->loginError());
}

QString PassphraseLoginScreenModel::formatAccountNumber(const QString &text)
{
    QString kept;
    for (const QChar c : text.toUpper()) {
        const char16_t u = c.unicode();
        // The dash of an earlier pass is dropped here and put back below, so formatted text comes
        // out unchanged. "abcd-2345x" keeps ABCD2345, stops at eight and becomes "ABCD-2345";
        // "abcd" stays "ABCD" without a dash.
        if ((u >= 'A' && u <= 'Z') || (u >= '2' && u <= '7')) kept.append(c);
        if (kept.size() == 8) break;
    }
    if (kept.size() > 4) kept.insert(4, u'-');
    return kept;
}

bool PassphraseLoginScreenModel::submit(const QString &accountNumber, const QString &passphrase)
{
    const QString required = QStringLiteral("required");
    accountNumberError_ = accountNumber.trimmed().isEmpty() ? required : QString();
    passphraseError_ = passphrase.trimmed().isEmpty() ? required : QString();
    emit fieldErrorsChanged();
    if (!accountNumberError_.isEmpty() || !passphraseError_.isEmpty() || !account_ || busy()) return false;
    LoginScreenModel::attemptStarted(this);
    run(accountNumber, passphrase);
    return true;
}

QCoro::Task<> PassphraseLoginScreenModel::run(QString accountNumber, QString passphrase)
{
    QPointer<PassphraseLoginScreenModel> self(this);
    QPointer<AccountProvider> account = account_;
    bool ok = false;
    try {
        const QString language = LoginScreenModel::requestLanguage();
        ok = co_await account->passphraseLogin(accountNumber, language, passphrase);
    } catch (...) {
    }
    // An exception leaves ok false, so the page stays open. The screen may be gone by now, hence
    // the test of self before the signal.
    if (self && ok) emit signedIn();
}

QString PassphraseLoginScreenModel::errorText(const AppLocalizations &texts, const QString &code)
{
    if (code == u"invalid_credentials") return texts.pliInvalidCredentials();
    if (code == u"server_url_missing") return texts.pliServerNotConfigured();
    if (code == u"network_error") return texts.pliNoServerConnection();
    if (code == u"server_error") return texts.pliErrorServer();
    return texts.pliLoginFailed(code);
}
