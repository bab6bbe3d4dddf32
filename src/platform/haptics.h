#pragma once

// The device's haptic actuator. Hosts without one (every desktop) ignore the requests.
class Haptics {
public:
    virtual ~Haptics() = default;

    virtual void heavyImpact() = 0;

    // The process-wide actuator of this platform.
    static Haptics &instance();
    // Tests only; nullptr brings back the platform's actuator.
    static void setInstance(Haptics *haptics);
};

// Tests' actuator: counts the requests.
class RecordingHaptics final : public Haptics {
public:
    void heavyImpact() override { ++heavyImpacts; }

    int heavyImpacts = 0;
};
