#pragma once

#include "screens/qr/qr_code_matrix.h"

#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

#include <optional>

// A QR code of `text` drawn as black square modules on white, inside a white quiet margin. `drawn` is
// false while there is no code to draw: no text, or one too long for a QR code (the page says so).
class QrCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
    Q_PROPERTY(bool drawn READ drawn NOTIFY textChanged)
public:
    explicit QrCodeView(QQuickItem *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    qreal margin() const { return margin_; }
    void setMargin(qreal margin);
    bool drawn() const { return matrix_.has_value(); }

    void paint(QPainter *painter) override;

signals:
    void textChanged();
    void marginChanged();

private:
    QString text_;
    qreal margin_ = 10;
    std::optional<QrCodeMatrix> matrix_;
};
