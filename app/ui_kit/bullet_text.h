#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace kestro::ui_kit {

// "• " and an underlined text that opens itself as a link when pressed (click, Space, Enter or
// the accessibility press action).
class BulletText : public QWidget {
    Q_OBJECT
public:
    BulletText(const QString& text, const QColor& color, QWidget* parent = nullptr);

private:
    QString text_;
};

}  // namespace kestro::ui_kit
