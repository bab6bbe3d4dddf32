/*
 * Works out which banner an account calls for and opens the web cabinet from it. Kind, title and
 * body are computed at each read from the account's current state, with nothing cached; the
 * changed signal merely tells QML to read again. In both derived banners title() and body() go
 * through kind(), so the three agree on the case. openBilling() starts a coroutine that reports
 * back only when the launcher returns a text.
 */
#include "screens/subscription/account_banner_model.h"

#include "platform/clock.h"
#include "screens/common/screen_texts.h"
#include "screens/subscription/subscription_rules.h"
#include "screens/subscription/web_handoff_launcher.h"

// The pointer is kept without copying the string, so returnPath must outlive the model; the
// derived classes pass constants of WebHandoffLauncher.
AccountBannerModel::AccountBannerModel(const char *returnPath, QObject *parent)
    : QObject(parent), returnPath_(returnPath)
{
    followCatalogue(this, [this] { emit changed(); });
}

void AccountBannerModel::setAccount(AccountProvider *account)
{
    if (account_ == account) return;
    // Drops just the one stored connection. On the first call watch_ is still empty and there is
    // nothing to disconnect.
    disconnect(watch_);
    account_ = account;
    if (account_) watch_ = connect(account_, &AccountProvider::changed, this, &AccountBannerModel::changed);
    emit changed();
}

void AccountBannerModel::setAccountData(AccountData *accountData)
{
    if (accountData_ == accountData) return;
    accountData_ = accountData;
    emit changed();
}

void AccountBannerModel::openBilling()
{
    runOpen();
}

QCoro::Task<> AccountBannerModel::runOpen()
{
    const QPointer<AccountBannerModel> self(this);
    auto opening = WebHandoffLauncher::open(accountData_, QString::fromLatin1(returnPath_));
    const std::optional<QString> copied = co_await std::move(opening);
    // A value in copied means the browser did not open, and its text goes into the message; an
    // empty one means there is nothing to tell. The model may have been deleted during the wait,
    // hence self first.
    if (self && copied) emit message(screenCatalogue().couldNotOpenBrowser(*copied));
}

// ---- trial

TrialBannerModel::TrialBannerModel(QObject *parent)
    : AccountBannerModel(WebHandoffLauncher::subscriptionPath, parent)
{}

QString TrialBannerModel::kind() const
{
    const AccountProvider *a = account();
    if (!a || !a->me() || !a->session()) return {};
    // The trial is tested first and wins. Lapsed access counts only without a subscription record,
    // because with one SubscriptionBannerModel speaks for the account.
    if (a->me()->isTrial) return QStringLiteral("trial");
    if (a->me()->accessLapsed() && !a->subscription()) return QStringLiteral("lapsed");
    return {};
}

QString TrialBannerModel::title() const
{
    const QString k = kind();
    // A kind of "trial" implies that account() and me() are present, so they are dereferenced
    // without a second test.
    if (k == QLatin1String("trial"))
        return screenCatalogue().trialBannerDaysLeft(
            subscriptionRules::shownDays(account()->me()->trialDaysLeft));
    if (k == QLatin1String("lapsed")) return screenCatalogue().trialEndedTitle();
    return {};
}

QString TrialBannerModel::body() const
{
    return kind() == QLatin1String("lapsed") ? screenCatalogue().trialEndedBody() : QString();
}

// ---- subscription

SubscriptionBannerModel::SubscriptionBannerModel(QObject *parent)
    : AccountBannerModel(WebHandoffLauncher::billingPath, parent)
{}

qint64 SubscriptionBannerModel::wholeDays() const
{
    // Requires an account with a subscription: callers must have passed the guard in kind() first.
    return subscriptionRules::wholeDaysUntil(account()->subscription()->endAt, Clock::instance().nowUtc());
}

QString SubscriptionBannerModel::kind() const
{
    const AccountProvider *a = account();
    if (!a || !a->subscription()) return {};
    const SubscriptionInfo &s = *a->subscription();
    const QDateTime now = Clock::instance().nowUtc();
    // Either sign is enough: the server's status or the local clock. At exactly endAt the
    // subscription still runs.
    if (s.status == QLatin1String("expired") || now > s.endAt) return QStringLiteral("expired");
    // 7 whole days left shows the banner, 8 shows nothing.
    if (wholeDays() >= 8) return {};
    return QStringLiteral("expiring");
}

QString SubscriptionBannerModel::title() const
{
    const QString k = kind();
    if (k == QLatin1String("expired")) return screenCatalogue().subscriptionBannerExpiredTitle();
    if (k == QLatin1String("expiring"))
        return screenCatalogue().subscriptionBannerExpiringSoon(subscriptionRules::shownDays(wholeDays()));
    return {};
}

QString SubscriptionBannerModel::body() const
{
    return kind() == QLatin1String("expired") ? screenCatalogue().subscriptionBannerExpiredBody() : QString();
}
