#pragma once

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPalette>
#include <QString>

#include <optional>

class QAbstractButton;
class QApplication;
class QLabel;
class QLineEdit;
class QWidget;

namespace kestro::ui_kit {

class AppTheme;

// The toolkit-level look of the whole application.
struct AppStyle {
    QFont font;
    QPalette palette;
    QString styleSheet;
};

// Makes TeX Gyre Adventor drawable (the bundled copy when the system has none) and has it stand
// in for "Century Gothic".
void loadAppFonts();
[[nodiscard]] QFont appFont(int pixelSize = 14, int weight = QFont::Normal);
[[nodiscard]] AppStyle buildAppTheme(const AppTheme& theme);
// Applies `buildAppTheme` of the current look to the application.
void applyAppTheme(QApplication& app);

enum class ButtonShape { RoundedRectangle, Stadium };

struct ButtonStyle {
    int minimumWidth = 0;  // kFullWidth: the whole width
    int minimumHeight = 0;
    ButtonShape shape = ButtonShape::RoundedRectangle;
    int cornerRadius = 8;  // for the rounded rectangle
    QColor buttonColor;
    QColor textColor;
    QColor accentColor;
    QColor idleOutline;
    QMargins padding;
    // Replaces the idle and disabled outlines of the base rule.
    std::optional<QColor> plainOutline;
    // A stadium's border of panel and compact buttons.
    static constexpr int kFullWidth = -1;
};

struct ButtonStates {
    bool focused = false;
    bool disabled = false;
};

struct ButtonColors {
    QColor background;
    QColor foreground;
    QColor outline;
    double outlineWidth = 1.0;
};

// The colours of a button style in a set of interaction states.
[[nodiscard]] ButtonColors resolveButtonColors(const ButtonStyle& style, ButtonStates states);

[[nodiscard]] ButtonStyle themedButtonStyle(const AppTheme& theme, int minimumWidth,
                                            int minimumHeight, ButtonShape shape,
                                            std::optional<QColor> buttonColor = std::nullopt,
                                            QMargins padding = {});
[[nodiscard]] ButtonStyle fullWidthButtonStyle(const AppTheme& theme);
[[nodiscard]] ButtonStyle warningButtonStyle(const AppTheme& theme);
[[nodiscard]] ButtonStyle panelButtonStyle(const AppTheme& theme);
[[nodiscard]] ButtonStyle compactButtonStyle(const AppTheme& theme);
// The default shape of the look: rounded rectangle (light) or stadium (dark).
[[nodiscard]] ButtonShape defaultButtonShape(const AppTheme& theme);

// A colour as a style sheet value, "rgba(r,g,b,alpha)".
[[nodiscard]] QString cssColor(const QColor& color);

// The style sheet of one button, with its focused and disabled states.
[[nodiscard]] QString buttonStyleSheet(const ButtonStyle& style, int height);
void applyButtonStyle(QAbstractButton* button, const ButtonStyle& style);

struct TextStyle {
    int pixelSize = 14;
    int weight = QFont::Normal;
    QColor color;
    void applyTo(QLabel* label) const;
};

[[nodiscard]] TextStyle headingTextStyle(const AppTheme& theme);
// Descriptions under a title: 12 pt in the look's text colour at 70 % opacity.
[[nodiscard]] TextStyle secondaryTextStyle(const AppTheme& theme);

struct InputDecoration {
    QString hint;
    std::optional<QString> errorText;
    bool readOnly = false;
    QColor fill;
    QColor border;
    QColor errorColor;
    int radius = 4;
};

[[nodiscard]] InputDecoration themedInputDecoration(const AppTheme& theme, const QString& hint,
                                                    std::optional<QString> errorText = std::nullopt,
                                                    bool readOnly = false);
// Decorates `edit` and returns the field: the edit between its optional `prefix` and
// `suffix`, and the error line.
QWidget* decoratedField(QLineEdit* edit, const InputDecoration& decoration,
                        QWidget* suffix = nullptr, QWidget* prefix = nullptr);

}  // namespace kestro::ui_kit
