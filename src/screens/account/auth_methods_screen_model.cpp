/*
 * Runs the link, delete and create requests of the login-methods page under one busy flag. A
 * request passes through start(), which refuses while busy or while the account or data object is
 * unset, and then goes on as a coroutine. The coroutines hold guarded pointers, because the page
 * may be destroyed while a reply is awaited. A created passphrase goes from the reply into
 * disclosing_ and out by signal. Confirming its disclosure drops it, while an interruption or the
 * page's destruction moves it to the hold, where resumeDisclosure() looks for it.
 */
#include "screens/account/auth_methods_screen_model.h"

#include "screens/common/screen_texts.h"
#include "screens/signin/login_screen_model.h"
#include "screens/signin/passphrase_signup_screen_hold.h"
#include "services/http/backend_error.h"
#include "widgets/overlay_registry.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QRegularExpression>

namespace {

constexpr qsizetype kShownTextLength = 200;

// The failure's own text when it reads as one short line of plain text: a reply body passed on in it
// may be a proxy's page of markup, far too long for a message.
std::optional<QString> shortPlainText(const QString &text)
{
    // Matches a "<" directly followed by a letter, "/", "!" or "?", and entities such as "&amp;"
    // or "&#39;". A plain "a < b" does not match, because a space follows the sign.
    static const QRegularExpression markup(QStringLiteral("<[A-Za-z/!?]|&#?[A-Za-z0-9]+;"));
    // Line breaks and tabs become single spaces first, so a short text over two lines still
    // qualifies. The length is measured on the result: 200 characters pass, 201 do not.
    const QString line = text.simplified();
    if (line.isEmpty() || line.size() > kShownTextLength || line.contains(markup)) return std::nullopt;
    for (const QChar c : line)
        if (!c.isPrint()) return std::nullopt;
    return line;
}

// Every failure reaches the debug output whole; the message shows only a short form of it.
QString toldFailure(std::exception_ptr failure)
{
    qDebug().noquote() << "[login-methods] the request failed:" << failureText(failure);
    return AuthMethodsScreenModel::errorText(screenCatalogue(), failure);
}

} // namespace

AuthMethodsScreenModel::AuthMethodsScreenModel(QObject *parent) : QObject(parent)
{
    followCatalogue(this, [this] {
        emit methodsChanged();
        emit busyChanged();
    });
}

AuthMethodsScreenModel::~AuthMethodsScreenModel()
{
    // A page destroyed during a disclosure still hands its passphrase on. After disclosureClosed()
    // or disclosureInterrupted() there is nothing left to park.
    parkDisclosure();
}

void AuthMethodsScreenModel::parkDisclosure()
{
    if (disclosing_) PassphraseSignupScreenHold::instance().parkLoginMethods(*disclosing_, account_);
    // Emptied after parking, so an interruption followed by the page's destruction does not park
    // the same passphrase twice.
    disclosing_.reset();
}

void AuthMethodsScreenModel::setAccount(AccountProvider *account)
{
    if (account == account_) return;
    // Without this the previous account would go on triggering methodsChanged here after it was
    // replaced.
    if (account_) disconnect(account_, nullptr, this, nullptr);
    account_ = account;
    if (account_) connect(account_, &AccountProvider::changed, this, &AuthMethodsScreenModel::methodsChanged);
    emit changed();
    // Emitted by hand because the new account may already hold a record, in which case no change
    // of its own would prompt the bindings to read it.
    emit methodsChanged();
}

void AuthMethodsScreenModel::setAccountData(AccountData *accountData)
{
    if (accountData == accountData_) return;
    accountData_ = accountData;
    emit changed();
}

QString AuthMethodsScreenModel::emailError(const QString &email)
{
    return email.contains(u'@') ? QString() : screenCatalogue().amInvalidEmail();
}

QString AuthMethodsScreenModel::passwordError(const QString &password)
{
    // Uses the sign-in page's way of counting, so the two pages agree on a password's length.
    // Eight passes, seven does not.
    return LoginScreenModel::passwordLength(password) >= 8 ? QString() : screenCatalogue().amPasswordTooShort();
}

bool AuthMethodsScreenModel::start()
{
    // The coroutines dereference accountData_ without a check of their own, so they rely on this
    // one. They run at once up to their first wait, which leaves no gap between the check and that
    // use.
    if (busy_ || !account_ || !accountData_) return false;
    setBusy(true);
    return true;
}

void AuthMethodsScreenModel::setBusy(bool busy)
{
    if (busy_ == busy) return;
    busy_ = busy;
    emit busyChanged();
}

bool AuthMethodsScreenModel::linkEmail(const QString &email, const QString &password)
{
    // start() must come last: it sets the busy flag, and a form rejected after it would leave the
    // page busy with no request to clear it.
    if (!emailError(email).isEmpty() || !passwordError(password).isEmpty() || !start()) return false;
    run(Request::LinkEmail, email.trimmed(), password);
    return true;
}

bool AuthMethodsScreenModel::deleteEmail()
{
    if (!start()) return false;
    run(Request::DeleteEmail, {}, {});
    return true;
}

bool AuthMethodsScreenModel::deletePassphrase()
{
    if (!start()) return false;
    run(Request::DeletePassphrase, {}, {});
    return true;
}

bool AuthMethodsScreenModel::createPassphrase()
{
    if (!start()) return false;
    runCreatePassphrase();
    return true;
}

// The texts are taken by value because the coroutine outlives the caller's references once it
// first waits.
QCoro::Task<> AuthMethodsScreenModel::run(Request request, QString email, QString password)
{
    QPointer<AuthMethodsScreenModel> self(this);
    QPointer<AccountData> account = accountData_;
    // Taken now: the outcome is told even when the page has been left meanwhile.
    QPointer<OverlayRegistry> overlays = OverlayRegistry::current();
    QString outcome;
    try {
        const AppLocalizations texts = screenCatalogue();
        switch (request) {
        case Request::LinkEmail: {
            auto call = account->attachEmail(email, password);
            co_await std::move(call);
            outcome = texts.amEmailLinkedCheckInbox();
            break;
        }
        case Request::DeleteEmail: {
            auto call = account->detachEmail();
            co_await std::move(call);
            outcome = texts.amEmailDeleted();
            break;
        }
        case Request::DeletePassphrase: {
            auto call = account->detachPassphrase();
            co_await std::move(call);
            outcome = texts.amPassphraseDeleted();
            break;
        }
        }
    } catch (...) {
        // Failures end here rather than leaving the coroutine, so the lines that tell the outcome
        // and clear the busy flag are still reached.
        outcome = toldFailure(std::current_exception());
    }
    if (overlays) overlays->showMessage(outcome);
    // The page may be gone after the wait, so members are reached only through the guarded pointer
    // from here on.
    if (self) self->setBusy(false);
}

QCoro::Task<> AuthMethodsScreenModel::runCreatePassphrase()
{
    QPointer<AuthMethodsScreenModel> self(this);
    QPointer<AccountData> account = accountData_;
    QPointer<AccountProvider> provider = account_;
    // Read before the wait, so that it marks the session the passphrase is made for. If it is 4
    // here and the provider says 5 when the reply arrives on a closed page, the passphrase is
    // dropped instead of parked.
    const quint64 epoch = provider ? provider->sessionEpoch() : 0;
    QPointer<OverlayRegistry> overlays = OverlayRegistry::current();
    QString passphrase;
    std::exception_ptr failure;
    try {
        auto call = account->attachPassphrase();
        passphrase = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (overlays) overlays->showMessage(toldFailure(failure));
        if (self) self->setBusy(false);
        co_return;
    }
    if (!self) {
        // The page went (a lock closed it): the passphrase waits for the page's next showing, as
        // long as the session it was made for lasts.
        if (provider && provider->sessionEpoch() == epoch)
            PassphraseSignupScreenHold::instance().parkLoginMethods(passphrase, provider);
        co_return;
    }
    // Stored before the signal, so a page closed by a handler of that signal still has it to park.
    // The busy flag stays set on this path until the disclosure is closed or interrupted.
    disclosing_ = passphrase;
    emit passphraseCreated(passphrase);
}

void AuthMethodsScreenModel::disclosureClosed()
{
    disclosing_.reset();
    setBusy(false);
}

void AuthMethodsScreenModel::disclosureInterrupted()
{
    // Parked before the page turns free, so a busyChanged handler that calls resumeDisclosure() at
    // once can find it.
    parkDisclosure();
    setBusy(false);
}

bool AuthMethodsScreenModel::resumeDisclosure()
{
    if (busy_ || !account_) return false;
    std::optional<QString> parked = PassphraseSignupScreenHold::instance().takeLoginMethods(account_);
    if (!parked) return false;
    // Restores the state in which runCreatePassphrase() leaves the page, so the same two closing
    // calls end a resumed disclosure.
    setBusy(true);
    disclosing_ = *parked;
    emit passphraseCreated(*parked);
    return true;
}

void AuthMethodsScreenModel::copy(const QString &text)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(text);
    if (OverlayRegistry *overlays = OverlayRegistry::current())
        overlays->showMessage(screenCatalogue().referralCopied());
}

QString AuthMethodsScreenModel::errorText(const AppLocalizations &texts, std::exception_ptr error)
{
    try {
        // Throwing the stored failure again lets the handlers sort it by type, so the pointer must
        // not be null. An ApiException with neither of the two known messages falls out of its
        // handler and gets the general text at the end.
        std::rethrow_exception(error);
    } catch (const ApiException &e) {
        if (e.message == u"last_auth_method") return texts.amLastAuthMethod();
        if (e.message == u"email_taken") return texts.amEmailTaken();
    } catch (const AuthException &e) {
        return texts.amAuthError(e.code);
    } catch (const StateError &e) {
        return QString::fromUtf8(e.what());
    } catch (const std::exception &) {
        // told below
    } catch (...) {
        return texts.amActionFailed(texts.amUnknownError());
    }
    // Its own text when that is a short line of plain text, else the kind of failure it was.
    return texts.amActionFailed(shortPlainText(failureText(error)).value_or(loadFailureText(error, texts)));
}
