#pragma once

#include "app/platform/qr_scanner.h"

#include <QWidget>

#include <optional>

namespace kestro::testing {

// A camera that shows nothing and decodes the frames a test feeds it, as the camera's frames
// are decoded. `failure` makes it fail instead of starting.
class FakeQrScanner : public platform::QrScanner {
public:
    explicit FakeQrScanner(platform::QrScannerOptions options = {std::chrono::milliseconds(0)})
        : QrScanner(options) {}

    QWidget* createPreview(QWidget* parent) override { return new QWidget(parent); }
    void start() override {
        ++starts;
        if (failure) {
            emit failed(*failure);
        } else {
            emit started();
        }
    }
    QCoro::Task<> stop() override {
        ++stops;
        co_return;
    }
    void feed(const QImage& frame) { submitFrame(frame); }

    std::optional<platform::CameraFailure> failure;
    int starts = 0;
    int stops = 0;
};

}  // namespace kestro::testing
