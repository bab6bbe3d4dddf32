#pragma once

#include <QQuickPaintedItem>
#include <QString>
#include <QSvgRenderer>
#include <QtQml/qqml.h>

// A bundled flag image (SVG) scaled to cover the item and clipped to corners of radius 3, which an
// Image cannot round by itself.
class CountryFlagImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY sourceChanged)
public:
    explicit CountryFlagImage(QQuickItem *parent = nullptr);

    QString source() const { return source_; }
    void setSource(const QString &source);
    bool ready() const { return renderer_.isValid(); }

    void paint(QPainter *painter) override;

signals:
    void sourceChanged();

private:
    QString source_;
    QSvgRenderer renderer_;
};
