#include "screens/qr/qr_code_matrix.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

std::optional<QrCodeMatrix> QrCodeMatrix::encode(const QString &text)
{
    // The largest code (version 40, level L) holds 7,089 digits, and nothing packs tighter than a
    // digit; every UTF-16 unit is at least one byte. Past that, trying costs a pass over the whole text.
    if (text.size() > kMostCharacters) return std::nullopt;
    const QByteArray utf8 = text.toUtf8();
    if (utf8.contains('\0')) return std::nullopt;
    // Version 0 lets the library choose the smallest version that holds the text.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(utf8.constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1), &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    QrCodeMatrix matrix;
    matrix.size_ = code->width;
    matrix.modules_.resize(std::size_t(code->width) * code->width);
    for (std::size_t i = 0; i < matrix.modules_.size(); ++i)
        matrix.modules_[i] = (code->data[i] & 1) != 0; // bit 0: dark module
    return matrix;
}

QImage QrCodeMatrix::toImage(int modulePixels, int marginPixels) const
{
    const int side = size_ * modulePixels + 2 * marginPixels;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < size_; ++y) {
        for (int x = 0; x < size_; ++x) {
            if (dark(x, y))
                painter.fillRect(marginPixels + x * modulePixels, marginPixels + y * modulePixels,
                                 modulePixels, modulePixels, Qt::black);
        }
    }
    return image;
}
