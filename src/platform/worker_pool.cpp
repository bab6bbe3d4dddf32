#include "worker_pool.h"

QThreadPool &workerPool()
{
    // Deliberately leaked: a call that never returns must not hold up the process's exit.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(16);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}
