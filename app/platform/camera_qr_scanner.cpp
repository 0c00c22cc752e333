#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/core/base/signal_or_gone.h"
#include "app/platform/qr_scanner.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>
#include <QTimer>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>

namespace kestro::platform {

namespace {

const core::Logger cameraScannerLog("CameraQrScanner");
constexpr std::chrono::milliseconds kCameraStopLimit{2000};

// The default camera through Qt Multimedia; its preview widget's sink hands the frames over.
class CameraQrScanner : public QrScanner {
public:
    explicit CameraQrScanner(QrScannerOptions options) : QrScanner(options) {}

    QWidget* createPreview(QWidget* parent) override {
        preview_ = new QVideoWidget(parent);
        preview_->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
        connect(preview_->videoSink(), &QVideoSink::videoFrameChanged, this,
                [this](const QVideoFrame& frame) {
                    if (frame.isValid()) submitFrame(frame.toImage());
                });
        return preview_;
    }

    void start() override {
        if (QMediaDevices::videoInputs().isEmpty()) {
            reportLater(CameraFailure::Unavailable, QStringLiteral("no camera"));
            return;
        }
        if (!camera_) {
            camera_ = new QCamera(QMediaDevices::defaultVideoInput(), this);
            session_ = new QMediaCaptureSession(this);
            session_->setCamera(camera_);
            if (preview_) session_->setVideoOutput(preview_);
            connect(camera_, &QCamera::activeChanged, this, [this](bool active) {
                if (active) emit started();
            });
            connect(camera_, &QCamera::errorOccurred, this,
                    [this](QCamera::Error, const QString& text) {
                        reportLater(CameraFailure::Unavailable, text);
                    });
        }
        if (!camera_->isAvailable()) {
            reportLater(CameraFailure::Unsupported, QStringLiteral("camera not usable here"));
            return;
        }
        camera_->start();
    }

    QCoro::Task<> stop() override {
        QPointer<QCamera> camera = camera_;
        if (!camera || !camera->isActive()) co_return;
        auto stopped = core::signalOrGone(camera.data(), &QCamera::activeChanged, kCameraStopLimit);
        camera->stop();
        const auto changed = co_await stopped;
        if (!changed) cameraScannerLog.warning(QStringLiteral("the camera did not stop in time"));
    }

private:
    void reportLater(CameraFailure failure, const QString& why) {
        cameraScannerLog.debug(QStringLiteral("camera failed: %1").arg(why));
        QPointer<CameraQrScanner> self(this);
        QTimer::singleShot(0, this, [self, failure] {
            if (self) emit self->failed(failure);
        });
    }

    QPointer<QVideoWidget> preview_;
    QCamera* camera_ = nullptr;
    QMediaCaptureSession* session_ = nullptr;
};

}  // namespace

std::unique_ptr<QrScanner> createCameraQrScanner(QrScannerOptions options) {
    return std::make_unique<CameraQrScanner>(options);
}

}  // namespace kestro::platform
