#include "timings.h"

namespace {
Timings &storage()
{
    static Timings t;
    return t;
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
