/*
 * Runs a camera through a capture session and looks for QR codes in its frames. Activation opens a
 * camera if none is open, and watchSink() connects the sink that receives the frames to onFrame().
 * From there an image is scaled down if large, decoded on a worker and reported through detected.
 * The decoding_ flag admits one image at a time, whether it comes from the camera or from a direct
 * scanImage() call.
 */
#include "screens/qr/qr_camera_scanner.h"

#include "platform/worker_pool.h"

#include <QCamera>
#include <QDebug>
#include <QMediaDevices>
#include <QVideoFrame>

namespace {

// Frames are decoded at most this large; a QR code held up to the camera still has plenty of pixels.
constexpr int kMaxDecodeSide = 1280;

// The back camera when the host tells where its cameras face, else the system's default one.
QCameraDevice preferredCamera()
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    for (const QCameraDevice &camera : cameras) {
        if (camera.position() == QCameraDevice::BackFace) return camera;
    }
    const QCameraDevice fallback = QMediaDevices::defaultVideoInput();
    if (!fallback.isNull()) return fallback;
    return cameras.isEmpty() ? QCameraDevice() : cameras.first();
}

} // namespace

QrCameraScanner::QrCameraScanner(QObject *parent)
    : QObject(parent), decoder_(std::make_shared<ZxingQrDecoder>())
{}

QrCameraScanner::~QrCameraScanner()
{
    closeCamera();
}

void QrCameraScanner::setVideoOutput(QObject *output)
{
    if (output == videoOutput_) return;
    videoOutput_ = output;
    if (output) {
        session_.setVideoOutput(output);
    } else {
        // Without a preview the session still needs a sink, or no frames would reach the decoder.
        session_.setVideoSink(&ownSink_);
    }
    watchSink();
    emit changed();
}

void QrCameraScanner::setActive(bool active)
{
    if (active == active_) return;
    active_ = active;
    apply();
    emit changed();
    // Starting may open the first camera or find none.
    emit cameraChanged();
}

void QrCameraScanner::apply()
{
    if (!active_) {
        // Only stopped, not closed: the next activation reuses the same camera, including one
        // chosen with switchCamera().
        if (camera_) camera_->stop();
        return;
    }
    if (!camera_) {
        const QCameraDevice device = preferredCamera();
        if (device.isNull()) {
            // active_ stays true here; turning it off and on again repeats the search for a
            // camera.
            available_ = false;
            return;
        }
        openCamera(device);
    }
    if (!videoOutput_ && !session_.videoSink()) session_.setVideoSink(&ownSink_);
    watchSink();
    camera_->start();
}

void QrCameraScanner::openCamera(const QCameraDevice &device)
{
    closeCamera();
    device_ = device;
    camera_ = std::make_unique<QCamera>(device);
    // A camera that fails (unplugged, busy) only stops the preview; the page stays usable.
    connect(camera_.get(), &QCamera::errorOccurred, this,
            [](QCamera::Error, const QString &text) { qDebug() << "[qr-scanner] camera error:" << text; });
    session_.setCamera(camera_.get());
    available_ = true;
}

void QrCameraScanner::closeCamera()
{
    if (!camera_) return;
    camera_->stop();
    // Detached before it is destroyed, because the session uses the camera but does not own it.
    session_.setCamera(nullptr);
    camera_.reset();
}

void QrCameraScanner::watchSink()
{
    QVideoSink *sink = session_.videoSink();
    if (videoOutput_) {
        // The output's own sink, where it offers one, takes precedence over the session's.
        if (auto *outputSink = videoOutput_->property("videoSink").value<QVideoSink *>()) sink = outputSink;
    }
    // Several callers lead here, often with the same sink; connecting it again would deliver each
    // frame twice.
    if (sink == watchedSink_) return;
    disconnect(frameWatch_);
    watchedSink_ = sink;
    if (sink) frameWatch_ = connect(sink, &QVideoSink::videoFrameChanged, this, &QrCameraScanner::onFrame);
}

bool QrCameraScanner::torchSupported() const
{
    return camera_ && camera_->isTorchModeSupported(QCamera::TorchOn);
}

bool QrCameraScanner::torchOn() const
{
    return camera_ && camera_->torchMode() == QCamera::TorchOn;
}

bool QrCameraScanner::canSwitch() const
{
    return available_ && QMediaDevices::videoInputs().size() > 1;
}

void QrCameraScanner::toggleTorch()
{
    if (!torchSupported()) return;
    camera_->setTorchMode(torchOn() ? QCamera::TorchOff : QCamera::TorchOn);
    emit cameraChanged();
}

void QrCameraScanner::switchCamera()
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.size() < 2) return;
    // Gives -1 when the current device is no longer listed, and the step below then picks index 0.
    // With two cameras, index 1 leads to (1 + 1) % 2 = 0, so the choice wraps around.
    const qsizetype current = cameras.indexOf(device_);
    openCamera(cameras[(current + 1) % cameras.size()]);
    if (active_) camera_->start();
    emit cameraChanged();
}

void QrCameraScanner::onFrame(const QVideoFrame &frame)
{
    // Checked before toImage(), so that a skipped frame does not cost a conversion.
    if (decoding_ || !frame.isValid()) return;
    scanImage(frame.toImage());
}

void QrCameraScanner::scanImage(const QImage &image)
{
    // Checked again because QML can call this directly, without onFrame().
    if (decoding_ || image.isNull()) return;
    QImage scaled = image;
    if (qMax(image.width(), image.height()) > kMaxDecodeSide)
        scaled = image.scaled(kMaxDecodeSide, kMaxDecodeSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // The longer side is now at most 1280: a 1920x1080 frame arrives as 1280x720, and a smaller
    // one keeps its size.
    decode(std::move(scaled));
}

QCoro::Task<> QrCameraScanner::decode(QImage image)
{
    QPointer<QrCameraScanner> self(this);
    decoding_ = true;
    QStringList texts;
    try {
        // The worker's lambda shares ownership of the decoder, so setDecoder() or the scanner's
        // destruction cannot take it away in mid-decode.
        std::shared_ptr<const QrDecoder> decoder = decoder_;
        auto work = runOnWorker([decoder, image] { return decoder->decode(image); });
        texts = co_await work;
    } catch (...) {
        // A frame that cannot be decoded is skipped; scanning goes on.
    }
    // The scanner may have been destroyed during the wait, so no member is touched before this
    // check.
    if (!self) co_return;
    // Cleared before the signal, so a handler of detected can already start another scan. After an
    // exception texts is empty, and only the flag changes.
    decoding_ = false;
    if (!texts.isEmpty()) emit detected(texts);
}
