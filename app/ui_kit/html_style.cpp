/*
 * Merges, looks up and builds the styles of HTML selectors. Unset optionals mean "not specified",
 * which lets one style be laid over another without wiping what it leaves open.
 */
#include "app/ui_kit/html_style.h"

namespace kestro::ui_kit {

namespace {

constexpr double kParagraphLineHeight = 1.38;
constexpr double kParagraphFontPixels = 16;

template <typename T>
void takeIfSet(std::optional<T>& into, const std::optional<T>& from) {
    if (from) into = from;
}

}  // namespace

// Margin and padding are replaced whole, not side by side: an `over` margin with only its left
// side set drops the other three.
void HtmlStyle::mergeFrom(const HtmlStyle& over) {
    takeIfSet(lineHeight, over.lineHeight);
    takeIfSet(color, over.color);
    takeIfSet(background, over.background);
    takeIfSet(fontSize, over.fontSize);
    takeIfSet(margin, over.margin);
    takeIfSet(padding, over.padding);
    takeIfSet(paddingInlineStart, over.paddingInlineStart);
    takeIfSet(border, over.border);
    // A plain bool has no unset state, so once hidden, a merge cannot show the element again.
    displayNone = displayNone || over.displayNone;
    takeIfSet(textAlign, over.textAlign);
}

// The pointer leads into `map` and ends with any change that moves its entries, such as an append
// by setHtmlStyle.
const HtmlStyle* findHtmlStyle(const HtmlStyleMap& map, const QString& selector) {
    for (const auto& [name, style] : map) {
        if (name == selector) return &style;
    }
    return nullptr;
}

void setHtmlStyle(HtmlStyleMap& map, const QString& selector, HtmlStyle style) {
    for (auto& [name, held] : map) {
        if (name == selector) {
            held = std::move(style);
            return;
        }
    }
    map.emplace_back(selector, std::move(style));
}

HtmlStyle paragraphBodyStyle(const QColor& color) {
    HtmlStyle style;
    style.fontSize = HtmlFontSize{kParagraphFontPixels, false};
    style.lineHeight = kParagraphLineHeight;
    style.margin = HtmlSides::all(0);
    style.color = color;
    return style;
}

}  // namespace kestro::ui_kit
