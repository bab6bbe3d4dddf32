#pragma once

#include "screens/common/latest_load.h"
#include "services/account/account_data.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QVariantList>

class AppLocalizations;

// The "Invite stats" page: the back end's counts of invited friends and rewards, and the invited users.
class ReferralStatsScreenModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AccountData *accountData READ accountData WRITE setAccountData NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(int invitedCount READ invitedCount NOTIFY changed)
    Q_PROPERTY(int pendingRewards READ pendingRewards NOTIFY changed)
    Q_PROPERTY(int grantedRewards READ grantedRewards NOTIFY changed)
    Q_PROPERTY(QVariantList invited READ invited NOTIFY changed)
public:
    explicit ReferralStatsScreenModel(QObject *parent = nullptr);
    ~ReferralStatsScreenModel() override;

    AccountData *accountData() const { return accountData_; }
    // The first account set starts the first load.
    void setAccountData(AccountData *accountData);

    bool loading() const { return load_.loading(); }
    bool failed() const { return !load_.loading() && !record_; }
    int invitedCount() const { return record_ ? int(record_->invitedCount) : 0; }
    int pendingRewards() const { return record_ ? int(record_->pendingRewards) : 0; }
    int grantedRewards() const { return record_ ? int(record_->grantedRewards) : 0; }
    // One map per invited user in the order received: title, date ("" for none), reward ("granted",
    // "pending" or "" for no chip), rewardText.
    QVariantList invited() const { return invited_; }

    QCoro::Task<> refresh();
    Q_INVOKABLE void reload();

    static QVariantMap row(const ReferredUser &user, const AppLocalizations &texts);

signals:
    void changed();

private:
    void rebuildRows();

    QPointer<AccountData> accountData_;
    std::optional<ReferralsInfo> record_;
    QVariantList invited_;
    LatestLoad load_{this};
};
