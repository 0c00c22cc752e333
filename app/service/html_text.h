#pragma once

#include <QString>
#include <QStringView>

namespace kestro::service {

// The text content of an HTML document or fragment: what its parser puts in text nodes, in
// document order. Tags, comments, doctypes and processing instructions give nothing; character
// references (named, decimal, hexadecimal) are resolved as the parser resolves them in text;
// the contents of script, style and the other raw-text elements stay as written, those of
// title and textarea with their references resolved; everything after <plaintext> is text;
// line ends become "\n" and NUL characters are dropped. Nothing is fetched or laid out, and
// the work grows linearly with the input. Tree-building corrections that move or drop text
// (template contents, text inside a frameset, CDATA inside SVG or MathML) are not modelled.
[[nodiscard]] QString htmlTextContent(QStringView html);

}  // namespace kestro::service
