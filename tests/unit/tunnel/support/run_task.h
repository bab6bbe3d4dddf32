#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// Runs a task to its end in a nested event loop and hands back its result or rethrows its failure.
// (QCoro::waitFor on its own never returns when the task throws.)
template <typename T> T run(QCoro::Task<T> task)
{
    std::exception_ptr failure;
    auto caught = [](QCoro::Task<T> t, std::exception_ptr &failure)
        -> QCoro::Task<std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await t;
                co_return true;
            } else {
                co_return co_await t;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        co_return {};
    };
    auto result = QCoro::waitFor(caught(std::move(task), failure));
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}
