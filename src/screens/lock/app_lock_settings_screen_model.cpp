/*
 * Passes the lock's state to the page and turns the page's requests into awaited changes of the
 * lock. Getters read the lock directly, so its changed() is simply forwarded. Requests return at
 * once: storePin() reports success and failure through runStorePin(), while the other setters
 * share store(), which speaks up only on failure.
 */
#include "screens/lock/app_lock_settings_screen_model.h"

#include "screens/common/screen_texts.h"

AppLockSettingsScreenModel::AppLockSettingsScreenModel(QObject *parent) : QObject(parent)
{
    followCatalogue(this, [this] { emit changed(); });
}

void AppLockSettingsScreenModel::setLock(LockProvider *lock)
{
    if (lock_ == lock) return;
    disconnect(watch_);
    lock_ = lock;
    if (lock_) watch_ = connect(lock_, &LockProvider::changed, this, &AppLockSettingsScreenModel::changed);
    emit changed();
}

QString AppLockSettingsScreenModel::policyLabel() const
{
    return policyLabelFor(static_cast<LockPolicy>(policy()), screenCatalogue());
}

QStringList AppLockSettingsScreenModel::policyLabels() const
{
    const AppLocalizations texts = screenCatalogue();
    QStringList labels;
    // policy() gives the enum's number, so this list has to keep the enum's order for that number
    // to pick the right label.
    for (LockPolicy policy : {LockPolicy::immediate, LockPolicy::after1m, LockPolicy::after5m,
                              LockPolicy::after15m, LockPolicy::onStartupOnly})
        labels << policyLabelFor(policy, texts);
    return labels;
}

void AppLockSettingsScreenModel::storePin(const QString &pin, bool changing)
{
    // This test is the precondition of runStorePin(), which uses the lock unchecked; the coroutine
    // runs up to its first wait before this call returns.
    if (lock_) runStorePin(pin, changing);
}

QCoro::Task<> AppLockSettingsScreenModel::runStorePin(QString pin, bool changing)
{
    // The page can close while the PIN is being written. The write is still awaited, but the
    // result is then reported to no one.
    QPointer<AppLockSettingsScreenModel> self(this);
    QPointer<LockProvider> lock = lock_;
    bool stored = false;
    try {
        // False: the store does not hold the PIN just written (its read-back differs).
        auto store = lock->setPin(pin);
        stored = co_await store;
    } catch (const std::exception &error) {
        qWarning("[lock] the PIN could not be stored: %s", error.what());
        if (self) emit self->message(screenCatalogue().lockSettingSaveFailed(), 0);
        co_return;
    }
    if (!self) co_return;
    const AppLocalizations texts = screenCatalogue();
    // A failed read-back and an exception are separate outcomes with separate texts; both are sent
    // with duration 0, success with kMessageMs.
    if (!stored) {
        emit message(texts.lockPinSetFailed(), 0);
        co_return;
    }
    emit message(changing ? texts.lockPinChanged() : texts.lockPinSetSuccess(), kMessageMs);
}

// The setter has already been called when this runs, since its task is the argument. Taking the
// task by value keeps it alive in this coroutine until it is done.
QCoro::Task<> AppLockSettingsScreenModel::store(QCoro::Task<> change)
{
    QPointer<AppLockSettingsScreenModel> self(this);
    try {
        co_await change;
        // Success emits nothing here; the page is refreshed by the lock's own changed().
        co_return;
    } catch (const std::exception &error) {
        qWarning("[lock] the setting could not be stored: %s", error.what());
    }
    if (!self) co_return;
    // The lock kept its old value; a switch the user moved reads it again.
    emit self->changed();
    emit self->message(screenCatalogue().lockSettingSaveFailed(), 0);
}

void AppLockSettingsScreenModel::disableLock()
{
    if (lock_) store(lock_->reset());
}

void AppLockSettingsScreenModel::setBiometricEnabled(bool enabled)
{
    if (lock_) store(lock_->setBiometricEnabled(enabled));
}

void AppLockSettingsScreenModel::setRequireBiometricOnConnect(bool required)
{
    if (lock_) store(lock_->setRequireBiometricOnConnect(required));
}

void AppLockSettingsScreenModel::choosePolicy(int policy)
{
    // The range is checked before the cast, so -1 or a number above onStartupOnly never reaches
    // the lock as a policy.
    if (!lock_ || policy < 0 || policy > static_cast<int>(LockPolicy::onStartupOnly)) return;
    store(lock_->setPolicy(static_cast<LockPolicy>(policy)));
}

QString AppLockSettingsScreenModel::policyLabelFor(LockPolicy policy, const AppLocalizations &texts)
{
    switch (policy) {
    case LockPolicy::after1m:
        return texts.lockPolicy1m();
    case LockPolicy::after5m:
        return texts.lockPolicy5m();
    case LockPolicy::after15m:
        return texts.lockPolicy15m();
    case LockPolicy::onStartupOnly:
        return texts.lockPolicyStartup();
    // Leaves the switch for the shared return, which also serves a value outside the enum. Without
    // a default label, compilers can warn when a new policy is not handled.
    case LockPolicy::immediate:
        break;
    }
    return texts.lockPolicyImmediate();
}
