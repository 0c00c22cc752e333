#include "app/ui_kit/material_icons.h"

#include "app/core/base/app_log.h"
#include "app/ui_kit/bundled_font.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/plain_text.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <iterator>

namespace kestro::ui_kit {

namespace {

const core::Logger materialIconsLog("MaterialIcons");
const QString kFontPath = QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf");

// The table of assets/icons/, compiled in: {toolkit code point, font code point}, sorted by the
// first; of two rows for one code point the later one counts.
struct IconRow {
    uint toolkit;
    uint font;
};
constexpr IconRow kTable[] = {
#include "material_icon_table.inc"
};
static_assert(std::is_sorted(std::begin(kTable), std::end(kTable),
                             [](const IconRow& a, const IconRow& b) {
                                 return a.toolkit < b.toolkit;
                             }));

// Icons newer than the bundled font are drawn as a close relative that it has.
constexpr IconRow kFallbacks[] = {{icons::kEditSquare, icons::kEdit}};

std::optional<uint> fontCodepoint(uint toolkitCodepoint) {
    // The last row of the code point: the one past it, less one.
    const auto* after =
        std::upper_bound(std::begin(kTable), std::end(kTable), toolkitCodepoint,
                         [](uint code, const IconRow& row) { return code < row.toolkit; });
    if (after == std::begin(kTable) || (after - 1)->toolkit != toolkitCodepoint)
        return std::nullopt;
    return (after - 1)->font;
}

QString fontFamily() {
    static const QString family = [] {
        // Registered even where the system has the family: its installed copy may be a
        // compressed web font, which would be unpacked onto the heap.
        const int id = addBundledFont(kFontPath);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) materialIconsLog.warning(QStringLiteral("icon font missing"));
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

}  // namespace

std::optional<QString> MaterialIcons::glyph(uint toolkitCodepoint) {
    auto font = fontCodepoint(toolkitCodepoint);
    if (!font) {
        const auto* fallback = std::find_if(
            std::begin(kFallbacks), std::end(kFallbacks),
            [toolkitCodepoint](const IconRow& row) { return row.toolkit == toolkitCodepoint; });
        if (fallback == std::end(kFallbacks)) return std::nullopt;
        font = fontCodepoint(fallback->font);
        if (!font) return std::nullopt;
    }
    const char32_t codepoint = *font;
    return QString::fromUcs4(&codepoint, 1);
}

std::optional<uint> MaterialIcons::codepointFromText(const QString& text) {
    const QString digits = text.trimmed();
    bool ok = false;
    uint value = 0;
    if (digits.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive)) {
        value = digits.mid(2).toUInt(&ok, 16);
    } else {
        value = digits.toUInt(&ok, 10);
        if (!ok) value = digits.toUInt(&ok, 16);
    }
    if (!ok || value == 0 || value > 0x10FFFF) return std::nullopt;
    return value;
}

QFont MaterialIcons::font(int pixelSize) {
    QFont font(fontFamily());
    font.setPixelSize(pixelSize);
    return font;
}

QLabel* MaterialIcons::label(uint toolkitCodepoint, int pixelSize, const QColor& color,
                             QWidget* parent) {
    auto* label = ui_kit::plainLabel(parent);
    label->setFont(font(pixelSize));
    label->setText(glyph(toolkitCodepoint).value_or(QString()));
    label->setAlignment(Qt::AlignCenter);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb)));
    return label;
}

QPixmap MaterialIcons::pixmap(uint toolkitCodepoint, int pixelSize, const QColor& color, int side) {
    if (side <= 0) side = pixelSize;
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    if (const auto text = glyph(toolkitCodepoint)) {
        QPainter painter(&pixmap);
        painter.setFont(font(pixelSize));
        painter.setPen(color);
        painter.drawText(QRect(0, 0, side, side), Qt::AlignCenter, *text);
    }
    return pixmap;
}

}  // namespace kestro::ui_kit
