#pragma once

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include <optional>

class QLabel;
class QWidget;

namespace kestro::ui_kit {

// Icons by the toolkit code points that the screens (icon_codes.h) and the server use, drawn
// with the bundled Material Icons font through the mapping table of assets/icons/. Every icon
// on screen goes through here: no other code turns a code point into a glyph.
class MaterialIcons {
public:
    // The glyph for a toolkit code point; none when the table has no glyph for it.
    [[nodiscard]] static std::optional<QString> glyph(uint toolkitCodepoint);
    // A code point written as text by the server: "0xe5f9" or "e5f9" (hexadecimal), "58873"
    // (decimal).
    [[nodiscard]] static std::optional<uint> codepointFromText(const QString& text);
    // The icon font at `pixelSize`.
    [[nodiscard]] static QFont font(int pixelSize);
    // A label showing the icon; empty when the icon has no glyph.
    static QLabel* label(uint toolkitCodepoint, int pixelSize, const QColor& color,
                         QWidget* parent = nullptr);
    // The icon drawn centred in a transparent square of `side` points (0: `pixelSize`), for
    // buttons and fields that take a picture; fully transparent when the icon has no glyph.
    [[nodiscard]] static QPixmap pixmap(uint toolkitCodepoint, int pixelSize, const QColor& color,
                                        int side = 0);
};

}  // namespace kestro::ui_kit
