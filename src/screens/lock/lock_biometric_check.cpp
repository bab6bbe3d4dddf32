/*
 * Asks the lock once whether verification is available and keeps the answer as unset, no or yes,
 * from which the tile's properties follow.
 */
#include "screens/lock/lock_biometric_check.h"

LockBiometricCheck::LockBiometricCheck(QObject *parent) : QObject(parent) {}

void LockBiometricCheck::setLock(LockProvider *lock)
{
    if (lock_ == lock) return;
    lock_ = lock;
    emit lockChanged();
    // A null lock does not use up the question; after the first real one, later locks are not
    // asked.
    if (lock_ && !asked_) {
        asked_ = true;
        ask();
    }
}

void LockBiometricCheck::setOn(bool on)
{
    if (on_ == on) return;
    on_ = on;
    emit answerChanged();
}

QCoro::Task<> LockBiometricCheck::ask()
{
    QPointer<LockBiometricCheck> self(this);
    bool available = false;
    try {
        auto check = lock_->biometricAvailable();
        available = co_await check;
    } catch (...) {
        // An error counts as a no.
        available = false;
    }
    if (!self) co_return;
    answer_ = available;
    emit answerChanged();
}
