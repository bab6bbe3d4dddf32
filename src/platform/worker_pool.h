#pragma once

#include "worker_lane.h"

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

// The lanes for blocking calls. Each has its own bounded workers, so a hung core call can hold up
// neither a call of another lane nor the client's own work.
enum class Lane {
    tunnel, // the core's tunnel control: starts, stops, kill switch, DNS upstream, autostart, network repair
    probes, // the core's connection probes
    local,  // the client's own work: files, decoding, the system's prompts
};

// The lane's workers, created once and never destroyed, so that a hung call can never block the
// process's exit.
WorkerLane &workerLane(Lane lane);
// Tests: jobs running or queued in every lane, and a wait until every worker is idle.
int busyWorkers();
bool waitForIdleWorkers(std::chrono::milliseconds limit);

// A call that needs a worker at once found none free.
class NoWorkerFree : public std::runtime_error {
public:
    NoWorkerFree() : std::runtime_error("no worker free") {}
};

namespace worker_detail {

template <typename R> struct Outcome {
    std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
    std::exception_ptr error;
};
template <typename R> using Future = QFuture<std::shared_ptr<Outcome<R>>>;

// Whether a call has reached its worker. A caller that stops waiting before that drops the call,
// unless it keeps the call queued; then withdraw() drops it while no worker has taken it.
class Ticket {
public:
    bool begin() { return exchange(queued, running); }
    bool drop() { return exchange(queued, dropped); }
    bool withdraw() { return drop(); }
    bool reached() const { return state_.load() == running; }
    bool withdrawn() const { return state_.load() == dropped; }

private:
    enum State { queued, running, dropped };
    bool exchange(State from, State to)
    {
        State expected = from;
        return state_.compare_exchange_strong(expected, to);
    }
    std::atomic<State> state_{queued};
};

// Throws NoWorkerFree when the claim is atOnce and the lane has no free worker.
template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
Future<R> start(Lane lane, WorkerClaim claim, std::shared_ptr<Ticket> ticket, F &&work)
{
    auto promise = std::make_shared<QPromise<std::shared_ptr<Outcome<R>>>>();
    promise->start();
    Future<R> future = promise->future();
    const bool taken = workerLane(lane).submit(claim, [promise, ticket, work = std::forward<F>(work)]() mutable {
        if (ticket->begin()) {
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
            promise->addResult(std::move(outcome));
        }
        promise->finish();
    });
    if (!taken) throw NoWorkerFree();
    return future;
}

} // namespace worker_detail

// How a call waits for its worker, and for the reply of one that its caller stopped waiting for.
template <typename R> struct WorkerCall {
    Lane lane = Lane::local;
    WorkerClaim claim = WorkerClaim::wait;
    // Given a late reply (or the failure) on `context`'s thread while `context` lives.
    QObject *context = nullptr;
    std::function<void(const std::shared_ptr<worker_detail::Outcome<R>> &)> late;
    // The call's own ticket, for a caller that asks later whether it reached the core.
    std::shared_ptr<worker_detail::Ticket> ticket;
    // A call no worker took within the limit stays queued rather than being dropped.
    bool keepQueued = false;
};

using WorkerTicket = worker_detail::Ticket;

// Runs `work` on a worker of the lane and resumes the caller on its own thread with the result; an
// exception thrown by `work` is rethrown to the caller.
// GCC 12: never write `co_await runOnWorker([captures] {...})` with captures that have destructors (the
// temporary lambda is destroyed twice); make the task first, `auto call = runOnWorker(...);`, then await it.
template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
QCoro::Task<R> runOnWorker(Lane lane, WorkerClaim claim, F work)
{
    auto future = worker_detail::start(lane, claim, std::make_shared<worker_detail::Ticket>(), std::move(work));
    auto outcome = co_await future;
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    if constexpr (!std::is_void_v<R>)
        co_return std::move(*outcome->value);
}

// The client's own work, which waits its turn.
template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
QCoro::Task<R> runOnWorker(F work)
{
    return runOnWorker(Lane::local, WorkerClaim::wait, std::move(work));
}

// As runOnWorker, but stops waiting after `limit`: then the result is empty (false for void work). A
// call that has not reached its worker by then is dropped (kept queued with `call.keepQueued`); one
// under way goes on in its worker, and its result goes to `call.late` when set, else nowhere.
template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
QCoro::Task<std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>>
runOnWorker(WorkerCall<R> call, F work, std::chrono::milliseconds limit)
{
    auto ticket = call.ticket ? call.ticket : std::make_shared<worker_detail::Ticket>();
    auto future = worker_detail::start(call.lane, call.claim, ticket, std::move(work));
    if (!future.isFinished()) {
        QFutureWatcher<std::shared_ptr<worker_detail::Outcome<R>>> watcher;
        watcher.setFuture(future);
        if (!future.isFinished()) {
            const auto done = co_await qCoro(&watcher, &QFutureWatcherBase::finished, limit);
            if (!done.has_value() && !future.isFinished()) {
                // A dropped call never adds its result; only a call under way (or kept queued) has one
                // to hand on.
                if ((call.keepQueued || !ticket->drop()) && call.late && call.context) {
                    // A watcher owned by the context, not QFuture::then(context): that one asserts
                    // when the context is gone before the reply; the watcher just goes with it.
                    using Watcher = QFutureWatcher<std::shared_ptr<worker_detail::Outcome<R>>>;
                    auto *late = new Watcher(call.context);
                    QObject::connect(late, &QFutureWatcherBase::finished, late,
                                     [late, handle = std::move(call.late)] {
                                         if (late->future().resultCount() > 0) handle(late->result());
                                         late->deleteLater();
                                     });
                    late->setFuture(future);
                }
                co_return {};
            }
        }
    }
    // A call withdrawn while queued finishes with no result.
    if (future.resultCount() == 0) co_return {};
    auto outcome = future.result();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    co_return std::move(outcome->value);
}

template <typename F, typename R = std::invoke_result_t<std::decay_t<F>>>
QCoro::Task<std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>> runOnWorker(F work,
                                                                                      std::chrono::milliseconds limit)
{
    return runOnWorker(WorkerCall<R>{}, std::move(work), limit);
}
