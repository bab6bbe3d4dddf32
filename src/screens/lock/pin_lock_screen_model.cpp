#include "screens/lock/pin_lock_screen_model.h"

#include "platform/haptics.h"
#include "screens/common/screen_texts.h"
#include "platform/timings.h"
#include "services/account/sign_out.h"

PinLockScreenModel::PinLockScreenModel(QObject *parent) : QObject(parent)
{
    shakeTimer_.setSingleShot(true);
    shakeTimer_.setInterval(kShakeMs);
    connect(&shakeTimer_, &QTimer::timeout, this, [this] {
        shaking_ = false;
        emit padChanged();
    });
    followCatalogue(this, [this] { emit padChanged(); });
    // A store that does not answer ends the check at its limit: the pad is free again.
    checkLimit_.setSingleShot(true);
    connect(&checkLimit_, &QTimer::timeout, this, [this] {
        if (!busy_) return;
        ++attempt_;
        settle(LockProvider::PinCheck::storeSilent, digits_);
    });
}

void PinLockScreenModel::setLock(LockProvider *lock)
{
    if (lock_ == lock) return;
    disconnect(watch_);
    lock_ = lock;
    if (lock_) watch_ = connect(lock_, &LockProvider::changed, this, &PinLockScreenModel::changed);
    emit changed();
}

void PinLockScreenModel::setAccount(AccountProvider *account)
{
    if (account_ == account) return;
    account_ = account;
    emit changed();
}

void PinLockScreenModel::setTunnel(TunnelProvider *tunnel)
{
    if (tunnel_ == tunnel) return;
    tunnel_ = tunnel;
    emit changed();
}

QString PinLockScreenModel::error() const
{
    const AppLocalizations texts = screenCatalogue();
    if (storeFault_) return *storeFault_ == LockProvider::PinCheck::storeLocked ? texts.lockStoreLocked() : texts.lockStoreNoAnswer();
    return wrongPin_ ? texts.lockWrongPin() : QString();
}

QString PinLockScreenModel::countText() const
{
    return screenCatalogue().lockPinCount(digitCount(), kMaxDigits);
}

bool PinLockScreenModel::pressKey(int key)
{
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        typeDigit(key - Qt::Key_0);
        return true;
    }
    if (key == Qt::Key_Backspace) {
        backspace();
        return true;
    }
    return false;
}

void PinLockScreenModel::typeDigit(int digit)
{
    // Digits typed while a check runs are dropped, not kept for later.
    if (busy_ || digit < 0 || digit > 9 || digits_.size() >= kMaxDigits) return;
    digits_.append(QChar(u'0' + digit));
    wrongPin_ = false;
    storeFault_.reset();
    emit padChanged();
    if (digits_.size() >= kMinDigits) maybeSubmit();
}

void PinLockScreenModel::backspace()
{
    if (busy_ || digits_.isEmpty()) return;
    digits_.chop(1);
    wrongPin_ = false;
    emit padChanged();
}

void PinLockScreenModel::maybeSubmit()
{
    if (busy_ || !lock_) return;
    busy_ = true;
    emit padChanged();
    check(digits_);
}

QCoro::Task<> PinLockScreenModel::check(QString candidate)
{
    QPointer<PinLockScreenModel> self(this);
    const int attempt = ++attempt_;
    checkLimit_.start(Timings::current().secretServiceTimeout);
    LockProvider::PinCheck result = LockProvider::PinCheck::storeSilent;
    try {
        auto checking = lock_->checkPin(candidate);
        result = co_await std::move(checking);
    } catch (const std::exception &error) {
        qWarning("[lock] the PIN could not be checked: %s", error.what());
    }
    // Ended at the limit already: a right PIN has opened the lock all the same.
    if (!self || attempt != attempt_) co_return;
    checkLimit_.stop();
    settle(result, candidate);
}

void PinLockScreenModel::settle(LockProvider::PinCheck result, const QString &candidate)
{
    busy_ = false;
    using Check = LockProvider::PinCheck;
    const bool refused = result == Check::wrong && candidate.size() >= kMaxDigits;
    if (result == Check::opened) {
        digits_.clear();
    } else if (result == Check::storeLocked || result == Check::storeSilent) {
        // No attempt: the next try starts from an empty pad.
        digits_.clear();
        storeFault_ = result;
    } else if (refused) {
        digits_.clear();
        wrongPin_ = true;
        shaking_ = true;
        shakeTimer_.start();
    }
    // A wrong candidate shorter than six digits says nothing: the PIN may be longer.
    emit padChanged();
    if (refused) Haptics::instance().heavyImpact();
}

void PinLockScreenModel::retryStore()
{
    if (busy_) return;
    storeFault_.reset();
    digits_.clear();
    if (lock_) lock_->askStoreToUnlock();
    emit padChanged();
}

void PinLockScreenModel::attemptBiometricOnce()
{
    if (biometricAttempted_) return;
    biometricAttempted_ = true;
    if (biometricEnabled()) verify();
}

void PinLockScreenModel::verifyWithBiometric()
{
    if (biometricEnabled()) verify();
}

QCoro::Task<> PinLockScreenModel::verify()
{
    // Success unlocks inside the lock object; a failed or cancelled prompt leaves the pad as it is.
    QPointer<LockProvider> lock = lock_;
    try {
        auto prompt = lock->tryUnlockWithBiometric(screenCatalogue().lockUnlockReason());
        co_await prompt;
    } catch (const std::exception &error) {
        qWarning("[lock] the verification failed: %s", error.what());
    }
}

void PinLockScreenModel::signOutAndReset()
{
    if (account_ && tunnel_) signOut();
}

QCoro::Task<> PinLockScreenModel::signOut()
{
    // The pad stays until the cleared session replaces it; the steps log their own failures.
    try {
        auto run = performSignOut(*account_, *tunnel_, lock_.data());
        co_await run;
    } catch (const std::exception &error) {
        qWarning("[lock] sign-out failed: %s", error.what());
    }
}
