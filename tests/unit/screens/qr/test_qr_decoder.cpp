// The scanner's decoder, fed image files instead of a camera: codes drawn by our renderer, written
// as PNG, read back, also turned and scaled as a camera would see them.
#include "screens/qr/qr_camera_scanner.h"
#include "screens/qr/qr_code_matrix.h"
#include "screens/qr/qr_code_view.h"
#include "screens/qr/qr_decoder.h"
#include "screens/qr/qr_scan.h"

#include <QBuffer>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <QTransform>

namespace {

// Through a PNG file's bytes, as a scanned picture would arrive.
QImage viaPng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return QImage::fromData(png, "PNG");
}

// The code turned and scaled on a grey background, smoothly, like a frame from a camera.
QImage asSeen(const QImage &code, qreal degrees, qreal scale)
{
    QImage frame(900, 700, QImage::Format_RGB32);
    frame.fill(QColor(120, 120, 120));
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(frame.width() / 2.0, frame.height() / 2.0);
    painter.rotate(degrees);
    painter.scale(scale, scale);
    painter.drawImage(QPointF(-code.width() / 2.0, -code.height() / 2.0), code);
    return frame;
}

} // namespace

class TestQrDecoder : public QObject {
    Q_OBJECT
private slots:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("degrees");
        QTest::addColumn<qreal>("scale");
        const QString signIn = qrLoginUri(QStringLiteral("qr_Zk3+a b/ü"));
        const QString config =
            QStringLiteral("naveth://user:key@203.0.113.5:8443?tr=obfs&sni=cdn.example&dns=9.9.9.9:53");
        QTest::newRow("sign-in, upright") << signIn << 0.0 << 1.0;
        QTest::newRow("sign-in, turned 17 degrees") << signIn << 17.0 << 1.0;
        QTest::newRow("sign-in, upside down, smaller") << signIn << 180.0 << 0.55;
        QTest::newRow("sign-in, turned, larger") << signIn << -35.0 << 1.6;
        QTest::newRow("config, turned 90 degrees") << config << 90.0 << 0.8;
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        QFETCH(qreal, degrees);
        QFETCH(qreal, scale);
        const auto matrix = QrCodeMatrix::encode(text);
        QVERIFY(matrix);
        const QImage file = viaPng(asSeen(matrix->toImage(6, 24), degrees, scale));
        QVERIFY(!file.isNull());
        QCOMPARE(ZxingQrDecoder().decode(file), QStringList{text});
    }

    void levelLAndQuietMargin()
    {
        // A short sign-in URI fits the smallest versions at level L (21 or 25 modules).
        const auto matrix = QrCodeMatrix::encode(qrLoginUri(QStringLiteral("qr_abcdefghijklmnopqr")));
        QVERIFY(matrix);
        QVERIFY(matrix->size() <= 29);
        const QImage image = matrix->toImage(4, 10);
        QCOMPARE(image.width(), matrix->size() * 4 + 20);
        for (int i = 0; i < image.width(); ++i) {
            QCOMPARE(image.pixelColor(i, 5), QColor(Qt::white));
            QCOMPARE(image.pixelColor(5, i), QColor(Qt::white));
        }
        // The finder pattern's corner module is dark.
        QCOMPARE(image.pixelColor(11, 11), QColor(Qt::black));
    }

    // The largest code holds 7,089 digits or 2,953 bytes; a longer text draws no code, and the view
    // says it has none (the page then shows the link alone).
    void whatFitsACode_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fits");
        QTest::newRow("7,089 digits") << QString(7089, u'7') << true;
        QTest::newRow("7,090 digits") << QString(7090, u'7') << false;
        QTest::newRow("2,953 bytes") << QString(2953, u'a') << true;
        QTest::newRow("2,954 bytes") << QString(2954, u'a') << false;
        QTest::newRow("1,476 two-byte letters and one more byte") << QString(1476, QChar(0x00FC)) + u'a' << true;
        QTest::newRow("referral link, code of 900,000 characters")
            << QStringLiteral("https://naveth.test/app/en/sign-up?ref=") + QString(900000, u'R') << false;
        QTest::newRow("nothing") << QString() << false;
    }
    void whatFitsACode()
    {
        QFETCH(QString, text);
        QFETCH(bool, fits);
        const auto matrix = QrCodeMatrix::encode(text);
        QCOMPARE(matrix.has_value(), fits);
        if (matrix && text.size() > 1000) QCOMPARE(matrix->size(), 177); // version 40
        QrCodeView view;
        view.setText(text);
        QCOMPARE(view.drawn(), fits);
    }

    void nothingFound()
    {
        QImage blank(400, 300, QImage::Format_RGB32);
        blank.fill(Qt::white);
        QVERIFY(ZxingQrDecoder().decode(blank).isEmpty());
        QVERIFY(ZxingQrDecoder().decode(QImage()).isEmpty());
    }

    // Frames go through the decoder on a worker, one at a time; a report carries the texts found.
    void scannerReportsDecodedFrames()
    {
        QrCameraScanner scanner;
        QSignalSpy detected(&scanner, &QrCameraScanner::detected);
        const QString text = qrLoginUri(QStringLiteral("frame"));
        const QImage frame = asSeen(QrCodeMatrix::encode(text)->toImage(5, 20), 8, 1.0);
        scanner.scanImage(frame);
        QVERIFY(scanner.decoding());
        scanner.scanImage(frame); // skipped while the first is decoded
        QTRY_VERIFY(!scanner.decoding());
        QCOMPARE(detected.size(), 1);
        QCOMPARE(detected[0][0].toStringList(), QStringList{text});

        QImage empty(300, 300, QImage::Format_RGB32);
        empty.fill(Qt::gray);
        scanner.scanImage(empty);
        QTRY_VERIFY(!scanner.decoding());
        QCOMPARE(detected.size(), 1);
    }

    // This machine has no camera: starting the scanner leaves it unavailable and quiet.
    void withoutCameraNothingStarts()
    {
        QrCameraScanner scanner;
        scanner.setActive(true);
        QVERIFY(scanner.active());
        if (scanner.available()) QSKIP("a camera is attached");
        QVERIFY(!scanner.torchSupported());
        QVERIFY(!scanner.canSwitch());
        scanner.toggleTorch();
        scanner.switchCamera();
        scanner.setActive(false);
    }
};

QTEST_MAIN(TestQrDecoder)
#include "test_qr_decoder.moc"
