#include "probe_lane.h"

#include "platform/worker_pool.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

QCoro::Task<> probeWorkerFree()
{
    // The lane tells nobody when a worker frees, so look again now and then; a pause even when one is
    // free already keeps a caller whose probe is refused anyway from spinning.
    const WorkerLane &lane = workerLane(Lane::probes);
    do {
        co_await QCoro::sleepFor(std::chrono::milliseconds(200));
    } while (lane.busy() >= lane.workers());
}
