/*
 * Lays a message over the bottom of a window as a child label. The constructor styles, measures
 * and places it from the window's size at that moment; `show` then raises it and times its
 * removal, which `hideCurrent` can bring forward.
 */
#include "app/ui_kit/snack_bar.h"

#include "app/ui_kit/app_style.h"
#include "app/ui_kit/line_elide.h"

#include <QTimer>

namespace kestro::ui_kit {

namespace {
constexpr int kMargin = 12;
constexpr QRgb kSnackGrey = 0xFF323232;
constexpr int kSnackRadius = 4;
constexpr int kSnackPadding = 14;
}  // namespace

SnackBar::SnackBar(QWidget* window, const QString& text, const SnackBarLook& look)
    : QLabel(text, window) {
    setObjectName(QStringLiteral("snackBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(appFont(14));
    const QColor background = look.background.value_or(QColor::fromRgba(kSnackGrey));
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: #FFFFFF; padding: %3px;"
                                 " border-radius: %2px; }")
                      .arg(background.name(QColor::HexArgb))
                      .arg(look.hardEdge ? 0 : kSnackRadius)
                      .arg(kSnackPadding));
    const int width = window->width() - 2 * kMargin;
    setFixedWidth(width);
    if (look.maxLines > 0) {
        // The text gets the width inside the padding: a window 400 wide gives a bar of 376 and
        // lines of 348.
        setText(elideToLines(text, font(), width - 2 * kSnackPadding, look.maxLines));
    }
    // With the width fixed, this settles the height of the wrapped text, which the placing needs.
    adjustSize();
    move(kMargin, window->height() - height() - kMargin);
}

SnackBar* SnackBar::show(QWidget* window, const QString& text, std::chrono::milliseconds duration,
                         SnackBarLook look) {
    auto* bar = new SnackBar(window, text, look);
    bar->QLabel::show();
    bar->raise();
    // The bar is the timer's context, so deleting it earlier cancels the call.
    QTimer::singleShot(duration, bar, &QObject::deleteLater);
    return bar;
}

void SnackBar::hideCurrent(QWidget* window) {
    if (!window) return;
    for (auto* bar : window->findChildren<SnackBar*>(Qt::FindDirectChildrenOnly)) {
        // Hidden at once, as the deletion waits for the event loop.
        bar->hide();
        bar->deleteLater();
    }
}

}  // namespace kestro::ui_kit
