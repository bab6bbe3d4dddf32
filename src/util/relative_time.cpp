/*
 * Picks the wording for a moment's age by trying ever larger units, each count derived by whole
 * division from a smaller unit.
 */
#include "util/relative_time.h"

#include "l10n/app_localizations.h"

QString relativeTime(const QDateTime &moment, const QDateTime &now, const AppLocalizations &texts)
{
    const qint64 seconds = moment.secsTo(now);
    if (seconds < 60)
        return texts.justNow();
    const qint64 minutes = seconds / 60;
    if (minutes < 60)
        return texts.minutesAgo(int(minutes));
    // 7,199 seconds are 119 minutes, which read as 1 hour.
    if (minutes < 24 * 60)
        return texts.hoursAgo(int(minutes / 60));
    const qint64 days = minutes / (24 * 60);
    if (days < 30)
        return texts.daysAgo(int(days));
    return moment.toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}
