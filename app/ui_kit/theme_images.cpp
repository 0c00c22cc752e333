/*
 * Builds the notice and error pictures as widgets: glyph labels in fixed colours, and an error
 * image with a drawn placeholder. themedErrorImage passes errorPlaceholderIcon as a builder, so
 * the ring is made for whatever owner the image code hands it.
 */
#include "app/ui_kit/theme_images.h"

#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/future_asset_image.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QLabel>
#include <QVBoxLayout>

namespace kestro::ui_kit {

namespace {
constexpr uint kInfoIcon = icons::kInfo;
constexpr uint kErrorCrossIcon = icons::kClose;
constexpr QRgb kAlertYellow = 0xFFFBC02D;
constexpr QRgb kErrorRed = 0xFFF44336;
constexpr int kAlertSize = 60;
constexpr int kThemeRingSize = 60;
constexpr int kRingBorder = 3;
constexpr int kRingSpacing = 5;
// Fits the inside of the ring: 60 less a border of 3 and a spacing of 5 on both sides is 44, so
// these sizes change together.
constexpr int kCrossSize = 44;
const QString kDarkErrorImage = QStringLiteral("assets/images/themes/quorvane/error.png");
}  // namespace

QWidget* alertIcon(QWidget* parent) {
    auto* icon =
        MaterialIcons::label(kInfoIcon, kAlertSize, QColor::fromRgba(kAlertYellow), parent);
    icon->setObjectName(QStringLiteral("alertIcon"));
    return icon;
}

QWidget* errorPlaceholderIcon(QWidget* parent) {
    auto* ring = new QFrame(parent);
    ring->setObjectName(QStringLiteral("errorPlaceholderIcon"));
    ring->setFixedSize(kThemeRingSize, kThemeRingSize);
    // The id selector must match the object name set above; it keeps the border off the cross
    // label inside. A radius of 60 / 2 = 30 rounds the square into a circle. The red repeats
    // kErrorRed.
    ring->setStyleSheet(QStringLiteral("#errorPlaceholderIcon { border: %1px solid #F44336;"
                                       " border-radius: %2px; background: transparent; }")
                            .arg(kRingBorder)
                            .arg(kThemeRingSize / 2));
    auto* layout = new QVBoxLayout(ring);
    layout->setContentsMargins(kRingSpacing, kRingSpacing, kRingSpacing, kRingSpacing);
    layout->addWidget(
        MaterialIcons::label(kErrorCrossIcon, kCrossSize, QColor::fromRgba(kErrorRed), ring));
    return ring;
}

QWidget* themedErrorImage(QWidget* parent) {
    return futureAssetImage(
        brandAsset(kDarkErrorImage), [](QWidget* owner) { return errorPlaceholderIcon(owner); },
        QColor::fromRgba(kErrorRed), {}, parent);
}

}  // namespace kestro::ui_kit
