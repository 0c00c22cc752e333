#pragma once

#include <optional>

class QLabel;
class QWidget;

namespace kestro::ui_kit {

class AppTheme;

// The glyphs that stand for a plan tier, beside or in place of the tier's badge image.
QLabel* freeTierIcon(const AppTheme& theme, std::optional<int> size = {},
                     QWidget* parent = nullptr);
QLabel* regularTierIcon(const AppTheme& theme, std::optional<int> size = {},
                        QWidget* parent = nullptr);
QLabel* vipTierIcon(const AppTheme& theme, std::optional<int> size = {}, QWidget* parent = nullptr);

}  // namespace kestro::ui_kit
