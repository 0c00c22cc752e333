/*
 * Shows one application root widget at a time and starts the application's entry from the event
 * loop.
 */
#include "engine/engine_view.h"

#include <QStackedLayout>
#include <QTimer>

namespace kestro::engine {

EngineView::EngineView(QWidget* parent) : QWidget(parent), layout_(new QStackedLayout(this)) {
    setObjectName(QStringLiteral("engineView"));
    layout_->setContentsMargins(0, 0, 0, 0);
}

void EngineView::setRootView(QWidget* root) {
    while (layout_->count() > 0) {
        QWidget* old = layout_->widget(0);
        layout_->removeWidget(old);
        // Deletion waits for the event loop, because the old view may itself be in the call that
        // replaces it.
        old->deleteLater();
    }
    if (root) {
        layout_->addWidget(root);
        layout_->setCurrentWidget(root);
    }
    emit rootViewChanged();
}

QWidget* EngineView::rootView() const {
    return layout_->count() > 0 ? layout_->widget(0) : nullptr;
}

void EngineView::runEntry(std::function<void()> entry) {
    // With the view as context, the entry is dropped if the view is destroyed first.
    QTimer::singleShot(0, this, std::move(entry));
}

}  // namespace kestro::engine
