/*
 * Setting the source loads the SVG and schedules a repaint, and painting draws it through a
 * rounded clip, or nothing while no valid image is loaded.
 */
#include "widgets/country_flag_image.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

CountryFlagImage::CountryFlagImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void CountryFlagImage::setSource(const QString &source)
{
    if (source == source_) return;
    source_ = source;
    // A "qrc:" address names the resource ":/...".
    const QString file = source.startsWith(QLatin1String("qrc:")) ? source.mid(3) : source;
    // Loading empty data drops the previous flag, so an empty or failed source leaves `ready`
    // false.
    if (file.isEmpty() || !renderer_.load(file)) renderer_.load(QByteArray());
    emit sourceChanged();
    update();
}

void CountryFlagImage::paint(QPainter *painter)
{
    const QRectF rect(0, 0, width(), height());
    if (rect.isEmpty() || !renderer_.isValid()) return;
    QPainterPath clip;
    clip.addRoundedRect(rect, 3, 3);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setClipPath(clip);
    // Cover the item, as a cropped image would: scale to the larger ratio and centre.
    const QSizeF natural = renderer_.defaultSize().isEmpty() ? rect.size() : QSizeF(renderer_.defaultSize());
    // A 60x30 flag in a 40x40 item gets ratios 0.67 and 1.33; the larger makes it 80x40, cutting
    // 20 from each side.
    const qreal scale = std::max(rect.width() / natural.width(), rect.height() / natural.height());
    const QSizeF size = natural * scale;
    renderer_.render(painter, QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size));
}
