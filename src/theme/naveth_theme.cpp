#include "theme/naveth_theme.h"

#include <algorithm>
#include <cmath>

#include <QList>

namespace {

QColor argb(quint32 value)
{
    return QColor::fromRgba(value);
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

const QColor white = argb(0xFFFFFFFF);

void settleTextRoles(NavethPalette &p);

} // namespace

NavethPalette navethLightTheme(const QColor &accent)
{
    NavethPalette p;
    p.dark = false;
    p.primary = accent;
    p.textOnPrimary = white;
    p.secondary = argb(0xFFFF8F00);
    p.textOnSecondary = white;
    p.error = argb(0xFFD32F2F);
    p.textOnError = white;
    p.surface = white;
    p.textOnSurface = argb(0xFF1A1A2E);
    p.primaryContainer = withOpacity(accent, 0.10);
    p.textOnPrimaryContainer = argb(0xFF00C853);
    p.secondaryContainer = withOpacity(argb(0xFFFFC107), 0.12);
    p.textOnSecondaryContainer = argb(0xFFFF8F00);
    p.tertiary = argb(0xFF448AFF);
    p.textOnTertiary = white;
    p.tertiaryContainer = withOpacity(p.tertiary, 0.6);
    p.textOnTertiaryContainer = p.textOnTertiary;
    p.textOnSurfaceVariant = argb(0xFF555568);
    p.outline = argb(0xFF8E8E9E);
    p.outlineVariant = argb(0xFFCCCCD0);
    p.shadow = argb(0x1F000000);
    p.inverseSurface = argb(0xFF1A1A2E);
    p.textOnInverseSurface = argb(0xFFE8E8EB);
    p.surfaceTint = argb(0xFF00C853);
    p.scaffold = argb(0xFFF5F5F7);
    p.card = white;
    p.field = argb(0xFFF5F5F7);
    p.snackBackground = argb(0xFF1A1A2E);
    p.snackText = white;
    p.successContainer = withOpacity(argb(0xFF2E7D32), 0.14);
    p.textOnSuccessContainer = argb(0xFF1B5E20);
    p.warningContainer = withOpacity(argb(0xFFB8860B), 0.14);
    p.textOnWarningContainer = argb(0xFF8A6D00);
    settleTextRoles(p);
    return p;
}

NavethPalette navethDarkTheme(const QColor &accent)
{
    NavethPalette p;
    p.dark = true;
    p.primary = accent;
    p.textOnPrimary = argb(0xFF12121F);
    p.secondary = argb(0xFFFFC107);
    p.textOnSecondary = argb(0xFF12121F);
    p.error = argb(0xFFFF5252);
    p.textOnError = white;
    p.surface = argb(0xFF1A1A2E);
    p.textOnSurface = argb(0xFFE8E8EB);
    p.primaryContainer = argb(0xFF0D2818);
    p.textOnPrimaryContainer = argb(0xFF69F0AE);
    p.secondaryContainer = withOpacity(argb(0xFFFF8F00), 0.15);
    p.textOnSecondaryContainer = argb(0xFFFFE082);
    p.tertiary = argb(0xFF448AFF);
    p.textOnTertiary = white;
    p.tertiaryContainer = withOpacity(p.tertiary, 0.6);
    p.textOnTertiaryContainer = p.textOnTertiary;
    p.textOnSurfaceVariant = argb(0xFF8E8E9E);
    p.outline = argb(0xFF3A3A50);
    p.outlineVariant = argb(0xFF2A2A3E);
    p.shadow = argb(0xFF000000);
    p.inverseSurface = argb(0xFFF5F5F7);
    p.textOnInverseSurface = argb(0xFF1A1A2E);
    p.surfaceTint = accent;
    p.scaffold = argb(0xFF12121F);
    p.card = argb(0xFF222236);
    p.field = argb(0xFF222236);
    p.snackBackground = argb(0xFF2A2A3E);
    p.snackText = argb(0xFFE8E8EB);
    p.successContainer = withOpacity(argb(0xFF2E7D32), 0.14);
    p.textOnSuccessContainer = argb(0xFFA5D6A7);
    p.warningContainer = withOpacity(argb(0xFFB8860B), 0.14);
    p.textOnWarningContainer = argb(0xFFFFE082);
    settleTextRoles(p);
    return p;
}

namespace {

double relativeLuminance(const QColor &color)
{
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

// What a text is seen on: an opaque fill itself; a tint over the page and over a card.
QList<QColor> backgroundsOf(const NavethPalette &p, const QColor &fill)
{
    if (fill.alpha() == 255) return {fill};
    return {composedOver(fill, p.scaffold), composedOver(fill, p.card)};
}

// The least contrast of `text` on any of `backgrounds`. Coloured text also sits on its own colour's
// tints there (a selected tab or segment, a chosen row, a hovered or pressed text or tonal button, also
// one on a banner's tint): up to 16 %, measured with `ownTints`.
double leastContrast(const QColor &text, const QList<QColor> &backgrounds, bool ownTints = false)
{
    const QColor tint = withOpacity(text, 0.16);
    double least = 21;
    for (const QColor &background : backgrounds) {
        least = std::min(least, contrastRatio(composedOver(text, background), background));
        if (!ownTints) continue;
        const QColor tinted = composedOver(tint, background);
        least = std::min(least, contrastRatio(composedOver(text, tinted), tinted));
    }
    return least;
}

// The shade of `color` nearest to it that reads on every one of `backgrounds`: darker on light ones,
// lighter on dark ones; the extreme of that direction where none does.
QColor readableOnAll(const QColor &color, const QList<QColor> &backgrounds, bool ownTints = false)
{
    if (leastContrast(color, backgrounds, ownTints) >= derivedTextContrast) return color;
    const QColor &first = backgrounds.first();
    const int step = contrastRatio(Qt::black, first) >= contrastRatio(Qt::white, first) ? -1 : 1;
    const QColor hsl = color.toHsl();
    QColor shade = color;
    for (int lightness = hsl.lightness(); lightness >= 0 && lightness <= 255; lightness += step) {
        shade = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness, color.alpha());
        if (leastContrast(shade, backgrounds, ownTints) >= derivedTextContrast) break;
    }
    return shade;
}

// Every text role of the palette read where it is drawn: the brand and state colours as text on the
// page and cards, each "on" colour on its fill. The fills themselves stay as designed.
void settleTextRoles(NavethPalette &p)
{
    p.textOnPrimary = inkOn(p, p.primary);
    p.textOnSecondary = inkOn(p, p.secondary);
    p.textOnError = inkOn(p, p.error);
    p.textOnTertiary = inkOn(p, p.tertiary);
    p.textOnTertiaryContainer = inkOn(p, p.tertiaryContainer);
    p.textOnPrimaryContainer = textColorOn(p, p.textOnPrimaryContainer, p.primaryContainer);
    p.textOnSecondaryContainer = textColorOn(p, p.textOnSecondaryContainer, p.secondaryContainer);
    p.textOnSuccessContainer = textColorOn(p, p.textOnSuccessContainer, p.successContainer);
    p.textOnWarningContainer = textColorOn(p, p.textOnWarningContainer, p.warningContainer);
    p.textOnSurfaceVariant = textColorOn(p, p.textOnSurfaceVariant, Qt::transparent);
    p.primaryText = textColorOn(p, p.primary, Qt::transparent);
    p.goodText = textColorOn(p, StateColors::good, Qt::transparent);
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor composedOver(const QColor &top, const QColor &under)
{
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

QColor readableOn(const QColor &color, const QColor &background)
{
    return readableOnAll(color, {background});
}

QColor textColorOn(const NavethPalette &palette, const QColor &color, const QColor &fill)
{
    const QList<QColor> under = fill.alpha() == 0 ? QList<QColor>{palette.scaffold, palette.card}
                                                  : backgroundsOf(palette, fill);
    return readableOnAll(color, under, true);
}

QColor inkOn(const NavethPalette &palette, const QColor &fill)
{
    const QList<QColor> backgrounds = backgroundsOf(palette, fill);
    // The palette's inks, then pure black: one of white and black reads on any fill.
    const QColor darkInk = palette.dark ? argb(0xFF12121F) : argb(0xFF1A1A2E);
    QColor best = white;
    for (const QColor &ink : {darkInk, QColor(Qt::black)}) {
        if (leastContrast(best, backgrounds) >= derivedTextContrast) break;
        if (leastContrast(ink, backgrounds) > leastContrast(best, backgrounds)) best = ink;
    }
    return best;
}

QColor pressLayerUnder(const QColor &ink)
{
    return relativeLuminance(ink) > 0.18 ? QColor(Qt::black) : QColor(Qt::white);
}
