/*
 * Polls the core on a timer: each tick makes one getStats call and emits exactly one of the two
 * signals.
 */
#include "stats_stream.h"

#include "naveth_bridge.h"

StatsStream::StatsStream(std::chrono::milliseconds interval, QObject *parent) : QObject(parent)
{
    timer_.setInterval(interval);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &StatsStream::tick);
}

void StatsStream::start()
{
    // QTimer::start would restart a running interval, so a repeated call is ignored.
    if (!cancelled_ && !timer_.isActive()) timer_.start();
}

void StatsStream::cancel()
{
    cancelled_ = true;
    timer_.stop();
}

void StatsStream::tick()
{
    if (const auto stats = NavethBridge::getStats())
        emit snapshot(*stats);
    else
        emit nothing();
}
