#pragma once

#include "theme/naveth_theme.h"

#include <QColor>
#include <QObject>
#include <QtQml/qqml.h>

class QQmlEngine;
class QJSEngine;

// The current colour scheme for QML, as the singleton `Theme`. Screens and controls take every colour
// from here; the application frame replaces the palette when the brand, the theme mode or the platform
// brightness changes.
class ThemeObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Theme)
    QML_SINGLETON
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
    Q_PROPERTY(QColor primary READ primary NOTIFY changed)
    Q_PROPERTY(QColor textOnPrimary READ textOnPrimary NOTIFY changed)
    Q_PROPERTY(QColor secondary READ secondary NOTIFY changed)
    Q_PROPERTY(QColor textOnSecondary READ textOnSecondary NOTIFY changed)
    Q_PROPERTY(QColor error READ error NOTIFY changed)
    Q_PROPERTY(QColor textOnError READ textOnError NOTIFY changed)
    Q_PROPERTY(QColor surface READ surface NOTIFY changed)
    Q_PROPERTY(QColor textOnSurface READ textOnSurface NOTIFY changed)
    Q_PROPERTY(QColor primaryContainer READ primaryContainer NOTIFY changed)
    Q_PROPERTY(QColor textOnPrimaryContainer READ textOnPrimaryContainer NOTIFY changed)
    Q_PROPERTY(QColor secondaryContainer READ secondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor textOnSecondaryContainer READ textOnSecondaryContainer NOTIFY changed)
    Q_PROPERTY(QColor tertiary READ tertiary NOTIFY changed)
    Q_PROPERTY(QColor textOnTertiary READ textOnTertiary NOTIFY changed)
    Q_PROPERTY(QColor tertiaryContainer READ tertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor textOnTertiaryContainer READ textOnTertiaryContainer NOTIFY changed)
    Q_PROPERTY(QColor textOnSurfaceVariant READ textOnSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor outline READ outline NOTIFY changed)
    Q_PROPERTY(QColor outlineVariant READ outlineVariant NOTIFY changed)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY changed)
    Q_PROPERTY(QColor inverseSurface READ inverseSurface NOTIFY changed)
    Q_PROPERTY(QColor textOnInverseSurface READ textOnInverseSurface NOTIFY changed)
    Q_PROPERTY(QColor surfaceTint READ surfaceTint NOTIFY changed)
    Q_PROPERTY(QColor scaffold READ scaffold NOTIFY changed)
    Q_PROPERTY(QColor card READ card NOTIFY changed)
    Q_PROPERTY(QColor field READ field NOTIFY changed)
    Q_PROPERTY(QColor snackBackground READ snackBackground NOTIFY changed)
    Q_PROPERTY(QColor snackText READ snackText NOTIFY changed)
    Q_PROPERTY(QColor successContainer READ successContainer NOTIFY changed)
    Q_PROPERTY(QColor textOnSuccessContainer READ textOnSuccessContainer NOTIFY changed)
    Q_PROPERTY(QColor warningContainer READ warningContainer NOTIFY changed)
    Q_PROPERTY(QColor textOnWarningContainer READ textOnWarningContainer NOTIFY changed)
    Q_PROPERTY(QColor muted READ textOnSurfaceVariant NOTIFY changed)
    Q_PROPERTY(QColor good READ good CONSTANT)
    // The green accent and the primary colour as text: a shade that reads 4.5:1 on the page and on
    // cards; marks, rings and tints keep the colour itself.
    Q_PROPERTY(QColor goodText READ goodText NOTIFY changed)
    Q_PROPERTY(QColor primaryText READ primaryText NOTIFY changed)
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    Q_PROPERTY(QColor orange READ orange CONSTANT)
    Q_PROPERTY(QColor bad READ bad CONSTANT)
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)
    // The bundled monospace face, for account numbers, codes, links and logs.
    Q_PROPERTY(QString monoFontFamily READ monoFontFamily CONSTANT)
    Q_PROPERTY(QString iconFontFamily READ iconFontFamily CONSTANT)
public:
    // Not default-constructible, so that QML takes the instance from create().
    explicit ThemeObject(QObject *parent);
    ~ThemeObject() override;

    const NavethPalette &palette() const { return palette_; }
    void setPalette(const NavethPalette &palette);

    bool dark() const { return palette_.dark; }
    QColor primary() const { return palette_.primary; }
    QColor textOnPrimary() const { return palette_.textOnPrimary; }
    QColor secondary() const { return palette_.secondary; }
    QColor textOnSecondary() const { return palette_.textOnSecondary; }
    QColor error() const { return palette_.error; }
    QColor textOnError() const { return palette_.textOnError; }
    QColor surface() const { return palette_.surface; }
    QColor textOnSurface() const { return palette_.textOnSurface; }
    QColor primaryContainer() const { return palette_.primaryContainer; }
    QColor textOnPrimaryContainer() const { return palette_.textOnPrimaryContainer; }
    QColor secondaryContainer() const { return palette_.secondaryContainer; }
    QColor textOnSecondaryContainer() const { return palette_.textOnSecondaryContainer; }
    QColor tertiary() const { return palette_.tertiary; }
    QColor textOnTertiary() const { return palette_.textOnTertiary; }
    QColor tertiaryContainer() const { return palette_.tertiaryContainer; }
    QColor textOnTertiaryContainer() const { return palette_.textOnTertiaryContainer; }
    QColor textOnSurfaceVariant() const { return palette_.textOnSurfaceVariant; }
    QColor outline() const { return palette_.outline; }
    QColor outlineVariant() const { return palette_.outlineVariant; }
    QColor shadow() const { return palette_.shadow; }
    QColor inverseSurface() const { return palette_.inverseSurface; }
    QColor textOnInverseSurface() const { return palette_.textOnInverseSurface; }
    QColor surfaceTint() const { return palette_.surfaceTint; }
    QColor scaffold() const { return palette_.scaffold; }
    QColor card() const { return palette_.card; }
    QColor field() const { return palette_.field; }
    QColor snackBackground() const { return palette_.snackBackground; }
    QColor snackText() const { return palette_.snackText; }
    QColor successContainer() const { return palette_.successContainer; }
    QColor textOnSuccessContainer() const { return palette_.textOnSuccessContainer; }
    QColor warningContainer() const { return palette_.warningContainer; }
    QColor textOnWarningContainer() const { return palette_.textOnWarningContainer; }
    QColor good() const { return StateColors::good; }
    QColor goodText() const { return palette_.goodText; }
    QColor primaryText() const { return palette_.primaryText; }
    // `color` as text on the theme's page and cards.
    Q_INVOKABLE QColor asText(const QColor &color) const;
    // `color` as text on `fill` (a tint is taken over the page and cards).
    Q_INVOKABLE QColor asTextOn(const QColor &color, const QColor &fill) const;
    // The text colour for a filled shape of `fill`: white, or a dark ink where white does not read.
    Q_INVOKABLE QColor textOn(const QColor &fill) const;
    // What a filled shape with text in `ink` lays over its fill when hovered or pressed.
    Q_INVOKABLE QColor pressLayerUnder(const QColor &ink) const;
    QColor warning() const { return StateColors::warning; }
    QColor orange() const { return StateColors::orange; }
    QColor bad() const { return StateColors::bad; }
    static QString fontFamily() { return QStringLiteral("Inter"); }
    static QString monoFontFamily() { return QStringLiteral("JetBrains Mono"); }
    static QString iconFontFamily() { return QStringLiteral("Material Icons"); }

    // The layout rule shared by the main navigation, the connect screen's header and the routes screen.
    Q_INVOKABLE bool isWideLayout(qreal width, qreal height) const;
    // The connection status bar lies over the top of the destinations: their titles start below it.
    Q_PROPERTY(int statusBarHeight READ statusBarHeight CONSTANT)
    static int statusBarHeight() { return 40; }
    // The colour at an opacity, for tinted banners (12 %) and their borders (40 %).
    Q_INVOKABLE QColor alpha(const QColor &color, qreal opacity) const;

    // The object the QML engine hands out: the application's when one exists, else a default one.
    static ThemeObject *create(QQmlEngine *, QJSEngine *);
    static ThemeObject *current();

signals:
    void changed();

private:
    NavethPalette palette_;
};
