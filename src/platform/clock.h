#pragma once

#include <QDateTime>

#include <chrono>

// Wall and monotonic time. Everything that reads the time goes through Clock::instance(), so tests can
// put a manual clock in its place.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::system_clock::time_point now() const = 0;
    virtual std::chrono::steady_clock::time_point monotonic() const = 0;

    // Wall time to the millisecond, in UTC.
    QDateTime nowUtc() const;
    qint64 nowMsSinceEpoch() const;

    static Clock &instance();
    // Tests only; nullptr brings back the system clock.
    static void setInstance(Clock *clock);
};

class SystemClock final : public Clock {
public:
    std::chrono::system_clock::time_point now() const override { return std::chrono::system_clock::now(); }
    std::chrono::steady_clock::time_point monotonic() const override { return std::chrono::steady_clock::now(); }
};

// A clock that moves only when told; both readings advance together.
class ManualClock final : public Clock {
public:
    explicit ManualClock(std::chrono::system_clock::time_point start = std::chrono::system_clock::time_point{
                             std::chrono::seconds{1'800'000'000}})
        : wall_(start)
    {
    }
    std::chrono::system_clock::time_point now() const override { return wall_; }
    std::chrono::steady_clock::time_point monotonic() const override { return steady_; }
    void advance(std::chrono::microseconds by)
    {
        wall_ += by;
        steady_ += by;
    }
    // Moves the wall clock only, as a user or a time-zone change would.
    void setWall(std::chrono::system_clock::time_point t) { wall_ = t; }

private:
    std::chrono::system_clock::time_point wall_;
    std::chrono::steady_clock::time_point steady_{};
};
