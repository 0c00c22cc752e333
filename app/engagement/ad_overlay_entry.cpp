/*
 * A child widget that covers its overlay and follows its size through an event filter, until
 * remove() hides it and schedules its deletion.
 */
#include "app/engagement/ad_overlay_entry.h"

#include <QEvent>
#include <QVBoxLayout>

namespace kestro::engagement {

AdOverlayEntry::AdOverlayEntry(QWidget* overlay) : QWidget(overlay) {
    setObjectName(QStringLiteral("adOverlayEntry"));
    if (overlay) {
        setGeometry(overlay->rect());
        overlay->installEventFilter(this);
    }
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

void AdOverlayEntry::remove() {
    if (removed_) return;
    // The object outlives this call until the event loop deletes it, so the flag makes repeated
    // calls harmless.
    removed_ = true;
    hide();
    deleteLater();
}

bool AdOverlayEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kestro::engagement
