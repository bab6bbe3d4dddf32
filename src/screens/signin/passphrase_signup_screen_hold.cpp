/*
 * Holds two independent secrets in memory until a page takes them: a new account's credentials,
 * and a passphrase tied to the session it was parked under. Taking either one empties its slot.
 * The second is also dropped when the account's changed signal shows that its session has ended.
 * QML and C++ share one instance.
 */
#include "screens/signin/passphrase_signup_screen_hold.h"

#include "services/account/account_provider.h"

#include <QCoreApplication>
#include <QJSEngine>

namespace {
PassphraseSignupScreenHold *instance_ = nullptr;
}

PassphraseSignupScreenHold::PassphraseSignupScreenHold(QObject *parent) : QObject(parent)
{
    // The first instance built stays the shared one; a later one does not replace it.
    if (!instance_) instance_ = this;
}

PassphraseSignupScreenHold::~PassphraseSignupScreenHold()
{
    if (instance_ == this) instance_ = nullptr;
}

void PassphraseSignupScreenHold::park(Credentials credentials)
{
    credentials_ = std::move(credentials);
    emit heldChanged();
}

std::optional<PassphraseSignupScreenHold::Credentials> PassphraseSignupScreenHold::take()
{
    if (!credentials_) return std::nullopt;
    std::optional<Credentials> taken = std::move(credentials_);
    // A moved-from optional still has a value, so without the reset held() would stay true.
    credentials_.reset();
    emit heldChanged();
    return taken;
}

bool PassphraseSignupScreenHold::sessionLasts(const Parked &parked) const
{
    // The epoch tells a new session from the old one when the same account object is signed in
    // again.
    return parked.account && parked.account->signedIn() && parked.account->sessionEpoch() == parked.epoch;
}

void PassphraseSignupScreenHold::parkLoginMethods(QString passphrase, AccountProvider *account)
{
    if (!account || !account->signedIn()) return;
    if (loginMethods_ && loginMethods_->account) loginMethods_->account->disconnect(this);
    loginMethods_ = Parked{std::move(passphrase), account, account->sessionEpoch()};
    // Nothing of an account outlives its sign-out, its new passphrase included.
    connect(account, &AccountProvider::changed, this, &PassphraseSignupScreenHold::dropEndedSession);
    emit heldChanged();
}

std::optional<QString> PassphraseSignupScreenHold::takeLoginMethods(AccountProvider *account)
{
    // After this a parked entry has a live account, so a null argument cannot match below.
    dropEndedSession();
    if (!loginMethods_ || loginMethods_->account != account) return std::nullopt;
    QString passphrase = std::move(loginMethods_->passphrase);
    if (account) account->disconnect(this);
    loginMethods_.reset();
    emit heldChanged();
    return passphrase;
}

void PassphraseSignupScreenHold::dropEndedSession()
{
    // The changed signal also fires while the session lasts, and then the passphrase stays.
    if (!loginMethods_ || sessionLasts(*loginMethods_)) return;
    if (loginMethods_->account) loginMethods_->account->disconnect(this);
    loginMethods_.reset();
    emit heldChanged();
}

PassphraseSignupScreenHold &PassphraseSignupScreenHold::instance()
{
    if (!instance_) new PassphraseSignupScreenHold(qApp);
    return *instance_;
}

PassphraseSignupScreenHold *PassphraseSignupScreenHold::create(QQmlEngine *, QJSEngine *)
{
    PassphraseSignupScreenHold *hold = &instance();
    // Keeps the QML engine from deleting an object that instance() also hands to C++ callers.
    QJSEngine::setObjectOwnership(hold, QJSEngine::CppOwnership);
    return hold;
}
