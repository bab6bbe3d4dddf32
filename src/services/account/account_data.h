#pragma once

#include "account_provider.h"
#include "account_records.h"
#include "session_records.h"

#include <QObject>
#include <QPointer>

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <optional>

// The account's data operations: each one back-end call (or two) made with the provider's access
// token, turning the signed-out case and failures into what its screen expects. The provider keeps
// the session and its state; this object keeps nothing of its own.
class AccountData : public QObject {
    Q_OBJECT
public:
    explicit AccountData(AccountProvider &account, QObject *parent = nullptr);
    ~AccountData() override;

    AccountProvider *account() const { return account_; }

    QCoro::Task<std::optional<ReferralsInfo>> getReferrals();
    QCoro::Task<WebHandoff> createWebHandoff(QString returnPath);
    QCoro::Task<PromoRedemption> redeemPromo(QString code);
    QCoro::Task<> redeemReferral(QString code);
    QCoro::Task<std::optional<ReferralPreview>> previewReferral(QString code);
    QCoro::Task<bool> approveQrLogin(QString deviceLabel, QString nonce);
    QCoro::Task<QList<TunnelDevice>> listDevices();
    QCoro::Task<bool> deleteDevice(QString deviceId);
    QCoro::Task<QList<DeviceSession>> listSessions();
    QCoro::Task<bool> revokeSession(QString sessionId);
    QCoro::Task<QList<PaymentRecord>> listPayments();
    QCoro::Task<UsageReport> getUsage(QString period);
    QCoro::Task<QList<UsageByNode>> getUsageByNode(QString period);
    // The same four calls with their failures thrown, for the pages that must tell a failed fetch
    // from an empty answer; signed out they answer as above.
    QCoro::Task<QList<DeviceSession>> fetchSessions();
    QCoro::Task<QList<PaymentRecord>> fetchPayments();
    QCoro::Task<UsageReport> fetchUsage(QString period);
    QCoro::Task<QList<UsageByNode>> fetchUsageByNode(QString period);
    // The login methods: the changed account record is fetched before they return.
    QCoro::Task<> attachEmail(QString email, QString password);
    QCoro::Task<> detachEmail();
    QCoro::Task<QString> attachPassphrase();
    QCoro::Task<> detachPassphrase();
    QCoro::Task<std::optional<nlohmann::ordered_json>> fetchPolicyPref();
    QCoro::Task<> savePolicyOverlay(nlohmann::ordered_json overlay);

private:
    QPointer<AccountProvider> account_;
};
