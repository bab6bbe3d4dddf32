#pragma once

#include <QImage>
#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

// A QR code of a text, dark modules on white, drawn as large as the item allows with whole-pixel
// modules and centred; the white patch around it is the caller's.
class QrCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)
public:
    explicit QrCodeView(QQuickItem *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    // Modules per side; 0 when there is nothing to draw.
    int modules() const { return matrix_.width(); }

    void paint(QPainter *painter) override;

    // The code's modules as a one-bit image (black is dark), or a null image when the text cannot be
    // encoded.
    static QImage matrixOf(const QString &text);

signals:
    void textChanged();

private:
    QString text_;
    QImage matrix_;
};
