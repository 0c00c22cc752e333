/*
 * Chooses between a light and a dark look and holds the chosen one in a context value. The first
 * call of currentTheme makes it from the brand key, and createBrandStyle swaps in a new one later.
 * References from currentTheme stay valid across a swap because the old look moves to a retired
 * list first. The colour getters here are not virtual: they branch on isDark(), which rests on the
 * virtual kind().
 */
#include "app/ui_kit/app_theme.h"

#include "app/core/base/execution_context.h"
#include "app/ui_kit/dark_app_theme.h"
#include "app/ui_kit/kit_environment.h"
#include "app/ui_kit/light_app_theme.h"
#include "app/ui_kit/theme_images.h"

#include <vector>

namespace kestro::ui_kit {

namespace {
const QString kLightBrand = QStringLiteral("brix");
const core::ContextValue<std::shared_ptr<AppTheme>> theme;
// Pages may still read a replaced look while they are torn down; it stays alive.
const core::ContextValue<std::vector<std::shared_ptr<AppTheme>>> retiredThemes;
}  // namespace

QWidget* AppTheme::errorImage(QWidget* parent) const { return errorPlaceholderIcon(parent); }

QWidget* DarkAppTheme::errorImage(QWidget* parent) const { return themedErrorImage(parent); }

QString AppTheme::assetFolder() const {
    return isDark() ? QStringLiteral("quorvane") : QStringLiteral("brix");
}
QColor AppTheme::warningColor() const {
    return QColor::fromRgba(isDark() ? 0xFFF76525 : 0xFFEB363A);
}
QColor AppTheme::panelColor() const { return QColor::fromRgba(isDark() ? 0xFF1F3044 : 0xFFFFFFFF); }
QColor AppTheme::cardColor() const { return QColor::fromRgba(isDark() ? 0xFF313F53 : 0xFFFFFFFF); }
// Both values are ARGB overlays: white at alpha 0x33 (51 of 255, about 20%) on dark, black at 0x12
// (18 of 255, about 7%) on light.
QColor AppTheme::focusColor() const { return QColor::fromRgba(isDark() ? 0x33FFFFFF : 0x12000000); }
QColor AppTheme::idleOutlineColor() const {
    return QColor::fromRgba(isDark() ? 0xFF0EBA6C : 0x00000000);
}
QColor AppTheme::listTileTextColor() const {
    return QColor::fromRgba(isDark() ? 0xFFFFFFFF : 0xFF000000);
}

std::unique_ptr<AppTheme> selectTheme(const std::optional<QString>& brandKey) {
    // The comparison is case-sensitive, so "Brix" gives the dark look.
    if (!brandKey || *brandKey == kLightBrand) return std::make_unique<LightAppTheme>();
    return std::make_unique<DarkAppTheme>();
}

const AppTheme& currentTheme() {
    auto& held = theme.ref();
    if (!held) held = selectTheme(kitEnvironment().brandKey());
    return *held;
}

void createBrandStyle() {
    // Must run before set(), which drops the context's own reference to the old look.
    if (auto old = theme.get()) retiredThemes.ref().push_back(std::move(old));
    theme.set(selectTheme(kitEnvironment().brandKey()));
}

QColor themeAccentColor(const AppTheme& theme) { return theme.accentColor(); }

}  // namespace kestro::ui_kit
