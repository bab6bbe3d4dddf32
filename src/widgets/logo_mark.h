#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

class QPainter;

// The product's logo: three open rings and a dot in the theme's primary colour on a dark rounded
// square. The item is square; its width is the logo's size.
class LogoMark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
public:
    explicit LogoMark(QQuickItem *parent = nullptr);

    QColor color() const { return color_; }
    void setColor(const QColor &color);

    void paint(QPainter *painter) override;
    // Draws the logo into a square of side `size` at the painter's origin.
    static void paintLogo(QPainter &painter, qreal size, const QColor &color);

signals:
    void colorChanged();

private:
    QColor color_{0x00, 0xE6, 0x76};
};
