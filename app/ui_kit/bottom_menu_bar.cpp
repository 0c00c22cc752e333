/*
 * Builds a row of navigation buttons once, in the constructor, and opens a route when one is
 * clicked. Each click carries its item's index to openItem, which looks the route up in items_ and
 * starts the navigation without waiting for it. A click does not change selected_ or the colours,
 * so another selection or another theme needs a new bar.
 */
#include "app/ui_kit/bottom_menu_bar.h"

#include "app/core/base/guarded_spawn.h"
#include "app/core/routing/open_route.h"
#include "app/ui_kit/app_style.h"
#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/brand_assets.h"
#include "app/ui_kit/material_icons.h"
#include "app/ui_kit/pressable.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QPixmap>
#include <QToolButton>

namespace kestro::ui_kit {

namespace {

constexpr QRgb kBottomBarSelectedLight = 0xFFF8B500;
constexpr QRgb kBottomBarSelectedDark = 0xFF0EBA6C;
constexpr QRgb kBottomBarUnselected = 0xFF757575;
// Black at alpha 0x42, which is 66 of 255 or about 26%.
constexpr QRgb kBottomBarShadow = 0x42000000;
// Negative, so the shadow moves up, towards the page above the bar.
constexpr double kBottomBarShadowOffset = -0.1;
constexpr int kBottomBarShadowBlur = 6;
constexpr int kBottomBarIconSize = 24;
constexpr int kBottomBarAssetHeight = 25;
constexpr int kBottomBarLabelSize = 12;

// The asset image wins over the code point and keeps its own colours; `color` tints only the
// glyph. An item with neither gives an empty icon, and the button shows just its label.
QIcon bottomBarIcon(const BottomBarItem& item, const QColor& color) {
    if (!item.asset.isEmpty()) {
        const QPixmap image(assetResourcePath(item.asset));
        // An asset that cannot be loaded falls through to the code point.
        if (!image.isNull())
            return QIcon(image.scaledToHeight(kBottomBarAssetHeight, Qt::SmoothTransformation));
    }
    if (item.icon) return QIcon(MaterialIcons::pixmap(*item.icon, kBottomBarIconSize, color));
    return {};
}

}  // namespace

BottomMenuBar::BottomMenuBar(std::vector<BottomBarItem> items, int selectedIndex, QWidget* parent)
    : QWidget(parent), items_(std::move(items)) {
    setObjectName(QStringLiteral("bottomMenuBar"));
    // isShown() reads items_, which the initialiser list has filled by now. On this way out
    // selected_ stays -1 and no layout or button is made.
    if (!isShown()) {
        setFixedSize(0, 0);
        return;
    }
    // At least two items are left here, so the upper bound is never below the lower one. With
    // three items, index 7 becomes 2 and -1 becomes 0.
    selected_ = std::clamp(selectedIndex, 0, static_cast<int>(items_.size()) - 1);
    const auto& theme = currentTheme();
    const QColor selectedColor =
        QColor::fromRgba(theme.isDark() ? kBottomBarSelectedDark : kBottomBarSelectedLight);
    const QColor unselectedColor = QColor::fromRgba(kBottomBarUnselected);
    // A QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // The id selector keeps the background off the child buttons.
    setStyleSheet(
        QStringLiteral("#bottomMenuBar { background: %1; }").arg(cssColor(theme.cardColor())));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgba(kBottomBarShadow));
    shadow->setOffset(0, kBottomBarShadowOffset);
    shadow->setBlurRadius(kBottomBarShadowBlur);
    // The widget takes ownership of the effect.
    setGraphicsEffect(shadow);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(0);
    for (int index = 0; index < static_cast<int>(items_.size()); ++index) {
        const auto& item = items_[static_cast<std::size_t>(index)];
        // Colour is fixed here for both the icon and the label, so the two match.
        const QColor color = index == selected_ ? selectedColor : unselectedColor;
        auto* button = new QToolButton(this);
        button->setObjectName(QStringLiteral("bottomBarItem_") + item.route);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIcon(bottomBarIcon(item, color));
        button->setIconSize(QSize(kBottomBarIconSize, kBottomBarIconSize));
        button->setText(item.label);
        button->setAccessibleName(item.label);
        // A plain button, not a checkable one: its press action, Space and a click all open the
        // item (a checkable button's accessible action only ticks it).
        button->setFocusPolicy(Qt::StrongFocus);
        pressOnEnter(button);
        button->setAutoRaise(true);
        button->setFont(appFont(kBottomBarLabelSize));
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; background: "
                                             "transparent; }")
                                  .arg(cssColor(color)));
        // Expanding lets the buttons share the full width of the bar.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // Captures the index, not the loop's `item` reference; items_ is not changed after
        // construction, so the index keeps naming the same entry.
        connect(button, &QToolButton::clicked, this, [this, index] { openItem(index); });
        row->addWidget(button);
    }
}

void BottomMenuBar::openItem(int index) {
    if (index < 0 || index >= static_cast<int>(items_.size())) return;
    core::OpenRouteOptions options;
    options.replace = true;
    // A click handler cannot await, so the navigation task is handed to spawnGuarded.
    core::spawnGuarded(
        core::openRoute(items_[static_cast<std::size_t>(index)].route, this, options));
}

}  // namespace kestro::ui_kit
