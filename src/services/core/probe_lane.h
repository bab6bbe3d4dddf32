#pragma once

#include <QDeadlineTimer>

#include <qcoro/qcorotask.h>

// A probe refused for want of a free probe worker (NoWorkerFree) measured nothing: its caller keeps
// what it showed and tries again once this returns true, when the probe lane has a worker free. The
// wait ends at `deadline` (false): hung probes can hold every worker for good, and a probe that found
// none by then counts as failed. A run keeps one deadline for all its refused probes, set at the first
// refusal and cleared (Forever) when a worker frees, so a stuck lane costs a run one wait, not one each.
QCoro::Task<bool> probeWorkerFree(QDeadlineTimer deadline);
