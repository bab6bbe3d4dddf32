#include "screens/account/referral_screen_model.h"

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
    code_ = record ? record->referralCode : QString();
    emit changed();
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
