/*
 * Serves one palette to QML and announces its replacement with a single signal. The first object
 * built becomes the shared one; create() returns it, or builds a light default parented to the
 * application.
 */
#include "widgets/theme_object.h"

#include "theme/layout.h"

#include <QCoreApplication>
#include <QJSEngine>

namespace {
ThemeObject *current_ = nullptr;
}

ThemeObject::ThemeObject(QObject *parent) : QObject(parent), palette_(navethLightTheme(defaultAccent))
{
    if (!current_) current_ = this;
}

ThemeObject::~ThemeObject()
{
    if (current_ == this) current_ = nullptr;
}

void ThemeObject::setPalette(const NavethPalette &palette)
{
    // An equal palette emits nothing, so bindings on the colours are not re-evaluated for no
    // change.
    if (palette == palette_) return;
    palette_ = palette;
    emit changed();
}

bool ThemeObject::isWideLayout(qreal width, qreal height) const
{
    return ::isWideLayout(QSizeF(width, height));
}

QColor ThemeObject::asText(const QColor &color) const
{
    return textColorOn(palette_, color, Qt::transparent);
}

QColor ThemeObject::asTextOn(const QColor &color, const QColor &fill) const
{
    return textColorOn(palette_, color, fill);
}

QColor ThemeObject::textOn(const QColor &fill) const
{
    return inkOn(palette_, fill);
}

QColor ThemeObject::pressLayerUnder(const QColor &ink) const
{
    // Without the :: this would call itself and never return.
    return ::pressLayerUnder(ink);
}

QColor ThemeObject::alpha(const QColor &color, qreal opacity) const
{
    QColor result = color;
    // Multiplies the alpha instead of replacing it: a colour at 0.5 with opacity 0.4 comes out at
    // 0.2.
    result.setAlphaF(float(color.alphaF() * opacity));
    return result;
}

ThemeObject *ThemeObject::current()
{
    return current_;
}

ThemeObject *ThemeObject::create(QQmlEngine *, QJSEngine *)
{
    ThemeObject *theme = current_ ? current_ : new ThemeObject(qApp);
    QJSEngine::setObjectOwnership(theme, QJSEngine::CppOwnership);
    return theme;
}
