#pragma once

#include "await_task.h"

// The name the back-end tests use for awaitTask.
template <typename T> T waitTask(QCoro::Task<T> task)
{
    return awaitTask(std::move(task));
}
