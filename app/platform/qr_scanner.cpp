/*
 * Thins out the incoming frames and decodes the accepted ones on the global thread pool. A watcher
 * brings the result back to this object's thread, where the busy flag is cleared and any texts are
 * reported.
 */
#include "app/platform/qr_scanner.h"

#include "app/core/base/app_log.h"
#include "app/platform/qr_codes.h"

#include <QFutureWatcher>
#include <QtConcurrent>

namespace kestro::platform {

namespace {

const core::Logger qrScannerLog("QrScanner");

}  // namespace

QrScanner::QrScanner(QrScannerOptions options, QObject* parent)
    : QObject(parent), options_(options) {}

QStringList QrScanner::decodeQrCodes(const QImage& image) {
    if (image.isNull()) return {};
    auto read = QrCodes::decode(image);
    if (auto* failure = std::get_if<QString>(&read)) {
        qrScannerLog.warning(QStringLiteral("frame not decoded: %1").arg(*failure));
        return {};
    }
    return std::get<QStringList>(std::move(read));
}

void QrScanner::submitFrame(const QImage& frame) {
    if (decoding_ || frame.isNull()) return;
    if (sinceDecode_.isValid() &&
        sinceDecode_.elapsed() < static_cast<qint64>(options_.detectionTimeout.count())) {
        return;
    }
    decoding_ = true;
    // The pause counts from the start of a decode: with 250 ms, a decode of 100 ms leaves 150 ms
    // of skipped frames, and one of 300 ms leaves none.
    sinceDecode_.start();
    auto* watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher] {
        decoding_ = false;
        const QStringList texts = watcher->result();
        watcher->deleteLater();
        if (!texts.isEmpty()) emit detected(texts);
    });
    // The worker has its own copy of the frame and calls a static function, so it does not touch
    // this object.
    watcher->setFuture(QtConcurrent::run([frame] { return decodeQrCodes(frame); }));
}

}  // namespace kestro::platform
