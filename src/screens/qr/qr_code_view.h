#pragma once

#include "screens/qr/qr_code_matrix.h"

#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

#include <optional>

// A QR code of `text` drawn as black square modules on white, inside a white quiet margin.
class QrCodeView : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal margin READ margin WRITE setMargin NOTIFY marginChanged)
public:
    explicit QrCodeView(QQuickItem *parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString &text);
    qreal margin() const { return margin_; }
    void setMargin(qreal margin);

    void paint(QPainter *painter) override;

signals:
    void textChanged();
    void marginChanged();

private:
    QString text_;
    qreal margin_ = 10;
    std::optional<QrCodeMatrix> matrix_;
};
