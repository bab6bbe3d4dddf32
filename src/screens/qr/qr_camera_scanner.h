#pragma once

#include "screens/qr/qr_decoder.h"

#include <QCameraDevice>
#include <QMediaCaptureSession>
#include <QObject>
#include <QPointer>
#include <QtQml/qqml.h>
#include <QVideoSink>

#include <qcoro/qcorotask.h>

#include <memory>

class QCamera;
class QVideoFrame;

// The camera behind the scanner page: a preview in `videoOutput`, each frame handed to the decoder
// (one at a time, on a worker; frames that arrive meanwhile are skipped) and a report of the codes
// found. A host without a camera is not an error: `available` stays false and nothing is reported.
class QrCameraScanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QObject *videoOutput READ videoOutput WRITE setVideoOutput NOTIFY changed)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY changed)
    Q_PROPERTY(bool available READ available NOTIFY cameraChanged)
    Q_PROPERTY(bool torchSupported READ torchSupported NOTIFY cameraChanged)
    Q_PROPERTY(bool torchOn READ torchOn NOTIFY cameraChanged)
    Q_PROPERTY(bool canSwitch READ canSwitch NOTIFY cameraChanged)
public:
    explicit QrCameraScanner(QObject *parent = nullptr);
    ~QrCameraScanner() override;

    QObject *videoOutput() const { return videoOutput_; }
    void setVideoOutput(QObject *output);
    bool active() const { return active_; }
    void setActive(bool active);
    bool available() const { return available_; }
    bool torchSupported() const;
    bool torchOn() const;
    bool canSwitch() const;

    Q_INVOKABLE void toggleTorch();
    Q_INVOKABLE void switchCamera();
    // One frame's image through the decoder; what the camera's frames go through too.
    Q_INVOKABLE void scanImage(const QImage &image);

    // Tests only: another decoder.
    void setDecoder(std::shared_ptr<const QrDecoder> decoder) { decoder_ = std::move(decoder); }
    bool decoding() const { return decoding_; }

signals:
    // The video output and active.
    void changed();
    // The camera in use and what it offers.
    void cameraChanged();
    // The codes of one analysed frame that carry a text, in the decoder's order; never empty.
    void detected(const QStringList &texts);

private:
    void apply();
    void openCamera(const QCameraDevice &device);
    void closeCamera();
    void watchSink();
    void onFrame(const QVideoFrame &frame);
    QCoro::Task<> decode(QImage image);

    std::shared_ptr<const QrDecoder> decoder_;
    QMediaCaptureSession session_;
    QVideoSink ownSink_;
    std::unique_ptr<QCamera> camera_;
    QCameraDevice device_;
    QPointer<QObject> videoOutput_;
    QPointer<QVideoSink> watchedSink_;
    QMetaObject::Connection frameWatch_;
    bool active_ = false;
    bool available_ = false;
    bool decoding_ = false;
};
