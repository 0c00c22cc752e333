/*
 * Shows one picture on black, read from a local file or fetched through the network image cache.
 * The constructor makes the hidden view, the status label and the close button before it starts
 * loading, because loading ends in showImage or showFailure, which use them. Until the user zooms,
 * fitImage scales the picture to the window on each resize; the first zoom sets userZoomed_ and
 * ends that for the life of the page.
 */
#include "app/support_chat/pages/image_viewer.h"

#include "app/core/config/translator.h"
#include "app/support_chat/pages/attachment_view.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/network_image_cache.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPointer>
#include <QStackedLayout>
#include <QToolButton>
#include <QWheelEvent>

namespace kestro::support_chat {

namespace {
const QColor kImageViewerDim(255, 255, 255, 138);  // white at 54 %
}

ImageViewer::ImageViewer(QString address, QWidget* parent)
    : QWidget(parent), address_(std::move(address)) {
    setObjectName(QStringLiteral("imageViewer"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);

    scene_ = new QGraphicsScene(this);
    view_ = new QGraphicsView(scene_, this);
    view_->setObjectName(QStringLiteral("imageViewerView"));
    view_->setBackgroundBrush(Qt::black);
    view_->setFrameShape(QFrame::NoFrame);
    view_->setDragMode(QGraphicsView::ScrollHandDrag);
    // Keeps the point under the cursor in place while zoomBy scales the view.
    view_->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->viewport()->installEventFilter(this);
    view_->hide();

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("imageViewerStatus"));
    status_->setAlignment(Qt::AlignCenter);
    status_->setFont(ui_kit::MaterialIcons::font(48));
    status_->setStyleSheet(QStringLiteral("color: %1;").arg(kImageViewerDim.name(QColor::HexArgb)));
    status_->hide();

    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("imageViewerClose"));
    close->setAccessibleName(core::Translator::instance().translate(QStringLiteral("close")));
    close->setAutoRaise(true);
    close->setFont(ui_kit::MaterialIcons::font(28));
    close->setText(
        ui_kit::MaterialIcons::glyph(ui_kit::icons::kClose).value_or(QStringLiteral("x")));
    close->setStyleSheet(QStringLiteral("color: white;"));
    connect(close, &QToolButton::clicked, this, &ImageViewer::closePage);

    // The prefix covers both http and https; any other address is opened as a file path.
    if (address_.startsWith(QLatin1String("http"))) {
        spinner_ = new ui_kit::CircularSpinner(36, 3, kImageViewerDim, this);
        loadNetwork(address_);
    } else if (const QImage local(address_); !local.isNull()) {  // read once
        showImage(local);
    } else {
        showFailure();
    }
    // The spinner is made after the button, and later siblings lie on top, so the button has to be
    // raised again.
    close->raise();
}

// The address comes by value, so the coroutine's frame owns it during the wait. If the page is
// destroyed meanwhile, self turns null and no member may be touched.
QCoro::Task<> ImageViewer::loadNetwork(QString address) {
    QPointer<ImageViewer> self(this);
    auto result = co_await ui_kit::NetworkImageCache::current().fetch(address);
    if (!self) co_return;
    if (result) {
        showImage(*result);
    } else {
        showFailure();
    }
}

void ImageViewer::showImage(const QImage& image) {
    image_ = image;
    if (spinner_) spinner_->hide();
    scene_->clear();
    scene_->addPixmap(QPixmap::fromImage(image_));
    scene_->setSceneRect(image_.rect());
    view_->show();
    fitImage();
}

// The view stays hidden, as the constructor left it, so only the icon is seen, or "?" when there
// is no glyph for it.
void ImageViewer::showFailure() {
    failed_ = true;
    if (spinner_) spinner_->hide();
    status_->setText(
        ui_kit::MaterialIcons::glyph(ui_kit::icons::kBrokenImage).value_or(QStringLiteral("?")));
    status_->show();
}

void ImageViewer::fitImage() {
    if (image_.isNull() || userZoomed_) return;
    view_->resetTransform();
    view_->fitInView(scene_->sceneRect(), Qt::KeepAspectRatio);
}

void ImageViewer::zoomBy(double factor) {
    userZoomed_ = true;
    view_->scale(factor, factor);
}

bool ImageViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // A step in and a step out cancel each other, as 1.15 times 1 / 1.15 is 1. Returning true
        // keeps the view from also scrolling on the same event.
        zoomBy(wheel->angleDelta().y() > 0 ? 1.15 : 1.0 / 1.15);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ImageViewer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    view_->setGeometry(rect());
    status_->setGeometry(rect());
    // No layout manages the children, so they are placed by hand. 36 is the size given to the
    // spinner in the constructor: in a window 800 wide it reaches from 382 to 418.
    if (spinner_) spinner_->move((width() - 36) / 2, (height() - 36) / 2);
    if (auto* close = findChild<QToolButton*>(QStringLiteral("imageViewerClose"))) {
        // Sized first, because its position is worked out from its own width.
        close->adjustSize();
        close->move(width() - close->width() - 12, 12);
    }
    fitImage();
}

void ImageViewer::closePage() { closeChatViewerPage(this); }

}  // namespace kestro::support_chat
