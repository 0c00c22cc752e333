#pragma once

#include "app/ui_kit/html_style.h"

#include <QString>
#include <QStringView>

namespace kestro::engagement {

inline constexpr qsizetype kHtmlPrepassMaxDepth = 32;

// Prepares server HTML for the text document, which lacks part of what the sheet says:
// - the fragment goes inside a body element when it has none, so that the sheet's "body"
//   style applies;
// - link elements are left out: the text document would take everything after one for its
//   content and drop it;
// - elements that a tag or class selector of `styles` hides (display none) are left out
//   with their content;
// - elements whose tag or class selectors give a border (".alert" and its kinds) become a
//   one-cell table carrying that border, the padding, margins, background and text colour,
//   with those classes taken off the element inside.
// - elements nested deeper than `kHtmlPrepassMaxDepth` are left out, their content kept in
//   the element above, so the layout's cost stays bounded however deep the input nests.
// Only plain selectors (a tag, classes, or a tag with classes) are matched here; the rest
// of the sheet is left to the renderer. The work grows linearly with the input.
[[nodiscard]] QString prepareServerHtml(QStringView html, const ui_kit::HtmlStyleMap& styles);

}  // namespace kestro::engagement
