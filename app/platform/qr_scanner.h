#pragma once

#include <QCoroTask>
#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

class QWidget;

namespace kestro::platform {

// Why the camera shows no picture.
enum class CameraFailure {
    PermissionDenied,  // the user refused the camera
    Unsupported,       // this machine offers no way to use a camera
    Unavailable,       // no camera, or it failed
};

struct QrScannerOptions {
    // After a frame was decoded, frames that arrive sooner than this are skipped.
    std::chrono::milliseconds detectionTimeout{250};
};

// A camera that reads QR codes: its frames are decoded off the UI thread, one at a time,
// and every frame that holds codes reports their texts.
class QrScanner : public QObject {
    Q_OBJECT
public:
    explicit QrScanner(QrScannerOptions options = {}, QObject* parent = nullptr);

    // The view of the camera's picture, owned by `parent`.
    virtual QWidget* createPreview(QWidget* parent) = 0;
    // Starts the camera: `started` once it shows a picture, else `failed`.
    virtual void start() = 0;
    // Stops the camera; completes once it has stopped (or the time limit passed).
    virtual QCoro::Task<> stop() = 0;

    // Decodes `frame` unless a decode runs or the last one began too recently.
    void submitFrame(const QImage& frame);

    // The texts of the QR codes in `image`, in the order they were found.
    [[nodiscard]] static QStringList decodeQrCodes(const QImage& image);

signals:
    void started();
    void failed(kestro::platform::CameraFailure failure);
    // The texts of the codes one frame held (never empty).
    void detected(const QStringList& texts);

private:
    QrScannerOptions options_;
    bool decoding_ = false;
    QElapsedTimer sinceDecode_;
};

// The scanner over the machine's default camera.
[[nodiscard]] std::unique_ptr<QrScanner> createCameraQrScanner(QrScannerOptions options = {});

}  // namespace kestro::platform
