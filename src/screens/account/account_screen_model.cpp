/*
 * Turns the account, support and lock providers into what the account screen shows, and runs its
 * sync and sign-out. The text getters compute from the current provider on each call, so a
 * provider's changed() signal is simply passed on as one of the model's own signals. sync() and
 * signOut() refuse to start while their flag is set, then launch coroutines that nobody awaits.
 * Those hold a QPointer to the model, since it may be destroyed while they are suspended.
 */
#include "screens/account/account_screen_model.h"

#include "screens/common/screen_texts.h"
#include "services/account/sign_out.h"
#include "widgets/overlay_registry.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QStringList>

#include <algorithm>
#include <limits>

namespace {

// Without a current overlay registry the message is dropped.
void say(const QString &text, int durationMs = 0)
{
    if (OverlayRegistry *overlays = OverlayRegistry::current()) overlays->showMessage(text, durationMs);
}

} // namespace

AccountScreenModel::AccountScreenModel(QObject *parent) : QObject(parent)
{
    // The texts are built from the catalogue when read, so a new catalogue needs these signals to
    // make the screen read them again.
    followCatalogue(this, [this] {
        emit profileChanged();
        emit ticketsChanged();
        emit lockChanged();
        emit busyChanged();
    });
}

// Swaps the provider in a slot: the old one is disconnected first, so it can no longer trigger
// notifications. Both signals also go out when the new provider is null, which lets the screen
// fall back to its empty texts.
template <typename Provider>
void AccountScreenModel::watch(QPointer<Provider> &slot, Provider *provider, void (AccountScreenModel::*notify)())
{
    if (provider == slot) return;
    if (slot) disconnect(slot, nullptr, this, nullptr);
    slot = provider;
    if (slot) connect(slot, &Provider::changed, this, notify);
    emit changed();
    emit(this->*notify)();
}

void AccountScreenModel::setAccount(AccountProvider *account)
{
    watch(account_, account, &AccountScreenModel::profileChanged);
}

void AccountScreenModel::setSupport(QObject *support)
{
    if (support == support_) return;
    if (support_) disconnect(support_, nullptr, this, nullptr);
    support_ = support;
    // Support is known only as a QObject, so its signal is matched by name at run time and a
    // mismatch shows up as a warning, not a compile error.
    if (support_) connect(support_, SIGNAL(changed()), this, SIGNAL(ticketsChanged()));
    emit changed();
    emit ticketsChanged();
}

void AccountScreenModel::setLock(LockProvider *lock)
{
    watch(lock_, lock, &AccountScreenModel::lockChanged);
}

QString AccountScreenModel::title() const
{
    // Prefers the email, then the labelled account number, and ends at the dash when neither is
    // there.
    if (account_ && account_->me()) {
        const MeResponse &me = *account_->me();
        if (!me.email.isEmpty()) return me.email;
        if (!me.accountNumber.isEmpty()) return screenCatalogue().accAccountLabel(me.accountNumber);
    }
    return QStringLiteral("—");
}

QString AccountScreenModel::plan() const
{
    return account_ && account_->me() ? account_->me()->plan : QStringLiteral("—");
}

QString AccountScreenModel::deviceCountText() const
{
    const qint64 count = account_ && account_->me() ? account_->me()->deviceCount : 0;
    // The label takes an int while the count has 64 bits: -1 becomes 0 and 3000000000 becomes
    // 2147483647.
    return screenCatalogue().deviceCountLabel(
        int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max())));
}

QString AccountScreenModel::accountNumber() const
{
    return account_ && account_->me() ? account_->me()->accountNumber : QString();
}

bool AccountScreenModel::showLoginMethods() const
{
    if (!account_ || !account_->me()) return false;
    const MeResponse &me = *account_->me();
    return me.hasPassphrase || me.hasPassword || !me.oauthProvider.isEmpty();
}

QString AccountScreenModel::methodsSummary() const
{
    return account_ && account_->me() ? summariseMethods(*account_->me(), screenCatalogue()) : QString();
}

QString AccountScreenModel::ticketsBadge() const
{
    // A missing property reads as 0, which gives no badge.
    return badgeText(support_ ? support_->property("unreadCount").toInt() : 0);
}

QString AccountScreenModel::summariseMethods(const MeResponse &me, const AppLocalizations &texts)
{
    QStringList methods;
    if (me.hasPassphrase) methods << texts.accPassphrase();
    if (me.hasPassword) methods << QStringLiteral("email");
    if (me.oauthProvider == u"google") methods << QStringLiteral("Google");
    // With a passphrase and Google linked, the joined list is the passphrase text, a comma and
    // "Google".
    return methods.isEmpty() ? texts.accNoLoginMethods() : texts.accLinkedMethods(methods.join(u", "));
}

QString AccountScreenModel::badgeText(int count)
{
    if (count <= 0) return {};
    // 999 is shown in full and 1000 becomes "999+"; zero and below have already given an empty
    // string.
    return count > 999 ? QStringLiteral("999+") : QString::number(count);
}

void AccountScreenModel::sync()
{
    if (syncing_ || !account_) return;
    runSync();
}

QCoro::Task<> AccountScreenModel::runSync()
{
    QPointer<AccountScreenModel> self(this);
    QPointer<AccountProvider> account = account_;
    syncing_ = true;
    emit busyChanged();
    bool ok = false;
    try {
        auto refresh = account->refreshConfig();
        // A fetch that could not be made is a failed sync too, though the refresh itself never throws.
        const AccountProvider::ConfigRefresh outcome = co_await std::move(refresh);
        ok = outcome != AccountProvider::ConfigRefresh::Failed;
    } catch (...) {
    }
    // The model may have gone during the wait, so no member may be touched before this check.
    if (!self) co_return;
    const AppLocalizations texts = screenCatalogue();
    if (ok)
        say(texts.syncedJustNow(), 2000);
    else
        say(texts.syncFailed(), 3000);
    syncing_ = false;
    emit busyChanged();
}

void AccountScreenModel::lockNow()
{
    if (showLockRow()) lock_->lockNow();
}

void AccountScreenModel::signOut()
{
    // Sign-out needs both the account and the tunnel, and a second request during a running one is
    // ignored.
    if (signingOut_ || !account_ || !tunnel_) return;
    runSignOut();
}

QCoro::Task<> AccountScreenModel::runSignOut()
{
    QPointer<AccountScreenModel> self(this);
    QPointer<AccountProvider> account = account_;
    QPointer<TunnelProvider> tunnel = tunnel_;
    signingOut_ = true;
    emit busyChanged();
    bool done = false;
    try {
        auto signOut = performSignOut(*account, *tunnel);
        co_await std::move(signOut);
        // Reached only if performSignOut() finished without throwing.
        done = true;
    } catch (const std::exception &e) {
        qWarning("Sign-out failed: %s", e.what());
    } catch (...) {
        qWarning("Sign-out failed");
    }
    if (!self) co_return;
    signingOut_ = false;
    emit busyChanged();
    // Sent last, when the busy state is already cleared; after a failure it is not sent, and the
    // error goes to the log.
    if (done) emit signedOut();
}

void AccountScreenModel::copyAccountNumber()
{
    const QString number = accountNumber();
    if (number.isEmpty()) return;
    // The clipboard belongs to the GUI application, and the cast gives null under a plain
    // QCoreApplication.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(number);
    say(screenCatalogue().referralCopied());
}

void AccountScreenModel::ticketsClosed()
{
    // Invoked by name and queued, so the refresh starts from the event loop after this call has
    // returned.
    if (support_) QMetaObject::invokeMethod(support_, "startRefresh", Qt::QueuedConnection);
}
