/*
 * Combines the stored theme choice with a polled Windows brightness into one effective mode for
 * listeners and the title bar. The constructor loads the choice, reads the brightness once and
 * starts the timer; after that, timer ticks and setMode calls end in the same title-bar update. An
 * explicit choice outranks the brightness, which is still polled and so is at hand when system
 * mode returns.
 */
#include "services/preferences/theme_provider.h"

#include "platform/brightness.h"
#include "platform/preferences.h"
#include "platform/timings.h"
#include "platform/window_host.h"

#include <QDebug>

namespace {

const QString modeKey = QStringLiteral("theme_mode");

ThemeProvider::Mode storedMode(const Preferences &preferences)
{
    std::optional<QString> text;
    try {
        text = preferences.getString(modeKey);
    } catch (const PreferencesTypeError &) {
    }
    // An empty optional equals neither word, so a missing key, a value of another type and an
    // unknown word all end as System.
    if (text == QLatin1String("light")) return ThemeProvider::Mode::Light;
    if (text == QLatin1String("dark")) return ThemeProvider::Mode::Dark;
    return ThemeProvider::Mode::System;
}

} // namespace

ThemeProvider::ThemeProvider(Preferences &preferences, Brightness &brightness, WindowHost &windowHost,
                             QObject *parent)
    : QObject(parent), preferences_(preferences), brightness_(brightness), windowHost_(windowHost)
{
    // The stored choice is read before the first frame, so the window never shows the system theme
    // first and then switches.
    mode_ = storedMode(preferences_);
    // Read once directly, because the timer first fires only after a full interval.
    readWindowsBrightness();
    windowsTimer_.setInterval(Timings::current().themeCheck);
    connect(&windowsTimer_, &QTimer::timeout, this, &ThemeProvider::readWindowsBrightness);
    windowsTimer_.start();
}

ThemeProvider::Mode ThemeProvider::effectiveMode() const
{
    if (mode_ != Mode::System) return mode_;
    if (!windowsBrightness_) return Mode::System;
    return *windowsBrightness_ == WindowsBrightness::Dark ? Mode::Dark : Mode::Light;
}

bool ThemeProvider::setMode(Mode mode)
{
    mode_ = mode;
    emit changed();
    syncWindowTitleBar();
    bool stored = false;
    switch (mode) {
    case Mode::Dark:
        stored = preferences_.setString(modeKey, QStringLiteral("dark"));
        break;
    case Mode::Light:
        stored = preferences_.setString(modeKey, QStringLiteral("light"));
        break;
    case Mode::System:
        // System is stored as no key at all, which storedMode reads back as System.
        stored = preferences_.remove(modeKey);
        break;
    }
    if (!stored) qDebug() << "[theme] could not store the theme mode";
    return stored;
}

void ThemeProvider::dispose()
{
    windowsTimer_.stop();
}

void ThemeProvider::readWindowsBrightness()
{
    const std::optional<int> value = brightness_.readAppsUseLightTheme();
    // A failed read keeps the last known brightness, so the theme does not flip.
    if (!value) return;
    const WindowsBrightness read = *value == 0 ? WindowsBrightness::Dark : WindowsBrightness::Light;
    // The first successful read differs from the empty optional, so it notifies too.
    if (read != windowsBrightness_) {
        windowsBrightness_ = read;
        emit changed();
    }
    syncWindowTitleBar();
}

void ThemeProvider::syncWindowTitleBar()
{
    switch (effectiveMode()) {
    case Mode::Dark:
        windowHost_.setDarkTitleBar(true);
        break;
    case Mode::Light:
        windowHost_.setDarkTitleBar(false);
        break;
    case Mode::System:
        break;
    }
}
