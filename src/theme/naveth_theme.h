#pragma once

#include <QColor>

// One colour scheme of the application with the component colours that differ between light and dark.
// Role names carry a "text" prefix where the scheme says "on ...": QML reads a property "onSurface"
// next to "surface" as a signal handler.
struct NavethPalette {
    bool dark = false;

    QColor primary, textOnPrimary;
    QColor secondary, textOnSecondary;
    QColor error, textOnError;
    QColor surface, textOnSurface;
    QColor primaryContainer, textOnPrimaryContainer;
    QColor secondaryContainer, textOnSecondaryContainer;
    QColor tertiary, textOnTertiary;
    QColor tertiaryContainer, textOnTertiaryContainer;
    QColor textOnSurfaceVariant; // the muted colour
    QColor outline, outlineVariant;
    QColor shadow;
    QColor inverseSurface, textOnInverseSurface;
    QColor surfaceTint;
    QColor scaffold;

    // Component colours.
    QColor card;
    QColor field;
    QColor snackBackground, snackText;

    bool operator==(const NavethPalette &) const = default;
};

// The colours that carry meaning, the same in both themes.
namespace StateColors {
inline const QColor good{0x00, 0xE6, 0x76};
inline const QColor warning{0xFF, 0xC1, 0x07};
inline const QColor bad{0xFF, 0x52, 0x52};
// Running low or ending soon: a notch above a warning.
inline const QColor orange{0xFB, 0x8C, 0x00};
} // namespace StateColors

// The accent of the default brand.
inline const QColor defaultAccent{0x00, 0xE6, 0x76};

// WCAG's contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);
// `color` as text on `background`: the colour itself where it contrasts 4.5:1, else the lightest darker
// shade of it (same hue and saturation) that does.
QColor readableOn(const QColor &color, const QColor &background);

NavethPalette navethLightTheme(const QColor &accent);
NavethPalette navethDarkTheme(const QColor &accent);
