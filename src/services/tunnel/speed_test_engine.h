#pragma once

#include "services/tunnel/speed_test_run_args.h"

#include <QByteArray>

#include <qcoro/qcorotask.h>

#include <functional>
#include <vector>

// The three measurements of a run, each on its own connection to the endpoint, which is closed after
// the measurement whether it succeeded or not. Every wait is bounded by the run's timings.
class SpeedTestEngine {
public:
    struct Latency {
        double latencyMs = 0;
        double jitterMs = 0;
    };
    struct Rates {
        double meanMbps = 0;
        double peakMbps = 0;
    };
    // The rate of the last sampling interval (Mbit/s) and the progress of the phase, 0 to 1.
    using OnProgress = std::function<void(double mbps, double fraction)>;

    // The 4 bytes that open every test connection: 1, the duration in whole seconds clamped to 1..30, 0, 0.
    static QByteArray modeHeader(int seconds);

    // Mean of the round-trip times, and the population standard deviation of the differences between
    // neighbouring ones; (0, 0) without samples.
    static Latency latencyAndJitter(const std::vector<double> &roundTripsMs);

    // Echo exchanges on port 3; the first is not counted. An echo that ends early keeps what it has.
    static QCoro::Task<Latency> runPing(SpeedTestRunArgs args);
    // Reads port 1 until the endpoint closes, or a chunk arrives past the deadline, or the cap runs out.
    static QCoro::Task<Rates> runDownload(SpeedTestRunArgs args, OnProgress onProgress);
    // Sends one random block to port 2 again and again for the upload length, then reads the endpoint's
    // count of received bytes (its own count when none comes in time).
    static QCoro::Task<Rates> runUpload(SpeedTestRunArgs args, OnProgress onProgress);
};
