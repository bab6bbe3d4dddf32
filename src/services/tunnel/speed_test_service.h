#pragma once

#include "services/tunnel/speed_test_records.h"
#include "services/tunnel/speed_test_run.h"

#include <QList>

#include <qcoro/qcorotask.h>

// The speed-test engine as the speed-test screen uses it. It holds no state: each run is its own object,
// and the history lives in the preferences.
class SpeedTestService {
public:
    // The core's local SOCKS5 listener as "host:port", or "" when it reports none.
    static QCoro::Task<QString> resolveSocksListen();

    // Starts one test; see SpeedTestRun for its signals. Connect to them before returning to the event loop.
    SpeedTestRun *run(SpeedTestRunArgs args) const;

    // The stored results, newest first; empty when there are none or they cannot be read.
    QCoro::Task<QList<SpeedTestResult>> loadHistory() const;
    // Throws SpeedTestError when the preferences cannot be written.
    QCoro::Task<> clearHistory() const;
};
