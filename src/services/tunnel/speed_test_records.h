#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

#include <nlohmann/json.hpp>

#include <chrono>
#include <optional>
#include <stdexcept>

// The phases of a speed test, in order. The engine never emits `idle`; that is the screen's state.
enum class SpeedTestPhase { idle, latency, download, upload, done, error };

// One event of a running test: the rate of the last sampling interval (Mbit/s) and the progress of the
// phase (0 to 1); both 0 in the events that open a phase and in done and error.
struct SpeedTestProgress {
    SpeedTestPhase phase = SpeedTestPhase::idle;
    double mbps = 0;
    double fraction = 0;

    bool operator==(const SpeedTestProgress &) const = default;
};

// A stored record that cannot be read: a value of the wrong kind under one of its keys.
class SpeedTestRecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The numbers of one measurement. A failed test has all six at 0 and its error set.
struct SpeedTestSample {
    double downloadMbps = 0;
    double downloadPeakMbps = 0;
    double uploadMbps = 0;
    double uploadPeakMbps = 0;
    double latencyMs = 0;
    double jitterMs = 0;
    std::optional<QString> error;

    static SpeedTestSample failed(const QString &error);

    // Numbers may be whole or fractional; absent or null reads as 0 (or no error). Any other kind of
    // value throws SpeedTestRecordError.
    static SpeedTestSample fromJson(const nlohmann::json &object);
    nlohmann::ordered_json toJson() const;

    bool operator==(const SpeedTestSample &) const = default;
};

// One measurement of one server at one time.
struct SpeedTestResult {
    std::chrono::system_clock::time_point timestamp;
    QString serverLabel;
    QString serverAddress;
    SpeedTestSample sample;

    // A timestamp that is not an ISO-8601 date-time reads as the time of reading; a value of the wrong
    // kind throws SpeedTestRecordError.
    static SpeedTestResult fromJson(const nlohmann::json &object);
    nlohmann::ordered_json toJson() const;

    bool operator==(const SpeedTestResult &) const = default;
};

// An ISO-8601 date-time ("2024-05-01T10:20:30.123456", with an optional "Z" or offset; without one it is
// local time), to the microsecond. Absent when the text is not one.
std::optional<std::chrono::system_clock::time_point> parseIsoDateTime(const QString &text);

Q_DECLARE_METATYPE(SpeedTestProgress)
Q_DECLARE_METATYPE(SpeedTestResult)
