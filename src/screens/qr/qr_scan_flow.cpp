/*
 * Sorts a scanned text by whether it parses as a sign-in code. A sign-in prefix without a readable
 * nonce therefore goes out as a configuration too.
 */
#include "screens/qr/qr_scan_flow.h"

#include "screens/common/screen_texts.h"
#include "screens/qr/qr_scan.h"

QrScanFlow::QrScanFlow(QObject *parent) : QObject(parent) {}

void QrScanFlow::setAccount(AccountProvider *account)
{
    if (account == account_) return;
    account_ = account;
    emit changed();
}

void QrScanFlow::scanned(const QString &text)
{
    if (text.isEmpty()) return;
    const std::optional<QString> nonce = parseQrLoginNonce(text);
    if (!nonce) {
        emit configScanned(text);
        return;
    }
    if (!account_ || !account_->signedIn()) {
        emit message(screenCatalogue().qrApproveNeedLogin());
        return;
    }
    emit approvalWanted(*nonce);
}

void QrScanFlow::approvalAnswered(const QVariant &result)
{
    // The type is checked first, since toBool would also turn other values, such as a non-zero
    // number, into true.
    if (result.typeId() == QMetaType::Bool && result.toBool())
        emit message(screenCatalogue().qrApproveSuccess());
}
