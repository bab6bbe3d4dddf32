/*
 * Walks a two-step entry: next() keeps a well-formed first entry and moves to step 1, where
 * confirm() compares the second entry with it. The error is held as a kind and worded only when
 * read, so a language change needs just the signal.
 */
#include "screens/lock/pin_setup_model.h"

#include "screens/common/screen_texts.h"
#include "services/lock/lock_provider.h"

PinSetupModel::PinSetupModel(QObject *parent) : QObject(parent)
{
    followCatalogue(this, [this] { emit changed(); });
}

QString PinSetupModel::error() const
{
    const AppLocalizations texts = screenCatalogue();
    switch (error_) {
    case Error::format:
        return texts.lockPinFormatError();
    case Error::mismatch:
        return texts.lockPinConfirmMismatch();
    case Error::none:
        break;
    }
    return QString();
}

bool PinSetupModel::next(const QString &entry)
{
    if (step_ != 0) return false;
    if (!LockProvider::validPinFormat(entry)) {
        error_ = Error::format;
        emit changed();
        return false;
    }
    first_ = entry;
    step_ = 1;
    error_ = Error::none;
    emit changed();
    return true;
}

bool PinSetupModel::confirm(const QString &confirmation)
{
    if (step_ != 1) return false;
    // A mismatch leaves the step and first_ as they are, so confirm() can be called again against
    // the same entry.
    if (confirmation != first_) {
        error_ = Error::mismatch;
        emit changed();
        return false;
    }
    error_ = Error::none;
    emit changed();
    return true;
}
