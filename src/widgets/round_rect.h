#pragma once

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

// A filled rectangle with rounded corners and an optional inner border, antialiased: what a Rectangle
// with a radius draws, for the large surfaces (cards, banners, the power button). A rounded Rectangle
// is cut into horizontal bands that each span its whole width, and a software renderer shades every
// 4x4 block once for each triangle touching it; here the corners are small fans around one inner
// rectangle, so a wide card costs about what a plain one does.
class RoundRect : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
    Q_PROPERTY(qreal borderWidth READ borderWidth WRITE setBorderWidth NOTIFY borderChanged)
    Q_PROPERTY(QColor borderColor READ borderColor WRITE setBorderColor NOTIFY borderChanged)

public:
    explicit RoundRect(QQuickItem *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);
    qreal radius() const { return radius_; }
    void setRadius(qreal radius);
    qreal borderWidth() const { return borderWidth_; }
    void setBorderWidth(qreal width);
    QColor borderColor() const { return borderColor_; }
    void setBorderColor(const QColor &color);

signals:
    void colorChanged();
    void radiusChanged();
    void borderChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    QColor color_ = Qt::white;
    QColor borderColor_ = Qt::black;
    qreal radius_ = 0;
    qreal borderWidth_ = 0;
};
