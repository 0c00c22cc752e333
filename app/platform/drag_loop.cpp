/*
 * Picks the drag loop to use: a registered DragLoop wins, and otherwise one static desktop loop,
 * made on first need, runs QDrag::exec.
 */
#include "app/platform/drag_loop.h"

#include "app/core/base/service_registry.h"

#include <QDrag>

namespace kestro::platform {

Qt::DropAction DesktopDragLoop::run(QDrag& drag, Qt::DropActions actions) {
    return drag.exec(actions);
}

DragLoop& dragLoop() {
    if (auto* registered = core::services().find<DragLoop>()) return *registered;
    static DesktopDragLoop desktop;
    return desktop;
}

}  // namespace kestro::platform
