#pragma once

#include "services/account/account_records.h"

#include <QDateTime>
#include <QString>

// Rules the subscription page and the account banners share.
namespace subscriptionRules {

// Whole days from `now` to `end`, the fraction dropped toward zero (negative once `end` has passed).
qint64 wholeDaysUntil(const QDateTime &end, const QDateTime &now);
// Day counts as the pages show them: 0..999.
int shownDays(qint64 days);
// The local calendar date as yyyy-MM-dd, the same digits in every language.
QString localDate(const QDateTime &moment);
// Cancelled, or a status that says it is ending anyway ("cancelled", "expired").
bool isExpiring(const SubscriptionInfo &subscription);

} // namespace subscriptionRules
