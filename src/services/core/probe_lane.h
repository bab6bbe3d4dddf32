#pragma once

#include <qcoro/qcorotask.h>

// A probe refused for want of a free probe worker (NoWorkerFree) measured nothing: its caller keeps
// what it showed and tries again once this returns, when the probe lane has a worker free.
QCoro::Task<> probeWorkerFree();
