/*
 * Holds one process-wide set of time limits and one of reply sizes. Setting or resetting assigns
 * in place, so references handed out earlier show the new values.
 */
#include "timings.h"

namespace {
Timings &storage()
{
    static Timings t;
    return t;
}

ReplyLimits &limitStorage()
{
    static ReplyLimits l;
    return l;
}
} // namespace

const Timings &Timings::current()
{
    return storage();
}

void Timings::set(const Timings &timings)
{
    storage() = timings;
}

void Timings::reset()
{
    storage() = Timings{};
}

const ReplyLimits &ReplyLimits::current()
{
    return limitStorage();
}

void ReplyLimits::set(const ReplyLimits &limits)
{
    limitStorage() = limits;
}

void ReplyLimits::reset()
{
    limitStorage() = ReplyLimits{};
}
