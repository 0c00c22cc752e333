/*
 * Picks the picture of a site button in the constructor and paints it. The state starts as the
 * glyph and moves to the logo only once an image is really there, so a slow, failed or undecodable
 * logo leaves the glyph in place. Both the network and the decoding path end in showImage, which
 * scales the image, changes the state and asks for a repaint.
 */
#include "app/engagement/site_icon.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/circular_spinner.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/network_image_cache.h"

#include <QPainter>
#include <QVBoxLayout>

namespace kestro::engagement {

namespace {

constexpr int kSiteIconSpinnerTop = 2;
constexpr int kSiteIconSpinnerSide = 16;
constexpr double kSiteIconSpinnerStroke = 3;

}  // namespace

SiteIcon::SiteIcon(std::optional<uint> glyph, QString logo, bool loading, QWidget* parent)
    : QWidget(parent), glyph_(glyph.value_or(kDefaultSiteGlyph)) {
    setObjectName(QStringLiteral("siteIcon"));
    setFixedSize(kSiteIconSide, kSiteIconSide);
    // Loading wins over a given logo, which is then not looked at. Nothing here leaves the spinner
    // state, so the owner needs a new icon once the logo is known.
    if (loading) {
        shown_ = Shown::Spinner;
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, kSiteIconSpinnerTop, 0, 0);
        auto* spinner = new ui_kit::CircularSpinner(kSiteIconSpinnerSide, kSiteIconSpinnerStroke,
                                                    ui_kit::currentTheme().accentColor(), this);
        layout->addWidget(spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
        return;
    }
    if (logo.isEmpty()) return;
    if (logo.startsWith(QLatin1String("http"))) {
        auto& cache = ui_kit::NetworkImageCache::current();
        // An image already in memory is taken right away, so the first paint shows the logo
        // without a flash of the glyph.
        if (auto image = cache.memoryImage(logo)) {
            showImage(*image);
            return;
        }
        load_ = cache.load(logo);
        if (load_) {
            connect(load_, &ui_kit::NetworkImageLoad::finished, this, &SiteIcon::onLoadFinished);
        }
        return;
    }
    auto decoding = LogoImages::image(logo);
    // A finished decoding is used directly for the same reason; a continuation could come only
    // after the first paint.
    if (decoding.isFinished()) {
        if (const auto image = decoding.result()) showImage(*image);
        return;
    }
    // Passing `this` as context runs the continuation in the widget's thread and ties it to the
    // widget's lifetime.
    decoding.then(this, [this](const std::optional<QImage>& image) {
        if (image) showImage(*image);
    });
}

void SiteIcon::showImage(const QImage& image) {
    // The aspect ratio is kept, so one side may stay short of 25: a 50 by 10 logo becomes 25 by 5,
    // and paintEvent draws it at (0, 10) to centre it.
    scaled_ = image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    shown_ = Shown::Logo;
    update();
}

void SiteIcon::onLoadFinished(bool ok) {
    // The load is held by a QPointer, which turns null when the object is deleted, hence the test
    // before its image is read.
    if (ok && load_ && !load_->image().isNull()) showImage(load_->image());
}

void SiteIcon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The spinner is a child widget that paints itself, so nothing may be drawn beneath it.
    if (shown_ == Shown::Spinner) return;
    if (shown_ == Shown::Logo) {
        const QPoint origin((width() - scaled_.width()) / 2, (height() - scaled_.height()) / 2);
        painter.drawImage(origin, scaled_);
        return;
    }
    const auto text = ui_kit::MaterialIcons::glyph(glyph_);
    if (!text) return;
    painter.setFont(ui_kit::MaterialIcons::font(kSiteIconSide));
    painter.setPen(ui_kit::currentTheme().isDark() ? Qt::white : Qt::black);
    painter.drawText(rect(), Qt::AlignCenter, *text);
}

}  // namespace kestro::engagement
