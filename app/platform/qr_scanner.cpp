#include "app/platform/qr_scanner.h"

#include "app/core/base/app_log.h"

#include <QFutureWatcher>
#include <QtConcurrent>

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

namespace kestro::platform {

namespace {

const core::Logger qrScannerLog("QrScanner");

}  // namespace

QrScanner::QrScanner(QrScannerOptions options, QObject* parent)
    : QObject(parent), options_(options) {}

QStringList QrScanner::decodeQrCodes(const QImage& image) {
    QStringList texts;
    if (image.isNull()) return texts;
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    try {
        const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(),
                                    ZXing::ImageFormat::Lum, static_cast<int>(gray.bytesPerLine()));
        ZXing::DecodeHints hints;
        hints.setFormats(ZXing::BarcodeFormat::QRCode);
        hints.setTryHarder(true);
        for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
            if (result.isValid()) texts.append(QString::fromStdWString(result.text()));
        }
    } catch (const std::exception& error) {
        qrScannerLog.warning(QStringLiteral("frame not decoded: %1").arg(error.what()));
    }
    return texts;
}

void QrScanner::submitFrame(const QImage& frame) {
    if (decoding_ || frame.isNull()) return;
    if (sinceDecode_.isValid() &&
        sinceDecode_.elapsed() < static_cast<qint64>(options_.detectionTimeout.count())) {
        return;
    }
    decoding_ = true;
    sinceDecode_.start();
    auto* watcher = new QFutureWatcher<QStringList>(this);
    connect(watcher, &QFutureWatcher<QStringList>::finished, this, [this, watcher] {
        decoding_ = false;
        const QStringList texts = watcher->result();
        watcher->deleteLater();
        if (!texts.isEmpty()) emit detected(texts);
    });
    watcher->setFuture(QtConcurrent::run([frame] { return decodeQrCodes(frame); }));
}

}  // namespace kestro::platform
