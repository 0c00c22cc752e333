#pragma once

#include "app/platform/drag_loop.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace kestro::testing {

// Carries a drag as the desktop does, over the real widgets: the pointer enters the widget
// under the drop point (the first one up its parents that accepts drops), moves over it and
// lets go there. No drop point: the drag is let go where nothing takes it.
class FakeDragLoop : public platform::DragLoop {
public:
    QPointer<QWidget> dropOn;                   // where the pointer lets go; none: nowhere
    QPoint dropAt;                              // in `dropOn`; the centre when null
    std::function<void(QDrag&)> whileDragging;  // looks at the screen before the drop
    int runs = 0;

    Qt::DropAction run(QDrag& drag, Qt::DropActions actions) override {
        ++runs;
        if (whileDragging) whileDragging(drag);
        QWidget* target = dropOn.data();
        QPoint at = dropAt.isNull() && target ? target->rect().center() : dropAt;
        while (target && !target->acceptDrops()) {
            at = target->mapToParent(at);
            target = target->parentWidget();
        }
        if (!target) return Qt::IgnoreAction;
        const QMimeData* data = drag.mimeData();
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        if (!enter.isAccepted()) return Qt::IgnoreAction;
        QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
        move.setDropAction(enter.dropAction());
        move.accept();
        QApplication::sendEvent(target, &move);
        if (!move.isAccepted()) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(target, &leave);
            return Qt::IgnoreAction;
        }
        QDropEvent drop(QPointF(at), actions, data, Qt::NoButton, Qt::NoModifier);
        drop.setDropAction(move.dropAction());
        QApplication::sendEvent(target, &drop);
        return drop.isAccepted() ? drop.dropAction() : Qt::IgnoreAction;
    }
};

}  // namespace kestro::testing
