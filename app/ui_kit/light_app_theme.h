/*
 * Supplies the light palette as constants: each colour override builds its value from an ARGB
 * literal whose leading FF means fully opaque, so no state is kept.
 */
#pragma once

#include "app/ui_kit/app_theme.h"

namespace kestro::ui_kit {

// Black text on white, amber accent, rounded rectangles.
class LightAppTheme : public AppTheme {
public:
    [[nodiscard]] ThemeKind kind() const override { return ThemeKind::Light; }
    [[nodiscard]] QColor accentColor() const override { return QColor::fromRgba(0xFFF8B500); }
    [[nodiscard]] QColor textColor() const override { return QColor::fromRgba(0xFF000000); }
    [[nodiscard]] QColor surfaceColor() const override { return QColor::fromRgba(0xFFF2F2F7); }
};

}  // namespace kestro::ui_kit
