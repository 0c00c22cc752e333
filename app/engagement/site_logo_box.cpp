/*
 * Shows one remote picture in a box of fixed size. The constructor ends in one of three states:
 * empty, image at hand, or waiting with a spinner for the load's `finished` signal. The full image
 * is kept, and a scaled copy is made at the first paint that needs it.
 */
#include "app/engagement/site_logo_box.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/network_image_cache.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kestro::engagement {

namespace {

constexpr int kLogoBoxSpinnerSide = 20;
constexpr double kLogoBoxSpinnerStroke = 4;

}  // namespace

SiteLogoBox::SiteLogoBox(const QString& url, QSize size, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("siteLogoBox"));
    setFixedSize(size);
    if (url.isEmpty()) return;
    auto& cache = ui_kit::NetworkImageCache::current();
    if (auto image = cache.memoryImage(url)) {
        image_ = *image;
        return;
    }
    load_ = cache.load(url);
    // Without a load object no signal would ever come, so the spinner is created only after this
    // test.
    if (!load_) return;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    spinner_ = new ui_kit::CircularSpinner(kLogoBoxSpinnerSide, kLogoBoxSpinnerStroke,
                                           ui_kit::currentTheme().accentColor(), this);
    layout->addWidget(spinner_, 0, Qt::AlignCenter);
    connect(load_, &ui_kit::NetworkImageLoad::finished, this, &SiteLogoBox::onLoadFinished);
}

void SiteLogoBox::onLoadFinished(bool ok) {
    if (ok && load_) {
        image_ = load_->image();
        // Drops the copy made from an earlier image; the size test in paintEvent alone would not
        // notice that the picture has changed.
        scaled_ = QImage();
    }
    // Runs after a failure too, so the spinner never outlasts the load. Clearing the pointer makes
    // isLoading() false at once, although the widget is deleted later from the event loop.
    if (spinner_) {
        spinner_->deleteLater();
        spinner_ = nullptr;
    }
    update();
}

void SiteLogoBox::paintEvent(QPaintEvent*) {
    if (image_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Scaled once for the box's size, not at every paint.
    if (scaled_.isNull() || scaledFor_ != size()) {
        scaled_ = image_.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
        scaledFor_ = size();
    }
    // Centres the part left free by the kept aspect ratio: a 40 by 40 logo in a 60 by 20 box is
    // scaled to 20 by 20 and drawn at x = (60 - 20) / 2 = 20.
    painter.drawImage(QPoint((width() - scaled_.width()) / 2, (height() - scaled_.height()) / 2),
                      scaled_);
}

}  // namespace kestro::engagement
