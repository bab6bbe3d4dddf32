#include "worker_lane.h"

#include <QDebug>

#include <atomic>

namespace {

void debugLog(const QString &message)
{
    qWarning().noquote() << message;
}

std::atomic<void (*)(const QString &)> laneLog{&debugLog};

} // namespace

WorkerLane::WorkerLane(QString name, int workers, int reserve)
    : name_(std::move(name)), workers_(workers), reserve_(reserve)
{
    // One spare thread: a worker that has just handed back its place may not have left the pool yet.
    pool_.setMaxThreadCount(workers_ + reserve_ + 1);
    pool_.setExpiryTimeout(30000);
}

void WorkerLane::setLog(void (*log)(const QString &message))
{
    laneLog = log ? log : &debugLog;
}

int WorkerLane::limitOf(WorkerClaim claim) const
{
    switch (claim) {
    case WorkerClaim::urgent:
        return workers_ + reserve_;
    case WorkerClaim::soon:
        return workers_ + reserve_ / 2;
    case WorkerClaim::wait:
    case WorkerClaim::atOnce:
        break;
    }
    return workers_;
}

bool WorkerLane::submit(WorkerClaim claim, std::function<void()> job)
{
    {
        std::unique_lock lock(mutex_);
        if (running_ < limitOf(claim)) {
            ++running_;
            lock.unlock();
            pool_.start([this, job = std::move(job)]() mutable { runFrom(std::move(job)); });
            return true;
        }
        if (claim == WorkerClaim::wait) {
            queued_.push_back({std::move(job), claim});
        } else if (claim == WorkerClaim::urgent) {
            queued_.push_front({std::move(job), claim});
        } else if (claim == WorkerClaim::soon) {
            // Behind the urgent calls, so that the head of the queue is always the one most entitled.
            auto at = queued_.begin();
            while (at != queued_.end() && at->claim == WorkerClaim::urgent)
                ++at;
            queued_.insert(at, {std::move(job), claim});
        }
    }
    noteFull();
    return claim != WorkerClaim::atOnce;
}

void WorkerLane::runFrom(std::function<void()> job)
{
    for (;;) {
        job();
        job = nullptr;
        std::lock_guard lock(mutex_);
        // This worker's place counts in running_: an ordinary call takes it over only within the lane's
        // own size, an urgent one within the reserve as well.
        const bool next = !queued_.empty() && running_ <= limitOf(queued_.front().claim);
        if (!next) {
            --running_;
            if (running_ < workers_) fullNoted_ = false;
            return;
        }
        job = std::move(queued_.front().job);
        queued_.pop_front();
    }
}

void WorkerLane::noteFull()
{
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(fullNoted_, true)) return;
    }
    laneLog.load()(QStringLiteral("[worker_pool] the %1 lane is full (%2 workers)").arg(name_).arg(workers_));
}

int WorkerLane::busy() const
{
    std::lock_guard lock(mutex_);
    return running_ + int(queued_.size());
}

bool WorkerLane::waitForIdle(int ms)
{
    return pool_.waitForDone(ms);
}
