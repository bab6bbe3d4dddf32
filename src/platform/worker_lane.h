#pragma once

#include <QString>
#include <QThreadPool>

#include <deque>
#include <functional>
#include <mutex>

// How a call gets a worker when its lane has none free.
enum class WorkerClaim {
    wait,   // waits its turn in the lane's queue
    urgent, // takes one of the lane's reserve workers, else waits at the head of the queue
    soon,   // takes one of the first half of the reserve, else waits behind the urgent calls
    atOnce, // is refused
};

// A bounded set of short-lived workers for one kind of blocking call. A call gets a worker of its own
// while one is free, so a hung call never keeps a later one waiting until the lane is full; then calls
// queue (or are refused), and the lane says so once in the log. Threads idle for 30 s end.
class WorkerLane {
public:
    WorkerLane(QString name, int workers, int reserve = 0);
    WorkerLane(const WorkerLane &) = delete;
    WorkerLane &operator=(const WorkerLane &) = delete;

    // Hands `job` to a worker, or queues it; false (and `job` dropped) when `claim` is atOnce and no
    // worker is free.
    bool submit(WorkerClaim claim, std::function<void()> job);

    // Jobs running or queued.
    int busy() const;
    bool waitForIdle(int ms);
    QString name() const { return name_; }
    int workers() const { return workers_; }

    // Where the lane reports that it is full; the debug output until set.
    static void setLog(void (*log)(const QString &message));

private:
    struct Queued {
        std::function<void()> job;
        WorkerClaim claim = WorkerClaim::wait;
    };
    // How many jobs may run at once when this claim takes a worker.
    int limitOf(WorkerClaim claim) const;
    void runFrom(std::function<void()> job);
    void noteFull();

    const QString name_;
    const int workers_;
    const int reserve_;
    QThreadPool pool_;
    mutable std::mutex mutex_;
    int running_ = 0;
    bool fullNoted_ = false;
    std::deque<Queued> queued_;
};
