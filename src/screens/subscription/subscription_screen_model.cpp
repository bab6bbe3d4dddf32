/*
 * Loads the account record, the subscription and the payments one after another, then derives the
 * status card's texts from them at each read. Setting the account or data object, or calling
 * reload(), takes a ticket from load_ and starts load(); only the holder of the newest ticket
 * stores its results. The plan getters read the account live, while the subscription getters read
 * the copy taken at the end of a load. Opening the web cabinet runs as a separate coroutine that
 * touches no loaded state.
 */
#include "screens/subscription/subscription_screen_model.h"

#include "platform/clock.h"
#include "screens/common/screen_texts.h"
#include "screens/subscription/subscription_rules.h"
#include "screens/subscription/web_handoff_launcher.h"

namespace {
// Limits the rows only; payments_ keeps the full list for showInviteCard() and paymentCount().
constexpr int maxPaymentRows = 20;
}

SubscriptionScreenModel::SubscriptionScreenModel(QObject *parent) : QObject(parent)
{
    // Plan and subscription texts are built from the catalogue at each read, so these signals are
    // enough to make bindings fetch them again.
    followCatalogue(this, [this] {
        showPayments();
        emit loadChanged();
        emit subscriptionChanged();
        emit planChanged();
    });
}

void SubscriptionScreenModel::setAccount(AccountProvider *account)
{
    if (account_ == account) return;
    // Without this the previous account would go on triggering planChanged.
    disconnect(watch_);
    account_ = account;
    // The status card without a subscription follows the account record as it changes.
    if (account_)
        watch_ = connect(account_, &AccountProvider::changed, this, &SubscriptionScreenModel::planChanged);
    emit changed();
    emit planChanged();
    // A null account loads too: every fetch is skipped and the old subscription and payments are
    // cleared.
    reload();
}

void SubscriptionScreenModel::setAccountData(AccountData *accountData)
{
    if (accountData_ == accountData) return;
    accountData_ = accountData;
    emit changed();
    if (account_) reload();
}

void SubscriptionScreenModel::reload()
{
    // A load still waiting from before loses its claim here and will drop its results at the
    // ticket check.
    const LatestLoad::Ticket ticket = load_.begin();
    emit loadChanged();
    load(ticket);
}

QCoro::Task<> SubscriptionScreenModel::load(LatestLoad::Ticket ticket)
{
    // Copies, because the setters can replace the members while this coroutine waits; being
    // QPointers they also turn null if the object dies, hence the test after each wait.
    const QPointer<AccountProvider> account = account_;
    const QPointer<AccountData> data = accountData_;
    QList<PaymentRecord> payments;
    // Held until the ticket check, so a superseded load leaves the shown error alone.
    std::exception_ptr failure;
    if (account) {
        // These two handle their own failures.
        auto me = account->refreshMe();
        co_await std::move(me);
        if (account) {
            auto subscription = account->refreshSubscription();
            co_await std::move(subscription);
        }
        // A failed fetch is not "no payments yet".
        if (account && data) {
            try {
                auto listing = data->fetchPayments();
                payments = co_await std::move(listing);
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (!ticket.current()) co_return;
    // A failed refresh is not seen here; whatever subscription the account holds now is shown.
    subscription_ = account ? account->subscription() : std::nullopt;
    payments_ = payments;
    paymentsFailure_.reset();
    if (failure) paymentsFailure_ = loadFailureText(failure, screenCatalogue());
    // Must precede the signals: showInviteCard() stays false while load_ counts as loading.
    load_.end();
    showPayments();
    emit loadChanged();
    emit subscriptionChanged();
}

// ---- status card without a subscription

QString SubscriptionScreenModel::planState() const
{
    const std::optional<MeResponse> me = account_ ? account_->me() : std::nullopt;
    // A trial wins over a lapsed access when the record says both.
    if (me && me->isTrial) return QStringLiteral("trial");
    if (me && me->accessLapsed()) return QStringLiteral("lapsed");
    return QStringLiteral("free");
}

QString SubscriptionScreenModel::planTitle() const
{
    const QString state = planState();
    const AppLocalizations texts = screenCatalogue();
    if (state == QLatin1String("trial")) return texts.trialStatusTitle();
    if (state == QLatin1String("lapsed")) return texts.trialEndedTitle();
    return texts.subscriptionFree();
}

QString SubscriptionScreenModel::planBody() const
{
    const QString state = planState();
    const AppLocalizations texts = screenCatalogue();
    // The state is "trial" only when account_ and its record exist, so both can be dereferenced
    // here.
    if (state == QLatin1String("trial"))
        return texts.trialStatusBody(subscriptionRules::shownDays(account_->me()->trialDaysLeft));
    if (state == QLatin1String("lapsed")) return texts.trialEndedBody();
    return texts.subscriptionFreeBody();
}

// ---- status card with a subscription

qint64 SubscriptionScreenModel::wholeDays() const
{
    return subscription_ ? subscriptionRules::wholeDaysUntil(subscription_->endAt, Clock::instance().nowUtc())
                         : 0;
}

bool SubscriptionScreenModel::endingSoon() const
{
    // 7 days 23 hours counts as 7 and warns, 8 full days do not; an end already past gives zero or
    // less and warns too.
    return subscription_ && !subscriptionRules::isExpiring(*subscription_) && wholeDays() <= 7;
}

QString SubscriptionScreenModel::planCode() const
{
    return subscription_ ? subscription_->planCode.toUpper() : QString();
}

QString SubscriptionScreenModel::statusText(const QString &status, bool cancelled,
                                            const AppLocalizations &texts)
{
    // The cancellation date outranks the status word: a subscription still "active" until its end
    // reads as cancelled.
    if (cancelled) return texts.subscriptionStatusCancelled();
    if (status == QLatin1String("active")) return texts.subscriptionStatusActive();
    if (status == QLatin1String("trialing")) return texts.subscriptionStatusTrial();
    if (status == QLatin1String("past_due")) return texts.subscriptionStatusPastDue();
    if (status == QLatin1String("cancelled")) return texts.subscriptionStatusCancelled();
    if (status == QLatin1String("expired")) return texts.subscriptionStatusExpired();
    return status;
}

QString SubscriptionScreenModel::statusLabel() const
{
    if (!subscription_) return {};
    return statusText(subscription_->status, subscription_->cancelledAt.has_value(), screenCatalogue());
}

QString SubscriptionScreenModel::tone() const
{
    if (!subscription_) return {};
    if (subscription_->cancelledAt) return QStringLiteral("error");
    return endingSoon() ? QStringLiteral("orange") : QStringLiteral("primary");
}

QString SubscriptionScreenModel::endDate() const
{
    return subscription_ ? subscriptionRules::localDate(subscription_->endAt) : QString();
}

QString SubscriptionScreenModel::autoRenewText() const
{
    if (!subscription_) return {};
    const AppLocalizations texts = screenCatalogue();
    return subscription_->autoRenew ? texts.subscriptionAutoRenewOn() : texts.subscriptionAutoRenewOff();
}

QString SubscriptionScreenModel::cycleText() const
{
    if (!subscription_) return {};
    return QString::number(subscription_->cycleMonths) + u' ' + screenCatalogue().subscriptionMonths();
}

QString SubscriptionScreenModel::warningText() const
{
    if (!endingSoon()) return {};
    // An end three days past gives -3 and is shown as 0.
    return screenCatalogue().subscriptionExpiringWarning(subscriptionRules::shownDays(wholeDays()));
}

// ---- payments

QString SubscriptionScreenModel::amountText(qint64 cents, const QString &currency)
{
    const bool negative = cents < 0;
    // Unsigned subtraction, as negating the lowest qint64 would overflow. The sign is written
    // apart because -5 cents divides to 0 and would lose it: the result is -0.05.
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    return QStringLiteral("%1%2.%3 %4")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'))
        .arg(currency.toUpper());
}

void SubscriptionScreenModel::showPayments()
{
    QList<QVariantMap> rows;
    for (qsizetype i = 0; i < payments_.size() && i < maxPaymentRows; ++i) {
        const PaymentRecord &p = payments_.at(i);
        QString tone = QStringLiteral("muted");
        if (p.status == QLatin1String("succeeded"))
            tone = QStringLiteral("primary");
        else if (p.status == QLatin1String("refunded"))
            tone = QStringLiteral("orange");
        else if (p.status == QLatin1String("failed"))
            tone = QStringLiteral("error");
        rows.append(QVariantMap{{QStringLiteral("amount"), amountText(p.amountCents, p.currency)},
                                {QStringLiteral("detail"), p.provider + QStringLiteral(" · ") +
                                                               subscriptionRules::localDate(p.createdAt)},
                                {QStringLiteral("status"), p.status.toUpper()},
                                {QStringLiteral("tone"), tone}});
    }
    rows_.setRows(std::move(rows));
}

// ---- web cabinet

void SubscriptionScreenModel::openCabinet()
{
    runOpenCabinet();
}

QCoro::Task<> SubscriptionScreenModel::runOpenCabinet()
{
    // The model may be destroyed while the browser opening is awaited.
    const QPointer<SubscriptionScreenModel> self(this);
    auto opening =
        WebHandoffLauncher::open(accountData_, QString::fromLatin1(WebHandoffLauncher::subscriptionPath));
    const std::optional<QString> copied = co_await std::move(opening);
    // No value means a browser took the address, so there is nothing to tell.
    if (self && copied) emit message(screenCatalogue().couldNotOpenBrowser(*copied));
}
