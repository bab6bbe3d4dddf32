#pragma once

#include <optional>

// The system's "apps use the light theme" setting. Only Windows has one we read; elsewhere it is absent
// and the platform's own palette decides.
class Brightness {
public:
    virtual ~Brightness() = default;
    // The registry's integer "AppsUseLightTheme" (0 = dark apps); absent when it cannot be read.
    virtual std::optional<int> readAppsUseLightTheme() = 0;

    static Brightness &instance();
    // Tests only; nullptr brings back the host's.
    static void setInstance(Brightness *brightness);
};

// A scripted value for tests.
class FakeBrightness final : public Brightness {
public:
    std::optional<int> value;
    int reads = 0;
    std::optional<int> readAppsUseLightTheme() override
    {
        ++reads;
        return value;
    }
};
