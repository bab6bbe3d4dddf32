#pragma once

#include <QObject>
#include <QTimer>

#include <optional>

class Brightness;
class Preferences;
class WindowHost;

// The theme mode the user chose (system, light or dark), stored under "theme_mode". In system mode the
// Windows "apps use light theme" setting decides, re-read every few seconds; the native title bar is
// kept dark or light to match.
class ThemeProvider : public QObject {
    Q_OBJECT
    Q_PROPERTY(Mode mode READ mode WRITE setMode NOTIFY changed)
    Q_PROPERTY(Mode effectiveMode READ effectiveMode NOTIFY changed)
    Q_PROPERTY(bool brightnessKnown READ brightnessKnown NOTIFY changed)
public:
    enum class Mode { System, Light, Dark };
    Q_ENUM(Mode)
    enum class WindowsBrightness { Dark, Light };

    ThemeProvider(Preferences &preferences, Brightness &brightness, WindowHost &windowHost,
                  QObject *parent = nullptr);

    Mode mode() const { return mode_; }
    std::optional<WindowsBrightness> windowsBrightness() const { return windowsBrightness_; }
    bool brightnessKnown() const { return windowsBrightness_.has_value(); }
    // The chosen mode; in system mode the Windows brightness when known, else System (the platform
    // decides).
    Mode effectiveMode() const;

    // Notifies, updates the title bar, then stores; false when the choice could not be stored.
    Q_INVOKABLE bool setMode(Mode mode);
    // Sends the title-bar message for the effective mode (nothing in system mode without a brightness);
    // the frame calls it once its window exists.
    Q_INVOKABLE void syncWindowTitleBar();
    void dispose();

signals:
    void changed();

private:
    void readWindowsBrightness();

    Preferences &preferences_;
    Brightness &brightness_;
    WindowHost &windowHost_;
    Mode mode_ = Mode::System;
    std::optional<WindowsBrightness> windowsBrightness_;
    QTimer windowsTimer_;
};
