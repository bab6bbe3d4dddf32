#include "theme/naveth_theme.h"

#include <algorithm>
#include <cmath>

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
    p.tertiaryContainer = p.tertiary;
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
    p.tertiaryContainer = p.tertiary;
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
    return p;
}

namespace {

double relativeLuminance(const QColor &color)
{
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(color.redF()) + 0.7152 * channel(color.greenF()) + 0.0722 * channel(color.blueF());
}

} // namespace

double contrastRatio(const QColor &a, const QColor &b)
{
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor &color, const QColor &background)
{
    constexpr double wanted = 4.5;
    if (contrastRatio(color, background) >= wanted) return color;
    const QColor hsl = color.toHsl();
    QColor shade = color;
    for (int lightness = hsl.lightness(); lightness >= 0; --lightness) {
        shade = QColor::fromHsl(hsl.hslHue(), hsl.hslSaturation(), lightness, color.alpha());
        if (contrastRatio(shade, background) >= wanted) break;
    }
    return shade;
}
