/*
 * Makes the glyph labels for the plan tiers through one shared helper that sets glyph, size,
 * colour and object name. The free and regular icons take the theme's accent colour, while the VIP
 * icon has a fixed orange and ignores the theme it is given.
 */
#include "app/ui_kit/tier_icons.h"

#include "app/ui_kit/app_theme.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/material_icons.h"

#include <QLabel>

namespace kestro::ui_kit {

namespace {
constexpr uint kFreeTierGlyph = icons::kPermIdentityRounded;
constexpr uint kRegularTierGlyph = icons::kPersonPinOutlined;
constexpr uint kVipTierGlyph = icons::kPersonPinRounded;
constexpr int kFreeTierSize = 28;
// Shared by the regular and VIP icons, so a change here resizes both where the caller gives no
// size.
constexpr int kPaidTierSize = 20;
constexpr QRgb kVipTierOrange = 0xFFF6814C;

QLabel* tierIconLabel(uint glyph, int size, const QColor& color, const char* name,
                      QWidget* parent) {
    auto* icon = MaterialIcons::label(glyph, size, color, parent);
    icon->setObjectName(QLatin1String(name));
    return icon;
}
}  // namespace

QLabel* freeTierIcon(const AppTheme& theme, std::optional<int> size, QWidget* parent) {
    // A size passed by the caller wins even when it is 0; 28 applies when the optional is empty.
    return tierIconLabel(kFreeTierGlyph, size.value_or(kFreeTierSize), theme.accentColor(),
                         "freeTierIcon", parent);
}

QLabel* regularTierIcon(const AppTheme& theme, std::optional<int> size, QWidget* parent) {
    return tierIconLabel(kRegularTierGlyph, size.value_or(kPaidTierSize), theme.accentColor(),
                         "regularTierIcon", parent);
}

QLabel* vipTierIcon(const AppTheme&, std::optional<int> size, QWidget* parent) {
    return tierIconLabel(kVipTierGlyph, size.value_or(kPaidTierSize),
                         QColor::fromRgba(kVipTierOrange), "vipTierIcon", parent);
}

}  // namespace kestro::ui_kit
