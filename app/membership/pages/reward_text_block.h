#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace kestro::membership {

// A text the server may send; empty when it sent none (there is no built-in one).
[[nodiscard]] QString optionalRewardText(const char* key);

// Server text at 16 px: as HTML when it looks like markup, else as plain wrapped text.
QWidget* rewardTextBlock(const QString& text, bool centred, const QColor& color,
                         QWidget* parent = nullptr);

}  // namespace kestro::membership
