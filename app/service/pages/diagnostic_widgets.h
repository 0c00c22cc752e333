#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

class QToolButton;
class QWidget;

namespace kestro::service {

// A Material Icons glyph drawn as an icon of `size` points.
[[nodiscard]] QIcon glyphIcon(uint codepoint, int size, const QColor& color);
// A flat icon-only button, named for screen readers by its translated tooltip.
QToolButton* glyphButton(uint codepoint, int size, const QColor& color, const QString& tooltip,
                         const QString& objectName, QWidget* parent = nullptr);
// `color` at `opacity` of its own alpha.
[[nodiscard]] QColor withAlpha(QColor color, double opacity);

}  // namespace kestro::service
