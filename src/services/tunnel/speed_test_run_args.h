#pragma once

#include <QString>

#include <chrono>

// Where the speed test's endpoint is: inside the tunnel at a fixed address, one port per measurement.
// Only tests point it elsewhere.
struct SpeedTestEndpoint {
    QString host = QStringLiteral("198.18.0.1");
    quint16 downloadPort = 1;
    quint16 uploadPort = 2;
    quint16 echoPort = 3;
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
