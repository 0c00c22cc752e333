#include "app/ui_kit/snack_bar.h"

#include "app/ui_kit/app_style.h"

#include <QTimer>

namespace kestro::ui_kit {

namespace {
constexpr int kMargin = 12;
}  // namespace

SnackBar::SnackBar(QWidget* window, const QString& text) : QLabel(text, window) {
    setObjectName(QStringLiteral("snackBar"));
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    setFont(appFont(14));
    setStyleSheet(
        QStringLiteral("QLabel { background: #323232; color: #FFFFFF; padding: 14px;"
                       " border-radius: 4px; }"));
    const int width = window->width() - 2 * kMargin;
    setFixedWidth(width);
    adjustSize();
    move(kMargin, window->height() - height() - kMargin);
}

SnackBar* SnackBar::show(QWidget* window, const QString& text, std::chrono::milliseconds duration) {
    auto* bar = new SnackBar(window, text);
    bar->QLabel::show();
    bar->raise();
    QTimer::singleShot(duration, bar, &QObject::deleteLater);
    return bar;
}

}  // namespace kestro::ui_kit
