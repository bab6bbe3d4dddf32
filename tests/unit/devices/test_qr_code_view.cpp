// The QR code the referral page draws holds exactly its text: drawn by the item and read back.
#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include "screens/qr_code_view.h"

#include <QPainter>
#include <QTest>

namespace {

// The item's drawing at `side` pixels on a white patch, read back; "" when nothing is found.
QString roundTrip(const QString &text, int side)
{
    QrCodeView view;
    view.setText(text);
    view.setSize(QSizeF(side, side));
    // The extra 48 pixels leave a white margin of 24 on each side, matching the translate below,
    // so the reader can tell the code from its surroundings. A side of 168 gives an image of 216.
    QImage image(side + 48, side + 48, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the pixels are read.
        QPainter painter(&image);
        painter.translate(24, 24);
        view.paint(&painter);
    }
    // ImageView only points into the image, so the image must outlive the read. The row stride is
    // passed because QImage may pad its rows.
    const ZXing::ImageView pixels(image.constBits(), image.width(), image.height(), ZXing::ImageFormat::Lum,
                                  int(image.bytesPerLine()));
    const ZXing::Result result =
        ZXing::ReadBarcode(pixels, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    return result.isValid() ? QString::fromStdString(result.text()) : QString();
}

} // namespace

class TestQrCodeView : public QObject {
    Q_OBJECT
private slots:
    void holdsItsText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("side");
        QTest::newRow("referral link") << "https://naveth.net/app/ru/sign-up?ref=ABC123" << 168;
        // More text in fewer pixels makes each module smaller, the harder case for reading back.
        QTest::newRow("long link, small item")
            << "https://naveth.example/app/kk/sign-up?ref=" + QString(32, u'Z') << 120;
        QTest::newRow("non-ascii") << "https://naveth.net/app/fa/sign-up?ref=کد" << 168;
    }
    void holdsItsText()
    {
        QFETCH(QString, text);
        QFETCH(int, side);
        QCOMPARE(roundTrip(text, side), text);
    }

    void emptyTextDrawsNothing()
    {
        QrCodeView view;
        // A code must exist first, so that the empty text is shown to clear it.
        view.setText("x");
        QVERIFY(view.modules() > 0);
        view.setText("");
        QCOMPARE(view.modules(), 0);
        QVERIFY(QrCodeView::matrixOf("").isNull());
    }
};

QTEST_MAIN(TestQrCodeView)
#include "test_qr_code_view.moc"
