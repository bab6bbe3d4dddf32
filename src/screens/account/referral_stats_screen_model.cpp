#include "screens/account/referral_stats_screen_model.h"

#include "screens/common/screen_texts.h"

#include <QLocale>

ReferralStatsScreenModel::ReferralStatsScreenModel(QObject *parent) : QObject(parent)
{
    followCatalogue(this, [this] {
        rebuildRows();
        emit changed();
    });
}

ReferralStatsScreenModel::~ReferralStatsScreenModel() = default;

void ReferralStatsScreenModel::setAccountData(AccountData *accountData)
{
    if (accountData_ == accountData) return;
    accountData_ = accountData;
    emit changed();
    if (accountData_) reload();
}

QVariantMap ReferralStatsScreenModel::row(const ReferredUser &user, const AppLocalizations &texts)
{
    QString reward;
    QString rewardText;
    if (user.rewardStatus == QLatin1String("granted")) {
        reward = user.rewardStatus;
        rewardText = texts.referralRewardDays(int(user.rewardAmount));
    } else if (user.rewardStatus == QLatin1String("pending")) {
        reward = user.rewardStatus;
        rewardText = texts.referralInvitedPending();
    }
    const QString date =
        user.createdAt
            ? QLocale(texts.localeName()).toString(user.createdAt->toLocalTime().date(), QLocale::ShortFormat)
            : QString();
    return {{QStringLiteral("title"), user.email.isEmpty() ? texts.referralAnon() : user.email},
            {QStringLiteral("date"), date},
            {QStringLiteral("reward"), reward},
            {QStringLiteral("rewardText"), rewardText}};
}

void ReferralStatsScreenModel::rebuildRows()
{
    const AppLocalizations texts = screenCatalogue();
    invited_.clear();
    if (!record_) return;
    for (const ReferredUser &user : std::as_const(record_->invited))
        invited_.append(row(user, texts));
}

QCoro::Task<> ReferralStatsScreenModel::refresh()
{
    const LatestLoad::Ticket ticket = load_.begin();
    const QPointer<AccountData> account = accountData_;
    emit changed();
    std::optional<ReferralsInfo> record;
    if (account) {
        QCoro::Task<std::optional<ReferralsInfo>> load = account->getReferrals();
        record = co_await load;
    }
    if (!ticket.current()) co_return;
    load_.end();
    record_ = record;
    rebuildRows();
    emit changed();
}

void ReferralStatsScreenModel::reload()
{
    refresh(); // runs on by itself; it never fails
}
