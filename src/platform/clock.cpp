/*
 * Derives UTC dates and epoch milliseconds from the current clock's now(), so a replacement clock
 * supplies only the raw readings.
 */
#include "clock.h"

#include <QTimeZone>

namespace {
SystemClock systemClock;
Clock *current = &systemClock;
} // namespace

QDateTime Clock::nowUtc() const
{
    return QDateTime::fromMSecsSinceEpoch(nowMsSinceEpoch(), Qt::UTC);
}

qint64 Clock::nowMsSinceEpoch() const
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(now().time_since_epoch()).count();
}

Clock &Clock::instance()
{
    return *current;
}

void Clock::setInstance(Clock *clock)
{
    current = clock ? clock : &systemClock;
}
