#pragma once

#include <build_config.h>

#include <QString>

#include <chrono>

// Where the speed test's endpoint is: inside the tunnel at an address fixed when the product is built
// (the development builds point it at the stand-in core's loopback responder), one port per
// measurement.
struct SpeedTestEndpoint {
    QString host = QString::fromLatin1(build::speedTestHost);
    quint16 downloadPort = quint16(build::speedTestBasePort);
    quint16 uploadPort = quint16(build::speedTestBasePort + 1);
    quint16 echoPort = quint16(build::speedTestBasePort + 2);
};

// Every time limit of a run. The defaults are the production values; tests shrink them.
struct SpeedTestTimings {
    using ms = std::chrono::milliseconds;

    ms directConnect{10000};
    ms socksConnect{5000};
    ms socksMethodReply{5000};
    ms socksConnectReply{10000};

    int echoExchanges = 13; // the first is not counted
    ms echoReplyWait{5000};
    ms echoPause{80};

    ms downloadLength{8000}; // also the phase length behind the progress fraction
    ms downloadDeadline{12000};
    ms downloadCap{14000};
    ms uploadLength{8000};
    ms uploadCountWait{3000};
    ms sampleInterval{250};

    // A socket that never drains (a peer that stopped reading) would otherwise hold a run forever.
    ms drainLimit{10000};
};

// What one run is given. Named fields, because the screens hold three texts that would all fit any slot.
struct SpeedTestRunArgs {
    QString socksListen;   // the core's SOCKS5 listener as "host:port"; "" connects directly
    QString serverAddress; // copied into the result
    QString serverLabel;   // copied into the result
    SpeedTestTimings timings{};
    SpeedTestEndpoint endpoint{};
};
