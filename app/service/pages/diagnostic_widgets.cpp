/*
 * Renders Material glyphs into pixmaps for icons and icon-only buttons; the colour is fixed in the
 * pixmap, so another colour needs a new icon.
 */
#include "app/service/pages/diagnostic_widgets.h"

#include "app/ui_kit/material_icons.h"

#include <QToolButton>

#include <algorithm>

namespace kestro::service {

QIcon glyphIcon(uint codepoint, int size, const QColor& color) {
    return QIcon(ui_kit::MaterialIcons::pixmap(codepoint, size, color));
}

QToolButton* glyphButton(uint codepoint, int size, const QColor& color, const QString& tooltip,
                         const QString& objectName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setIcon(glyphIcon(codepoint, size, color));
    button->setIconSize(QSize(size, size));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QColor withAlpha(QColor color, double opacity) {
    // Scales the alpha the colour already has instead of replacing it: alpha 0.5 at opacity 0.5
    // gives 0.25. The clamp stops at 1.0 when the opacity exceeds 1.
    color.setAlphaF(std::clamp(color.alphaF() * opacity, 0.0, 1.0));
    return color;
}

}  // namespace kestro::service
