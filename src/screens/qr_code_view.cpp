/*
 * Encodes a text once when it changes, into an image with one pixel per module, and scales that
 * image up on every paint.
 */
#include "screens/qr_code_view.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

QrCodeView::QrCodeView(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeView::setText(const QString &text)
{
    if (text_ == text) return;
    text_ = text;
    matrix_ = matrixOf(text_);
    emit textChanged();
    update();
}

QImage QrCodeView::matrixOf(const QString &text)
{
    if (text.isEmpty()) return {};
    const QByteArray bytes = text.toUtf8();
    // The length is passed explicitly, and the deleter frees the code on every return path.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) return {};
    const int side = code->width;
    QImage image(side, side, QImage::Format_Mono);
    image.setColor(0, qRgb(255, 255, 255));
    image.setColor(1, qRgb(0, 0, 0));
    // The lowest bit of each qrencode byte says dark or light; the others are flags and are masked
    // off.
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x)
            image.setPixel(x, y, code->data[y * side + x] & 1 ? 1 : 0);
    }
    return image;
}

void QrCodeView::paint(QPainter *painter)
{
    const QRectF area = boundingRect();
    painter->fillRect(area, Qt::white);
    if (matrix_.isNull()) return;
    const int side = matrix_.width();
    // Whole-number division keeps modules equal: 200 pixels for 29 modules give 6 each, 174 drawn
    // and an offset of 13. The minimum of 1 lets a tiny item overflow instead of showing nothing.
    const int module = std::max(1, int(std::min(area.width(), area.height())) / side);
    const int drawn = module * side;
    const QRect target(int((area.width() - drawn) / 2), int((area.height() - drawn) / 2), drawn, drawn);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(target, matrix_);
}
