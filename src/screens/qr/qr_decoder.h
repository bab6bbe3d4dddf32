#pragma once

#include <QImage>
#include <QStringList>

// Finds the codes (QR and the other common formats) in one image. The scanner feeds it camera frames; tests
// feed it image files.
class QrDecoder {
public:
    virtual ~QrDecoder() = default;
    // The texts of the codes found, in a stable order; codes without a text are left out. May be
    // called from a worker thread.
    virtual QStringList decode(const QImage &image) const = 0;
};

// zxing-cpp, every format it reads, over a grey-scale copy of the image.
class ZxingQrDecoder final : public QrDecoder {
public:
    QStringList decode(const QImage &image) const override;
};
