#pragma once

#include <QObject>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>

// A signal for the end of a task that somebody may have stopped waiting for.
class TaskFinished : public QObject {
    Q_OBJECT
signals:
    void finished();
};

namespace task_timeout_detail {

template <typename T> struct State {
    std::conditional_t<std::is_void_v<T>, bool, std::optional<T>> value{};
    std::exception_ptr error;
    bool done = false;
    TaskFinished signal;
};

// Owns nothing but the shared state, so it may outlive whoever started it.
template <typename T> QCoro::Task<> runInto(std::shared_ptr<State<T>> state, QCoro::Task<T> task)
{
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->value = true;
        } else {
            state->value.emplace(co_await task);
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    emit state->signal.finished();
}

} // namespace task_timeout_detail

// Waits for `task` at most `limit`. Empty (false for a void task) when the time passed first; the task
// goes on and its late result is dropped. A failure of the task within the limit is rethrown.
template <typename T>
QCoro::Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>>
awaitWithin(QCoro::Task<T> task, std::chrono::milliseconds limit)
{
    auto state = std::make_shared<task_timeout_detail::State<T>>();
    task_timeout_detail::runInto<T>(state, std::move(task));
    if (!state->done) co_await qCoro(&state->signal, &TaskFinished::finished, limit);
    if (!state->done) co_return {};
    if (state->error) std::rethrow_exception(state->error);
    co_return std::move(state->value);
}
