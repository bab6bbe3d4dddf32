#pragma once

#include <QString>

#include <optional>

// The result of one latency probe. A result may carry a latency and an error at once; callers decide.
struct ConnectionTestResult {
    int latencyMs = -1;           // -1 when the probe failed
    std::optional<QString> error; // absent when the probe succeeded

    bool operator==(const ConnectionTestResult &) const = default;
};
