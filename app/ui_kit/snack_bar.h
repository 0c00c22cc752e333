#pragma once

#include <QColor>
#include <QLabel>

#include <chrono>
#include <optional>

namespace kestro::ui_kit {

struct SnackBarLook {
    std::optional<QColor> background;  // none: the standard dark grey
    bool hardEdge = false;             // square corners
    int maxLines = 0;                  // above 0: the text is cut with an ellipsis to these lines
};

// A short message along the bottom of a window; it removes itself after `duration`.
class SnackBar : public QLabel {
    Q_OBJECT
public:
    static SnackBar* show(QWidget* window, const QString& text,
                          std::chrono::milliseconds duration = std::chrono::seconds(4),
                          SnackBarLook look = {});
    // Removes the snack bars shown on `window`.
    static void hideCurrent(QWidget* window);

private:
    SnackBar(QWidget* window, const QString& text, const SnackBarLook& look);
};

}  // namespace kestro::ui_kit
