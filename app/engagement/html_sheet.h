#pragma once

#include "app/ui_kit/html_style.h"

#include <QColor>
#include <QString>

#include <optional>

namespace kestro::engagement {

// The theme colours the HTML sheet uses.
struct HtmlThemeColors {
    QColor bodyText;  // black on the light theme, white on the dark one
    QColor primary;
    QColor primaryDark;
    QColor primaryLight;
    // The variants of a primary colour.
    [[nodiscard]] static HtmlThemeColors from(const QColor& bodyText, const QColor& primary);
};

// The app's style of "body" and its sheet of every other selector, in definition order.
[[nodiscard]] ui_kit::HtmlStyle appHtmlBodyStyle(const HtmlThemeColors& colors);
[[nodiscard]] ui_kit::HtmlStyleMap appHtmlSheet(const HtmlThemeColors& colors);

// The sheet a view renders with: the app's sheet, an override of a selector replacing the
// app's style of it, and "body" as the app's body style with the override's properties over
// it (an override of "body" merges, never replaces).
[[nodiscard]] ui_kit::HtmlStyleMap buildHtmlStyles(
    const HtmlThemeColors& colors, const std::optional<ui_kit::HtmlStyleMap>& overrides);

// The sheet as CSS for the text document: sizes in em become pixels of `basePixels` (the
// renderer knows no em), and what the renderer cannot draw is left to the pre-pass.
[[nodiscard]] QString htmlStyleSheetText(const ui_kit::HtmlStyleMap& styles, double basePixels);

// The indentation of list levels: the inline-start padding of "ul, ol", if any.
[[nodiscard]] std::optional<int> listIndent(const ui_kit::HtmlStyleMap& styles);

}  // namespace kestro::engagement
