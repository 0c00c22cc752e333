/*
 * A coroutine started in the constructor awaits the path, then the decoding, and passes the image
 * to show(), which settles on either a pixmap or a placeholder. The size hint follows these
 * states. Only the pixmap is painted here; a placeholder is a child widget in the layout. The
 * coroutine may outlive the widget, so it checks a guarded pointer after each wait.
 */
#include "app/ui_kit/future_asset_image.h"

#include "app/core/base/guarded_spawn.h"
#include "app/ui_kit/brand_assets.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace kestro::ui_kit {

FutureAssetImage::FutureAssetImage(QCoro::Task<std::optional<QString>> pendingPath,
                                   PlaceholderFactory placeholder, std::optional<QColor> tint,
                                   QSize box, QWidget* parent)
    : QWidget(parent), makePlaceholder_(std::move(placeholder)), tint_(tint), box_(box) {
    setObjectName(QStringLiteral("futureAssetImage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Started last: a QCoro task runs at once up to its first suspension, so show() may need the
    // layout before the constructor returns.
    core::spawnGuarded(await(std::move(pendingPath)));
}

QCoro::Task<> FutureAssetImage::await(QCoro::Task<std::optional<QString>> pendingPath) {
    QPointer<FutureAssetImage> self(this);
    const std::optional<QString> path = co_await pendingPath;
    if (!self) co_return;  // the image went away while the path was looked up
    auto decoding = decodeAssetImage(path, box_);
    QImage image = co_await decoding;
    if (!self) co_return;  // the image went away while it was decoded
    show(std::move(image));
}

void FutureAssetImage::show(QImage decoded) {
    // Cleared first, so that a failed image no longer reserves the box in sizeHint().
    pending_ = false;
    QPixmap image;
    if (!decoded.isNull()) image = QPixmap::fromImage(std::move(decoded));
    if (image.isNull()) {
        // Without a factory the widget collapses to 0 by 0.
        if (makePlaceholder_) {
            placeholder_ = makePlaceholder_(this);
            layout()->addWidget(placeholder_);
        }
        updateGeometry();
        return;
    }
    if (tint_) {
        // Painted in the tint through the image's transparency.
        QPainter painter(&image);
        // SourceIn keeps the image's alpha and replaces its colours: a half transparent pixel
        // becomes half transparent tint, and a fully opaque image becomes a solid block.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), *tint_);
    }
    pixmap_ = image;
    updateGeometry();
    update();
}

QSize FutureAssetImage::sizeHint() const {
    // A box with a free side, such as 48 by 0, is no usable size, so the pixmap's own size is
    // reported.
    if (!pixmap_.isNull()) return box_.width() > 0 && box_.height() > 0 ? box_ : pixmap_.size();
    if (placeholder_) return placeholder_->sizeHint();
    // A default QSize is -1 by -1 and thus invalid, so no space is held while pending unless a box
    // was given.
    return pending_ && box_.isValid() ? box_ : QSize(0, 0);
}

void FutureAssetImage::paintEvent(QPaintEvent*) {
    if (pixmap_.isNull()) return;
    QPainter painter(this);
    // A 200 by 100 image in an 80 by 80 widget is drawn 80 by 40, starting at y = 20.
    const QSize size = pixmap_.size().scaled(this->size(), Qt::KeepAspectRatio);
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    painter.drawPixmap(target, pixmap_);
}

FutureAssetImage* futureAssetImage(QCoro::Task<std::optional<QString>> pendingPath,
                                   FutureAssetImage::PlaceholderFactory placeholder,
                                   std::optional<QColor> tint, QSize box, QWidget* parent) {
    return new FutureAssetImage(std::move(pendingPath), std::move(placeholder), tint, box, parent);
}

}  // namespace kestro::ui_kit
