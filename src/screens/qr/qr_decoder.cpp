/*
 * Reads codes by handing ZXing a grey-scale copy of the image and keeping the valid results with
 * text.
 */
#include "screens/qr/qr_decoder.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

QStringList ZxingQrDecoder::decode(const QImage &image) const
{
    if (image.isNull()) return {};
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // Rows in a QImage are padded to four bytes, so 101 pixels take 104 bytes and the stride must
    // be passed.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                int(grey.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    QStringList texts;
    for (const ZXing::Result &result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) continue;
        const std::string text = result.text();
        if (text.empty()) continue;
        texts.append(QString::fromStdString(text));
    }
    return texts;
}
