#pragma once

#include <QColor>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace kestro::ui_kit {

// A font size of server HTML: relative to the surrounding text (em) or in pixels.
struct HtmlFontSize {
    double value = 1;
    bool relative = true;  // em; false: px
    friend bool operator==(const HtmlFontSize&, const HtmlFontSize&) = default;
};

// Four sides in pixels; an unset side is not specified.
struct HtmlSides {
    std::optional<int> left;
    std::optional<int> right;
    std::optional<int> top;
    std::optional<int> bottom;
    [[nodiscard]] static HtmlSides all(int pixels) { return {pixels, pixels, pixels, pixels}; }
    [[nodiscard]] bool any() const { return left || right || top || bottom; }
    friend bool operator==(const HtmlSides&, const HtmlSides&) = default;
};

struct HtmlBorder {
    int width = 1;
    QColor color;
    friend bool operator==(const HtmlBorder&, const HtmlBorder&) = default;
};

enum class HtmlTextAlign { Left, Center, Right };

// The style of one selector of server HTML; unset properties are not specified.
struct HtmlStyle {
    std::optional<double> lineHeight;  // a multiple of the font size
    std::optional<QColor> color;
    std::optional<QColor> background;
    std::optional<HtmlFontSize> fontSize;
    std::optional<HtmlSides> margin;
    std::optional<HtmlSides> padding;
    std::optional<int> paddingInlineStart;
    std::optional<HtmlBorder> border;
    bool displayNone = false;
    std::optional<HtmlTextAlign> textAlign;

    // Every property `over` sets replaces this style's; the rest stays.
    void mergeFrom(const HtmlStyle& over);
    friend bool operator==(const HtmlStyle&, const HtmlStyle&) = default;
};

// Selector text -> style, in the order the selectors are defined.
using HtmlStyleMap = std::vector<std::pair<QString, HtmlStyle>>;

// The entry of `selector`, or null.
[[nodiscard]] const HtmlStyle* findHtmlStyle(const HtmlStyleMap& map, const QString& selector);
// Puts `style` under `selector`: replaces an entry of that selector in its place, else
// appends it.
void setHtmlStyle(HtmlStyleMap& map, const QString& selector, HtmlStyle style);

// The body style of a kit paragraph that holds markup: 16 px, line height 1.38, no margins,
// in `color`.
[[nodiscard]] HtmlStyle paragraphBodyStyle(const QColor& color);

}  // namespace kestro::ui_kit
