#include "app/ui_kit/material_icons.h"

#include "app/core/base/app_log.h"
#include "app/ui_kit/bundled_font.h"
#include "app/ui_kit/icon_codes.h"
#include "app/ui_kit/plain_text.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QTextStream>

namespace kestro::ui_kit {

namespace {

const core::Logger materialIconsLog("MaterialIcons");
const QString kTablePath = QStringLiteral(":/assets/icons/material-codepoints.tsv");
const QString kFontPath = QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf");
// Icons newer than the bundled font are drawn as a close relative that it has.
const QHash<uint, uint> kFallbacks = {{icons::kEditSquare, icons::kEdit}};

// Read once; the table is part of the bundle and never changes while the process runs.
const QHash<uint, uint>& table() {
    static const QHash<uint, uint> map = [] {
        QHash<uint, uint> result;
        QFile file(kTablePath);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            materialIconsLog.warning(QStringLiteral("icon table missing"));
            return result;
        }
        QTextStream in(&file);
        in.readLine();  // header
        while (!in.atEnd()) {
            const QStringList columns = in.readLine().split(QLatin1Char('\t'));
            if (columns.size() < 4 || columns[3].isEmpty()) continue;
            bool okToolkit = false, okFont = false;
            const uint toolkit = columns[0].toUInt(&okToolkit, 16);
            const uint font = columns[3].toUInt(&okFont, 16);
            if (okToolkit && okFont) result.insert(toolkit, font);
        }
        return result;
    }();
    return map;
}

QString fontFamily() {
    static const QString family = [] {
        const int id = addBundledFont(kFontPath);
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) materialIconsLog.warning(QStringLiteral("icon font missing"));
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

}  // namespace

std::optional<QString> MaterialIcons::glyph(uint toolkitCodepoint) {
    auto it = table().constFind(toolkitCodepoint);
    if (it == table().constEnd()) {
        const auto fallback = kFallbacks.constFind(toolkitCodepoint);
        if (fallback == kFallbacks.constEnd()) return std::nullopt;
        it = table().constFind(*fallback);
        if (it == table().constEnd()) return std::nullopt;
    }
    const char32_t codepoint = *it;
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

QPixmap MaterialIcons::pixmap(uint toolkitCodepoint, int pixelSize, const QColor& color,
                              int side) {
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
