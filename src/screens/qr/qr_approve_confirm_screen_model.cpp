/*
 * Sends one sign-in approval for the nonce and reports the answer through finished. approve()
 * starts a coroutine that sets approving_, waits for the account object's answer and emits it if
 * the model still exists.
 */
#include "screens/qr/qr_approve_confirm_screen_model.h"

QrApproveConfirmScreenModel::QrApproveConfirmScreenModel(QObject *parent) : QObject(parent) {}

void QrApproveConfirmScreenModel::setAccountData(AccountData *accountData)
{
    if (accountData == accountData_) return;
    accountData_ = accountData;
    emit changed();
}

void QrApproveConfirmScreenModel::setNonce(const QString &nonce)
{
    if (nonce == nonce_) return;
    nonce_ = nonce;
    emit changed();
}

void QrApproveConfirmScreenModel::approve()
{
    // Nothing sets approving_ back, so a second call does nothing even after finished was emitted.
    if (approving_) return;
    runApprove();
}

QCoro::Task<> QrApproveConfirmScreenModel::runApprove()
{
    QPointer<QrApproveConfirmScreenModel> self(this);
    approving_ = true;
    emit approvingChanged();
    QPointer<AccountData> account = accountData_;
    // Stays false without an account: nothing is sent, and finished reports a refusal.
    bool approved = false;
    if (account) {
        auto approving = account->approveQrLogin(approverDeviceLabel(), nonce_);
        approved = co_await approving;
    }
    // The page closes with the answer, so the busy state is left as it is.
    if (self) emit finished(approved);
}
