#pragma once

#include <QLabel>

#include <chrono>

namespace kestro::ui_kit {

// A short message along the bottom of a window; it removes itself after `duration`.
class SnackBar : public QLabel {
    Q_OBJECT
public:
    static SnackBar* show(QWidget* window, const QString& text,
                          std::chrono::milliseconds duration = std::chrono::seconds(4));

private:
    SnackBar(QWidget* window, const QString& text);
};

}  // namespace kestro::ui_kit
