/*
 * Draws the logo as vector shapes that all scale from one side length. The item passes the smaller
 * of its width and height, so in an oblong item the logo stays whole and sits at the top left.
 */
#include "widgets/logo_mark.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

LogoMark::LogoMark(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(28, 28);
}

void LogoMark::setColor(const QColor &color)
{
    if (color == color_) return;
    color_ = color;
    emit colorChanged();
    update();
}

void LogoMark::paint(QPainter *painter)
{
    paintLogo(*painter, qMin(width(), height()), color_);
}

void LogoMark::paintLogo(QPainter &painter, qreal s, const QColor &color)
{
    if (s <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The ring and dot radii are given on a grid of 1024 units: at a side of 28, radius 372
    // becomes about 10.2.
    const qreal u = s / 1024;
    const QPointF centre(s / 2, s / 2);

    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, s, s), 0.26 * s, 0.26 * s);
    painter.fillPath(square, QColor(0x1A, 0x1A, 0x2E));

    QPen pen(color, 0.075 * s, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // Angles run clockwise from 3 o'clock; QPainter's arcs run counter-clockwise in 1/16 degrees.
    constexpr qreal sweep = 4.869468613064179;
    struct Ring {
        qreal radius;
        qreal start;
    };
    // Each ring starts a quarter turn (1.571 radians) after the one outside it, so the gaps, 81
    // degrees each, are staggered.
    for (const Ring ring : {Ring{372, -0.873}, Ring{252, 0.698}, Ring{132, 2.269}}) {
        const qreal r = ring.radius * u;
        const QRectF box(centre.x() - r, centre.y() - r, 2 * r, 2 * r);
        const auto toSixteenths = [](qreal radians) {
            return int(std::lround(radians * 180 / std::numbers::pi * 16));
        };
        // Both angles are negated to turn clockwise: -0.873 radians becomes 800 sixteenths, 50
        // degrees above 3 o'clock.
        painter.drawArc(box, -toSixteenths(ring.start), -toSixteenths(sweep));
    }

    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(centre, 55 * u, 55 * u);
    painter.restore();
}
