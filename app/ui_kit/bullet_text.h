#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace kestro::ui_kit {

// "• " and an underlined text that opens itself as a link when tapped.
class BulletText : public QWidget {
    Q_OBJECT
public:
    BulletText(const QString& text, const QColor& color, QWidget* parent = nullptr);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString text_;
};

}  // namespace kestro::ui_kit
