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
    // Tinted banners: a notice of success or a warning (maintenance, a trial running out).
    QColor successContainer, textOnSuccessContainer;
    QColor warningContainer, textOnWarningContainer;
    // The brand's accent and the green state colour as text on the page and on cards; marks, rings,
    // fills and tints keep the colours themselves.
    QColor primaryText, goodText;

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

// The contrast every text needs on what it is drawn on (large text needs only 3:1; none is kept to that).
inline constexpr double textContrast = 4.5;
// What the text roles are derived for: a little more, as the screen rounds each blended channel.
inline constexpr double derivedTextContrast = 4.6;

// WCAG's contrast ratio of two opaque colours (1 to 21).
double contrastRatio(const QColor &a, const QColor &b);
// `top` (with its alpha) as it shows over the opaque `under`.
QColor composedOver(const QColor &top, const QColor &under);
// `color` as text on `background`: the colour itself where it contrasts 4.6:1, else the nearest shade
// of it (same hue and saturation) that does: darker on a light background, lighter on a dark one.
QColor readableOn(const QColor &color, const QColor &background);

// `color` as text on `fill` in the palette's theme: a translucent fill (a tint) is taken over both the
// page and a card; an invisible one is the page and cards themselves. On each, the colour's own tints
// too (up to 16 %: a selected tab, a hovered or pressed text button).
QColor textColorOn(const NavethPalette &palette, const QColor &color, const QColor &fill);
// The ink for text on a filled shape (a button, a bar, a badge): white where it reads, else the
// palette's dark ink where that reads better, else black.
QColor inkOn(const NavethPalette &palette, const QColor &fill);
// What a filled shape lays over its fill when hovered or pressed: away from its `ink` (black under a
// light ink, white under a dark one), so a press only ever adds to the label's contrast. Under the ink's
// own tint, white on the light theme's red read 4.0:1 pressed.
QColor pressLayerUnder(const QColor &ink);

NavethPalette navethLightTheme(const QColor &accent);
NavethPalette navethDarkTheme(const QColor &accent);
