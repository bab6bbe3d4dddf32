#pragma once

#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

class SharedFlightSignal : public QObject {
    Q_OBJECT
signals:
    void settled();
};

// One operation in flight whose outcome any number of callers wait for. Waiters hold the flight by
// shared pointer, so it outlives whoever started it.
template <typename T> class SharedFlight : public SharedFlightSignal {
public:
    bool isSettled() const { return settled_; }

    void resolve(T value)
    {
        value_.emplace(std::move(value));
        settle();
    }
    void reject(std::exception_ptr error)
    {
        error_ = std::move(error);
        settle();
    }

    static QCoro::Task<T> wait(std::shared_ptr<SharedFlight> flight)
    {
        if (!flight->settled_) co_await qCoro(flight.get(), &SharedFlightSignal::settled);
        if (flight->error_) std::rethrow_exception(flight->error_);
        // A copy for each waiter: GCC 12 moves a member named in co_return, leaving the next one nothing.
        T value = *flight->value_;
        co_return value;
    }

private:
    void settle()
    {
        settled_ = true;
        emit settled();
    }

    bool settled_ = false;
    std::optional<T> value_;
    std::exception_ptr error_;
};

// Runs asynchronous sections one after another, in the order they asked to enter.
class SerialQueue {
public:
    // Leaving the section (destroying the turn) lets the next one in.
    class Turn {
    public:
        explicit Turn(std::shared_ptr<SharedFlight<bool>> flight) : flight_(std::move(flight)) {}
        Turn(Turn &&) = default;
        Turn &operator=(Turn &&) = default;
        ~Turn()
        {
            if (flight_) flight_->resolve(true);
        }

    private:
        std::shared_ptr<SharedFlight<bool>> flight_;
    };

    QCoro::Task<Turn> enter()
    {
        auto previous = std::exchange(tail_, std::make_shared<SharedFlight<bool>>());
        auto mine = tail_;
        if (previous && !previous->isSettled()) co_await SharedFlight<bool>::wait(previous);
        co_return Turn(std::move(mine));
    }

private:
    std::shared_ptr<SharedFlight<bool>> tail_;
};
