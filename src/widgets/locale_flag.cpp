/*
 * Draws a small flag for a language code with plain painter calls. A changed code is stored,
 * signalled and followed by a repaint, and painting hands the item's whole size to a static
 * routine that clips to rounded corners and picks one drawing helper by the code. The helpers work
 * in fractions of the rectangle, so a flag scales with it. They may leave the pen, brush or font
 * changed, because that routine saves and restores the painter around them.
 */
#include "widgets/locale_flag.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

namespace {

// fromRgb ignores the top byte and gives an opaque colour, so values are written as 0xRRGGBB.
QColor rgb(quint32 value)
{
    return QColor::fromRgb(value);
}

void bands(QPainter &p, const QRectF &r, const QColor &top, const QColor &middle, const QColor &bottom)
{
    const qreal h = r.height() / 3;
    p.fillRect(QRectF(r.left(), r.top(), r.width(), h), top);
    p.fillRect(QRectF(r.left(), r.top() + h, r.width(), h), middle);
    // The last band takes the height that remains, so rounding in the thirds leaves no gap at the
    // bottom.
    p.fillRect(QRectF(r.left(), r.top() + 2 * h, r.width(), r.height() - 2 * h), bottom);
}

QPointF at(const QRectF &r, qreal fx, qreal fy)
{
    return {r.left() + fx * r.width(), r.top() + fy * r.height()};
}

void unionJack(QPainter &p, const QRectF &r)
{
    const qreal w = r.width();
    const qreal h = r.height();
    const QColor red = rgb(0xC8102E);
    p.fillRect(r, rgb(0x012169));
    // The wide white diagonals must come before the red ones: at a height of 20 they are 4 and 2
    // wide, which leaves 1 of white on each side of the red.
    for (const auto &[width, colour] : {std::pair{0.2 * h, QColor(Qt::white)}, std::pair{0.1 * h, red}}) {
        p.setPen(QPen(colour, width));
        p.drawLine(r.topLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomLeft());
    }
    p.setPen(Qt::NoPen);
    // The upright cross covers the diagonals where they meet. Its red bars lie inside the white
    // ones, leaving a white edge of 0.03 of the width and 0.05 of the height.
    p.fillRect(QRectF(r.left() + 0.42 * w, r.top(), 0.16 * w, h), Qt::white);
    p.fillRect(QRectF(r.left(), r.top() + 0.37 * h, w, 0.26 * h), Qt::white);
    p.fillRect(QRectF(r.left() + 0.45 * w, r.top(), 0.10 * w, h), red);
    p.fillRect(QRectF(r.left(), r.top() + 0.42 * h, w, 0.16 * h), red);
}

void star(QPainter &p, const QPointF &centre, qreal outer)
{
    QPainterPath path;
    for (int k = 0; k < 5; ++k) {
        for (const auto &[radius, offset] : {std::pair{outer, 0.0}, std::pair{0.382 * outer, 36.0}}) {
            // As y grows downward, -90 degrees is the top. Tips are 72 degrees apart with a notch
            // halfway: k = 1 gives a tip at -18 and a notch at 18.
            const qreal angle = (-90 + k * 72 + offset) * std::numbers::pi / 180;
            const QPointF point(centre.x() + radius * std::cos(angle), centre.y() + radius * std::sin(angle));
            if (path.elementCount() == 0)
                path.moveTo(point);
            else
                path.lineTo(point);
        }
    }
    path.closeSubpath();
    p.fillPath(path, rgb(0xFFDE00));
}

void china(QPainter &p, const QRectF &r)
{
    const qreal h = r.height();
    p.fillRect(r, rgb(0xDE2910));
    star(p, at(r, 0.17, 0.25), 0.18 * h);
    for (const auto &[fx, fy] :
         {std::pair{0.35, 0.10}, std::pair{0.42, 0.22}, std::pair{0.42, 0.40}, std::pair{0.35, 0.52}})
        star(p, at(r, fx, fy), 0.06 * h);
}

void kazakhstan(QPainter &p, const QRectF &r)
{
    const qreal h = r.height();
    const qreal sun = 0.16 * h;
    const QPointF centre = at(r, 0.5, 0.45);
    const QColor gold = rgb(0xFEC50C);
    p.fillRect(r, rgb(0x00AFCA));
    p.setPen(QPen(gold, 0.03 * h));
    // Sixteen rays 22.5 degrees apart make the full turn. They start at 1.2 radii, so a ring of
    // background stays between them and the disc.
    for (int k = 0; k < 16; ++k) {
        const qreal angle = k * 22.5 * std::numbers::pi / 180;
        const QPointF direction(std::cos(angle), std::sin(angle));
        p.drawLine(centre + direction * 1.2 * sun, centre + direction * 1.7 * sun);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(gold);
    p.drawEllipse(centre, sun, sun);
}

void fallback(QPainter &p, const QRectF &r, const QString &code)
{
    p.fillRect(r, rgb(0x64748B));
    QFont font(QStringLiteral("Inter"));
    // A pixel size must be above zero, hence the lower bound. A height of 19.6 gives 9.8, rounded
    // to 10.
    font.setPixelSize(qMax(1, int(std::lround(0.5 * r.height()))));
    font.setWeight(QFont::DemiBold);
    p.setFont(font);
    p.setPen(Qt::white);
    p.setLayoutDirection(Qt::LeftToRight);
    p.drawText(r, Qt::AlignCenter, LocaleFlag::fallbackLetters(code));
}

} // namespace

LocaleFlag::LocaleFlag(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(28, 19.6);
}

void LocaleFlag::setLanguageCode(const QString &code)
{
    if (code == languageCode_) return;
    languageCode_ = code;
    emit languageCodeChanged();
    update();
}

void LocaleFlag::paint(QPainter *painter)
{
    paintFlag(*painter, QRectF(0, 0, width(), height()), languageCode_);
}

QString LocaleFlag::fallbackLetters(const QString &code)
{
    if (code.isEmpty()) return QStringLiteral("?");
    return code.left(2).toUpper();
}

void LocaleFlag::paintFlag(QPainter &p, const QRectF &rect, const QString &code)
{
    if (rect.isEmpty()) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(rect, 3, 3);
    p.setClipPath(clip);
    // The match is exact and case-sensitive: "EN" or "en-US" reaches the fallback box and shows
    // "EN".
    if (code == QLatin1String("ru"))
        bands(p, rect, Qt::white, rgb(0x0039A6), rgb(0xD52B1E));
    else if (code == QLatin1String("fa"))
        bands(p, rect, rgb(0x239F40), Qt::white, rgb(0xDA0000));
    else if (code == QLatin1String("en"))
        unionJack(p, rect);
    else if (code == QLatin1String("zh"))
        china(p, rect);
    else if (code == QLatin1String("kk"))
        kazakhstan(p, rect);
    else
        fallback(p, rect, code);
    p.restore();
}
