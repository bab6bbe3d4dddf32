#pragma once

#include "screens/settings/speed_test_screen_model.h"

#include <chrono>

// A speed test short enough for a UI test that still measures every step: a few echoes, a brief
// download and upload, sampled often enough to give a figure.
inline SpeedTestScreenTimings quickSpeedTestTimings()
{
    using std::chrono::milliseconds;
    SpeedTestScreenTimings quick;
    quick.connectPoll = milliseconds(10);
    quick.run.echoExchanges = 3;
    quick.run.echoPause = milliseconds(1);
    quick.run.downloadLength = quick.run.downloadDeadline = milliseconds(600);
    quick.run.uploadLength = milliseconds(150);
    quick.run.sampleInterval = milliseconds(50);
    return quick;
}
