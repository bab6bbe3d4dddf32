#include "worker_pool.h"

#include <QDeadlineTimer>

#include <array>

namespace {

// Each lane bounds what a run of hung calls there can cost. Stops and the kill switch take the tunnel
// lane's reserve, so that a disconnect never waits behind hung starts; the state machine lets one
// disconnect run at a time, and the reserve holds a few that hung and were given up on.
constexpr int kTunnelWorkers = 32;
constexpr int kTunnelReserve = 8;
// The locations screen probes six at a time, the tunnel's own list one at a time.
constexpr int kProbeWorkers = 32;
constexpr int kLocalWorkers = 8;

std::array<WorkerLane *, 3> &lanes()
{
    // Deliberately leaked: a call that never returns must not hold up the process's exit.
    static std::array<WorkerLane *, 3> all{
        new WorkerLane(QStringLiteral("tunnel"), kTunnelWorkers, kTunnelReserve),
        new WorkerLane(QStringLiteral("probes"), kProbeWorkers),
        new WorkerLane(QStringLiteral("local"), kLocalWorkers),
    };
    return all;
}

} // namespace

WorkerLane &workerLane(Lane lane)
{
    return *lanes()[static_cast<std::size_t>(lane)];
}

int busyWorkers()
{
    int n = 0;
    for (const WorkerLane *lane : lanes())
        n += lane->busy();
    return n;
}

bool waitForIdleWorkers(std::chrono::milliseconds limit)
{
    const QDeadlineTimer deadline(limit);
    for (WorkerLane *lane : lanes())
        if (!lane->waitForIdle(int(std::max<qint64>(0, deadline.remainingTime())))) return false;
    return true;
}
