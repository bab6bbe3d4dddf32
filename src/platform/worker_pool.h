#pragma once

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QFutureWatcher>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

// The pool for blocking calls (core starts, stops, probes ...). Created once and never destroyed, so a
// hung call can never block the process's exit. Each call gets a thread of its own (idle threads are
// reused), so calls abandoned at their time-out never keep a later call waiting.
QThreadPool &workerPool();

namespace worker_detail {

// Logs when the pool is at its ceiling and the call must wait.
void noteStart();

template <typename R> struct Outcome {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
};

template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
QFuture<std::shared_ptr<Outcome<R>>> start(F &&work)
{
    noteStart();
    return QtConcurrent::run(&workerPool(), [work = std::forward<F>(work)]() mutable {
        auto outcome = std::make_shared<Outcome<R>>();
        try {
            if constexpr (std::is_void_v<R>) {
                work();
                outcome->value = true;
            } else {
                outcome->value.emplace(work());
            }
        } catch (...) {
            outcome->error = std::current_exception();
        }
        return outcome;
    });
}

} // namespace worker_detail

// Runs `work` on the worker pool and resumes the caller on its own thread with the result; an
// exception thrown by `work` is rethrown to the caller.
// GCC 12: never write `co_await runOnWorker([captures] {...})` with captures that have destructors (the
// temporary lambda is destroyed twice); make the task first, `auto call = runOnWorker(...);`, then await it.
template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
QCoro::Task<R> runOnWorker(F work)
{
    auto outcome = co_await worker_detail::start(std::move(work));
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

// As runOnWorker, but stops waiting after `limit`: then the result is empty (false for void work). The
// call itself goes on in its worker and its late result is dropped.
template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
QCoro::Task<std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>> runOnWorker(F work,
                                                                                      std::chrono::milliseconds limit)
{
    auto future = worker_detail::start(std::move(work));
    if (!future.isFinished()) {
        QFutureWatcher<std::shared_ptr<worker_detail::Outcome<R>>> watcher;
        watcher.setFuture(future);
        if (!future.isFinished()) {
            const auto done = co_await qCoro(&watcher, &QFutureWatcherBase::finished, limit);
            if (!done.has_value() && !future.isFinished())
                co_return {};
        }
    }
    auto outcome = future.result();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(outcome->value);
}
