/*
 * Holds the last referral record and the display rows made from its invited users. A finished load
 * replaces the record, rebuilds the rows and then notifies, while a language change repeats the
 * last two steps on the record already held.
 */
#include "screens/account/referral_stats_screen_model.h"

#include "screens/account/referral_load.h"
#include "screens/common/screen_texts.h"

#include <QLocale>

ReferralStatsScreenModel::ReferralStatsScreenModel(QObject *parent) : QObject(parent)
{
    followCatalogue(this, [this] {
        // The rows contain translated texts and dates in the locale's format, so they must be
        // rebuilt before changed() makes the bindings read them.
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
    // The comparison is exact and case-sensitive. A status other than these two leaves both reward
    // texts empty, which means no chip.
    if (user.rewardStatus == QLatin1String("granted")) {
        reward = user.rewardStatus;
        rewardText = texts.referralRewardDays(int(user.rewardAmount));
    } else if (user.rewardStatus == QLatin1String("pending")) {
        reward = user.rewardStatus;
        rewardText = texts.referralInvitedPending();
    }
    // The day is taken after conversion to local time: 23:30 UTC on the 4th is shown as the 5th to
    // a user two hours ahead.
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
    // Cleared before the record is checked, so a failed load leaves no rows from the one before.
    invited_.clear();
    if (!record_) return;
    for (const ReferredUser &user : std::as_const(record_->invited))
        invited_.append(row(user, texts));
}

QCoro::Task<> ReferralStatsScreenModel::refresh()
{
    auto loading = loadReferrals(load_, accountData_, [this] { emit changed(); },
                                 [this](std::optional<ReferralsInfo> record) {
                                     record_ = std::move(record);
                                     rebuildRows();
                                     emit changed();
                                 });
    co_await std::move(loading);
}

void ReferralStatsScreenModel::reload()
{
    refresh(); // runs on by itself; it never fails
}
