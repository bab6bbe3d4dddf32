/*
 * Hands out one process-wide actuator: the override while one is set, otherwise a do-nothing
 * object built on first use.
 */
#include "haptics.h"

namespace {

class NoHaptics final : public Haptics {
public:
    void heavyImpact() override {}
};

Haptics *overridden = nullptr;

} // namespace

Haptics &Haptics::instance()
{
    if (overridden) return *overridden;
    static NoHaptics haptics;
    return haptics;
}

void Haptics::setInstance(Haptics *haptics)
{
    overridden = haptics;
}
