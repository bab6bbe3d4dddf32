#include "worker_pool.h"

#include <QDebug>

namespace {

// Blocking calls may hang for good (a wedged core) and are then abandoned at their time-out, still
// holding their thread. A new call must never queue behind them, so every call gets a thread of its
// own: the pool only reuses threads that are idle, and drops them after 30 s. The ceiling bounds what
// a run of hung calls can cost; reaching it is logged, since calls then wait.
constexpr int kMaxWorkers = 64;

} // namespace

QThreadPool &workerPool()
{
    // Deliberately leaked: a call that never returns must not hold up the process's exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(kMaxWorkers);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

void worker_detail::noteStart()
{
    QThreadPool &pool = workerPool();
    if (pool.activeThreadCount() >= pool.maxThreadCount())
        qWarning().noquote() << QStringLiteral("[worker_pool] all %1 workers are busy; a call waits")
                                    .arg(pool.maxThreadCount());
}
