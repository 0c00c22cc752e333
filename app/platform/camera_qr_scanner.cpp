/*
 * Drives a camera through the media module's table of C functions and turns its callbacks into
 * scanner signals and frames. The constructor registers the callbacks and gets a handle, which the
 * later calls pass back to the module. Without a module or handle the scanner still works as an
 * object: it shows an empty preview and reports failure on start. Stopping is asynchronous and
 * ends with the module's inactive report, a time limit or the scanner's destruction.
 */
#include "app/core/base/app_log.h"
#include "app/core/base/async.h"
#include "app/platform/media_api.h"
#include "app/platform/media_library.h"
#include "app/platform/qr_scanner.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <optional>

namespace kestro::platform {

namespace {

const core::Logger cameraScannerLog("CameraQrScanner");
constexpr std::chrono::milliseconds kCameraStopLimit{2000};

QCoro::Task<bool> untilStopped(core::AsyncCompletion<bool> stopped) {
    const bool done = co_await stopped;
    co_return done;
}

// The default camera through Qt Multimedia, in the media module; its preview hands the frames
// over.
class CameraQrScanner : public QrScanner {
public:
    CameraQrScanner(QrScannerOptions options, const KestroMediaApi* face)
        : QrScanner(options), face_(face) {
        if (face_) handle_ = face_->cameraCreate(this, &onActive, &onError, &onFrame);
    }
    ~CameraQrScanner() override {
        // Wakes a pending stop() with false. That is still an answer, so stop() logs no time-out
        // warning, and after its wait it uses no member of the scanner.
        if (stopped_) stopped_->complete(false);
        // A handle exists only when face_ does, so checking handle_ alone is enough here and in
        // the other methods.
        if (handle_) face_->cameraDestroy(handle_);
    }

    QWidget* createPreview(QWidget* parent) override {
        if (!handle_) return new QWidget(parent);
        return face_->cameraPreview(handle_, parent);
    }

    void start() override {
        if (!handle_) {
            reportLater(CameraFailure::Unsupported, QStringLiteral("no media module"));
            return;
        }
        // Success is not announced here: started() follows when the module calls onActive with a
        // non-zero value.
        switch (face_->cameraStart(handle_)) {
            case kKestroCameraNone:
                reportLater(CameraFailure::Unavailable, QStringLiteral("no camera"));
                return;
            case kKestroCameraUnsupported:
                reportLater(CameraFailure::Unsupported, QStringLiteral("camera not usable here"));
                return;
            default:
                return;
        }
    }

    QCoro::Task<> stop() override {
        if (!handle_) co_return;
        const core::AsyncCompletion<bool> stopped;
        // Must be stored before cameraStop, so that an inactive report arriving during that call
        // finds something to complete.
        stopped_ = stopped;
        if (face_->cameraStop(handle_) == 0) {
            stopped_.reset();
            co_return;
        }
        auto waiting = core::withTimeout(untilStopped(stopped), kCameraStopLimit);
        const auto changed = co_await waiting;
        if (!changed) cameraScannerLog.warning(QStringLiteral("the camera did not stop in time"));
    }

private:
    static CameraQrScanner* of(void* context) { return static_cast<CameraQrScanner*>(context); }

    static void onActive(void* context, int active) {
        CameraQrScanner* self = of(context);
        if (active) {
            // An inactive report matters only while a stop() is pending; otherwise it is dropped.
            emit self->started();
        } else if (self->stopped_) {
            self->stopped_->complete(true);
            self->stopped_.reset();
        }
    }

    static void onError(void* context, const char* reason, int size) {
        of(context)->reportLater(CameraFailure::Unavailable, QString::fromUtf8(reason, size));
    }

    static void onFrame(void* context, const QImage* frame) { of(context)->submitFrame(*frame); }

    void reportLater(CameraFailure failure, const QString& why) {
        cameraScannerLog.debug(QStringLiteral("camera failed: %1").arg(why));
        QPointer<CameraQrScanner> self(this);
        // The signal waits for the event loop, so a caller of start() gets control back before
        // failed() arrives. With this as context, the timer's call is dropped if the scanner is
        // destroyed first.
        QTimer::singleShot(0, this, [self, failure] {
            if (self) emit self->failed(failure);
        });
    }

    const KestroMediaApi* face_;
    void* handle_ = nullptr;
    // Completed when the camera has stopped after `stop`.
    std::optional<core::AsyncCompletion<bool>> stopped_;
};

}  // namespace

std::unique_ptr<QrScanner> createCameraQrScanner(QrScannerOptions options) {
    return std::make_unique<CameraQrScanner>(options, mediaLibrary());
}

}  // namespace kestro::platform
