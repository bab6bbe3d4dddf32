/*
 * Loads the account's referral code and builds the sign-up link from it on demand. A load starts
 * when a data object is set or on reload(), and its result arrives through the callback given to
 * loadReferrals(). The link is not stored, so a changed account or language shows up as soon as
 * changed() makes the bindings read it again.
 */
#include "screens/account/referral_screen_model.h"

#include "screens/account/referral_load.h"
#include "screens/common/screen_texts.h"

#include <QClipboard>
#include <QGuiApplication>

ReferralScreenModel::ReferralScreenModel(QObject *parent) : QObject(parent)
{
    // The link names the interface language.
    followCatalogue(this, [this] { emit changed(); });
}

ReferralScreenModel::~ReferralScreenModel() = default;

void ReferralScreenModel::setAccount(AccountProvider *account)
{
    if (account_ == account) return;
    account_ = account;
    emit changed();
}

void ReferralScreenModel::setAccountData(AccountData *accountData)
{
    if (accountData_ == accountData) return;
    accountData_ = accountData;
    emit changed();
    // Clearing the data object starts no load and leaves the last code in place.
    if (accountData_) reload();
}

QString ReferralScreenModel::shareLink(const QString &webOrigin, const QString &languageCode,
                                       const QString &code)
{
    return webOrigin + QStringLiteral("/app/") + languageCode + QStringLiteral("/sign-up?ref=") + code;
}

QString ReferralScreenModel::link() const
{
    if (code_.isEmpty() || !account_) return {};
    return shareLink(account_->webOrigin(), screenCatalogue().localeName(), code_);
}

QCoro::Task<> ReferralScreenModel::refresh()
{
    // The callbacks may use the bare this: the first runs before any wait, and the second only
    // while the ticket is current, which it no longer is once the page has gone.
    auto loading = loadReferrals(load_, accountData_, [this] { emit changed(); },
                                 [this](std::optional<ReferralsInfo> record) {
                                     // An absent record empties the code too, so a failed reload
                                     // does not leave the earlier one on show.
                                     code_ = record ? record->referralCode : QString();
                                     emit changed();
                                 });
    co_await std::move(loading);
}

void ReferralScreenModel::reload()
{
    refresh(); // runs on by itself; it never fails
}

void ReferralScreenModel::copy(const QString &text)
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->clipboard()->setText(text);
    emit message(screenCatalogue().referralCopied());
}
