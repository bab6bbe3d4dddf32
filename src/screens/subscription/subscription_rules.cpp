/*
 * Gives day counts, date text and an ending flag from the values passed in; the clock is never
 * read here, so callers supply `now`.
 */
#include "screens/subscription/subscription_rules.h"

#include <algorithm>

namespace subscriptionRules {

qint64 wholeDaysUntil(const QDateTime &end, const QDateTime &now)
{
    constexpr qint64 dayMs = 24LL * 60 * 60 * 1000;
    // 36 hours ahead gives 1, 36 hours past gives -1.
    return now.msecsTo(end) / dayMs; // integer division truncates toward zero
}

int shownDays(qint64 days)
{
    // Clamped before narrowing, so a huge count cannot wrap in int.
    return int(std::clamp<qint64>(days, 0, 999));
}

QString localDate(const QDateTime &moment)
{
    const QDate date = moment.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

bool isExpiring(const SubscriptionInfo &subscription)
{
    return subscription.cancelledAt.has_value() || subscription.status == QLatin1String("cancelled") ||
           subscription.status == QLatin1String("expired");
}

} // namespace subscriptionRules
