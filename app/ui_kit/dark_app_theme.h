/*
 * Answers the AppTheme interface with fixed values and keeps no state of its own.
 */
#pragma once

#include "app/ui_kit/app_theme.h"

namespace kestro::ui_kit {

// White text on dark slate, green accent, stadium shapes.
class DarkAppTheme : public AppTheme {
public:
    [[nodiscard]] ThemeKind kind() const override { return ThemeKind::Dark; }
    // The hex order is alpha, red, green, blue, so the leading FF means fully opaque.
    [[nodiscard]] QColor accentColor() const override { return QColor::fromRgba(0xFF0EBA6C); }
    [[nodiscard]] QColor textColor() const override { return QColor::fromRgba(0xFFFFFFFF); }
    [[nodiscard]] QColor surfaceColor() const override { return QColor::fromRgba(0xFF122439); }
    // The type allows for no image, but this theme always names one.
    [[nodiscard]] std::optional<QString> pageBackgroundImage() const override {
        return QStringLiteral("assets/images/themes/quorvane/background.jpg");
    }
    QWidget* errorImage(QWidget* parent) const override;
};

}  // namespace kestro::ui_kit
