/*
 * Filters detection reports by mode and latches on the first match; nothing here resets the latch,
 * so a further scan needs a new model.
 */
#include "screens/qr/qr_scanner_screen_model.h"

QrScannerScreenModel::QrScannerScreenModel(QObject *parent) : QObject(parent) {}

void QrScannerScreenModel::setMode(int mode)
{
    if (mode < int(QrScanMode::config) || mode > int(QrScanMode::referral) || mode == int(mode_)) return;
    mode_ = QrScanMode(mode);
    emit changed();
}

bool QrScannerScreenModel::offer(const QStringList &texts)
{
    if (handled_) return false;
    for (const QString &text : texts) {
        if (text.isEmpty() || !qrScanAccepts(mode_, text)) continue;
        // Set before the signals, so a handler that calls offer again is refused.
        handled_ = true;
        emit handledChanged();
        emit accepted(text);
        return true;
    }
    return false;
}
