#pragma once

#include <QColor>
#include <QString>

#include <memory>
#include <optional>

class QWidget;

namespace kestro::ui_kit {

enum class ThemeKind { Light, Dark };

// One of the two brand looks. Most screens branch on `kind()`; a few values are virtual.
class AppTheme {
public:
    virtual ~AppTheme() = default;

    [[nodiscard]] virtual ThemeKind kind() const = 0;
    [[nodiscard]] virtual QColor accentColor() const = 0;
    [[nodiscard]] virtual QColor textColor() const = 0;
    [[nodiscard]] virtual QColor surfaceColor() const = 0;
    // Resource path of the page background image; none for a plain surface.
    [[nodiscard]] virtual std::optional<QString> pageBackgroundImage() const {
        return std::nullopt;
    }
    // The error image of this look; the base gives `errorPlaceholderIcon`.
    virtual QWidget* errorImage(QWidget* parent) const;

    [[nodiscard]] bool isDark() const { return kind() == ThemeKind::Dark; }

    // Values picked by the kind.
    [[nodiscard]] QString assetFolder() const;
    [[nodiscard]] QColor warningColor() const;
    [[nodiscard]] QColor panelColor() const;
    [[nodiscard]] QColor cardColor() const;
    [[nodiscard]] QColor focusColor() const;
    [[nodiscard]] QColor idleOutlineColor() const;
    [[nodiscard]] QColor listTileTextColor() const;
    // Corner radius of the default button shape; the stadium is half the height.
    [[nodiscard]] bool usesStadiumButtons() const { return isDark(); }
};

// The look in use; made on first use from the brand key.
[[nodiscard]] const AppTheme& currentTheme();
// A new look for `brandKey`: light for "brix" or an absent key, dark for anything else.
[[nodiscard]] std::unique_ptr<AppTheme> selectTheme(const std::optional<QString>& brandKey);
// Replaces the look in use from the current brand key; pages built afterwards use it.
void createBrandStyle();
[[nodiscard]] QColor themeAccentColor(const AppTheme& theme);

}  // namespace kestro::ui_kit
