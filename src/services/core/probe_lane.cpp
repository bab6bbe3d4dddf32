#include "probe_lane.h"

#include "platform/worker_pool.h"

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>

QCoro::Task<bool> probeWorkerFree(QDeadlineTimer deadline)
{
    // The lane tells nobody when a worker frees, so look again now and then; a pause even when one is
    // free already keeps a caller whose probe is refused anyway from spinning.
    const WorkerLane &lane = workerLane(Lane::probes);
    constexpr std::chrono::milliseconds look{200};
    do {
        if (deadline.hasExpired()) co_return false;
        const auto left = deadline.isForever() ? look : std::chrono::milliseconds(deadline.remainingTime());
        co_await QCoro::sleepFor(std::min(look, left));
    } while (lane.busy() >= lane.workers());
    co_return true;
}
