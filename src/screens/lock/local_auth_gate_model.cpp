/*
 * Runs one check at a time as a small state machine over stage_. start() leads from Idle to
 * Warning without a PIN, to Verifying with biometrics on, or else to Pin; a failed verification
 * moves on to Pin. finish() is the one way back to Idle and the one place that emits finished(),
 * so each path to an answer has to end there.
 */
#include "screens/lock/local_auth_gate_model.h"

#include "screens/common/screen_texts.h"

LocalAuthGateModel::LocalAuthGateModel(QObject *parent) : QObject(parent) {}

void LocalAuthGateModel::setLock(LockProvider *lock)
{
    if (lock == lock_) return;
    lock_ = lock;
    emit changed();
}

void LocalAuthGateModel::start(const QString &reason)
{
    if (stage_ != Idle) return;
    runStart(reason);
}

QCoro::Task<> LocalAuthGateModel::runStart(QString reason)
{
    QPointer<LocalAuthGateModel> self(this);
    QPointer<LockProvider> lock = lock_;
    // Read once: nothing here follows later changes of the lock.
    if (!lock || !lock->hasPin()) {
        setStage(Warning);
        co_return;
    }
    if (lock->biometricEnabled()) {
        setStage(Verifying);
        auto verifying = lock->tryUnlockWithBiometric(reason);
        const bool verified = co_await verifying;
        if (!self) co_return;
        // A failed verification does not end the run; the user can still pass with the PIN.
        if (verified) {
            finish(true);
            co_return;
        }
    }
    pinError_.clear();
    pinBusy_ = false;
    setStage(Pin);
}

void LocalAuthGateModel::answerWarning(bool yes)
{
    if (stage_ != Warning) return;
    finish(yes);
}

void LocalAuthGateModel::submitPin(const QString &pin)
{
    if (stage_ != Pin || pinBusy_) return;
    // Only the length is checked, 4 to 6 characters; anything else is refused without asking the
    // store.
    if (pin.size() < 4 || pin.size() > 6) {
        pinError_ = screenCatalogue().lockPinFormatError();
        emit pinChanged();
        return;
    }
    runPin(pin);
}

QCoro::Task<> LocalAuthGateModel::runPin(QString pin)
{
    QPointer<LocalAuthGateModel> self(this);
    QPointer<LockProvider> lock = lock_;
    // Set before the wait, so that a second submitPin() or a cancelPin() is ignored until the
    // result is in.
    pinBusy_ = true;
    emit pinChanged();
    using Check = LockProvider::PinCheck;
    // The starting value matters when the lock is gone: the PIN then counts as unanswered, never
    // as accepted.
    Check result = Check::storeSilent;
    if (lock) {
        auto checking = lock->checkPin(pin);
        result = co_await checking;
    }
    // The model may have been destroyed during the wait, and a result counts only in the PIN
    // stage.
    if (!self || stage_ != Pin) co_return;
    if (result == Check::opened) {
        finish(true);
        co_return;
    }
    pinBusy_ = false;
    // Only a PIN the store read and refused is wrong.
    const AppLocalizations texts = screenCatalogue();
    pinError_ = result == Check::wrong         ? texts.lockWrongPin()
                : result == Check::storeLocked ? texts.lockStoreLocked()
                                               : texts.lockStoreNoAnswer();
    // Asked only when the store is locked; the stage stays Pin, so the user can submit again.
    if (result == Check::storeLocked && lock) lock->askStoreToUnlock();
    emit pinChanged();
    // Sent after each result other than opened, a locked or silent store included.
    emit pinRejected();
}

void LocalAuthGateModel::cancelPin()
{
    if (stage_ != Pin || pinBusy_) return;
    finish(false);
}

void LocalAuthGateModel::finish(bool passed)
{
    pinBusy_ = false;
    pinError_.clear();
    // Idle comes before the signal, so a handler of finished() can call start() again at once.
    setStage(Idle);
    emit finished(passed);
}

void LocalAuthGateModel::setStage(Stage stage)
{
    stage_ = stage;
    // Every change of stage starts or ends the PIN stage's check.
    emit pinChanged();
    emit stageChanged();
}
