#pragma once

#include "services/tunnel/speed_test_records.h"
#include "services/tunnel/speed_test_run_args.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

// One speed test. It starts on the next turn of the event loop, so that whoever asked for it can connect
// to its signals first, and it owns itself: it runs to its end even when nobody listens any more, stores
// an error-free result in the history, and deletes itself after finished(). A listener that goes away
// (a closed screen) is simply no longer called; deleting the run object only stops the signals too.
//
// Signals, in order: progress (latency, 0, 0); progress (download, 0, 0) and the download's samples;
// progress (upload, 0, 0) and the upload's samples; result; progress (done, 0, 0). On any failure:
// result with a zero sample carrying the error text, then progress (error, 0, 0). When storing the
// result fails, after done comes a second result with the failure and then error. Last, finished().
class SpeedTestRun : public QObject {
    Q_OBJECT
public:
    static SpeedTestRun *start(SpeedTestRunArgs args);

    // The phase of the last progress event; idle before the first.
    SpeedTestPhase phase() const { return phase_; }

signals:
    void progress(const SpeedTestProgress &event);
    void result(const SpeedTestResult &result);
    void finished();

private:
    SpeedTestRun() = default;
    static QCoro::Task<> execute(QPointer<SpeedTestRun> run, SpeedTestRunArgs args);
    static void report(const QPointer<SpeedTestRun> &run, SpeedTestPhase phase, double mbps = 0,
                       double fraction = 0);

    SpeedTestPhase phase_ = SpeedTestPhase::idle;
};
